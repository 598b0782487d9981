/*
 * Finds, downloads, verifies and starts application updates as one state machine driven by the
 * event loop. A check fetches the manifest and ends in UpToDate, Available or Error; download()
 * then streams the installer through the digest into a QSaveFile and reaches Ready once size,
 * digest and commit have all succeeded. install_and_restart() verifies the stored file again,
 * launches it and asks the application to quit, and wait_for_installer() reaps the process whose
 * pid launch_installer() stored. current_reply_ marks the request whose result still counts, so
 * cancelling clears it before aborting.
 */
#include "app/settings/updates/UpdateService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "app/frame/Packaging.h"
#include "app/frame/SettingsStore.h"
#include "app/settings/updates/ElevatedStart.h"

namespace qel_app::updates {

namespace {

const char* const kLastCheckKey = "updates/lastCheckMs";
const char* const kAutoKey = "settings/updates/auto";
// These two properties are set on a reply just before it is aborted, because its own error would
// say only that the request was cancelled.
const char* const kTooLargeProperty = "manifestTooLarge";
const char* const kInactivityProperty = "timedOutFromInactivity";
constexpr qint64 kDownloadBufferBytes = 256 * 1024;

// The installer process still to be waited for, or -1. launch_installer() sets it and
// wait_for_installer() takes it.
pid_t g_installer_pid = -1;
// 900,000 ms is 15 minutes.
int g_installer_wait_ms = 900'000;

// A month counts as 30 days, and a name other than day or month, even an empty one, gives 7 days.
// The 30 days do not fit a signed 32-bit integer, hence the 64-bit result.
qint64 interval_ms(const QString& name) {
    if (name == QLatin1String("day")) return 86'400'000;
    if (name == QLatin1String("month")) return 2'592'000'000;
    return 604'800'000;
}

QByteArray user_agent() {
    return QStringLiteral("Qel/%1 (%2)")
        .arg(QCoreApplication::applicationVersion(), platform_key())
        .toUtf8();
}

// Fills in the scheme's default, so an http address without a port equals one that names port 80.
int url_port(const QUrl& url) {
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

// Makes the download folder, private to the user; a link in its place is refused.
bool make_download_dir(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (lstat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
    } else if (!QDir().mkpath(dir)) {
        return false;
    }
    // Applies to a folder that was already there too, since its mode may be wider.
    return chmod(native.constData(), 0700) == 0;
}

// Deletes the entries that are not hidden and not folders; links go, their targets stay.
void remove_plain_files(const QString& dir) {
    namespace fs = std::filesystem;
    const fs::path folder(QFile::encodeName(dir).toStdString());
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.filename().string().rfind('.', 0) == 0) continue;
        // Errors on one entry are kept apart from ec, which ends the loop, so a file that cannot
        // be removed does not protect the rest.
        std::error_code status_error;
        if (fs::is_directory(fs::symlink_status(path, status_error))) continue;
        std::error_code remove_error;
        fs::remove(path, remove_error);
    }
}

}  // namespace

UpdateService& UpdateService::instance() {
    // Never destroyed: replies and timers must not outlive the application object's teardown.
    static UpdateService* service = new UpdateService;
    return *service;
}

UpdateService::UpdateService(QObject* parent)
    : QObject(parent), network_(std::make_unique<QNetworkAccessManager>()) {
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Backoff and check times read the clock through now(), so replacing this function moves them
    // together.
    clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    install_timer_ = new QTimer(this);
    install_timer_->setSingleShot(true);
    connect(install_timer_, &QTimer::timeout, this, &UpdateService::installing_timed_out);
    connect(&SettingsStore::instance(), &SettingsStore::changed, this,
            &UpdateService::on_setting_changed);
}

