#pragma once

#include <QString>

namespace qel_app {

// The process-wide restart flag: set when the user asked for a restart, read after the event loop.
void request_restart();
bool restart_requested();
// Drops a request (tests that ask for one leave the flag as they found it).
void clear_restart_request();

// Starts the program again as a detached process without arguments; false when it did not start.
bool restart_application();

// The program restart_application starts; the running program's file unless replaced (tests).
QString restart_program();
void set_restart_program(const QString& program);

}  // namespace qel_app
