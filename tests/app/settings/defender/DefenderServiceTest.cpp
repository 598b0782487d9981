// The scanner-exclusion service: folder rules, ids, the one-thread pool, queued answers, the
// stored list, and the platform where no scanner can exclude anything.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/settings/defender/DefenderService.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::defender {
namespace {

// Answers from a script; each call records its folders and its thread, and may wait for a gate.
class FakeHelper final : public Helper {
  public:
    // The call is recorded before it waits at the gate, so call_count() already includes a call
    // that is still blocked.
    ExclusionResult add(const QStringList& folders) override {
        std::unique_lock lock(mutex_);
        calls.push_back(folders);
        threads.push_back(QThread::currentThread());
        // Waiting releases the mutex, which lets the test's thread count calls and open the gate
        // while the pool's thread is held here. The predicate covers spurious wakeups and a gate
        // that is already open.
        gate_.wait(lock, [this] { return open_; });
        // A used-up script answers with a default result, so a test need only script the answers
        // it looks at.
        if (results.empty()) return {};
        ExclusionResult result = results.front();
        results.pop_front();
        return result;
    }
    // This reads mode without the lock, so a test sets it before building the service that will
    // ask for it.
    int status() override { return mode; }

    void close_gate() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open_gate() {
        {
            // The lock ends before the notification, so the woken thread can take the mutex at
            // once.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        gate_.notify_all();
    }
    int call_count() {
        std::lock_guard lock(mutex_);
        return int(calls.size());
    }

    int mode = Active;
    // Answers are used from front to back, one per call. Each holds a code and the scanner's list:
    // in these tests 0 is success, 1 a decline and 2 a failure.
    std::deque<ExclusionResult> results;
    std::vector<QStringList> calls;
    std::vector<QThread*> threads;

  private:
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = true;
};

TEST(DefenderFolders, NormalizeCoverAndBroad) {
    EXPECT_EQ("/home/u/src", normalize_folder("/home/u//src/"));
    EXPECT_EQ("/", normalize_folder("///"));
    EXPECT_EQ("/a", normalize_folder("/a/b/.."));

    struct Case {
        const char* path;
        QStringList list;
        bool covered;
    };
    // Coverage goes by whole path components after both sides are normalized, so "/srv/database"
    // is not inside "/srv/data". Entries with wildcards or percent variables are not expanded and
    // cover nothing, and neither does an empty entry. An empty path is not covered even by the
    // root.
    const Case cases[] = {
        {"/srv/data", {"/srv/data"}, true},
        {"/srv/data/x/y", {"/srv/data/"}, true},
        {"/srv//data/", {"/srv/data"}, true},
        {"/srv/database", {"/srv/data"}, false},  // a sibling sharing the first letters
        {"/Srv/data", {"/srv/data"}, false},      // letter case counts on this system
        {"/anything", {"/"}, true},
        {"/srv/data", {"/srv/*", "/srv/d?ta", "%HOME%", ""}, false},
        {"", {"/"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.covered, is_covered(c.path, c.list)) << c.path << " " << c.list.join(',').toStdString();

    // The root is broad with or without a known home. The home folder itself is broad, a folder
    // inside it is not, and an empty home matches nothing.
    EXPECT_TRUE(is_broad_folder("/", ""));
    EXPECT_TRUE(is_broad_folder("/home/u", "/home/u"));
    EXPECT_TRUE(is_broad_folder("/home/", "/home/u"));
    EXPECT_FALSE(is_broad_folder("/home/u/src", "/home/u"));
    EXPECT_FALSE(is_broad_folder("/home", ""));
}

class DefenderServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        helper = std::make_shared<FakeHelper>();
        service = std::make_unique<DefenderService>(helper);
        // The mode arrives some time after construction. Waiting for it here means no test starts
        // while the state is still unsettled.
        QTRY_COMPARE(service->state(), int(Active));
    }
    void TearDown() override {
        // A call still held at the gate could not return after a failed test, so the gate opens
        // before the service is destroyed.
        helper->open_gate();
        service.reset();
    }

    // Declared first, so the temporary settings exist before the service and outlive it.
    test::TempSettings settings;
    std::shared_ptr<FakeHelper> helper;
    std::unique_ptr<DefenderService> service;
};

TEST_F(DefenderServiceTest, RequestRunsOnThePoolAndStoresTheScannersWholeList) {
    helper->results.push_back({0, {"/srv/data", "/opt/other"}});
    QSignalSpy finished(service.get(), &DefenderService::finished);
    QSignalSpy changed(service.get(), &DefenderService::exclusionsChanged);
    // Three outcomes in one request: the first folder is in the scanner's answer, the relative one
    // is refused without reaching the helper, and the last is passed on but absent from the
    // answer.
    const int id = service->request_exclusion({"/srv//data/", "relative/dir", "/srv/missing"});
    EXPECT_EQ(1, id);
    EXPECT_EQ(0, finished.count());  // never during the call
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(id, finished.at(0).at(0).toInt());
    // The folder comes back in the caller's spelling, "/srv//data/", although the helper was given
    // "/srv/data".
    EXPECT_EQ(QStringList({"/srv//data/"}), finished.at(0).at(1).toStringList());
    // The failures do not keep the order of the request: the relative folder was asked for first
    // and is listed last.
    EXPECT_EQ(QStringList({"/srv/missing", "relative/dir"}), finished.at(0).at(2).toStringList());
    ASSERT_EQ(1, helper->call_count());
    EXPECT_EQ(QStringList({"/srv/data", "/srv/missing"}), helper->calls[0]);  // normalised
    EXPECT_NE(QCoreApplication::instance()->thread(), helper->threads[0]);
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ(QStringList({"/srv/data", "/opt/other"}), service->exclusions());
    EXPECT_EQ(QStringList({"/srv/data", "/opt/other"}),
              QSettings().value("defender/exclusions").toStringList());

    // Covered now: answered, queued, without a run.
    const int covered = service->request_exclusion({"/srv/data/sub"});
    EXPECT_EQ(2, covered);
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(covered, finished.at(1).at(0).toInt());
    // Both lists empty means there was nothing to do, which sets this answer apart from a failure.
    EXPECT_TRUE(finished.at(1).at(1).toStringList().isEmpty());
    EXPECT_TRUE(finished.at(1).at(2).toStringList().isEmpty());
    EXPECT_EQ(1, helper->call_count());
}

TEST_F(DefenderServiceTest, FailuresDeclinesAndRefreshesInTheOrderAsked) {
    helper->close_gate();
    // One answer per call in turn: a failure, a decline, a refresh that works and a refresh that
    // fails. Requests and refreshes take their ids from the same counter, hence 1 to 4.
    helper->results = {{2, {}}, {1, {}}, {0, {"/a"}}, {2, {}}};
    QSignalSpy finished(service.get(), &DefenderService::finished);
    QSignalSpy cancelled(service.get(), &DefenderService::cancelled);
    QSignalSpy refreshed(service.get(), &DefenderService::refreshed);
    EXPECT_EQ(1, service->request_exclusion({"/x"}));
    EXPECT_EQ(2, service->request_exclusion({"/y"}));
    EXPECT_EQ(3, service->refresh());
    EXPECT_EQ(4, service->refresh());
    QTRY_COMPARE(helper->call_count(), 1);
    EXPECT_EQ(1, helper->call_count());  // one thread: the others wait their turn
    helper->open_gate();
    // The refreshes were asked for last and answers keep that order, so once both are here the
    // finished and cancelled signals have arrived as well.
    QTRY_COMPARE(refreshed.count(), 2);
    ASSERT_EQ(1, finished.count());
    EXPECT_EQ(1, finished.at(0).at(0).toInt());
    EXPECT_EQ(QStringList({"/x"}), finished.at(0).at(2).toStringList());
    ASSERT_EQ(1, cancelled.count());
    EXPECT_EQ(2, cancelled.at(0).at(0).toInt());
    EXPECT_EQ(QVariantList({3, true}), refreshed.at(0));
    EXPECT_EQ(QVariantList({4, false}), refreshed.at(1));
    EXPECT_EQ(QStringList({"/a"}), service->exclusions());  // a failed refresh keeps the list
    // A refresh is an add() with no folders, from which only the returned list matters.
    EXPECT_TRUE(helper->calls[2].isEmpty());
    EXPECT_EQ(helper->threads[0], helper->threads[3]);
}

TEST_F(DefenderServiceTest, NeedsExclusionFollowsTheMode) {
    helper->results.push_back({0, {"/covered"}});
    QSignalSpy refreshed(service.get(), &DefenderService::refreshed);
    // The refresh is used to fill the list with "/covered" from the script.
    service->refresh();
    ASSERT_TRUE(refreshed.wait());
    // One uncovered folder among the paths is enough.
    EXPECT_TRUE(service->needs_exclusion({"/covered", "/other"}));
    EXPECT_FALSE(service->needs_exclusion({"/covered/x"}));
    EXPECT_EQ(QStringList({"/other"}),
              DefenderService::uncovered_paths({"/covered/x", "/other"}, service->exclusions()));

    // Active is covered above. While the mode is still unknown the service says an exclusion is
    // needed; a passive or unavailable scanner needs none.
    for (int mode : {int(Unknown), int(Passive), int(Unavailable)}) {
        auto other = std::make_shared<FakeHelper>();
        other->mode = mode;
        DefenderService scoped(other);
        QTRY_COMPARE(scoped.state(), mode);
        EXPECT_EQ(mode == Unknown, scoped.needs_exclusion({"/other"})) << mode;
    }
}

TEST(DefenderPlatform, NoScannerHereEveryRequestFailsLater) {
    test::TempSettings settings;
    DefenderService service(make_platform_helper());
    QTRY_COMPARE(service.state(), int(Unavailable));
    EXPECT_FALSE(service.needs_exclusion({"/srv"}));
    QSignalSpy finished(&service, &DefenderService::finished);
    QSignalSpy refreshed(&service, &DefenderService::refreshed);
    service.request_exclusion({"/srv"});
    service.refresh();
    // The sum is zero only if neither signal was sent during its call.
    EXPECT_EQ(0, finished.count() + refreshed.count());
    // The refresh was asked for second, so its answer implies that the request's answer came
    // before it.
    QTRY_COMPARE(refreshed.count(), 1);
    ASSERT_EQ(1, finished.count());
    EXPECT_EQ(QStringList({"/srv"}), finished.at(0).at(2).toStringList());
    EXPECT_FALSE(refreshed.at(0).at(1).toBool());
    EXPECT_TRUE(QSettings().value("defender/exclusions").toStringList().isEmpty());
}

}  // namespace
}  // namespace qel_app::defender