UpdateService::~UpdateService() {
    // abort() can emit finished before it returns. Clearing the pointer and disconnecting first
    // keeps that signal away from a service being destroyed.
    if (QNetworkReply* reply = current_reply_.data()) {
        current_reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    drop_save_file();
    network_.reset();
}

// Stored in QSettings, so the interval carries on across restarts; 0 means that no check was
// recorded.
qint64 UpdateService::last_check_ms() {
    return QSettings().value(QLatin1String(kLastCheckKey), 0).toLongLong();
}

qint64 UpdateService::now() const { return clock_(); }

void UpdateService::record_check_time() { QSettings().setValue(QLatin1String(kLastCheckKey), now()); }

bool UpdateService::auto_enabled() const {
    return SettingsStore::instance().value(QLatin1String(kAutoKey)).toBool();
}

// Setting the current state again emits nothing. Directly connected slots run inside the emit, so
// the fields that belong to a state must be filled in before this call.
void UpdateService::set_state(State state) {
    if (state == state_) return;
    if (state_ == Installing) install_timer_->stop();
    state_ = state;
    emit stateChanged(state_);
}

// Ends the current work in Error. Callers pass backoff for trouble with the server or the
// downloaded data, and not for local disk or installer trouble. A manual attempt sets no backoff,
// so the user can retry at once and the automatic checks are not delayed by it.
void UpdateService::fail(const QString& text, bool backoff) {
    error_text_ = text;
    if (backoff && trigger_ != Manual) backoff_until_ = now() + limits_.backoff_ms;
    set_state(Error);
}

QNetworkReply* UpdateService::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return network_->get(request);
}

// Later calls do nothing, so the timers exist once. Both the first and the periodic timer merely
// ask maybe_check(), which decides whether a check is due.
void UpdateService::schedule_checks() {
    if (check_timer_ != nullptr) return;
    check_timer_ = new QTimer(this);
    check_timer_->setInterval(limits_.check_period_ms);
    connect(check_timer_, &QTimer::timeout, this, &UpdateService::maybe_check);
    check_timer_->start();
    QTimer::singleShot(limits_.first_check_ms, this, &UpdateService::maybe_check);
}

void UpdateService::maybe_check() {
    if (!auto_enabled() || state_ == Checking || state_ == Downloading || state_ == Ready) return;
    // Without an update server there is nothing to ask.
    if (manifest_url().isEmpty()) return;
    const qint64 time = now();
    // More time left than a full backoff means the clock was set back, and the wait is dropped.
    // With a backoff of 60 ending at 100, a time of 70 still waits, while a time of 10 has 90 left
    // and goes on.
    if (time < backoff_until_ && backoff_until_ - time <= limits_.backoff_ms) return;
    const qint64 interval = interval_ms(
        SettingsStore::instance().value(QStringLiteral("settings/updates/interval")).toString());
    const qint64 last = last_check_ms();
    // A recorded time of 0 or one in the future does not hold up the check, so a clock that once
    // ran ahead cannot block updates until that date.
    if (last > 0 && last <= time && time - last < interval) return;
    check(Automatic);
}

// Refuses to start over a running check, a download, a ready installer or an installation. The
// result normally arrives later in on_check_finished(), but a missing address fails before this
// returns.
void UpdateService::check(Trigger trigger) {
    if (state_ == Checking || state_ == Downloading || state_ == Ready || state_ == Installing)
        return;
    trigger_ = trigger;
    error_text_.clear();
    requirement_text_.clear();
    set_state(Checking);

    // Remembered because on_check_finished() compares the installer's address with the one really
    // asked, even if the setting changes meanwhile.
    checked_url_ = manifest_url();
    if (checked_url_.isEmpty()) {
        fail(tr("Could not reach the update server (%1). Check your Internet connection and try "
                "again later.")
                 .arg(tr("no update server configured")),
             true);
        return;
    }
    QNetworkRequest request(checked_url_);
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    // A cached manifest could hide a newer release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    current_reply_ = reply;
    // Limits the whole request, however steadily it moves. The reply is the timer's context, so
    // nothing runs if the reply is deleted first.
    QTimer::singleShot(limits_.request_timeout_ms, reply, [reply] {
        if (reply->isRunning()) reply->abort();
    });
    const qint64 max_bytes = limits_.manifest_max_bytes;
    // Nothing is read before the end, so bytesAvailable() is the total so far. The announced
    // length stops a large answer at its headers, and the count catches one that announces no
    // length.
    const auto too_large = [reply, max_bytes] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > max_bytes ||
            (announced.isValid() && announced.toLongLong() > max_bytes)) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, too_large);
    connect(reply, &QNetworkReply::readyRead, this, too_large);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_check_finished(reply); });
}

