// The update service against a release server on 127.0.0.1: checks, downloads, TLS, the
// schedule on a fake clock, switching automatic updates off and cancelling.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSslCertificate>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

#include "app/frame/SettingsStore.h"
#include "app/settings/updates/UpdateService.h"
#include "tests/app/TempHome.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

using namespace qel_app;
using namespace qel_app::updates;
using namespace qel_app::test;

namespace {

// These two stop at the bracket because the reason after it varies, for example with the network
// error. Tests compare them with startsWith.
const QString kReach = "Could not reach the update server (";
const QString kUnreadable = "Could not read the update list (";
const QString kAuthenticity =
    "Could not verify the update's authenticity, download cancelled. Try checking for updates later.";

// Gives the same bytes on every run. i * 131 alone would repeat every 256 bytes; the i / 7 term
// shifts the pattern, so that misplaced blocks show. For i = 7 it is 917 + 1 = 918, and the low
// byte is 150. At the largest size used, 1 << 20, the product stays near 137 million, well within
// int.
QByteArray installer_bytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits; a missing file gives 0, which cannot pass for 0700.
mode_t mode_of(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs the service against a loopback server in a temporary home, with a clock that moves only
// when a test changes clock_ms.
class UpdateServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        // The service calls this each time it needs the time, so a change to clock_ms takes effect
        // at once.
        service.set_clock([this] { return clock_ms; });
        UpdateLimits limits;
        // A short inactivity limit lets the stalled download end in under a second, while the
        // longer request timeout leaves room for slow but living answers.
        limits.inactivity_ms = 400;
        limits.request_timeout_ms = 5000;
        service.set_limits(limits);
    }

    bool wait_for(UpdateService::State state, int ms = 15000) {
        return QTest::qWaitFor([&] { return service.state() == state; }, ms);
    }
    // Waits until nothing is checking or downloading, whatever the result. It returns true at once
    // if nothing was started, so callers look at the state as well.
    bool settle(int ms = 15000) {
        return QTest::qWaitFor(
            [&] {
                const auto s = service.state();
                return s != UpdateService::Checking && s != UpdateService::Downloading;
            },
            ms);
    }
    // Publishes one installer and checks until the service offers it.
    void offer(const QString& path, const QByteArray& bytes, const QString& digest = {}) {
        // The path may have a folder in front, such as "stall/inst.sh", that picks how the server
        // delivers the file. The bytes are stored under the bare name "inst.sh", which is also the
        // name in the manifest.
        QJsonObject asset = asset_json(server.url(path), QFileInfo(path).fileName(), bytes);
        // Replaces the digest in the manifest only; the bytes served stay the same.
        if (!digest.isEmpty()) asset["sha256"] = digest;
        server.put(QFileInfo(path).fileName(), bytes);
        server.publish("1.8.0", {asset});
        service.check(UpdateService::Manual);
        ASSERT_TRUE(settle());
        ASSERT_EQ(UpdateService::Available, service.state()) << service.error_text().toStdString();
    }
    // Calls the slot by name and runs it before returning, so a test can look at the state on the
    // next line. The name is a string: after a rename the compiler says nothing and the call does
    // nothing.
    void maybe_check() { QMetaObject::invokeMethod(&service, "maybe_check", Qt::DirectConnection); }

    TempHome home;
    AppVersion app_version{"1.7.1"};
    LoopbackServer server;
    UpdateService service;
    qint64 clock_ms = 1'800'000'000'000;
};

}  // namespace

