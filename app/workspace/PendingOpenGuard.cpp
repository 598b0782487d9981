#include "app/workspace/PendingOpenGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <cstdio>

#include "app/workspace/QuarantineList.h"

namespace qel_app {

namespace {

// Written by runs before the marker had its own file; still struck and cleared at start.
const QString kPendingOpen = QStringLiteral("session/pendingOpen");
int release_ms = 5000;

// The whole file is the path in UTF-8; no file, no marker. An empty path is no marker either.
QString read_marker(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Replaced in one rename, so a reader never sees half a path. Not synced to the disk: the marker
// has to outlive a crash of this program, which the written pages do, and a flush of the disk
// costs tens of milliseconds on every open.
void write_marker(const QString& file, const QString& path) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray target = QFile::encodeName(file);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    const QByteArray bytes = path.toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) break;
        done += n;
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || ::rename(temp.constData(), target.constData()) != 0) ::unlink(temp.constData());
}

void remove_marker(const QString& file) {
    ::unlink(QFile::encodeName(file).constData());
}

}  // namespace

QString pending_open_file() {
    const QFileInfo settings(QSettings().fileName());
    return settings.absolutePath() + '/' + settings.completeBaseName() +
           QStringLiteral(".pendingOpen");
}

QString pending_open() {
    return read_marker(pending_open_file());
}

int pending_open_release_ms() {
    return release_ms;
}

void set_pending_open_release_ms(int ms) {
    release_ms = ms;
}

PendingOpenGuard::PendingOpenGuard(const QString& path) : path_(path) {
    write_marker(pending_open_file(), path_);
}

PendingOpenGuard::~PendingOpenGuard() {
    if (!released_) clear_pending_open_if(path_);
}

void PendingOpenGuard::release_later(const QString& path) {
    released_ = true;
    QTimer::singleShot(release_ms, QCoreApplication::instance(),
                       [path] { clear_pending_open_if(path); });
}

void set_pending_open(const QString& path) {
    const QString file = pending_open_file();
    if (QFileInfo::exists(file) && read_marker(file) == path) return;
    write_marker(file, path);
}

void clear_pending_open_if(const QString& path) {
    const QString file = pending_open_file();
    if (!QFileInfo::exists(file) || read_marker(file) != path) return;
    remove_marker(file);
}

void clear_pending_open() {
    remove_marker(pending_open_file());
    QSettings settings;
    if (!settings.contains(kPendingOpen)) return;
    settings.remove(kPendingOpen);
    settings.sync();
}

QString strike_pending_open() {
    const QString file = pending_open_file();
    QSettings settings;
    QString path = read_marker(file);
    if (path.isEmpty()) path = settings.value(kPendingOpen).toString();
    if (path.isEmpty()) return {};
    QuarantineList list = load_quarantine();
    list.add_strike(quarantine_item_for(path), QDateTime::currentSecsSinceEpoch());
    save_quarantine(list);
    remove_marker(file);
    if (settings.contains(kPendingOpen)) {
        settings.remove(kPendingOpen);
        settings.sync();
    }
    return path;
}

}  // namespace qel_app
