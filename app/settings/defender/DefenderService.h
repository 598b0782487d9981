#pragma once

// Folder exclusions of the system's malware scanner: the last exclusion list learned from it (kept
// in "defender/exclusions"), which folders it still scans, and whether it runs at all. Every call
// into the system goes through a Helper on a pool of one thread, so runs happen one at a time in
// the order asked and their answers come back as queued signals. Paths are POSIX folders.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace qel_app::defender {

// Stored nowhere; Unavailable means the scanner's commands are absent, so nothing can be excluded.
enum DefenderState : int { Unknown = 0, Active = 1, Passive = 2, Unavailable = 3 };

struct ExclusionResult {
    int code = 2;  // 0 success, 1 the user declined the elevation, 2 any other failure
    QStringList exclusions;  // the scanner's whole list after the run; empty unless code is 0
};

// The system's side; a test stands in a scripted one.
class Helper {
  public:
    virtual ~Helper();
    // Adds the folders (possibly none) and returns the resulting list; runs on the pool thread.
    virtual ExclusionResult add(const QStringList& folders) = 0;
    // The running mode as a DefenderState.
    virtual int status() = 0;
};

// The helper of this platform: no scanner with exclusion commands exists here.
std::shared_ptr<Helper> make_platform_helper();

// Cleaned, without a trailing slash except for "/" itself; empty stays empty.
QString normalize_folder(const QString& path);
// The first entry equal to the path or above it at a "/" boundary covers it; letter case counts.
// Entries holding "*", "?" or "%" never cover anything.
bool is_covered(const QString& path, const QStringList& folders);
// "/", the home folder or a folder above it.
bool is_broad_folder(const QString& folder, const QString& home);

class DefenderService : public QObject {
    Q_OBJECT

  public:
    static DefenderService& instance();
    // A service of its own over `helper`, for tests; the program uses instance().
    explicit DefenderService(std::shared_ptr<Helper> helper, QObject* parent = nullptr);
    ~DefenderService() override;

    // The outcome arrives later as finished(id, ...) or cancelled(id), never during the call.
    int request_exclusion(const QStringList& paths);
    // Reads the scanner's current list; the outcome arrives as refreshed(id, ok) or cancelled(id).
    int refresh();
    // False while Passive or Unavailable; otherwise true when a path is not covered.
    bool needs_exclusion(const QStringList& paths) const;
    static QStringList uncovered_paths(const QStringList& paths, const QStringList& exclusions);

    int state() const { return state_; }
    const QStringList& exclusions() const { return exclusions_; }
    const QString& home_folder() const { return home_; }

  signals:
    void exclusionsChanged();
    void finished(int id, QStringList added, QStringList failed);
    void refreshed(int id, bool ok);
    void cancelled(int id);

  private:
    enum class Mode { Exclude, Refresh };
    void start_status_query();
    void start_job(int id, const QStringList& accepted, const QStringList& rejected, Mode mode);
    void on_job_finished(int id, const ExclusionResult& result, const QStringList& accepted,
                         const QStringList& rejected, Mode mode);
    void store_exclusions(const QStringList& list);
    void wait_for_jobs();

    std::shared_ptr<Helper> helper_;
    QStringList exclusions_;
    QString home_;
    int state_ = Unknown;
    int last_id_ = 0;
    bool status_started_ = false;
    QThreadPool pool_;
};

}  // namespace qel_app::defender
