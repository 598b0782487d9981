#pragma once

// The command-line self-test: a fixed list of checks run against the real main window (plug-ins
// loaded, PDF image extraction, opening each kind of fixture file, a preview printed to PDF),
// a JSON report, and the exit status that says whether everything passed.

#include <QString>

#include <chrono>

#include "app/settings/selftest/SelfTestReport.h"

namespace qel_app {

class MainWindow;

class SelfTestRunner {
  public:
    static constexpr std::chrono::milliseconds kWatchdogLimit{120000};

    // 0 when the report was written and every check passed or was skipped, else 1.
    static int run(MainWindow& window, const QString& report_path);
    // The same with the watchdog's limit given.
    static int run(MainWindow& window, const QString& report_path,
                   std::chrono::milliseconds watchdog_limit);

  private:
    friend struct SelfTestRunnerProbe;  // the tests' access to the single checks

    static self_test::Check check_native_plugins();
    static self_test::Check check_web_plugins(MainWindow& window);
    static self_test::Check check_extract_pdf_jpeg();
    static bool unpack_fixtures(const QString& folder);
    static self_test::Check check_open_md(MainWindow& window, const QString& name,
                                          const QString& path);
    static self_test::Check check_open_csv(MainWindow& window, const QString& name,
                                           const QString& path);
    static self_test::Check check_open_cp1251(MainWindow& window, const QString& path);
    static self_test::Check check_open_pdf(MainWindow& window, const QString& name,
                                           const QString& path);
    static self_test::Check check_render(MainWindow& window, const QString& folder);
};

}  // namespace qel_app
