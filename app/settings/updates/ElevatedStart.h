#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>

namespace qel_app::updates {

// Starting the installer. Elsewhere this asks the system to elevate; here the installer runs as
// a child of our own user, started from the descriptor that was verified (`fexecve`), so the
// bytes checked are the bytes run even when the path is replaced meanwhile.
struct StartOutcome {
    bool started = false;
    bool declined = false;  // the user refused the elevation prompt
    int error = 0;          // errno of a failed start
    pid_t pid = -1;
};

class ElevatedStart {
  public:
    // Runs the program open on `fd` with `arguments`; `display_path` names it as argv[0]. The
    // descriptor is kept open across the exec, so a script's interpreter can read it.
    static StartOutcome start(int fd, const QString& display_path, const QStringList& arguments);

    // Replaces the start for tests (for example a declined prompt); an empty function restores it.
    static void set_start_for_tests(
        std::function<StartOutcome(int, const QString&, const QStringList&)> start);
};

}  // namespace qel_app::updates
