/*
 * Exercises the hand-off of file paths from a second program start to the one already running,
 * over a local socket in the user's runtime folder. The server listens under a shared name, a
 * client sends a serialised QStringList, and the server emits pathsReceived for a complete
 * message. Other tests write raw bytes to that socket or prepare the socket file and folder
 * themselves, to pin down what is refused. The fixture points XDG_RUNTIME_DIR at a private
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDataStream>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FrameTestSupport.h"
#include "app/frame/SingleInstance.h"

using qel_app::SingleInstance;

namespace {

constexpr int kWaitMs = 5000;

// The stream version is fixed so that the bytes do not depend on the Qt release. The layout is a
// 32-bit count, then for each string its length in bytes and its UTF-16 text.
QByteArray serialised(const QStringList& paths) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << paths;
    return bytes;
}

// QDataStream writes big-endian by default, so be32(3) gives the bytes 00 00 00 03. The cases
// below use it to forge counts and lengths.
QByteArray be32(quint32 value) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    // Qt accepts a runtime folder only if it belongs to the user and is closed to others.
    void SetUp() override { ASSERT_TRUE(qel_test::make_private_dir(runtime_.path())); }

    // Waits until the server has let go of every connection it accepted.
    bool connections_closed(SingleInstance& server) {
        // Relies on accepted sockets being children of the server object, so no child sockets
        // means no open connections.
        return QTest::qWaitFor([&] { return server.findChildren<QLocalSocket*>().isEmpty(); },
                               kWaitMs);
    }

    // Must stay above env_: members are initialised in the order of declaration, and env_ needs
    // this path.
    QTemporaryDir runtime_;
    qel_test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().toUtf8()};
    const QString name_ = QStringLiteral("Qel-instance-test");
};

TEST_F(SingleInstanceTest, SecondInstanceHandsOverItsPaths) {
    SingleInstance server(name_, nullptr);
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(runtime_.path() + "/" + name_, server.socket_path());
    QSignalSpy spy(&server, &SingleInstance::pathsReceived);

    // The empty list is a case of its own: a start without files still has to reach the running
    // instance.
    for (const QStringList& paths : {QStringList{"/a/b.txt", "/c d/ü €.md"}, QStringList{}}) {
        SingleInstance client(name_, nullptr);
        ASSERT_TRUE(client.send(paths));
        // Server and client share this thread, so the server can only read once wait() runs the
        // event loop. send() has returned by then and cannot depend on an answer.
        ASSERT_TRUE(spy.wait(kWaitMs));
        EXPECT_EQ(paths, spy.takeFirst().at(0).toStringList());
    }
}

TEST_F(SingleInstanceTest, NoRunningInstanceMeansNoHandOff) {
    SingleInstance client(name_, nullptr);
    EXPECT_FALSE(client.send({"/x"}));
}

// Raw messages as a client might write them, split in chunks; only a whole, well-formed message
// is delivered, and a count is never taken as a size to reserve.
TEST_F(SingleInstanceTest, MessagesAreCheckedBeforeDelivery) {
    // 40 bytes: 4 for the count, 4 + 8 for "/one" and 4 + 20 for "/two/three". left(4) therefore
    // cuts right after the count, and the "cut short" case sends 39.
    const QByteArray good = serialised({"/one", "/two/three"});
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        bool delivered;
    };
    QList<QByteArray> bytewise;
    for (char c : good) bytewise.append(QByteArray(1, c));
    // As a signed number 0xFFFFFFF0 is -16. A length of 3 is impossible for UTF-16, which takes
    // two bytes per unit. The huge values promise far more than is sent.
    const QList<Case> cases = {
        {"whole", {good}, true},
        {"byte by byte", bytewise, true},
        {"split after the count", {good.left(4), good.mid(4)}, true},
        {"nothing sent", {}, false},
        {"negative count", {be32(0xFFFFFFF0u)}, false},
        {"huge count", {be32(0x7FFFFFF0u) + be32(2) + QByteArray(2, 'a')}, false},
        {"odd string length", {be32(1) + be32(3) + QByteArray(3, 'a')}, false},
        {"string longer than sent", {be32(1) + be32(0x7FFFFFF0u) + QByteArray(8, 'a')}, false},
        {"cut short", {good.left(good.size() - 1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstance server(name_, nullptr);
        ASSERT_TRUE(server.listen());
        QSignalSpy spy(&server, &SingleInstance::pathsReceived);

        QLocalSocket client;
        client.connectToServer(server.socket_path());
        ASSERT_TRUE(client.waitForConnected(kWaitMs));
        // Waits until the connection is accepted. Otherwise connections_closed() could succeed
        // before the server had seen the client at all, and the cases expecting no delivery would
        // prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.findChildren<QLocalSocket*>().isEmpty(); },
                                    kWaitMs));
        for (const QByteArray& chunk : c.chunks) {
            client.write(chunk);
            ASSERT_TRUE(client.waitForBytesWritten(kWaitMs));
            // Lets the event loop run between chunks, so the server can meet a partial message.
            QTest::qWait(0);
        }
        client.disconnectFromServer();
        // The count is final only when the server has finished with the connection.
        ASSERT_TRUE(connections_closed(server));
        ASSERT_EQ(c.delivered ? 1 : 0, spy.count());
        if (c.delivered) {
            EXPECT_EQ((QStringList{"/one", "/two/three"}), spy.at(0).at(0).toStringList());
        }
    }
}

TEST_F(SingleInstanceTest, ConnectionHoldingTooMuchWithoutAMessageIsDropped) {
    SingleInstance server(name_, nullptr);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &SingleInstance::pathsReceived);

    QLocalSocket client;
    client.connectToServer(server.socket_path());
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
    QSignalSpy dropped(&client, &QLocalSocket::disconnected);
    // Announces one string that never arrives in full, so the message stays incomplete. These 8
    // bytes plus kMaxPendingBytes exceed the limit, and the server must hang up on its own.
    client.write(be32(1) + be32(0x7FFFFFF0u));
    client.write(QByteArray(SingleInstance::kMaxPendingBytes, 'x'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.count() > 0; }, 4 * kWaitMs));
    EXPECT_EQ(0, received.count());
}

// A socket file nobody listens on is left by a run that was killed; a live one is respected.
TEST_F(SingleInstanceTest, StaleNameIsTakenOverLiveOneIsNot) {
    SingleInstance first(name_, nullptr);
    // The path is known before listen(), which allows a dead socket file to be planted there.
    const QByteArray path = first.socket_path().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    // bind() creates the socket file and closing the descriptor does not delete it, so what
    // remains looks like the leftover of a killed run.
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ::close(fd);
    ASSERT_TRUE(QFile::exists(first.socket_path()));

    EXPECT_TRUE(first.listen());
    SingleInstance second(name_, nullptr);
    EXPECT_FALSE(second.listen());

    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    // The failed listen() of the second instance must not have removed the first one's socket: a
    // message still arrives there.
    ASSERT_TRUE(second.send({"/still/first"}));
    ASSERT_TRUE(spy.wait(kWaitMs));
}

TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderNothingIsShared) {
    // Only root may give a folder to another user.
    if (::getuid() != 0) GTEST_SKIP() << "needs to hand folders to another user";
    // Qt refuses a runtime folder that belongs to someone else, and so its fallback folder.
    QTemporaryDir tmp;
    qel_test::ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    // When XDG_RUNTIME_DIR is unusable, Qt tries runtime-<user> in the temporary folder, so that
    // one has to be unusable too.
    const QString fallback =
        tmp.path() + "/runtime-" + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    ASSERT_TRUE(qel_test::make_private_dir(fallback));
    for (const QString& dir : {runtime_.path(), fallback})
        ASSERT_EQ(0, ::chown(QFile::encodeName(dir).constData(), 65534, 65534));

    SingleInstance instance(name_, nullptr);
    // An empty path stands for having no place to share, and both listen() and send() then
    // decline.
    EXPECT_TRUE(instance.socket_path().isEmpty());
    EXPECT_FALSE(instance.listen());
    EXPECT_FALSE(instance.send({}));
    for (const QString& dir : {runtime_.path(), fallback})
        ::chown(QFile::encodeName(dir).constData(), ::getuid(), ::getgid());
}

TEST(SingleInstanceName, HexOfTheUserName) {
    struct Case {
        const char* username;
        const char* user;
        const char* expected;
    };
    // The name is encoded as hex of its UTF-8 bytes: "Zoë" is 5a, 6f, c3 ab. USERNAME wins over
    // USER, and with neither set a fixed word is encoded.
    const Case cases[] = {
        {"Zoë", "ignored", "Qel-instance-5a6fc3ab"},
        {nullptr, "ab", "Qel-instance-6162"},
        {nullptr, nullptr, "Qel-instance-64656661756c74"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        qel_test::ScopedEnv username("USERNAME", c.username, c.username != nullptr);
        qel_test::ScopedEnv user("USER", c.user, c.user != nullptr);
        EXPECT_EQ(QString(c.expected), qel_app::single_instance_name());
    }
}

}  // namespace