// Each row publishes a manifest, checks by hand and compares the state, the text and whether the
// time was recorded. Only a check that reached an answer, UpToDate or Available, is recorded; an
// error leaves the time unset.
TEST_F(UpdateServiceTest, CheckOutcomes) {
    const QByteArray bytes = installer_bytes(1000);
    const QString url = server.url("inst.sh");
    struct Case {
        const char* what;
        std::function<void()> publish;
        UpdateService::State state;
        QString text;  // the start of the error or requirement text
        bool recorded;
    };
    const Case cases[] = {
        {"same version", [&] { server.publish("1.7.1", {asset_json(url, "inst.sh", bytes)}); },
         UpdateService::UpToDate, {}, true},
        {"pre-release of the same", [&] { server.publish("1.7.1-rc1", {asset_json(url, "inst.sh", bytes)}); },
         UpdateService::UpToDate, {}, true},
        {"other platforms only",
         [&] {
             // An update for other platforms only is no error: for this one there is nothing
             // newer.
             server.publish("1.8", {asset_json(url, "inst.sh", bytes, "windows-x64"),
                                    asset_json(url, "inst.sh", bytes, "linux-arm64")});
         },
         UpdateService::UpToDate, {}, true},
        {"system too old",
         [&] { server.publish("1.8", {asset_json(url, "inst.sh", bytes, "linux-x64", "999.1")}); },
         UpdateService::UpToDate, "Linux 999.1", true},
        {"newer", [&] { server.publish("1.8", {asset_json(url, "inst.sh", bytes)}); },
         UpdateService::Available, {}, true},
        {"asset on another host",
         [&] {
             const QString other = QStringLiteral("http://127.0.0.2:%1/inst.sh").arg(server.port());
             server.publish("1.8", {asset_json(other, "inst.sh", bytes)});
         },
         UpdateService::Error, kAuthenticity, false},
        {"asset on another port",
         [&] {
             const QString other = QStringLiteral("http://127.0.0.1:%1/inst.sh").arg(server.port() + 1);
             server.publish("1.8", {asset_json(other, "inst.sh", bytes)});
         },
         UpdateService::Error, kAuthenticity, false},
        {"404", [&] { QSettings().setValue("updates/manifestUrl", server.url("missing.json")); },
         UpdateService::Error, kReach, false},
        {"not JSON",
         [&] {
             // Cut off after the colon. The parser's own message follows the prefix, so the
             // expected text stops before it.
             server.put("releases.json", "{\"version\":");
             // The row before left the setting on missing.json, so it has to point to the manifest
             // again.
             QSettings().setValue("updates/manifestUrl", server.url("releases.json"));
         },
         UpdateService::Error, kUnreadable + "manifest is not valid JSON: ", false},
        {"2 MiB manifest",
         [&] {
             // The padding is white space between two members, so this is still valid JSON and
             // only the size limit can reject it.
             const QByteArray pad(2 << 20, ' ');
             server.put("releases.json", "{\"version\":\"1.8\"," + pad + "\"assets\":[]}");
             QSettings().setValue("updates/manifestUrl", server.url("releases.json"));
         },
         UpdateService::Error,
         "Could not read the update list (manifest larger than 1 MiB). Try checking for updates later.",
         false},
    };
    for (const Case& c : cases) {
        // Removed so that a time recorded by an earlier row is not taken for this one's; a missing
        // key reads as 0.
        QSettings().remove("updates/lastCheckMs");
        c.publish();
        service.check(UpdateService::Manual);
        // The state changes inside the call, while the answer can only be handled later, in the
        // event loop.
        EXPECT_EQ(UpdateService::Checking, service.state()) << c.what;
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(c.state, service.state()) << c.what << ": " << service.error_text().toStdString();
        // A version that needs a newer system is reported through the requirement text, with the
        // state UpToDate and not Error.
        const QString text = c.state == UpdateService::Error ? service.error_text()
                                                             : service.requirement_text();
        if (c.text.isEmpty())
            EXPECT_TRUE(text.isEmpty()) << c.what << ": " << text.toStdString();
        else
            EXPECT_TRUE(text.startsWith(c.text)) << c.what << ": " << text.toStdString();
        // The recorded time comes from the fake clock, so it can be compared exactly.
        EXPECT_EQ(c.recorded ? clock_ms : 0, UpdateService::last_check_ms()) << c.what;
        EXPECT_EQ(0, service.backoff_until()) << c.what << ": a manual check sets no back-off";
    }
}

