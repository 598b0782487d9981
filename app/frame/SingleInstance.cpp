#include "app/frame/SingleInstance.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

namespace qel_app {

namespace {

constexpr int kConnectMs = 300;
constexpr int kWriteMs = 1000;
constexpr int kWriteStepMs = 20;
constexpr int kDisconnectMs = 1000;
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

// The runtime folder is private to the user (Qt accepts only a 0700 folder the user owns), so
// the socket cannot be reached or taken over by anyone else. The abstract namespace is open to
// every user and is never used.
QString socket_path_for(const QString& name) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        qWarning("SingleInstance: no private runtime folder; files are not handed between runs");
        return {};
    }
    return dir + QLatin1Char('/') + name;
}

// Reads one string of the message. Its length is checked against the bytes at hand before
// anything is read, so a long string still arriving costs nothing until it is complete.
void read_path(QDataStream& in, const QIODevice& device, bool more_may_come, QStringList& paths) {
    constexpr quint32 kNullString = 0xFFFFFFFFu;
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok) return;
    if (bytes == kNullString) {
        paths.append(QString());
        return;
    }
    if (bytes % 2 != 0) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    if (bytes > device.bytesAvailable()) {
        in.setStatus(more_may_come ? QDataStream::ReadPastEnd : QDataStream::ReadCorruptData);
        return;
    }
    QString path(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
    if (in.readRawData(reinterpret_cast<char*>(path.data()), static_cast<int>(bytes)) !=
        static_cast<int>(bytes)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    for (QChar& unit : path) unit = QChar(qFromBigEndian(unit.unicode()));
    paths.append(path);
}

}  // namespace

QString single_instance_name() {
    QByteArray user = "default";
    if (qEnvironmentVariableIsSet("USERNAME"))
        user = qgetenv("USERNAME");
    else if (qEnvironmentVariableIsSet("USER"))
        user = qgetenv("USER");
    return QStringLiteral("Qel-instance-%1").arg(QString::fromLatin1(user.toHex()));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), path_(socket_path_for(name_)) {}

bool SingleInstance::send(const QStringList& paths) {
    if (path_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path_, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectMs)) return false;

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << paths;
    }
    if (socket.write(message) != message.size()) return false;

    QElapsedTimer since_write;
    since_write.start();
    socket.flush();
    while (socket.bytesToWrite() > 0 && since_write.elapsed() < kWriteMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWriteStepMs);
        socket.flush();
    }
    const bool all_written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kDisconnectMs);
    return all_written;
}

bool SingleInstance::listen() {
    if (path_.isEmpty()) return false;
    if (server_ == nullptr) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection);
    }
    // With an access option Qt binds in a temporary folder and renames the socket over the name,
    // which would take the name from a live instance; so the name is probed before listening.
    if (QFileInfo(path_).exists() || QFileInfo(path_).isSymLink()) {
        if (instance_alive()) return false;
        // Left behind by a run that ended without closing its server.
        QLocalServer::removeServer(path_);
    }
    if (server_->listen(path_)) return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError || instance_alive())
        return false;
    QLocalServer::removeServer(path_);
    return server_->listen(path_);
}

bool SingleInstance::instance_alive() const {
    QLocalSocket probe;
    probe.connectToServer(path_);
    const bool alive = probe.waitForConnected(kConnectMs);
    probe.abort();
    return alive;
}

void SingleInstance::close() {
    if (server_ != nullptr) server_->close();
}

void SingleInstance::on_new_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_paths(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            read_paths(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) read_paths(socket);
    }
}

QStringList SingleInstance::read_message(QDataStream& in, const QIODevice& device,
                                         bool more_may_come) {
    // The count is never trusted: every path takes at least its 4-byte length, so a count the
    // bytes at hand cannot hold is either still arriving or a lie, and nothing is reserved for it.
    qint32 count = 0;
    in >> count;
    QStringList paths;
    if (in.status() == QDataStream::Ok) {
        if (count < 0) {
            in.setStatus(QDataStream::ReadCorruptData);
        } else if (count > device.bytesAvailable() / 4) {
            in.setStatus(more_may_come ? QDataStream::ReadPastEnd : QDataStream::ReadCorruptData);
        } else {
            for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i)
                read_path(in, device, more_may_come, paths);
        }
    }
    // Bytes that cannot grow any more and still end too soon are a malformed message.
    if (!more_may_come && in.status() == QDataStream::ReadPastEnd) {
        in.resetStatus();
        in.setStatus(QDataStream::ReadCorruptData);
    }
    return paths;
}

void SingleInstance::read_paths(QLocalSocket* socket) {
    QDataStream in(socket);
    in.setVersion(kStreamVersion);
    in.startTransaction();
    const QStringList paths =
        read_message(in, *socket, socket->state() == QLocalSocket::ConnectedState);
    if (!in.commitTransaction()) {
        if (in.status() == QDataStream::ReadPastEnd && socket->bytesAvailable() >= kMaxPendingBytes)
            socket->abort();
        return;
    }
    // One message per connection: whatever follows it is ignored.
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    emit pathsReceived(paths);
}

}  // namespace qel_app
