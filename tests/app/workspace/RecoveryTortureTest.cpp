/*
 * Starts a process that writes recovery records without pause, kills it with SIGKILL, and checks
 * that the record files left behind are whole; this is repeated two hundred times. The test binary
 * plays both parts: the parent runs itself with a filter that selects the disabled child test and
 * reads the state numbers the child prints. A record's text can be rebuilt from its number alone,
 * so the parent compares without a copy of what was written. All runs share one home folder, so a
 * record may come from an earlier run.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "app/workspace/RecoveryKeeper.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/workspace/RecoveryTestSupport.h"

namespace qel_app {
namespace {

const QString kTortureId = QStringLiteral("7a7a7a7a-0000-4000-8000-00000000beef");

// The unsaved text of state n: its number, then up to 256 KiB that depend on it.
std::string torture_payload(int64_t n) {
    std::string text = "state " + std::to_string(n) + "\n";
    // State 1 gets 7919 times 'b'. State 34 gives 269246, which wraps to 7102 times 'i', so sizes
    // jump up and down between neighbours.
    text.append(size_t((n * 7919) % 262144), char('a' + n % 26));
    return text;
}

// Gives -1 for text without the prefix; stoll stops at the newline after the number.
int64_t state_of(const std::string& payload) {
    if (payload.rfind("state ", 0) != 0) return -1;
    return std::stoll(payload.substr(6));
}

// Edits a tab without pause, each edit handed to the keeper, on the pool or flushed on this
// thread; prints each state before the keeper sees it. RecoveryTorture.KilledWriters starts it.
TEST(RecoveryTortureChild, DISABLED_Child) {
    test::FakeRecoveryTab tab;
    ASSERT_TRUE(tab.set_tab_id(kTortureId));
    RecoveryKeeper keeper([](DocumentTab*) { return QString(); },
                          [](const QString&) { return true; }, nullptr);
    keeper.track(&tab);
    const int64_t first = qEnvironmentVariableIntValue("QEL_TORTURE_FIRST");
    for (int64_t n = first;; ++n) {
        std::printf("%lld\n", static_cast<long long>(n));
        // Stdout is a pipe here and would be buffered; a number lost in the kill would leave the
        // parent's bound too low.
        std::fflush(stdout);
        if (n % 41 == 40) {
            tab.become_clean();
        } else {
            tab.edit(torture_payload(n));
            if (n % 5 == 0)
                keeper.flush(&tab);
            else
                keeper.on_timer(&tab);
        }
        // After the other states a pool write may still be going on when the next edit comes.
        if (n % 3 == 0) keeper.wait_for_writes();
    }
}

TEST(RecoveryTorture, KilledWritersLeaveOnlyWholeRecords) {
    QTemporaryDir home;
    const QString folder = home.path() + "/.qttest/share/Brenx/Qel/recovery";
    int64_t produced = -1;  // the highest state any child printed
    int temporaries = 0;
    int records_seen = 0;
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // Run 3 starts at 300000, so numbers grow from run to run and one maximum serves them all.
        env.insert("QEL_TORTURE_FIRST", QString::number(int64_t(run) * 100000));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     "--gtest_filter=RecoveryTortureChild.DISABLED_Child"});
        ASSERT_TRUE(child.waitForStarted(30000));
        // The kill comes after a random number of states, at whatever the child is doing then.
        const int states = QRandomGenerator::global()->bounded(1, 40);
        QByteArray out;
        while (out.count('\n') < states + 1 && child.state() == QProcess::Running) {
            child.waitForReadyRead(30000);
            out += child.readAllStandardOutput();
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // Numbers still in the pipe at the kill count too, or a whole record could seem newer than
        // anything printed.
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            bool ok = false;
            const int64_t n = line.trimmed().toLongLong(&ok);
            // Lines that gtest prints itself do not parse as numbers and are passed over.
            if (ok) produced = std::max(produced, n);
        }

        const QStringList records = QDir(folder).entryList({"*.qelrec"}, QDir::Files);
        for (const QString& name : records) {
            const auto payload = test::payload_at(folder + '/' + name);
            ASSERT_TRUE(payload.has_value()) << name.toStdString();
            const int64_t n = state_of(*payload);
            ASSERT_GE(n, 0);
            EXPECT_LE(n, produced);
            EXPECT_EQ(torture_payload(n), *payload) << n;
        }
        records_seen += int(records.size());
        const QStringList orphans = list_orphan_recovery_files(folder, {});
        EXPECT_TRUE(orphans.isEmpty() || orphans == QStringList{kTortureId})
            << orphans.join(' ').toStdString();
        // Leftover temporaries are counted, not failed, and removed so that the next run counts
        // its own.
        const QStringList temps =
            QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden | QDir::System);
        temporaries += int(temps.size());
        for (const QString& t : temps) QFile::remove(folder + '/' + t);
    }
    // With a wrong folder each listing would be empty and the loop would check nothing.
    EXPECT_GT(records_seen, 0);
    RecordProperty("temporaries_left", temporaries);
    std::printf("records checked %d, temporary files left by kills %d\n", records_seen,
                temporaries);
}

}  // namespace
}  // namespace qel_app