// An automatic check without a server stays silent and Idle; a check by hand must answer the user,
// so it ends in Error. Both happen inside the call, without a wait.
TEST_F(UpdateServiceTest, NoServerConfiguredSendsNothing) {
    QSettings().setValue("updates/manifestUrl", "https://example.com/releases.json");
    maybe_check();
    EXPECT_EQ(UpdateService::Idle, service.state());
    service.check(UpdateService::Manual);
    EXPECT_EQ(UpdateService::Error, service.state());
    EXPECT_EQ("Could not reach the update server (no update server configured). Check your "
              "Internet connection and try again later.",
              service.error_text());
}

// A good download ends as one file with exactly the served bytes; every failure has its own text
// and leaves the folder empty.
TEST_F(UpdateServiceTest, DownloadOutcomes) {
    const QByteArray bytes = installer_bytes(300 * 1024);
    const QString dir = download_dir();
    struct Case {
        const char* what;
        QString path;
        // Empty keeps the right digest in the manifest.
        QString digest;
        UpdateService::State state;
        QString text;
    };
    // The digest is compared without regard to case. The wrong one is well formed, 64 hex digits,
    // so it is refused only after the bytes have arrived. The folder in the path selects an extra
    // byte, a missing byte or a stall.
    const Case cases[] = {
        {"whole", "inst.sh", {}, UpdateService::Ready, {}},
        {"upper-case digest", "inst.sh", sha256_hex(bytes).toUpper(), UpdateService::Ready, {}},
        {"wrong digest", "inst.sh", QString(64, 'a'), UpdateService::Error,
         "The downloaded update failed its integrity check. Try downloading it again."},
        {"one byte too many", "extra/inst.sh", {}, UpdateService::Error,
         "The downloaded file turned out to be larger than expected, download stopped. Try again later."},
        {"one byte too few", "short/inst.sh", {}, UpdateService::Error,
         "The downloaded file has the wrong size. Try downloading it again."},
        {"stall", "stall/inst.sh", {}, UpdateService::Error,
         "The download stalled and was stopped. Check your Internet connection and try again."},
    };
    for (const Case& c : cases) {
        offer(c.path, bytes, c.digest);
        // The spies start after the offer, so they see the signals of this download only.
        QSignalSpy progress(&service, &UpdateService::progressChanged);
        QSignalSpy ready(&service, &UpdateService::updateReady);
        service.download();
        EXPECT_EQ(UpdateService::Downloading, service.state()) << c.what;
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(c.state, service.state()) << c.what << ": " << service.error_text().toStdString();
        if (c.state == UpdateService::Ready) {
            const QString target = dir + "/inst.sh";
            EXPECT_EQ(target, service.downloaded_file());
            // The folder holds the finished file and nothing else, so no partial file was left
            // beside it.
            EXPECT_EQ(QStringList{"inst.sh"}, entries_of(dir)) << c.what;
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(bytes, file.readAll()) << c.what;
            // Owner only, for the file as for the folder, and executable because the installer is
            // started from it.
            EXPECT_EQ(0700u, mode_of(target));
            EXPECT_EQ(0700u, mode_of(dir));
            ASSERT_GE(progress.count(), 2);
            // The last two signals both carry 100, so a listener must cope with the same
            // percentage arriving twice.
            EXPECT_EQ(100, progress.at(progress.count() - 1).at(0).toInt());
            EXPECT_EQ(100, progress.at(progress.count() - 2).at(0).toInt());
            ASSERT_EQ(1, ready.count());
            // The version is passed on as the manifest spells it, with its trailing zero.
            EXPECT_EQ("1.8.0", ready.at(0).at(0).toString());
            // Leaves Ready, where a new check would be ignored, so that the next row can make its
            // offer.
            service.cancel();
        } else {
            EXPECT_EQ(c.text, service.error_text()) << c.what;
            EXPECT_TRUE(entries_of(dir).isEmpty()) << c.what << ": " << entries_of(dir).join(' ').toStdString();
            EXPECT_TRUE(service.downloaded_file().isEmpty());
        }
    }
}

