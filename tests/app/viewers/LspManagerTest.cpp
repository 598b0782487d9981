// The language-server manager over the fixture server, whose own thread calls back: one server per
// start, what is offered to the plug-in and as what, and diagnostics that reach the GUI thread
// only from a start that is still running.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include "LspFixture.h"
#include "app/viewers/LspManager.h"
#include "editor/PluginManager.h"

namespace qel_app::test {
namespace {

// Runs the manager against a plug-in that logs each call it receives, and checks both that log and
// the diagnostics signal. Two waits are kept apart on purpose: polling the log shows what the
// server's thread has done without running the event loop, and processEvents then delivers what
// was queued. That lets a test act in between, for instance by stopping or destroying the manager.
// Log counts add up over a test unless it is cleared.
bool same(const std::vector<EditorDiagnostic>& a, const std::vector<EditorDiagnostic>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].line != b[i].line || a[i].column != b[i].column || a[i].length != b[i].length ||
            a[i].severity != b[i].severity)
            return false;
    return true;
}

class LspManagerTest : public ::testing::Test {
  protected:
    // Without the plug-in a start would quietly do nothing, so a failed load ends the test here.
    void SetUp() override { ASSERT_NE(nullptr, host.load(lsp_fixture("fixture_lsp"))); }
    void start() { manager->start(host, "server", "/cc", "/root"); }

    // The order of these members matters. The log sets its environment variable before the plug-in
    // is loaded, and on the way out the manager goes first, while the plug-in and the log file
    // still exist.
    LspLog log;
    editor::PluginManager host;
    std::unique_ptr<LspManager> manager = std::make_unique<LspManager>();
};

TEST_F(LspManagerTest, SecondStartDoesNothingAndAStopMakesRoomForANewServer) {
    start();
    start();
    EXPECT_TRUE(manager->running());
    // The log joins the arguments of a start with "|". The whole list is compared, so a second
    // start that reached the plug-in would add a line.
    EXPECT_EQ(QStringList{"start server|/cc|/root"}, log.of("start"));
    manager->stop();
    EXPECT_FALSE(manager->running());
    EXPECT_EQ(1, log.count("stop"));
    manager->start(host, "again", "", "");
    EXPECT_TRUE(manager->running());
    EXPECT_EQ((QStringList{"start server|/cc|/root", "start again||"}), log.of("start"));
}

