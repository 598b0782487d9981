#pragma once

// Shared by the frame tests: scoped environment variables, a private runtime folder, and an
// isolated home in which the real program runs.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qel_test {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value, bool set = true)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A file's bytes; empty when it cannot be read.
inline QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder the runtime location accepts: owned by the user, mode 0700.
inline bool make_private_dir(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A home of its own for one run of the program: HOME, the XDG folders, TMPDIR and a user name.
class QelHome {
  public:
    QelHome() {
        for (const char* sub : {"home", "config", "data", "cache", "tmp", "work"})
            QDir().mkpath(dir(sub));
        make_private_dir(dir("runtime"));
    }
    QString dir(const QString& sub) const { return root_.path() + "/" + sub; }
    QString config(const QString& relative) const { return dir("config") + "/" + relative; }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir("home"));
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("XDG_DATA_HOME", dir("data"));
        env.insert("XDG_CACHE_HOME", dir("cache"));
        env.insert("XDG_RUNTIME_DIR", dir("runtime"));
        env.insert("TMPDIR", dir("tmp"));
        env.insert("USER", user_);
        env.remove("USERNAME");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

  private:
    QTemporaryDir root_;
    QString user_ = QStringLiteral("qeltest%1").arg(QCoreApplication::applicationPid());
};

// One run of the real program, with its standard error collected.
class QelRun {
  public:
    static constexpr int kTimeoutMs = 20000;

    QelRun(const QelHome& home, const QStringList& args, const QString& workdir = {}) {
        process_.setProcessEnvironment(home.environment());
        process_.setWorkingDirectory(workdir.isEmpty() ? home.dir("work") : workdir);
        process_.start(QString::fromUtf8(QEL_BINARY), args);
    }
    ~QelRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kTimeoutMs);
        }
    }

    // Waits until the standard error holds the text; false on a time-out or when the run ended.
    bool wait_for(const QString& text) {
        (void)QTest::qWaitFor(
            [&] {
                collect();
                return err_.contains(text) || process_.state() == QProcess::NotRunning;
            },
            kTimeoutMs);
        collect();
        return err_.contains(text);
    }
    // The exit code, or -1 when the run did not end normally in time.
    int finish() {
        if (!process_.waitForFinished(kTimeoutMs) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        collect();
        return process_.exitCode();
    }
    // Up and listening: the session restore runs once the event loop has started.
    bool wait_ready() { return wait_for("MainWindow::restore_session"); }
    void kill_hard() {
        process_.kill();
        process_.waitForFinished(kTimeoutMs);
    }

    QString err() {
        collect();
        return err_;
    }
    QString out() { return QString::fromUtf8(process_.readAllStandardOutput()); }

  private:
    void collect() { err_ += QString::fromUtf8(process_.readAllStandardError()); }

    QProcess process_;
    QString err_;
};

}  // namespace qel_test
