/*
 * Tests the worker that searches folders for a query and reports matched files in batches,
 * followed by a closing signal. WorkerTest calls start() on the test's own thread, so the signals
 * have arrived when start() returns; fake backends stand in for the disk there. TreeWorkerTest
 * puts real files and the core backend under the same harness and counts how many paths each
 * listed search is handed. A request runs only if its epoch is the wanted one, so
 * set_wanted_epoch() has to come before start(). The last test moves the worker to a second thread
 * to time a stop.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/search/FindInFilesWorker.h"
#include "editor/FolderScan.h"
#include "editor/SearchSources.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "tests/app/search/SearchPluginSupport.h"
#include "tests/editor/TempDir.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using editor::FileSearchResult;
using editor::LineMatch;
using Root = FindInFilesWorker::Root;

std::shared_ptr<const editor::FileTable> scan(const std::filesystem::path& root) {
    editor::ScanResult r =
        editor::scan_root(root, editor::default_root_rules(), nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(editor::ScanStatus::kDone, r.status) << r.message;
    return std::make_shared<const editor::FileTable>(std::move(*r.table));
}

FileSearchResult file_with(std::string path, std::vector<LineMatch> matches) {
    FileSearchResult r;
    r.path = std::move(path);
    r.matches = std::move(matches);
    r.size = 10;
    r.modified_ms = 20;
    return r;
}

struct Finished {
    int files = 0;
    qlonglong matches = 0;
    bool stopped = false;
    QString note;
};

class WorkerTest : public ::testing::Test {
  protected:
    WorkerTest() : worker_(plugins_) {}

    // Runs one request on this thread; the worker's signals are direct here.
    Finished run(const QList<Root>& roots, const QString& query, bool match_case = false,
                 bool whole_word = false, bool regex = false) {
        // A fresh epoch per run keeps a stop given for an earlier run from applying to this one.
        // It has to be made the wanted one before start(), which drops requests with another
        // epoch.
        ++epoch_;
        worker_.set_wanted_epoch(epoch_);
        QSignalSpy finished(&worker_, &FindInFilesWorker::scanFinished);
        batches_.clear();
        progress_.clear();
        auto a = connect_batches();
        auto b = QObject::connect(&worker_, &FindInFilesWorker::scanProgress,
                                  [this](qulonglong, qlonglong done, qlonglong total, qlonglong) {
                                      progress_.append({done, total});
                                  });
        worker_.start(roots, make_search_query(query, match_case, whole_word, regex), epoch_);
        // The lambdas append to members, so a connection left in place would record every file
        // twice on the next run.
        QObject::disconnect(a);
        QObject::disconnect(b);
        // A request that is still wanted gives exactly one scanFinished, also when it was stopped
        // or hit the limit. The early return below keeps an empty spy from being read.
        EXPECT_EQ(finished.size(), 1);
        if (finished.isEmpty()) return {};
        const QList<QVariant> args = finished.takeFirst();
        EXPECT_EQ(args[0].toULongLong(), epoch_);
        return Finished{args[2].toInt(), args[3].toLongLong(), args[4].toBool(),
                        args[5].toString()};
    }
    QMetaObject::Connection connect_batches() {
        return QObject::connect(
            &worker_, &FindInFilesWorker::filesMatched,
            [this](qulonglong, const QList<MatchedFile>& files) { batches_.append(files); });
    }
    QStringList matched_paths() const {
        QStringList out;
        for (const auto& batch : batches_)
            for (const MatchedFile& f : batch) out.append(f.path);
        return out;
    }

    editor::PluginManager plugins_;
    FindInFilesWorker worker_;
    quint64 epoch_ = 0;
    // One entry per filesMatched signal, so its size is the number of batches and not of files.
    // Tests that call start() directly connect it themselves and do not get the clearing that
    // run() does.
    QList<QList<MatchedFile>> batches_;
    QList<std::pair<qlonglong, qlonglong>> progress_;
};

TEST(RelativeToRoots, Table) {
    const QStringList two = {"C:/a", "C:/a/b"};
    EXPECT_EQ(relative_to_roots("C:/a/b/c/x.txt", two), "b/c");
    EXPECT_EQ(relative_to_roots("C:/a/b/x.txt", two), "b");
    EXPECT_EQ(relative_to_roots("C:/a/x.txt", {"C:/a"}), "");
    EXPECT_EQ(relative_to_roots("C:/a/d/e/x.txt", {"C:/a"}), "d/e");
    // C:/ab starts with the letters of C:/a but is a different folder, so a root has to end at a
    // path separator to count. A file under none of the roots keeps its whole folder.
    EXPECT_EQ(relative_to_roots("C:/ab/x.txt", {"C:/a"}), "C:/ab");
    EXPECT_EQ(relative_to_roots("/x.txt", {"/", "/q"}), "/");
    EXPECT_EQ(relative_to_roots("/d/x.txt", {"/", "/q"}), "/d");
    EXPECT_EQ(relative_to_roots("x.txt", {"/q"}), "");
}

TEST_F(WorkerTest, MatchesBecomeLinesCountsAndClampedRanges) {
    FindInFilesWorker::Backend backend;
    backend.tree = [](auto&&, auto&&, auto, auto&&, auto on_result, auto&&, auto) {
        // The fields are line, column, length, text and the offset of that text in its line. The
        // text abc ends at 3, so the match at 2 with length 5 keeps 3 - 2 = 1. The text xyz covers
        // 10 to 13, so the match at 90 is moved to 13 with length 0.
        on_result(file_with("/r/sub/f.txt", {{7, 0, 1, "abc", 0},
                                             {7, 1, 1, "abc", 0},
                                             {7, 2, 5, "abc", 0},
                                             {9, 90, 3, "xyz", 10}}));
        return editor::TreeWalkResult{0, true};
    };
    worker_.set_backend(backend);
    const Finished f = run({Root{"/r"}}, "a");
    EXPECT_EQ(f.files, 1);
    EXPECT_EQ(f.matches, 4);
    EXPECT_FALSE(f.stopped);
    EXPECT_EQ(f.note, "");
    ASSERT_EQ(batches_.size(), 1);
    const MatchedFile& m = batches_[0][0];
    EXPECT_EQ(m.path, "/r/sub/f.txt");
    EXPECT_EQ(m.folder, "sub");
    EXPECT_EQ(m.size, 10u);
    EXPECT_EQ(m.modified_ms, 20u);
    EXPECT_FALSE(m.extracted);
    EXPECT_EQ(m.lines, QList<int>({7, 9}));
    EXPECT_EQ(m.line_match_counts, QList<int>({3, 1}));
    // The third match runs past the delivered text, the fourth starts beyond it.
    EXPECT_EQ(m.ranges, QList<MatchRange>({{0, 1}, {1, 1}, {2, 1}, {13, 0}}));
    EXPECT_TRUE(m.line_texts.isEmpty());
    EXPECT_EQ(progress_.first(), std::make_pair(0LL, -1LL));  // walked: no total
}

TEST_F(WorkerTest, MatchesPastTheLastListedLineAreCountedNotListed) {
    FindInFilesWorker::Backend backend;
    backend.tree = [](auto&&, auto&&, auto, auto&&, auto on_result, auto&&, auto) {
        on_result(file_with("/r/a", {{5, 0, 1, "a", 0},
                                     {uint32_t(kLastListedLine) + 1, 0, 1, "a", 0},
                                     {editor::kLineOutOfRange, 0, 1, "a", 0}}));
        on_result(file_with("/r/b", {{editor::kLineOutOfRange, 0, 1, "a", 0}}));
        return editor::TreeWalkResult{0, true};
    };
    worker_.set_backend(backend);
    const Finished f = run({Root{"/r"}}, "a");
    EXPECT_EQ(f.matches, 4);
    EXPECT_EQ(matched_paths(), QStringList({"/r/a"}));
    EXPECT_EQ(batches_[0][0].lines, QList<int>({5}));
    EXPECT_EQ(f.note, "3 match(es) after line 2,147,483,647 are not listed");
}

TEST_F(WorkerTest, BatchesHoldAtMost256Files) {
    // 256 files fill one batch exactly, and no empty one may follow; 257 leave a single file that
    // has to be sent at the end of the search.
    for (const int count : {256, 257}) {
        FindInFilesWorker::Backend backend;
        backend.tree = [count](auto&&, auto&&, auto, auto&&, auto on_result, auto&&, auto) {
            for (int i = 0; i < count; ++i)
                on_result(file_with("/r/f" + std::to_string(i), {{0, 0, 1, "a", 0}}));
            return editor::TreeWalkResult{0, true};
        };
        worker_.set_backend(backend);
        const Finished f = run({Root{"/r"}}, "a");
        EXPECT_EQ(f.files, count);
        ASSERT_EQ(batches_.size(), count == 256 ? 1 : 2);
        EXPECT_EQ(batches_[0].size(), 256);
        if (count == 257) {
            EXPECT_EQ(batches_[1].size(), 1);
        }
    }
}

TEST_F(WorkerTest, TheMatchLimitEndsTheSearchWithANote) {
    worker_.set_match_limit(10);
    std::atomic<bool> saw_cancel{false};
    FindInFilesWorker::Backend backend;
    backend.tree = [&](auto&&, auto&&, auto, auto&&, auto on_result, auto cancel, auto) {
        // Four matches a file against a limit of 10: files 0 and 1 give 8, file 2 adds 2 of its 4,
        // and cancel() then ends the loop before file 3. That makes 3 files, the last with 2
        // ranges.
        for (int i = 0; i < 5 && !cancel(); ++i)
            on_result(file_with(
                "/r/f" + std::to_string(i),
                {{0, 0, 1, "a", 0}, {1, 0, 1, "a", 0}, {2, 0, 1, "a", 0}, {3, 0, 1, "a", 0}}));
        saw_cancel = cancel();
        return editor::TreeWalkResult{0, true};
    };
    worker_.set_backend(backend);
    const Finished f = run({Root{"/r"}}, "a");
    EXPECT_TRUE(saw_cancel);
    // Reaching the limit is not a stop: the flag stays false and the note tells why the result
    // ends.
    EXPECT_FALSE(f.stopped);
    EXPECT_EQ(f.matches, 10);
    EXPECT_EQ(f.files, 3);
    EXPECT_EQ(batches_[0].back().ranges.size(), 2);
    EXPECT_EQ(f.note, "The search stopped at the limit of 10 matches");
}

TEST_F(WorkerTest, AnIncompleteWalkNamesTheFoldersItCouldNotRead) {
    FindInFilesWorker::Backend backend;
    backend.tree = [](auto&&, auto&&, auto, auto&&, auto, auto&&, auto) {
        return editor::TreeWalkResult{2, false};
    };
    worker_.set_backend(backend);
    EXPECT_EQ(run({Root{"/r"}}, "a").note, "2 folder(s) could not be read");
}

TEST_F(WorkerTest, ASupersededRequestNeverRuns) {
    int searches = 0;
    FindInFilesWorker::Backend backend;
    backend.tree = [&](auto&&, auto&&, auto, auto&&, auto, auto&&, auto) {
        ++searches;
        return editor::TreeWalkResult{0, true};
    };
    worker_.set_backend(backend);
    QSignalSpy finished(&worker_, &FindInFilesWorker::scanFinished);
    // A toggle, then Return, while a search runs: both posted, only the last one searches.
    worker_.set_wanted_epoch(1);
    worker_.set_wanted_epoch(2);
    // Epoch 1 is no longer wanted, so this returns without a search and without scanFinished; a
    // receiver cannot count on a closing signal for every start().
    worker_.start({Root{"/r"}}, make_search_query("a", false, false, false), 1);
    worker_.start({Root{"/r"}}, make_search_query("a", true, false, false), 2);
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toULongLong(), 2u);
}

TEST_F(WorkerTest, ANewerEpochStopsTheRunningSearch) {
    FindInFilesWorker::Backend backend;
    backend.tree = [&](auto&&, auto&&, auto, auto&&, auto on_result, auto cancel, auto) {
        on_result(file_with("/r/a", {{0, 0, 1, "a", 0}}));
        // The backend runs inside start() on this thread, so the epoch changes in the middle of
        // the search; cancel() has to look at it afresh when called.
        worker_.set_wanted_epoch(99);  // the page posted a newer request
        if (!cancel()) on_result(file_with("/r/b", {{0, 0, 1, "a", 0}}));
        return editor::TreeWalkResult{0, false};
    };
    worker_.set_backend(backend);
    worker_.set_wanted_epoch(5);
    QSignalSpy finished(&worker_, &FindInFilesWorker::scanFinished);
    auto c = connect_batches();
    worker_.start({Root{"/r"}}, make_search_query("a", false, false, false), 5);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][4].toBool());
    EXPECT_EQ(matched_paths(), QStringList({"/r/a"}));  // reported before the stop: kept
}

// A stop ends the request it was given for whenever it comes, also before the worker began it;
// it never reaches a request of a later epoch.
TEST_F(WorkerTest, AStopEndsOnlyTheRequestItWasGivenFor) {
    int searches = 0;
    FindInFilesWorker::Backend backend;
    backend.tree = [&](auto&&, auto&&, auto, auto&&, auto on_result, auto cancel, auto) {
        ++searches;
        if (!cancel()) on_result(file_with("/r/a", {{0, 0, 1, "a", 0}}));
        return editor::TreeWalkResult{0, true};
    };
    worker_.set_backend(backend);
    enum class When { Posted, QueuedBehindAnother, AfterTheLastEnded };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"stopped once posted", When::Posted},
        {"stopped while queued behind an older request", When::QueuedBehindAnother},
        {"stopped after the last request ended", When::AfterTheLastEnded},
    };
    const QList<Root> roots = {Root{"/r"}};
    const editor::SearchQuery query = make_search_query("a", false, false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two new epochs per case, so that a stop remembered from the case before cannot match
        // either of them.
        const quint64 older = ++epoch_;
        const quint64 epoch = ++epoch_;
        worker_.set_wanted_epoch(older);
        if (c.when == When::AfterTheLastEnded) {
            worker_.start(roots, query, older);
            worker_.request_stop();
        }
        worker_.set_wanted_epoch(epoch);
        if (c.when != When::AfterTheLastEnded) worker_.request_stop();
        // The older request is no longer wanted here, so it is dropped; its passage through
        // start() must not use up the stop that waits for the newer one.
        if (c.when == When::QueuedBehindAnother) worker_.start(roots, query, older);
        searches = 0;
        batches_.clear();
        QSignalSpy finished(&worker_, &FindInFilesWorker::scanFinished);
        auto a = connect_batches();
        worker_.start(roots, query, epoch);
        QObject::disconnect(a);
        ASSERT_EQ(1, finished.size());
        const bool stopped = c.when != When::AfterTheLastEnded;
        EXPECT_EQ(epoch, finished[0][0].toULongLong());
        EXPECT_EQ(stopped, finished[0][4].toBool());
        // A request stopped before it began still sends its scanFinished, marked as stopped, but
        // does not reach the backend.
        EXPECT_EQ(stopped ? 0 : 1, finished[0][2].toInt());
        EXPECT_EQ(stopped ? 0 : 1, int(batches_.size()));
        EXPECT_EQ(stopped ? 0 : 1, searches);
    }
}

// Real files with known hits for foo: two in a.txt and two in b.txt, which drop to one each with
// match case and to one in all with whole word as well. At the start sub/c.txt has none, and
// other/ lies outside root_ for the tests with two roots.
class TreeWorkerTest : public WorkerTest {
  protected:
    void SetUp() override {
        dir_.write("root/a.txt", "foo\nFoo\n");
        dir_.write("root/b.txt", "FOO food\n");
        dir_.write("root/sub/c.txt", "nothing\n");
        dir_.write("other/d.txt", "foo\n");
        root_ = QString::fromStdString((dir_.path() / "root").string());
        table_ = scan(dir_.path() / "root");
        use_counting_backend();
    }
    void use_counting_backend() {
        auto backend = FindInFilesWorker::core_backend();
        // The core function is copied out before the member is replaced, and the copy is captured
        // by value; a reference to backend.listed inside the lambda would name a local that is
        // gone by the time of the search.
        auto listed = backend.listed;
        backend.listed = [this, listed](const auto& paths, auto text, const auto& options,
                                        auto on_result, auto cancel, auto extractor) {
            // One entry per narrowed search, holding the number of files it was given; full
            // searches go through other backend functions and leave no entry.
            listed_.push_back(paths.size());
            listed(paths, text, options, std::move(on_result), std::move(cancel), extractor);
        };
        worker_.set_backend(backend);
    }
    Root table_root() const {
        Root r{root_};
        r.table = table_;
        return r;
    }

    editor::test::TempDir dir_;
    QString root_;
    std::shared_ptr<const editor::FileTable> table_;
    std::vector<size_t> listed_;
};

TEST_F(TreeWorkerTest, NarrowingResearchesOnlyThePreviousHits) {
    EXPECT_EQ(run({table_root()}, "foo").matches, 4);
    EXPECT_EQ(progress_.first().second, 3);  // the table's rows
    const Finished cased = run({table_root()}, "foo", true);
    // a.txt and b.txt had hits for foo, so adding match case reads just those 2; a stricter option
    // cannot bring a hit in a file that had none.
    EXPECT_EQ(listed_, std::vector<size_t>({2}));
    EXPECT_EQ(cased.matches, 2);
    EXPECT_EQ(progress_.first().second, 2);
    // Whole word on top narrows again, over the hits of the cased search.
    EXPECT_EQ(run({table_root()}, "foo", true, true).matches, 1);
    EXPECT_EQ(listed_, std::vector<size_t>({2, 2}));
    // Switching an option off, another query, another root order: full searches.
    run({table_root()}, "foo", false, true);
    run({table_root()}, "food", true, true);
    Root other{QString::fromStdString((dir_.path() / "other").string())};
    other.table = scan(dir_.path() / "other");
    run({table_root(), other}, "foo");
    run({other, table_root()}, "foo", true);
    EXPECT_EQ(listed_, std::vector<size_t>({2, 2}));
}

TEST_F(TreeWorkerTest, NoNarrowingAfterAnEditAStopOrAWalk) {
    run({table_root()}, "foo");
    // The table was listed again after an edit: new matches may be anywhere.
    dir_.write("root/sub/c.txt", "foo\n");
    table_ = scan(dir_.path() / "root");
    // a.txt, b.txt and the rewritten c.txt give one cased hit each. Narrowing over the earlier
    // hits would miss c.txt and give 2.
    EXPECT_EQ(run({table_root()}, "foo", true).matches, 3);
    EXPECT_TRUE(listed_.empty());

    // A stopped request leaves nothing to narrow.
    auto stopping = FindInFilesWorker::core_backend();
    // Asks for the stop from inside the search and reports no file, so narrowing over this request
    // would search nothing at all.
    stopping.table = [this](auto&&, auto, auto&&, auto, auto&&, auto) { worker_.request_stop(); };
    worker_.set_backend(stopping);
    EXPECT_TRUE(run({table_root()}, "foo").stopped);
    use_counting_backend();
    EXPECT_EQ(run({table_root()}, "foo", true).matches, 3);
    EXPECT_TRUE(listed_.empty());

    // Nor does a walk: the folder may have changed under it.
    run({Root{root_}}, "foo");
    run({Root{root_}}, "foo", true, true);
    EXPECT_TRUE(listed_.empty());
}

TEST_F(TreeWorkerTest, RoadsAgreeAndTotalsAreMinusOneWithAWalkedRoot) {
    const Finished table = run({table_root()}, "foo", false, false, false);
    QStringList from_table = matched_paths();
    const Finished walked = run({Root{root_}}, "foo");
    QStringList from_walk = matched_paths();
    from_table.sort();
    from_walk.sort();
    EXPECT_EQ(from_walk, from_table);
    EXPECT_EQ(table.matches, walked.matches);
    Root other{QString::fromStdString((dir_.path() / "other").string())};
    run({table_root(), other}, "foo");
    // One walked root is enough to make the total unknown, even though the other root's table has
    // its 3 rows.
    EXPECT_EQ(progress_.first().second, -1);
    EXPECT_EQ(matched_paths().size(), 3);
}

TEST_F(TreeWorkerTest, ALiteralUsesTheIndexARegularExpressionNever) {
    editor::cidx::BuildSettings settings;
    settings.index_dir = dir_.path() / "index";
    settings.identity = {"key", 1, 1 << 20};
    settings.disk_reserve = 0;
    ASSERT_EQ(editor::cidx::build(editor::TableSnapshot{table_, nullptr}, settings).outcome,
              editor::cidx::BuildOutcome::finished);
    auto index = std::make_shared<const editor::cidx::SearchIndex>(
        editor::cidx::load_index(settings.index_dir, settings.identity));
    Root r = table_root();
    r.index = index;
    // The word occurs only in sub/c.txt, so the index leaves 1 of 3 rows to read. The regular
    // expression below has the same single hit but reads all 3; adding a.txt as changed makes 1 +
    // 1 = 2.
    EXPECT_EQ(run({r}, "nothing").matches, 1);
    EXPECT_EQ(progress_.first().second, 1);  // only the candidate row
    EXPECT_EQ(run({r}, "noth[i]ng", false, false, true).matches, 1);
    EXPECT_EQ(progress_.first().second, 3);  // every row
    // A file changed since the index was built is always a candidate.
    r.changed_files = {"a.txt"};
    run({r}, "nothing");
    EXPECT_EQ(progress_.first().second, 2);
}

TEST_F(TreeWorkerTest, RichDocumentsComeWithTheirLineTexts) {
    ASSERT_NE(test::load_search_fixture(plugins_, "fixture_search_frt"), nullptr);
    dir_.write("root/doc.frt", "<p>one</p><p>a foo b &amp; foo</p>");
    run({Root{root_}}, "foo");
    const MatchedFile* doc = nullptr;
    for (const auto& batch : batches_)
        for (const MatchedFile& f : batch)
            if (f.path.endsWith("doc.frt")) doc = &f;
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->extracted);
    EXPECT_EQ(doc->lines, QList<int>({1}));
    // Lines and columns belong to the extracted text, not to the file: the tags are gone and the
    // entity is one character, so the second foo starts at 10.
    EXPECT_EQ(doc->line_texts, QStringList({"a foo b & foo"}));
    EXPECT_EQ(doc->ranges, QList<MatchRange>({{2, 3}, {10, 3}}));
}

TEST_F(TreeWorkerTest, StopReachesARichReadPromptly) {
    ASSERT_NE(test::load_search_fixture(plugins_, "fixture_search_frt"), nullptr);
    const auto log = dir_.path() / "reads.log";
    dir_.write("root/slow.frt", "<!--log:" + log.string() + "--><p>foo</p>");
    QThread thread;
    // From here on queued calls to the worker run in the second thread. set_wanted_epoch() and
    // request_stop() are still called directly from this one, as a queued stop would wait behind
    // the running search.
    worker_.moveToThread(&thread);
    thread.start();
    QSignalSpy finished(&worker_, &FindInFilesWorker::scanFinished);
    worker_.set_wanted_epoch(1);
    const QList<Root> roots = {Root{root_}};
    QMetaObject::invokeMethod(
        &worker_,
        [this, roots] { worker_.start(roots, make_search_query("foo", false, false, false), 1); },
        Qt::QueuedConnection);
    // The log appears once the document is being read, so the stop is given in the middle of a
    // read and not before the search.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(log), 10000);
    const auto asked = std::chrono::steady_clock::now();
    worker_.request_stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(finished[0][4].toBool());
    // moveToThread() has to be called in the object's present thread, and the blocking call makes
    // sure it has happened before the event loop quits. Without it the fixture would destroy
    // worker_ while it belongs to a finished thread.
    QMetaObject::invokeMethod(
        &worker_, [this] { worker_.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

}  // namespace
}  // namespace qel_app
