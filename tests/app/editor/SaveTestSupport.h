#pragma once

// Files, outside tools and the outside test data for the save tests.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <optional>
#include <string>

namespace qel_app::test {

inline QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the file's folders too: tests seed files deep in temporary homes.
inline void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Runs a tool; nothing when it cannot start or fails.
inline std::optional<QByteArray> run_tool(const QString& program, const QStringList& args,
                                          const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10'000)) return std::nullopt;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

inline bool files_equal_by_cmp(const QString& a, const QString& b) {
    return run_tool("cmp", {"-s", a, b}).has_value();
}

// Names in a folder other than the given ones: temporaries a save must not leave.
inline QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The folder of one package's files fetched by scripts/fetch-test-data.sh. Missing data fails
// the test under CI=true and skips it elsewhere.
#define QEL_REQUIRE_TEST_DATA(package, folder_var)                                               \
    const QString folder_var = [] {                                                              \
        const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");                                   \
        return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) +    \
               "/" + package;                                                                    \
    }();                                                                                         \
    if (!QDir(folder_var).exists()) {                                                            \
        if (qgetenv("CI") == "true") FAIL() << "missing test data " << folder_var.toStdString(); \
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << package;                        \
    }

}  // namespace qel_app::test
