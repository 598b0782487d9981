/*
 * Holds a restart request and the program to start in static variables. request_restart() only
 * sets the flag; restart_application() starts the new process without looking at the flag, so its
 * caller has to check restart_requested().
 */
#include "app/frame/Restart.h"

#include <QCoreApplication>
#include <QProcess>

namespace qel_app {

namespace {

bool& restart_flag() {
    static bool requested = false;
    return requested;
}

QString& program_override() {
    static QString program;
    return program;
}

}  // namespace

void request_restart() {
    restart_flag() = true;
}

void clear_restart_request() {
    restart_flag() = false;
}

bool restart_requested() {
    return restart_flag();
}

QString restart_program() {
    return program_override().isEmpty() ? QCoreApplication::applicationFilePath()
                                        : program_override();
}

void set_restart_program(const QString& program) {
    program_override() = program;
}

bool restart_application() {
    return QProcess::startDetached(restart_program(), {});
}

}  // namespace qel_app
