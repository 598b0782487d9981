#pragma once

// Ends a self-test run that does not finish in time: a thread of its own, so it fires even while
// a check blocks the GUI thread in a call that never returns. At the limit it records "timeout",
// writes the report, flushes standard error and ends the process at once with status 1.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/settings/selftest/SelfTestReport.h"

namespace qel_app::self_test {

// "self-test did not finish in N s", with ", after " and the last check's name when there is one.
QString timeout_detail(std::chrono::milliseconds limit, const QList<Check>& checks);

class SelfTestWatchdog {
  public:
    SelfTestWatchdog(std::shared_ptr<CheckList> checks, QString report_path,
                     std::chrono::milliseconds limit);
    // Stops the watch.
    ~SelfTestWatchdog();
    SelfTestWatchdog(const SelfTestWatchdog&) = delete;
    SelfTestWatchdog& operator=(const SelfTestWatchdog&) = delete;

    // Returns once the thread has ended; the watchdog can no longer fire.
    void stop();

  private:
    void watch();
    [[noreturn]] void fire();

    std::shared_ptr<CheckList> checks_;
    const QString report_path_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace qel_app::self_test
