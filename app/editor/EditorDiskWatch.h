#pragma once

// Watches the text tab's file on disk: its size and time as of the last load or save, a watch
// on the file (or on its folder while the file is missing, so a file put back is seen), and what
// a change there means: a silent reload of an unedited small text, or the banner that asks.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QFileSystemWatcher;

namespace qel_app {

class EditorWidget;

// A file's size and modification time, as compared to tell a change on disk.
struct DiskStat {
    uint64_t size = 0;
    int64_t mtime_ms = 0;
    bool operator==(const DiskStat&) const = default;
};

class EditorDiskWatch : public QObject {
    Q_OBJECT

  public:
    // Above this a reload is never silent.
    static constexpr uint64_t kSilentReloadBytes = 67'108'864;

    explicit EditorDiskWatch(EditorWidget& tab);

    // The tab's file now; nothing for an untitled text or a missing file.
    std::optional<DiskStat> read_disk_stat() const;
    void record_disk_stat();
    void watch_file();
    void check_external_change(const QString& changed);
    // The file's size and time are still those of the last load or save.
    bool disk_unchanged() const { return read_disk_stat() == last_disk_stat_; }

  private:
    void watch_missing_folder();

    EditorWidget& tab_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::optional<DiskStat> last_disk_stat_;
};

}  // namespace qel_app
