// The real program with its manifest address on a loopback server: about ten seconds after the
// start the offered .deb lies verified in the download folder, the check time is in the settings
// file, and the next start clears the folder but for hidden entries and folders.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "tests/app/frame/FrameTestSupport.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

using qel_test::QelHome;
using qel_test::QelRun;

namespace {

// The environment variable, when set and not empty, wins over the folder compiled in, so the same
// binary can use another cache.
QString cached_deb(const QString& name) {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) +
           "/debs/" + name;
}

// Takes the first field of the tool's "digest  name" line. A timeout gives an empty string and a
// failed run prints no digest, which is why the caller first asserts 64 characters: two empty
// results would compare equal.
QString sha256sum_update_end_to_end(const QString& path) {
    QProcess p;
    p.start("sha256sum", {path});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

}  // namespace

TEST(UpdateEndToEnd, DownloadsTheOfferedDebAndTheNextStartClearsIt) {
    const QString deb_name = "camlidl-doc_1.04-5_all.deb";
    const QString deb = cached_deb(deb_name);
    if (!QFileInfo::exists(deb)) {
        // Without the file the test is skipped on a developer's machine but fails in CI, where a
        // skip could pass unnoticed.
        if (qgetenv("CI") == "true") FAIL() << "missing test data " << deb.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << deb_name.toStdString();
    }
    QFile source(deb);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString expected = sha256sum_update_end_to_end(deb);
    ASSERT_EQ(64, expected.size());

    qel_app::test::LoopbackServer server;
    ASSERT_TRUE(server.ok());
    server.put(deb_name, bytes);
    // Version 99.0 is there to count as newer than the program under test, so that the automatic
    // check goes on to download.
    const QJsonObject manifest{
        {"version", "99.0"},
        {"assets", QJsonArray{qel_app::test::asset_json(server.url(deb_name), deb_name, bytes)}}};
    server.put("releases.json", QJsonDocument(manifest).toJson());

    QelHome home;
    const QString conf = home.config("Brenx/Qel.conf");
    QDir().mkpath(QFileInfo(conf).path());
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written before the program starts, so that its first check already goes to the loopback
        // server.
        f.write(("[updates]\nmanifestUrl=" + server.url("releases.json") + "\n").toUtf8());
    }
    const QString updates = home.dir("cache") + "/Brenx/Qel/updates";
    const QString target = updates + "/" + deb_name;

    {
        QelRun run(home, {});
        ASSERT_TRUE(run.wait_ready()) << run.err().toStdString();
        QElapsedTimer since_ready;
        since_ready.start();
        // The limit covers the program's own wait of about ten seconds and then the download.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 40000))
            << run.err().toStdString();
        // The clock starts when the test sees the program ready, which may be a little after the
        // program began its own wait. The bound is therefore 8 seconds and not 10.
        EXPECT_GE(since_ready.elapsed(), 8000) << "the first check waits about ten seconds";
        EXPECT_EQ(expected, sha256sum_update_end_to_end(target));
        // The check time is written once the download is verified.
        QString last_check;
        // The key is polled, since it is written after the file appears. Python reads the settings
        // as a plain INI file, independently of QSettings; interpolation is off so that a percent
        // sign in a value is taken literally, and the fallback prints an empty line while the key
        // is missing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QProcess python;
                python.start("python3",
                             {"-c",
                              "import configparser,sys\n"
                              "c=configparser.ConfigParser(interpolation=None)\n"
                              "c.read(sys.argv[1])\n"
                              "print(c.get('updates','lastCheckMs',fallback=''))",
                              conf});
                python.waitForFinished(10000);
                last_check = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
                return !last_check.isEmpty();
            },
            10000));
        // Proves milliseconds: a time in seconds has about ten digits and would fall far below the
        // bound.
        EXPECT_GT(last_check.toLongLong(), 1'600'000'000'000LL);
        run.kill_hard();
    }

    // Seeded beside the installer: a hidden file and a folder, which the clean-up keeps.
    {
        QFile hidden(updates + "/.seed");
        ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
        hidden.write("keep");
    }
    // The clean-up must pass over folders as well as hidden files.
    ASSERT_TRUE(QDir().mkpath(updates + "/kept-folder"));
    {
        QelRun again(home, {});
        ASSERT_TRUE(again.wait_ready()) << again.err().toStdString();
        // Looked at without waiting, so the clean-up has to be finished by the time the program
        // reports ready.
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo::exists(updates + "/.seed"));
        EXPECT_TRUE(QFileInfo(updates + "/kept-folder").isDir());
        again.kill_hard();
    }
}