void UpdateService::on_check_finished(QNetworkReply* reply) {
    reply->deleteLater();
    // A cancelled check ends here: cancel() has cleared current_reply_ and set the state itself.
    if (reply != current_reply_) return;
    current_reply_ = nullptr;

    if (reply->property(kTooLargeProperty).toBool()) {
        fail(tr("Could not read the update list (%1). Try checking for updates later.")
                 .arg(QObject::tr("manifest larger than 1 MiB")),
             true);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(tr("Could not reach the update server (%1). Check your Internet connection and try "
                "again later.")
                 .arg(reply->errorString()),
             true);
        return;
    }
    QString parse_error;
    const std::optional<ReleaseManifest> manifest = parse_manifest(reply->readAll(), &parse_error);
    if (!manifest) {
        fail(tr("Could not read the update list (%1). Try checking for updates later.")
                 .arg(parse_error),
             true);
        return;
    }
    // Ends a check that leaves nothing to install. The server did answer, so the backoff ends and
    // a new interval begins. The version and requirement are set before the state, because the
    // dialog reads them on stateChanged.
    const auto up_to_date = [this, &manifest](const QString& requirement) {
        backoff_until_ = 0;
        version_ = manifest->version;
        record_check_time();
        requirement_text_ = requirement;
        set_state(UpToDate);
    };
    // An equal or older version is not offered: 1.2.0 against an installed 1.2.0 compares as 0 and
    // ends here.
    if (compare_versions(manifest->version, QCoreApplication::applicationVersion()) <= 0) {
        up_to_date({});
        return;
    }
    const ReleaseAsset* asset = manifest->find_asset(platform_key());
    // A release without an installer for this platform counts as up to date, not as an error.
    if (asset == nullptr) {
        up_to_date({});
        return;
    }
    if (!version_at_least(asset->minOs, system_release())) {
        up_to_date(QStringLiteral("Linux ") + asset->minOs);
        return;
    }
    const QUrl asset_url(asset->url, QUrl::TolerantMode);
    // Equal schemes keep an https manifest from leading to an http download.
    bool authentic = asset_url.scheme().toLower() == checked_url_.scheme().toLower();
    // A manifest served on this machine may only name installers served by the same server.
    if (authentic && is_loopback_override(checked_url_))
        authentic = asset_url.host().compare(checked_url_.host(), Qt::CaseInsensitive) == 0 &&
                    url_port(asset_url) == url_port(checked_url_);
    if (!authentic) {
        fail(tr("Could not verify the update's authenticity, download cancelled. Try checking for "
                "updates later."),
             true);
        return;
    }
    backoff_until_ = 0;
    version_ = manifest->version;
    asset_ = *asset;
    set_state(Available);
    // An automatic download leaves the check time alone until it is committed or cancelled, so a
    // failed one can be tried again without waiting a whole interval.
    if (self_update_allowed() && auto_enabled() && trigger_ == Automatic)
        download();
    else
        record_check_time();
}

// Discards an unfinished file: a QSaveFile destroyed before commit() leaves the target name
// untouched. The raised epoch and the detached watcher make the result of a running flush count
// for nothing, while the worker still closes its own descriptor. After a commit this just frees
// the object.
void UpdateService::drop_save_file() {
    ++flush_epoch_;
    if (QFutureWatcherBase* flush = flush_.data()) {
        flush_ = nullptr;
        flush->disconnect(this);
        flush->deleteLater();
    }
    save_file_.reset();
}

