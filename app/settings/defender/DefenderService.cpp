/*
 * Keeps a local copy of the scanner's exclusion list and answers coverage questions from it.
 * Requests get an id on the calling thread, start_job() runs the Helper on the one-thread pool,
 * and the result is queued back to on_job_finished(), which updates the list and emits the
 * signals. exclusions_ and state_ are thus changed only on the service's own thread and need no
 * lock. The pool is drained before the service goes away, because its jobs hold a plain pointer to
 * it.
 */
#include "app/settings/defender/DefenderService.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QSettings>
#include <QVariant>

#include <utility>

namespace qel_app::defender {

namespace {

const QString kExclusionsKey = QStringLiteral("defender/exclusions");

// The scanner's commands exist only on another system: every run fails and the mode is known.
class PlatformHelper final : public Helper {
  public:
    // A default result carries code 2, so each request ends as a failure and not as a
    // cancellation.
    ExclusionResult add(const QStringList&) override { return {}; }
    int status() override { return Unavailable; }
};

}  // namespace

Helper::~Helper() = default;

std::shared_ptr<Helper> make_platform_helper() { return std::make_shared<PlatformHelper>(); }

// Purely textual: "/srv//data/../logs/" becomes "/srv/logs", without looking at the disk or
// resolving links.
QString normalize_folder(const QString& path) {
    if (path.isEmpty()) return {};
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) cleaned.chop(1);
    return cleaned;
}

// "/srv/data" covers "/srv/data/x" but not "/srv/database", because the comparison includes the
// slash. An empty path is never covered.
bool is_covered(const QString& path, const QStringList& folders) {
    if (path.isEmpty()) return false;
    const QString normal = normalize_folder(path);
    for (const QString& entry : folders) {
        // Such an entry may be a pattern or hold a variable, so plain text comparison can't tell
        // which folders it means.
        if (entry.isEmpty() || entry.contains(QLatin1Char('*')) ||
            entry.contains(QLatin1Char('?')) || entry.contains(QLatin1Char('%')))
            continue;
        const QString folder = normalize_folder(entry);
        if (normal == folder) return true;
        // The root already ends in a slash; adding another would give "//", which no normalized
        // path below the root starts with.
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (normal.startsWith(prefix)) return true;
    }
    return false;
}

// Asks the coverage question in reverse: a folder that covers the home folder is the home itself
// or lies above it. With an empty home only "/" counts.
bool is_broad_folder(const QString& folder, const QString& home) {
    if (normalize_folder(folder) == QLatin1String("/")) return true;
    if (home.isEmpty()) return false;
    return is_covered(home, {folder});
}

// Built on first use. The object belongs to the thread of that first call, and its queued answers
// need that thread's event loop.
DefenderService& DefenderService::instance() {
    static DefenderService service(make_platform_helper());
    return service;
}

DefenderService::DefenderService(std::shared_ptr<Helper> helper, QObject* parent)
    : QObject(parent), helper_(std::move(helper)) {
    // The list from the last run serves until the scanner answers. QSettings takes its location
    // from the application's organization and name, so these must be set before this.
    exclusions_ = QSettings().value(kExclusionsKey).toStringList();
    home_ = QDir::homePath();
    pool_.setMaxThreadCount(1);
    // Waits while the application object still exists; the static instance is destroyed only after
    // main() has returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { wait_for_jobs(); });
    // Queued, so the constructor returns at once and the mode stays Unknown until the event loop
    // has run.
    QMetaObject::invokeMethod(this, [this] { start_status_query(); }, Qt::QueuedConnection);
}

DefenderService::~DefenderService() { wait_for_jobs(); }

// Waits without a time limit, so a helper call that hangs also holds up quitting.
void DefenderService::wait_for_jobs() { pool_.waitForDone(-1); }

void DefenderService::start_status_query() {
    if (status_started_) return;
    status_started_ = true;
    pool_.start([this, helper = helper_] {
        const int mode = helper->status();
        // The pool thread only reads the mode; the assignment is queued to the service's thread,
        // where needs_exclusion() reads it.
        QMetaObject::invokeMethod(this, [this, mode] { state_ = mode; }, Qt::QueuedConnection);
    });
}

int DefenderService::request_exclusion(const QStringList& paths) {
    const int id = ++last_id_;
    QStringList accepted;
    QStringList rejected;
    for (const QString& path : paths) {
        // Paths that are already covered appear in neither list of the finished signal, so a fully
        // covered request ends with both lists empty.
        if (is_covered(path, exclusions_)) continue;
        // Only absolute folders can be excluded.
        (path.startsWith(QLatin1Char('/')) ? accepted : rejected) << path;
    }
    if (!accepted.isEmpty()) {
        start_job(id, accepted, rejected, Mode::Exclude);
    } else {
        // Queued, so that the answer finds the id already stored by the caller.
        QMetaObject::invokeMethod(
            this, [this, id, rejected] { emit finished(id, {}, rejected); },
            Qt::QueuedConnection);
    }
    return id;
}

// Adding no folders makes the helper just return its current list.
int DefenderService::refresh() {
    const int id = ++last_id_;
    start_job(id, {}, {}, Mode::Refresh);
    return id;
}

void DefenderService::start_job(int id, const QStringList& accepted, const QStringList& rejected,
                                Mode mode) {
    QStringList native;
    // The helper gets the normalized folders, while the signals report the paths exactly as the
    // caller wrote them.
    for (const QString& path : accepted) native << normalize_folder(path);
    pool_.start([this, helper = helper_, id, native, accepted, rejected, mode] {
        const ExclusionResult result = helper->add(native);
        QMetaObject::invokeMethod(
            this,
            [this, id, result, accepted, rejected, mode] {
                on_job_finished(id, result, accepted, rejected, mode);
            },
            Qt::QueuedConnection);
    });
}

void DefenderService::on_job_finished(int id, const ExclusionResult& result,
                                      const QStringList& accepted, const QStringList& rejected,
                                      Mode mode) {
    // A declined elevation ends the request with cancelled alone; rejected paths are not reported
    // and the stored list stays.
    if (result.code == 1) {
        emit cancelled(id);
        return;
    }
    // Must come before the coverage check below, which relies on the new list. It also means
    // exclusionsChanged is emitted before finished or refreshed.
    if (result.code == 0) store_exclusions(result.exclusions);
    if (mode == Mode::Refresh) {
        emit refreshed(id, result.code == 0);
        return;
    }
    QStringList added;
    QStringList failed;
    // Success alone is not enough: a path counts as added only if the list the scanner returned
    // really covers it.
    for (const QString& path : accepted)
        (result.code == 0 && is_covered(path, exclusions_) ? added : failed) << path;
    failed << rejected;
    emit finished(id, added, failed);
}

void DefenderService::store_exclusions(const QStringList& list) {
    // The scanner's whole list replaces ours: folders removed there disappear here too.
    exclusions_ = list;
    QSettings().setValue(kExclusionsKey, exclusions_);
    emit exclusionsChanged();
}

// While the mode is still Unknown this answers from the stored list, as it does when Active.
bool DefenderService::needs_exclusion(const QStringList& paths) const {
    if (state_ == Passive || state_ == Unavailable) return false;
    for (const QString& path : paths)
        if (!is_covered(path, exclusions_)) return true;
    return false;
}

QStringList DefenderService::uncovered_paths(const QStringList& paths,
                                             const QStringList& exclusions) {
    QStringList out;
    for (const QString& path : paths)
        if (!is_covered(path, exclusions)) out << path;
    return out;
}

}  // namespace qel_app::defender
