#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace qel_app {

// A most-recent-first list of paths kept in QSettings under a fixed key. The in-memory list is the
// truth after construction: it is written back after every change and never read again.
class RecentFiles : public QObject {
    Q_OBJECT

  public:
    // The two process-wide lists, "recent/files" and "recent/projects".
    static RecentFiles& files();
    static RecentFiles& projects();

    // Loads the maximum and the stored list under `key`.
    explicit RecentFiles(const QString& key);
    ~RecentFiles() override;

    QStringList paths() const { return paths_; }
    int max() const { return max_; }

    void add(const QString& path);
    void remove(const QString& path);
    void set_max(int max);
    void clear();

  signals:
    void changed();

  private:
    void load();
    void save() const;
    // Drops entries from the end down to max; true when any went.
    bool trim();

    const QString key_;
    QStringList paths_;
    int max_ = 0;
};

}  // namespace qel_app