void UpdateService::download() {
    if (state_ != Available) return;
    if (asset_.url.isEmpty()) {
        fail(tr("Could not start the download: the update details do not include a file address. "
                "Check for updates again."),
             true);
        return;
    }
    const QString dir = download_dir();
    if (!make_download_dir(dir)) {
        fail(tr("Could not create the download folder. Check the free disk space and "
                "permissions."),
             false);
        return;
    }
    // Earlier installers are deleted first, so the path in downloaded_file_ must be forgotten
    // along with them.
    remove_plain_files(dir);
    downloaded_file_.clear();

    // fileName() cuts off a folder part, so a/b.run becomes b.run. The data goes to a temporary
    // file and takes this name at commit().
    save_file_ = std::make_unique<QSaveFile>(dir + QLatin1Char('/') +
                                             QFileInfo(asset_.file).fileName());
    // The installer is run from here: nobody else may read or change it.
    if (!save_file_->open(QIODevice::WriteOnly) || fchmod(save_file_->handle(), 0700) != 0) {
        drop_save_file();
        fail(tr("Could not write the file to the download folder. Check the free disk space and "
                "permissions."),
             false);
        return;
    }
    // Cleared before the state changes, because the dialog reads progress() as soon as it sees
    // Downloading.
    hash_.reset();
    received_ = 0;
    percent_ = 0;
    set_state(Downloading);

    QNetworkReply* reply = get(QUrl(asset_.url, QUrl::TolerantMode));
    // A bounded buffer makes the network wait for the disk and the digest, so memory stays flat
    // and no turn of the event loop handles more than this much.
    reply->setReadBufferSize(kDownloadBufferBytes);
    current_reply_ = reply;
    // Each arrival of data restarts this timer, so a slow download may take as long as it needs
    // and only silence ends it. As a child of the reply it is deleted with it.
    auto* inactivity = new QTimer(reply);
    inactivity->setSingleShot(true);
    inactivity->setInterval(limits_.inactivity_ms);
    connect(inactivity, &QTimer::timeout, reply, [reply] {
        if (!reply->isRunning()) return;
        reply->setProperty(kInactivityProperty, true);
        reply->abort();
    });
    inactivity->start();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, inactivity] {
        inactivity->start();
        if (save_file_ != nullptr && reply == current_reply_) on_download_data(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_download_finished(reply); });
}

// The pointer is cleared before abort(), whose finished signal would otherwise be reported as a
// failed download. cancel() uses this for a running check too, and with no reply or file it does
// nothing harmful.
void UpdateService::abort_download() {
    if (QNetworkReply* reply = current_reply_.data()) {
        current_reply_ = nullptr;
        reply->abort();
    }
    drop_save_file();
}

// Returns false once it has failed the download; the file is gone and the state is Error by then,
// so the caller must stop.
bool UpdateService::on_download_data(const QByteArray& chunk) {
    if (chunk.isEmpty()) return true;
    // Tested before writing, so the file cannot grow past the manifest's size: with 900 of 1000
    // bytes received, a chunk of 200 is refused whole.
    if (asset_.size > 0 && received_ + chunk.size() > asset_.size) {
        abort_download();
        fail(tr("The downloaded file turned out to be larger than expected, download stopped. Try "
                "again later."),
             true);
        return false;
    }
    // A short write counts as a failure, since the digest would otherwise cover bytes that the
    // file lacks.
    if (save_file_ == nullptr || save_file_->write(chunk) < chunk.size()) {
        abort_download();
        fail(tr("Could not write the update to disk. Check that there is enough free space."),
             false);
        return false;
    }
    hash_.add(chunk);
    received_ += chunk.size();
    // Rounds down, so 999 of 1000 bytes is 99 and 100 needs them all. A size below 1 gives 0
    // instead of a division by zero.
    const int percent = asset_.size < 1 ? 0 : static_cast<int>(received_ * 100 / asset_.size);
    if (percent != percent_) {
        percent_ = percent;
        emit progressChanged(percent_);
    }
    return true;
}

