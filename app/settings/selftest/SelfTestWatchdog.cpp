#include "app/settings/selftest/SelfTestWatchdog.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qel_app::self_test {

QString timeout_detail(std::chrono::milliseconds limit, const QList<Check>& checks) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    QString detail = QStringLiteral("self-test did not finish in %1 s").arg(seconds);
    if (!checks.isEmpty()) detail += QStringLiteral(", after ") + checks.last().name;
    return detail;
}

SelfTestWatchdog::SelfTestWatchdog(std::shared_ptr<CheckList> checks, QString report_path,
                                   std::chrono::milliseconds limit)
    : checks_(std::move(checks)), report_path_(std::move(report_path)), limit_(limit) {
    thread_ = std::thread([this] { watch(); });
}

SelfTestWatchdog::~SelfTestWatchdog() {
    stop();
}

void SelfTestWatchdog::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SelfTestWatchdog::watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, limit_, [this] { return stopped_; })) return;
    fire();
}

void SelfTestWatchdog::fire() {
    // Held to the end: a check finishing on the GUI thread now cannot slip in after the report
    // was written.
    std::lock_guard lock(checks_->mutex);
    checks_->items.append(
        {QStringLiteral("timeout"), Check::Fail, timeout_detail(limit_, checks_->items)});
    std::fprintf(stderr, "[ERROR][self-test] %s\n",
                 checks_->items.last().detail.toLocal8Bit().constData());
    if (!write_report(report_path_, checks_->items))
        std::fprintf(stderr, "[ERROR][self-test] cannot write %s\n",
                     report_path_.toLocal8Bit().constData());
    std::fflush(stderr);
    // No destructors or exit handlers: the GUI thread is still inside a check.
    ::_exit(1);
}

}  // namespace qel_app::self_test
