#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <functional>
#include <memory>

#include "app/settings/updates/ReleaseManifest.h"
#include "app/settings/updates/Sha256.h"

class QNetworkAccessManager;
class QNetworkReply;
class QFutureWatcherBase;
class QSaveFile;
class QTimer;

namespace qel_app::updates {

// The waits and sizes of the service; tests shorten them.
struct UpdateLimits {
    int request_timeout_ms = 15'000;
    int inactivity_ms = 15'000;
    int install_limit_ms = 120'000;
    int first_check_ms = 10'000;
    int check_period_ms = 3'600'000;
    qint64 backoff_ms = 3'600'000;
    qint64 manifest_max_bytes = 1 << 20;
};

// Keeps the program up to date: checks the release manifest, downloads and verifies the
// installer, and starts it. Lives on the GUI thread.
class UpdateService : public QObject {
    Q_OBJECT

  public:
    enum State { Idle, Checking, UpToDate, Available, Downloading, Ready, Installing, Error };
    Q_ENUM(State)
    enum Trigger { Automatic, Manual };
    Q_ENUM(Trigger)

    static UpdateService& instance();

    // A service of its own, for tests; the program uses instance().
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    State state() const { return state_; }
    QString version() const { return version_; }
    QString error_text() const { return error_text_; }
    QString requirement_text() const { return requirement_text_; }
    int progress() const { return percent_; }
    QString downloaded_file() const { return downloaded_file_; }
    const ReleaseAsset& asset() const { return asset_; }
    qint64 backoff_until() const { return backoff_until_; }
    static qint64 last_check_ms();

    void schedule_checks();

    void set_limits(const UpdateLimits& limits) { limits_ = limits; }
    const UpdateLimits& limits() const { return limits_; }
    void set_clock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // Runs between the check before the start and the start itself (tests replace the file).
    void set_before_start_for_tests(std::function<void(const QString& path)> hook) {
        before_start_ = std::move(hook);
    }

    // Leaves the service as a finished operation would (the dialog's tests).
    void set_state_for_tests(State state, const QString& version, const QString& error_text = {},
                             const QString& requirement_text = {}, qint64 asset_size = 0,
                             int percent = 0) {
        version_ = version;
        error_text_ = error_text;
        requirement_text_ = requirement_text;
        asset_.size = asset_size;
        percent_ = percent;
        set_state(state);
    }

  public slots:
    void check(qel_app::updates::UpdateService::Trigger trigger);
    void download();
    bool install_and_restart();
    void cancel();

  signals:
    void stateChanged(qel_app::updates::UpdateService::State state);
    void progressChanged(int percent);
    void updateReady(const QString& version);

  private slots:
    void maybe_check();
    void installing_timed_out();

  private:
    void on_check_finished(QNetworkReply* reply);
    bool on_download_data(const QByteArray& chunk);
    void on_download_finished(QNetworkReply* reply);
    void commit_download();
    void abort_download();
    void on_setting_changed(const QString& key);
    void set_state(State state);
    void fail(const QString& text, bool backoff);
    void record_check_time();
    bool auto_enabled() const;
    qint64 now() const;
    void drop_save_file();
    QNetworkReply* get(const QUrl& url);

    std::unique_ptr<QNetworkAccessManager> network_;
    QTimer* check_timer_ = nullptr;
    QTimer* install_timer_ = nullptr;
    QPointer<QNetworkReply> current_reply_;
    std::unique_ptr<QSaveFile> save_file_;
    // The flush of the written installer on a worker; a newer epoch makes an older one stale.
    QPointer<QFutureWatcherBase> flush_;
    quint64 flush_epoch_ = 0;
    State state_ = Idle;
    Trigger trigger_ = Automatic;
    QString version_;
    QString error_text_;
    QString requirement_text_;
    QString downloaded_file_;
    ReleaseAsset asset_;
    Sha256 hash_;
    qint64 received_ = 0;
    int percent_ = 0;
    qint64 backoff_until_ = 0;
    QUrl checked_url_;  // the manifest address of the last check
    UpdateLimits limits_;
    std::function<qint64()> clock_;
    std::function<void(const QString&)> before_start_;
};

// The folder "updates" in the application's cache location.
QString download_dir();
// Removes every entry of the download folder that is not hidden and not a folder; a link is
// removed itself, never what it points to.
void remove_stale_downloads();
// Starts the installer open on `fd` (the verified descriptor); on failure `error` holds the text,
// empty when the user declined.
bool launch_installer(int fd, const QString& path, QString* error);
// Restart registration is a Windows service; nothing to register here.
void register_restart();
// Waits for the started installer; true when the program should start again.
bool wait_for_installer();
// Tests shorten the wait and look at the child.
void set_installer_wait_ms_for_tests(int ms);
pid_t installer_pid_for_tests();

}  // namespace qel_app::updates