void UpdateService::on_download_finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != current_reply_) return;
    current_reply_ = nullptr;

    if (reply->error() != QNetworkReply::NoError) {
        drop_save_file();
        if (reply->property(kInactivityProperty).toBool())
            fail(tr("The download stalled and was stopped. Check your Internet connection and try "
                    "again."),
                 true);
        else
            fail(tr("The download did not finish (%1). Check your Internet connection and try "
                    "again.")
                     .arg(reply->errorString()),
                 true);
        return;
    }
    // The reply is no longer current, so the data goes in by hand.
    current_reply_ = reply;
    const bool kept = on_download_data(reply->readAll());
    // If kept is false, fail() has already run. The file can also be gone because a slot of
    // progressChanged cancelled the download.
    if (!kept || save_file_ == nullptr) return;
    current_reply_ = nullptr;

    // hex() ends the hash, so the last chunk must be in before this.
    const QString digest = QString::fromLatin1(hash_.hex());
    if (received_ != asset_.size) {
        drop_save_file();
        fail(tr("The downloaded file has the wrong size. Try downloading it again."), true);
        return;
    }
    // hex() gives lower-case digits while the manifest may use either case.
    if (digest.compare(asset_.sha256, Qt::CaseInsensitive) != 0) {
        drop_save_file();
        fail(tr("The downloaded update failed its integrity check. Try downloading it again."),
             true);
        return;
    }
    // Under disk load the durable flush of a large file takes far longer than a frame, so it runs
    // on a worker on a descriptor of its own; the commit's own flush then has little left to do.
    const int fd = save_file_->flush() ? fcntl(save_file_->handle(), F_DUPFD_CLOEXEC, 0) : -1;
    // flush() has to hand Qt's buffer to the system before the worker can sync it. If that or the
    // duplicate descriptor fails, the commit does all the work here.
    if (fd < 0) {
        commit_download();
        return;
    }
    // The state stays Downloading while the worker runs, so cancel() still works: it raises the
    // epoch, and the handler below then finds its own number out of date.
    const quint64 epoch = ++flush_epoch_;
    auto promise = std::make_shared<QPromise<void>>();
    auto* watcher = new QFutureWatcher<void>(this);
    flush_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, epoch] {
        watcher->deleteLater();
        if (epoch != flush_epoch_ || flush_ != watcher || save_file_ == nullptr) return;
        flush_ = nullptr;
        commit_download();
    });
    // Set after the connection, so a quick finish is not missed. The handler runs on the watcher's
    // thread, which keeps commit_download() off the worker.
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, fd] {
        // A failed flush is the commit's to report.
        fdatasync(fd);
        close(fd);
        promise->finish();
    });
}

// Needs a live save_file_, which on_download_finished() has checked. The target name is read first
// because drop_save_file() destroys the object that holds it.
void UpdateService::commit_download() {
    const QString target = save_file_->fileName();
    if (!save_file_->commit()) {
        drop_save_file();
        fail(tr("Could not finish writing the update. Check the free disk space and try again."),
             false);
        return;
    }
    drop_save_file();
    // Set before Ready, since install_and_restart() needs both the path and the state.
    downloaded_file_ = target;
    record_check_time();
    percent_ = 100;
    emit progressChanged(100);
    set_state(Ready);
    emit updateReady(version_);
}