// Aims at the gap between the last byte and Ready: the data is complete, but the flush on a worker
// thread is not. A cancel there must win over the flush that finishes later.
TEST_F(UpdateServiceTest, CancelWhileTheWrittenFileIsFlushedLeavesNoFile) {
    // With every worker held, the flush after the last byte waits, and so does the service.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    QSemaphore hold;
    // Frees the workers however the test is left, since a failed ASSERT returns early and the
    // tasks would block for ever. It is declared after the semaphore, so it is destroyed first and
    // waits for the tasks while the semaphore still exists.
    struct Release {
        QSemaphore& hold;
        int threads;
        ~Release() {
            hold.release(threads);
            QThreadPool::globalInstance()->waitForDone();
        }
    };
    // One blocking task for each thread of the pool, so whatever is queued next has to wait.
    for (int i = 0; i < threads; ++i) pool.start([&hold] { hold.acquire(); });
    Release release{hold, threads};
    offer("inst.sh", installer_bytes(300 * 1024));
    QSignalSpy ready(&service, &UpdateService::updateReady);
    service.download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.progress() == 100; }, 15000));
    // Time in which a service that did not wait for the flush would already have become Ready.
    QTest::qWait(200);
    EXPECT_EQ(UpdateService::Downloading, service.state());
    service.cancel();
    // Now the queued flush can run, after the cancel. The guard releases the same number again at
    // the end, which does no harm as nobody is waiting by then.
    hold.release(threads);
    pool.waitForDone();
    // Lets a result sent back from the worker reach the event loop, where it must change nothing.
    QTest::qWait(50);
    EXPECT_EQ(UpdateService::Idle, service.state());
    EXPECT_EQ(0, ready.count());
    EXPECT_TRUE(service.downloaded_file().isEmpty());
    EXPECT_TRUE(entries_of(download_dir()).isEmpty()) << entries_of(download_dir()).join(' ').toStdString();
}

// Cancels by hand while bytes are still arriving; the partial file must go and the time of the
// cancel is recorded.
TEST_F(UpdateServiceTest, CancelDuringDownloadLeavesNoFile) {
    LoopbackServer slow({}, {}, 300);
    ASSERT_TRUE(slow.ok());
    const QByteArray bytes = installer_bytes(1 << 20);
    slow.put("inst.sh", bytes);
    slow.publish("1.8", {asset_json(slow.url("slow/inst.sh"), "inst.sh", bytes)});
    service.check(UpdateService::Manual);
    ASSERT_TRUE(wait_for(UpdateService::Available));
    service.download();
    // Progress above 0 shows that data has come in, so there is something to clean up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.progress() > 0; }, 10000));
    // A manual download goes on when automatic updates are switched off.
    SettingsStore::instance().set_value("settings/updates/auto", false);
    EXPECT_EQ(UpdateService::Downloading, service.state());
    // Moves the clock away from the time of the check, so the recorded time can only come from the
    // cancel.
    clock_ms += 5000;
    service.cancel();
    EXPECT_EQ(UpdateService::Idle, service.state());
    EXPECT_EQ(clock_ms, UpdateService::last_check_ms());
    QTest::qWait(100);
    EXPECT_TRUE(entries_of(download_dir()).isEmpty()) << entries_of(download_dir()).join(' ').toStdString();
}

// An automatic check goes straight on to the download, and switching the setting off stops both
// the download and the wish to retry at once: the time is recorded.
TEST_F(UpdateServiceTest, AutoSwitchedOffStopsAnAutomaticDownload) {
    LoopbackServer slow({}, {}, 300);
    ASSERT_TRUE(slow.ok());
    const QByteArray bytes = installer_bytes(1 << 20);
    slow.put("inst.sh", bytes);
    slow.publish("1.8", {asset_json(slow.url("slow/inst.sh"), "inst.sh", bytes)});
    maybe_check();
    ASSERT_EQ(UpdateService::Checking, service.state());
    // Found by an automatic check: downloaded at once.
    ASSERT_TRUE(wait_for(UpdateService::Downloading));
    // The time is not recorded while the download runs, unlike after a check by hand, which
    // records it as soon as the update is found.
    EXPECT_EQ(0, UpdateService::last_check_ms());
    clock_ms += 1000;
    // Takes effect inside the call, so the state is read without waiting.
    SettingsStore::instance().set_value("settings/updates/auto", false);
    EXPECT_EQ(UpdateService::Idle, service.state());
    EXPECT_EQ(clock_ms, UpdateService::last_check_ms());
    QTest::qWait(100);
    EXPECT_TRUE(entries_of(download_dir()).isEmpty());
}

