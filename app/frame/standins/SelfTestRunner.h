#pragma once

#include <QString>

namespace qel_app {

class MainWindow;

// Stand-in for the built-in checks until they are built: the report says the checks did not pass
// and the exit status is 1, so a self-test run never reports a success it did not check.
class SelfTestRunner {
  public:
    static int run(MainWindow* window, const QString& report);
};

}  // namespace qel_app
