#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QTimer;

namespace qel_app {

class DocumentTab;
struct RecoveryFiles;

// The keeper's entry for one tab; GUI thread only.
struct TrackedDocument {
    QString id;         // the tab's recovery id
    QString file_path;  // the record the next write goes to; empty until chosen or none possible
    QString project;    // the project file the tab belonged to when file_path was chosen
    QTimer* timer = nullptr;
    std::shared_ptr<RecoveryFiles> files;
};

// Writes each tracked tab's unsaved state to a recovery record a moment after its last change,
// on a private one-thread pool so that typing never waits for the disk, and deletes the record
// as soon as the tab is clean.
class RecoveryKeeper : public QObject {
    Q_OBJECT

  public:
    // The project file owning a tab's document (empty: none).
    using ProjectOf = std::function<QString(DocumentTab*)>;
    // Whether unsaved text of that project's documents is kept (empty: the application setting).
    using KeepsUnsaved = std::function<bool(const QString&)>;

    static constexpr int kDebounceMs = 1500;
    static constexpr int kFingerprintWaitMs = 5000;

    RecoveryKeeper(ProjectOf project_of, KeepsUnsaved keeps_unsaved, QObject* parent);
    ~RecoveryKeeper() override;

    void track(DocumentTab* tab);
    // Tracks a tab a record was just applied to and takes that record over, so that the next
    // write replaces it and a clean tab deletes it.
    void track_restored(DocumentTab* tab, const QString& record_file);
    void untrack(DocumentTab* tab, bool remove_files);
    // Deletes the tab's records; it stays tracked, so a later edit writes a new one.
    void discard(DocumentTab* tab);
    // Writes or deletes the tab's record now, on this thread, after every queued job; true when
    // that was done.
    bool flush(DocumentTab* tab);
    void wait_for_writes();
    QString recovery_path(DocumentTab* tab) const;

    bool is_tracked(DocumentTab* tab) const { return entries_.contains(tab); }
    // Tests shorten the debounce; tabs tracked from then on and the running ones take it.
    void set_debounce_ms(int ms);
    // One expiry of the tab's timer: snapshot, then a write or delete job. Public so that its
    // cost can be measured.
    void on_timer(DocumentTab* tab);

  private:
    void assign_file_path(TrackedDocument& entry, const QString& project);
    void queue_remove(const std::shared_ptr<RecoveryFiles>& files);

    ProjectOf project_of_;
    KeepsUnsaved keeps_unsaved_;
    QHash<DocumentTab*, TrackedDocument> entries_;
    QThreadPool pool_;
    int debounce_ms_ = kDebounceMs;
};

}  // namespace qel_app