// The ways to end up without a server must behave alike: not running, nothing accepted, no
// document remembered, and no stop sent for a start that did not succeed.
TEST_F(LspManagerTest, WithoutAUsableServerEveryCallIsANoOp) {
    editor::PluginManager none;
    editor::PluginManager no_start;
    ASSERT_NE(nullptr, no_start.load(lsp_fixture("fixture_lsp_nostart")));
    struct Case {
        const char* name;
        std::function<void(LspManager&)> start;
    };
    const Case cases[] = {
        {"no plug-in", [&](LspManager& m) { m.start(none, "server", "", ""); }},
        {"no start entry", [&](LspManager& m) { m.start(no_start, "server", "", ""); }},
        {"a null plug-in", [&](LspManager& m) { m.start_plugin(nullptr, "server", "", ""); }},
        {"a refused start", [&](LspManager& m) { m.start(host, "refuse", "", ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        LspManager m;
        c.start(m);
        EXPECT_FALSE(m.running());
        EXPECT_FALSE(m.accepts("/p/a.cpp"));
        m.did_open("/p/a.cpp", "int bad;");
        m.did_change("/p/a.cpp", "int bad;");
        m.did_close("/p/a.cpp");
        m.stop();
        EXPECT_TRUE(m.open_documents().isEmpty());
        // Only a refused start reached the plug-in, and nothing followed it.
        const QStringList expected = c.name == std::string("a refused start")
                                         ? QStringList{"start refuse||"}
                                         : QStringList{};
        // Compares the full log, not just the start lines, so a document event or stop passed on
        // by mistake would show.
        EXPECT_EQ(expected, log.lines());
    }
    // After a refused start a good one runs.
    manager->start(host, "refuse", "", "");
    start();
    EXPECT_TRUE(manager->running());
}

TEST_F(LspManagerTest, TheSuffixIsOfferedLowerCasedAndTheServerDecides) {
    start();
    struct Case {
        const char* path;
        const char* offered;
        bool accepted;
    };
    // Only what follows the last dot counts, so "archive.tar.H" is offered as "h". A name without
    // a dot is still offered, with an empty suffix, which leaves the trailing space in "ext ". The
    // path is refused or accepted by the server's answer.
    const Case cases[] = {
        {"/p/Main.CPP", "ext cpp", true},
        {"/p/archive.tar.H", "ext h", true},
        {"/p/Makefile", "ext ", false},
        {"/p/notes.txt", "ext txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared per case, so the comparison below also shows that the server is asked exactly
        // once.
        log.clear();
        EXPECT_EQ(c.accepted, manager->accepts(c.path));
        EXPECT_EQ(QStringList{c.offered}, log.lines());
    }
}

TEST_F(LspManagerTest, DocumentEventsReachTheServerAsTheyMust) {
    start();
    log.clear();
    const QString a = QString::fromUtf8("/p/été.cpp");
    // The text has 6 characters but 7 bytes, because the accented letter takes two, so a count of
    // characters would be noticed in the log.
    const QString text = QString::fromUtf8("int é;");  // 7 bytes in UTF-8
    const QString bytes = QString::number(text.toUtf8().size());
    manager->did_change(a, text);  // never opened: sent as an open
    manager->did_change(a, text);
    manager->did_open(a, text);              // open again: sent again
    manager->did_close("/p/never.cpp");      // closed without an open: sent anyway
    manager->did_open("/p/skip.txt", text);  // not the server's
    manager->did_change("/p/skip.txt", text);
    // A set with one entry: opening the same file twice does not add a second, and the refused
    // file is not tracked.
    EXPECT_EQ(QSet<QString>{a}, manager->open_documents());
    manager->did_close(a);
    EXPECT_TRUE(manager->open_documents().isEmpty());
    QStringList events;
    // The "called" lines come from the server's thread at no fixed moment, so they are left out;
    // what remains is in the order of the calls made here.
    for (const QString& line : log.lines())
        if (!line.startsWith("ext ") && !line.startsWith("called ")) events.append(line);
    EXPECT_EQ((QStringList{"open " + a + " cpp " + bytes, "change " + a + " " + bytes,
                           "open " + a + " cpp " + bytes, "close /p/never.cpp", "close " + a}),
              events);
}

TEST_F(LspManagerTest, DiagnosticsFromTheServersThreadArriveOnTheGuiThread) {
    start();
    std::vector<std::pair<QString, std::vector<EditorDiagnostic>>> got;
    std::vector<bool> on_gui;
    QObject::connect(manager.get(), &LspManager::diagnosticsReady, manager.get(),
                     [&](const QString& path, const std::vector<EditorDiagnostic>& d) {
                         got.emplace_back(path, d);
                         on_gui.push_back(QThread::currentThread() == qApp->thread());
                     });
    manager->did_open("/p/a.cpp", "int bad;\n  warn\n");
    ASSERT_TRUE(log.wait_for("called", 1));
    // wait_for sleeps without running the event loop, so the callback has surely happened while
    // its delivery is still queued.
    EXPECT_TRUE(got.empty());  // never from inside the callback
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("/p/a.cpp", got[0].first);
    EXPECT_TRUE(same({{0, 4, 3, 0}, {1, 2, 4, 1}}, got[0].second));
    // A clean text clears the file: an empty list is delivered too.
    manager->did_change("/p/a.cpp", "int good;\n");
    ASSERT_TRUE(log.wait_for("called", 2));
    QCoreApplication::processEvents();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[1].second.empty());
    EXPECT_EQ((std::vector<bool>{true, true}), on_gui);
}

// A delivery belongs to the start it came from. Stopping must void what is already queued, and
// starting again must not bring it back to life.
TEST_F(LspManagerTest, DiagnosticsQueuedBeforeAStopAreDropped) {
    start();
    QSignalSpy ready(manager.get(), &LspManager::diagnosticsReady);
    manager->did_open("/p/a.cpp", "bad");
    manager->did_change("/p/a.cpp", "bad bad");
    manager->stop();
    // The plug-in called back twice before its stop returned; both calls are still queued.
    EXPECT_EQ((QStringList{"called /p/a.cpp 1", "called /p/a.cpp 2"}), log.of("called"));
    QCoreApplication::processEvents();
    EXPECT_EQ(0, ready.count());
    // The next start has a token of its own.
    start();
    manager->did_open("/p/a.cpp", "bad");
    manager->stop();
    start();
    manager->did_open("/p/b.cpp", "bad");
    // Counts from the beginning of the test: two calls from the first start and one from each of
    // the next two. Only the last start is still running, so only its file may be reported.
    ASSERT_TRUE(log.wait_for("called", 4));
    QCoreApplication::processEvents();
    ASSERT_EQ(1, ready.count());
    EXPECT_EQ("/p/b.cpp", ready.at(0).at(0).toString());
}

TEST_F(LspManagerTest, DestroyedWithDeliveriesQueued) {
    // A receiver that outlives the manager, so that a late signal would still find a live
    // connection and be counted.
    QObject receiver;
    int delivered = 0;
    start();
    QObject::connect(manager.get(), &LspManager::diagnosticsReady, &receiver, [&] { ++delivered; });
    constexpr int kCalls = 50;
    // The first change is sent as an open because the file is unknown, and the rest as changes;
    // each makes the server call back once, which gives the 50 awaited below.
    for (int i = 0; i < kCalls; ++i) manager->did_change("/p/a.cpp", "bad");
    ASSERT_TRUE(log.wait_for("called", kCalls));
    // Destroying the manager must stop the server by itself, and the deliveries already queued for
    // it must vanish with it instead of running on a dead object.
    manager.reset();
    EXPECT_EQ(1, log.count("stop"));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(0, delivered);
}

}  // namespace
}  // namespace qel_app::test
