#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDataStream;
class QIODevice;
class QLocalServer;
class QLocalSocket;

namespace qel_app {

// "Qel-instance-" and the hexadecimal UTF-8 user name ("USERNAME", else "USER", else "default").
QString single_instance_name();

// One running instance per user: a second start hands its paths to the first over a local socket
// in the user's runtime folder and ends; the first emits pathsReceived.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // Beyond this many buffered bytes without a whole message a connection is dropped.
    static constexpr qint64 kMaxPendingBytes = 16 * 1024 * 1024;

    SingleInstance(QString name, QObject* parent);

    bool send(const QStringList& paths);
    bool listen();
    void close();

    // Reads one message inside the stream's transaction. The stream's status then tells a whole
    // message (Ok) from one still arriving (ReadPastEnd, only while more may come) and a
    // malformed one (ReadCorruptData); the paths are meaningful only for a whole message.
    static QStringList read_message(QDataStream& in, const QIODevice& device, bool more_may_come);

    // The socket file, or empty when the user has no private runtime folder.
    QString socket_path() const { return path_; }

  signals:
    void pathsReceived(const QStringList& paths);

  private:
    bool instance_alive() const;
    void on_new_connection();
    void read_paths(QLocalSocket* socket);

    QString name_;
    QString path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace qel_app
