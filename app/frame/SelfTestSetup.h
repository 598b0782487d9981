#pragma once

#include <QString>
#include <QStringList>

namespace qel_app::self_test {

// An argument after the program name is "--self-test" or "--self-test=...".
bool requested(const QStringList& args);

// The report path: the text after "--self-test=", or the argument after "--self-test"; empty when
// neither is given.
QString report_path_arg(const QStringList& args);

// Points every QSettings of the program and the standard locations of its configuration, data and
// caches into a temporary folder made once per process; false when the folder cannot be made.
bool isolate_settings();

// isolate_settings has redirected this process's settings: a self-test run, which must not reach
// out to update servers.
bool is_isolated();

// The log beside the report: its folder, its complete base name and ".log"; for a report that
// already ends in ".log", the report's path and ".log".
QString log_path(const QString& report);

// Sends the standard error stream, unbuffered, to the log; on failure it stays where it was.
void redirect_stderr(const QString& log_path);

}  // namespace qel_app::self_test
