#pragma once

// The self-test's record of its checks and the JSON report written from it, and the comparison
// of the plug-ins a run expects with those it found.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace qel_app::self_test {

struct Check {
    enum Status : int { Ok = 0, Fail = 1, Skipped = 2 };

    QString name;
    int status = Fail;
    QString detail;
};

// The checks in the order they finished, shared by the run and its watchdog thread.
struct CheckList {
    mutable std::mutex mutex;
    QList<Check> items;

    void append(const Check& check) {
        std::lock_guard lock(mutex);
        items.append(check);
    }
    QList<Check> snapshot() const {
        std::lock_guard lock(mutex);
        return items;
    }
};

// True when there are checks and none failed (skipped ones pass).
bool all_passed(const QList<Check>& checks);
// "ok" is all_passed; a status other than 0 and 2 reads "fail".
QJsonObject report_json(const QString& version, const QList<Check>& checks);

// Writes the report with the program's version atomically, making its folder; false when it
// could not be written.
bool write_report(const QString& path, const QList<Check>& checks);

// The expected names, in their order, that are not the complete base name of a loaded path,
// compared ignoring case and with or without a leading "lib".
QStringList missing_from(const QStringList& expected, const QStringList& loaded_paths);

}  // namespace qel_app::self_test