// Returns true once the installer runs and the quit is queued. The file may have changed on disk
// since the download, so its size and digest are checked again here.
bool UpdateService::install_and_restart() {
    if (state_ != Ready || downloaded_file_.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(downloaded_file_);
    // One descriptor is checked and then run, so what runs is what was hashed.
    const int fd = open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe put
    // in the file's place.
    bool verified = fd >= 0;
    struct stat st {};
    // The quick tests come first, because the digest reads the whole file.
    if (verified)
        verified = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   st.st_size == asset_.size;
    if (verified) {
        QByteArray digest;
        verified = sha256_of_descriptor(fd, &digest) &&
                   QString::fromLatin1(digest).compare(asset_.sha256, Qt::CaseInsensitive) == 0;
    }
    if (!verified) {
        if (fd >= 0) close(fd);
        unlink(native.constData());
        downloaded_file_.clear();
        fail(tr("Could not verify the update's authenticity, the file was deleted. Download the "
                "update again."),
             false);
        return false;
    }
    if (before_start_) before_start_(downloaded_file_);
    QString error;
    const bool started = launch_installer(fd, downloaded_file_, &error);
    close(fd);
    if (started) {
        set_state(Installing);
        // If the application stays open after all, this timer turns Installing into an Error that
        // the user can see.
        install_timer_->start(limits_.install_limit_ms);
        // Queued, so the caller gets its result before the event loop ends.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }
    // An empty error means the start was declined: the state stays Ready and the same file can be
    // installed later.
    if (!error.isEmpty()) fail(error, false);
    return false;
}

void UpdateService::installing_timed_out() {
    if (state_ != Installing) return;
    fail(tr("Installation did not finish with the application closing as expected. The installer "
            "may have hit an error or may still be running in the background. Check the version "
            "(Help → About) and, if the update was not applied, try installing it again."),
         false);
}

// Returns to Idle from whatever state is current. A cancelled download records the check time, or
// the next automatic check would soon start it again.
void UpdateService::cancel() {
    if (state_ == Downloading) record_check_time();
    abort_download();
    if (state_ != Idle) {
        if (state_ == Installing) install_timer_->stop();
        set_state(Idle);
    }
}

void UpdateService::on_setting_changed(const QString& key) {
    if (key != QLatin1String(kAutoKey)) return;
    // Turning automatic updates off stops a download the service began by itself, but not one from
    // a manual check.
    if (state_ == Downloading && trigger_ == Automatic && !auto_enabled()) cancel();
}

QString download_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/updates");
}

void remove_stale_downloads() { remove_plain_files(download_dir()); }

// On failure the error text stays empty when the user declined, which is how install_and_restart()
// tells a refusal from a fault. On success the pid is kept for wait_for_installer().
bool launch_installer(int fd, const QString& path, QString* error) {
    if (error != nullptr) error->clear();
    const StartOutcome outcome = ElevatedStart::start(
        fd, path, installer_arguments(QCoreApplication::applicationDirPath()));
    if (outcome.started) {
        g_installer_pid = outcome.pid;
        return true;
    }
    if (!outcome.declined && error != nullptr)
        *error = QObject::tr("Could not launch the installer (error code %1). The downloaded file "
                             "has been kept — try again.")
                     .arg(outcome.error);
    return false;
}

void register_restart() {}

void set_installer_wait_ms_for_tests(int ms) { g_installer_wait_ms = ms; }

pid_t installer_pid_for_tests() { return g_installer_pid; }

// Blocks until the installer ends and returns true whatever its exit code. It returns false when
// none was started, the wait failed or the time ran out.
bool wait_for_installer() {
    if (g_installer_pid <= 0) return false;
    // Taking the pid out makes a second call return false instead of waiting for a process already
    // reaped.
    const pid_t pid = std::exchange(g_installer_pid, -1);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the installer runs, so the loop can watch the time limit,
        // sleeping 10 ms between tries.
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno == EINTR) continue;
        // A wait that fails or runs out leaves the installer running.
        if (got < 0 || clock.elapsed() >= g_installer_wait_ms) {
            const unsigned long code = got < 0 ? static_cast<unsigned long>(errno) : 0UL;
            std::fprintf(stderr, "[WARN][updates] installer still running (wait %lu); not restarting\n",
                         code);
            return false;
        }
        QThread::msleep(10);
    }
    // Follows the shell's convention for signals: an installer ended by signal 9 is logged as 137.
    const unsigned long code = WIFEXITED(status)     ? static_cast<unsigned long>(WEXITSTATUS(status))
                               : WIFSIGNALED(status) ? 128UL + static_cast<unsigned long>(WTERMSIG(status))
                                                     : 0UL;
    std::fprintf(stderr, "[INFO][updates] installer exited with code %lu\n", code);
    return true;
}

}  // namespace qel_app::updates
