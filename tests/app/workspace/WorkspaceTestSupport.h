#pragma once

// A fresh folder per test with helpers to lay out files, links and FIFOs, and to run the outside
// tools the workspace tests compare against.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace qel_app::test {

class Tree {
  public:
    // Canonical, so that paths the tests build match what the file system reports.
    QString root() const { return QFileInfo(dir_.path()).canonicalFilePath(); }
    QString path(const QString& relative) const { return root() + '/' + relative; }

    QString write(const QString& relative, const QByteArray& bytes) const {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
        f.write(bytes);
        return p;
    }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QString mkdir(const QString& relative) const {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    void link(const QString& target, const QString& relative) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        EXPECT_TRUE(QFile::link(target, path(relative)));
    }
    QString fifo(const QString& relative) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        EXPECT_EQ(0, ::mkfifo(QFile::encodeName(path(relative)).constData(), 0600));
        return path(relative);
    }

  private:
    QTemporaryDir dir_;
};

struct ToolRun {
    int exit_code = -1;
    QByteArray out;
};

inline ToolRun run_tool(const QString& program, const QStringList& args,
                        const QString& cwd = QString()) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), p.readAllStandardOutput()};
}

}  // namespace qel_app::test