// Runs in one sequence on the fake clock: back-off after a failure, the intervals, the switch for
// automatic checks, and last the timer. Each part relies on the clock and settings left by the one
// before.
TEST_F(UpdateServiceTest, BackoffAndScheduleOnTheFakeClock) {
    // A failed automatic check holds the next one off for an hour.
    QSettings().setValue("updates/manifestUrl", server.url("missing.json"));
    maybe_check();
    ASSERT_TRUE(wait_for(UpdateService::Error));
    // 3'600'000 ms is one hour. The failure moves only this deadline and is not recorded as a
    // check.
    EXPECT_EQ(clock_ms + 3'600'000, service.backoff_until());
    EXPECT_EQ(0, UpdateService::last_check_ms());
    // One second short of the hour: the state is still the old Error, so no check began. The next
    // step reaches the deadline exactly, and that is enough.
    clock_ms += 3'599'000;
    maybe_check();
    EXPECT_EQ(UpdateService::Error, service.state());
    clock_ms += 1000;
    maybe_check();
    EXPECT_EQ(UpdateService::Checking, service.state());
    ASSERT_TRUE(wait_for(UpdateService::Error));
    // A clock set back leaves a deadline more than an hour ahead, which is ignored.
    clock_ms -= 2 * 3'600'000;
    maybe_check();
    EXPECT_EQ(UpdateService::Checking, service.state());
    ASSERT_TRUE(wait_for(UpdateService::Error));

    // A completed check clears the back-off; the next waits one interval.
    server.publish("1.7.1", {});
    // The failure just before set a deadline one hour on, so four hours are well past it.
    clock_ms += 4 * 3'600'000;
    maybe_check();
    ASSERT_TRUE(wait_for(UpdateService::UpToDate));
    EXPECT_EQ(0, service.backoff_until());
    // Kept as the fixed point for the steps below, since clock_ms will move.
    const qint64 checked = clock_ms;
    EXPECT_EQ(checked, UpdateService::last_check_ms());
    struct Step {
        const char* interval;
        qint64 at;
        bool due;
    };
    // Each interval is tried one millisecond early and then on time: a day is 86'400'000 ms, a
    // week seven of them and a month thirty. An unknown word such as "fortnight" is due once a
    // week has passed.
    const Step steps[] = {
        {"week", checked + 604'800'000 - 1, false}, {"week", checked + 604'800'000, true},
        {"day", checked + 86'399'999, false},        {"day", checked + 86'400'000, true},
        {"month", checked + 2'591'999'999, false},   {"month", checked + 2'592'000'000, true},
        {"fortnight", checked + 604'800'000, true},  {"week", checked - 1, true},  // a check "in the future"
    };
    for (const Step& s : steps) {
        SettingsStore::instance().set_value("settings/updates/interval", QString(s.interval));
        // Put back before each step, because a check that was due has recorded its own time.
        QSettings().setValue("updates/lastCheckMs", checked);
        clock_ms = s.at;
        maybe_check();
        EXPECT_EQ(s.due, service.state() == UpdateService::Checking) << s.interval << " " << s.at;
        // Ends a check that was started, so it cannot make the next step look due; a step that was
        // not due passes at once.
        ASSERT_TRUE(settle());
    }
    SettingsStore::instance().set_value("settings/updates/auto", false);
    // With no recorded check one would be due, so only the switch can hold it back.
    QSettings().remove("updates/lastCheckMs");
    maybe_check();
    EXPECT_NE(UpdateService::Checking, service.state()) << "automatic checks are off";
    SettingsStore::instance().set_value("settings/updates/auto", true);

    // The schedule: the first check comes after the short delay; a second call adds no timer.
    UpdateLimits limits = service.limits();
    // Starts from the current limits, so the short timeouts of the fixture stay in force.
    limits.first_check_ms = 50;
    service.set_limits(limits);
    // Counts the service's own timers only; those inside its child objects come and go with the
    // network.
    const auto timers = [&] { return service.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(); };
    const auto before = timers();
    service.schedule_checks();
    service.schedule_checks();
    EXPECT_EQ(before + 1, timers());
    QSignalSpy states(&service, &UpdateService::stateChanged);
    // Two changes are one whole check: into Checking and out again. It is due because the recorded
    // time was removed above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.count() >= 2; }, 5000));
    EXPECT_EQ(UpdateService::Checking, states.at(0).at(0).value<UpdateService::State>());
}

