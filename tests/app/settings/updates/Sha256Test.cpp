// The installer's digest against coreutils' sha256sum: through a descriptor (sizes around the
// block, the 64 KiB mark and the read size) and fed in uneven pieces.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "app/settings/updates/Sha256.h"

using qel_app::updates::Sha256;
using qel_app::updates::sha256_of_descriptor;

namespace {

QByteArray sha256sum(const QString& path) {
    QProcess p;
    p.start("sha256sum", {path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput().split(' ').value(0);
}

// Bytes that do not repeat within a block, so a dropped or doubled piece changes the digest.
QByteArray bytes_of(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 0x2545F491u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

}  // namespace

TEST(Sha256, EqualsSha256sumThroughADescriptor) {
    const struct {
        const char* name;
        qsizetype size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one block short of padding room", 55},
        {"one block", 64},
        {"64 KiB less one", (64 << 10) - 1},
        {"64 KiB", 64 << 10},
        {"64 KiB and one", (64 << 10) + 1},
        {"one read and one", (1 << 20) + 1},
        {"5 MiB and 3", (5 << 20) + 3},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::number(c.size));
        const QByteArray bytes = bytes_of(c.size);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(c.size, f.write(bytes));
        }
        const QByteArray expected = sha256sum(path);
        ASSERT_EQ(64, expected.size());

        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QByteArray hex;
        EXPECT_TRUE(sha256_of_descriptor(fd, &hex));
        close(fd);
        EXPECT_EQ(expected, hex);

        // The download feeds the digest as the network delivers: pieces of any length.
        Sha256 streamed;
        const qsizetype pieces[] = {1, 63, 64, 65, 4095, 65536, 7};
        qsizetype at = 0;
        for (int i = 0; at < bytes.size(); ++i) {
            const qsizetype n = std::min(pieces[i % 7], bytes.size() - at);
            streamed.add(QByteArrayView(bytes).sliced(at, n));
            at += n;
        }
        EXPECT_EQ(expected, streamed.hex());
        // A second download reuses the digest after a reset.
        streamed.reset();
        streamed.add(bytes);
        EXPECT_EQ(expected, streamed.hex());
    }
}

TEST(Sha256, AFailedReadIsNoDigest) {
    // A descriptor open for writing only cannot be read.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("w"));
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "abc", 3));
    QByteArray hex = "untouched";
    EXPECT_FALSE(sha256_of_descriptor(fd, &hex));
    close(fd);
    EXPECT_EQ("untouched", hex);
}