// Ready counts as busy too: neither a check by hand nor an automatic one may drop a file that is
// already verified.
TEST_F(UpdateServiceTest, CheckChangesNothingWhileBusy) {
    const QByteArray bytes = installer_bytes(1000);
    offer("inst.sh", bytes);
    service.download();
    ASSERT_TRUE(wait_for(UpdateService::Ready));
    QSignalSpy states(&service, &UpdateService::stateChanged);
    service.check(UpdateService::Manual);
    maybe_check();
    EXPECT_EQ(0, states.count());
    EXPECT_EQ(UpdateService::Ready, service.state());
}

// With a manifest over https, the server's certificate must be trusted and the installer must come
// over https as well, on the first request and after a redirect.
TEST(UpdateServiceTls, HttpsManifest) {
    TempHome home;
    AppVersion app_version{"1.7.1"};
    LoopbackCertificate certificate;
    ASSERT_FALSE(certificate.cert.isEmpty()) << "openssl could not make a certificate";
    LoopbackServer https(certificate.cert, certificate.key);
    LoopbackServer http;
    ASSERT_TRUE(https.ok() && http.ok());
    const QByteArray bytes = installer_bytes(5000);
    https.put("inst.sh", bytes);
    http.put("inst.sh", bytes);

    // Without the certificate's authority the server is not reached at all.
    https.publish("1.8", {asset_json(https.url("inst.sh"), "inst.sh", bytes)});
    {
        UpdateService service;
        service.check(UpdateService::Manual);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() == UpdateService::Error; }, 15000));
        EXPECT_TRUE(service.error_text().startsWith(kReach)) << service.error_text().toStdString();
    }

    // The default configuration belongs to the whole process, so it is kept here and put back at
    // the end.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = saved;
    trusted.addCaCertificates(QSslCertificate::fromPath(certificate.cert));
    // Set before the services below are created, so their connections accept the test certificate.
    QSslConfiguration::setDefaultConfiguration(trusted);
    struct Case {
        const char* what;
        QString url;
        UpdateService::State after_check;
        UpdateService::State after_download;
        QString text;
    };
    // The plain http asset is seen in the manifest and refused by the check. The redirect hides
    // behind an https address on the right host, so the check lets it pass and only the download
    // meets it.
    const Case cases[] = {
        {"https asset", https.url("inst.sh"), UpdateService::Available, UpdateService::Ready, {}},
        {"http asset", http.url("inst.sh"), UpdateService::Error, UpdateService::Error, kAuthenticity},
        {"redirect to http", https.url("to/" + http.url("inst.sh")), UpdateService::Available,
         UpdateService::Error, "The download did not finish ("},
    };
    for (const Case& c : cases) {
        UpdateService service;
        https.publish("1.8", {asset_json(c.url, "inst.sh", bytes)});
        service.check(UpdateService::Manual);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() != UpdateService::Checking; }, 15000));
        EXPECT_EQ(c.after_check, service.state()) << c.what << ": " << service.error_text().toStdString();
        // Also called for the row that is already in Error, where it must leave both state and
        // text alone.
        service.download();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() != UpdateService::Downloading; }, 15000));
        EXPECT_EQ(c.after_download, service.state()) << c.what;
        // For the https row the expected text is empty and startsWith is always true, so there the
        // state is the test.
        EXPECT_TRUE(service.error_text().startsWith(c.text)) << c.what << ": " << service.error_text().toStdString();
        service.cancel();
    }
    QSslConfiguration::setDefaultConfiguration(saved);
}
