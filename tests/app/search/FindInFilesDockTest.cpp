/*
 * Drives the search page as a user does, with keys and clicks, and checks its result list, status
 * line and signals. The fixture writes a small folder with known matches, builds a page over it
 * and finds the widgets by object name. A search runs on the page's worker and reports through the
 * event loop, so a test waits for the page to be idle before it reads results, and the epoch tells
 * how many searches were started. Some tests swap the walk for one that blocks until cancelled,
 * which makes stops repeatable. One test compares the page with ripgrep on a kernel source tree.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <atomic>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>
#include "app/search/SearchFragment.h"

#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/FindInFilesWorker.h"
#include "app/search/RuleFileIo.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchHistory.h"
#include "app/search/SearchResultModel.h"
#include "app/services/FileTableService.h"
#include "app/window/WindowNeighbours.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "tests/app/TempHome.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/search/RipgrepWithRules.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/RipgrepMatches.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// The English plurals come from the compiled translation, as in the program.
class EnglishPlurals {
  public:
    EnglishPlurals() {
        // ASSERT_ macros return a void expression, which a constructor may not do, so a failed
        // load is recorded and the test goes on.
        EXPECT_TRUE(translator_.load(QStringLiteral(":/i18n/qel_en.qm")));
        QCoreApplication::installTranslator(&translator_);
    }
    ~EnglishPlurals() { QCoreApplication::removeTranslator(&translator_); }

  private:
    // Qt keeps only the pointer of an installed translator, so this object has to live as long as
    // it is installed; the destructor takes it out before the member goes.
    QTranslator translator_;
};

class SearchPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // 12 matches in 3 files, one per line, at known columns.
        write("a.txt", "needle\nx needle\n  needle\nneedle\nneedle\n");
        // a.txt holds 5 matches, this file 4 and c.md 3, which makes the 12 the tests expect. The
        // matches of c.md begin on its second line.
        write("sub/b.txt", "needle\nneedle\nneedle\nneedle\n");
        write("sub/c.md", "no\nneedle\nneedle\nneedle\n");
        write("d.txt", "nothing here\n");
        make_page(FindInFilesDock::Services{});
    }
    // Builds the page anew and looks its widgets up again, because the pointers kept from the old
    // page die with it. Tests call it after they change stored settings or when the page needs
    // services.
    void make_page(FindInFilesDock::Services services) {
        // Without this the new page would be built while the old one still lives, as the
        // assignment below destroys the old one last.
        page_.reset();
        page_ = std::make_unique<FindInFilesDock>(plugins_, nullptr, services);
        page_->resize(360, 600);
        page_->show();
        page_->set_workspace(dir_.path(), {dir_.path()}, {}, QString(), QString());
        edit_ = page_->findChild<QLineEdit*>("searchEdit");
        meta_ = page_->findChild<QLabel*>("searchMeta");
        view_ = page_->findChild<QTreeView*>("searchResults");
        // The toggles share one object name and are told apart by their "role" property, which
        // becomes the key.
        for (QToolButton* t :
             page_->findChild<QFrame*>("searchField")->findChildren<QToolButton*>("findToggle"))
            toggles_[t->property("role").toString()] = t;
    }
    // Makes missing folders and overwrites a file that is already there. The ASSERT_ leaves only
    // this function, so after a failed open the calling test goes on, with the failure recorded.
    void write(const QString& rel, const QByteArray& bytes) {
        const QString path = dir_.path() + "/" + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Replaces the selected old text and presses Return, which starts the search when the pattern
    // is valid. It comes back with the search still running, so call wait_idle() before reading
    // results.
    void type_and_return(const QString& text) {
        edit_->setFocus();
        edit_->selectAll();
        // QTest types only ASCII keys; other text arrives whole, as an input method sends it.
        if (text.toLatin1() == text.toUtf8()) {
            QTest::keyClicks(edit_, text);
        } else {
            edit_->insert(text);
        }
        QTest::keyClick(edit_, Qt::Key_Return);
    }
    // Runs the event loop until the page has no search, for 10 seconds at most; false means the
    // time ran out. The worker's reports are delivered by that loop, so a plain sleep would not
    // do.
    bool wait_idle() {
        return QTest::qWaitFor([&] { return !page_->running(); }, 10000);
    }
    // A walk that holds until it is cancelled.
    static FindInFilesWorker::Backend blocking_backend(std::atomic<int>* calls = nullptr) {
        FindInFilesWorker::Backend b = FindInFilesWorker::core_backend();
        // The real walk is copied before the field is replaced, since the lambda below calls it
        // for the walks that must not block.
        auto real = b.tree;
        b.tree = [real, calls](const std::filesystem::path& root, const editor::RootRules& rules,
                               const editor::SearchQuery& query,
                               const editor::SearchOptions& options, editor::SearchSink on_file,
                               std::function<bool()> cancel, const editor::TextExtractor* x) {
            // Without a counter each walk blocks. With one, the walk that finds it at 0 blocks and
            // the later ones are real, so setting it back to 0 makes the next walk block again. A
            // counter of 1 also tells the test that the worker has entered the walk.
            const int n = calls ? calls->fetch_add(1) : 0;
            if (n > 0) return real(root, rules, query, options, on_file, cancel, x);
            while (!cancel()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // on_file was never called, so a blocked search ends with 0 matches in 0 files.
            return editor::TreeWalkResult{};
        };
        return b;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // page goes before the plugin manager it was given, the folder it searches, the translator and
    // the settings.
    test::TempSettings settings_;
    EnglishPlurals english_;
    QTemporaryDir dir_;
    editor::PluginManager plugins_;
    std::unique_ptr<FindInFilesDock> page_;
    QLineEdit* edit_ = nullptr;
    QLabel* meta_ = nullptr;
    QTreeView* view_ = nullptr;
    QHash<QString, QToolButton*> toggles_;
};

TEST_F(SearchPageTest, ReturnFillsTheListAndEndsWithTheSummary) {
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    // The time changes from run to run, so only its form is matched; the anchors rule out a note
    // after it.
    EXPECT_TRUE(QRegularExpression(R"(^12 matches in 3 files · \d+\.\d s$)")
                    .match(meta_->text())
                    .hasMatch())
        << meta_->text().toStdString();
    EXPECT_EQ(page_->model()->rowCount(), 15);  // 3 headers and 12 matches
    EXPECT_EQ(SearchHistoryStore::instance().entries().front().query, "needle");
    EXPECT_FALSE(page_->findChild<QToolButton*>("stopButton")->isVisible());

    type_and_return("nothing here");
    ASSERT_TRUE(wait_idle());
    // The time part is taken from the label itself, so this checks just the counts and the
    // singular words.
    EXPECT_EQ(meta_->text(), "1 match in 1 file · " + meta_->text().section(" · ", 1));
    type_and_return("absent-text");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(meta_->text(), "Nothing found");
}

// Each toggle starts from its stored default; clicking it leaves the stored value alone.
TEST_F(SearchPageTest, TogglesStartFromTheStoredDefaults) {
    const std::pair<QString, QString> keys[] = {{"settings/search/caseSensitive", "matchCase"},
                                                {"settings/search/wholeWord", "wholeWord"},
                                                {"settings/search/regex", "regex"}};
    SettingsStore& stored = SettingsStore::instance();
    for (const auto& [key, role] : keys) {
        SCOPED_TRACE(key.toStdString());
        // One key of the three is true in each round, so a toggle that read another one's key
        // would show up.
        for (const auto& [k, r] : keys) stored.set_value(k, k == key);
        make_page(FindInFilesDock::Services{});
        for (const auto& [k, r] : keys)
            EXPECT_EQ(k == key, toggles_[r]->isChecked()) << r.toStdString();
        // The field of the new page is empty, so this click starts no search.
        QTest::mouseClick(toggles_[role], Qt::LeftButton);
        EXPECT_FALSE(toggles_[role]->isChecked());
        EXPECT_TRUE(stored.value(key).toBool());
    }
}

TEST_F(SearchPageTest, ToggleWithEmptyFieldStartsNothingAndWithTextOneSearch) {
    // The epoch rises by one for each search started, which shows at once, without waiting,
    // whether none or exactly one began.
    const quint64 epoch = page_->epoch();
    QTest::mouseClick(toggles_["matchCase"], Qt::LeftButton);
    EXPECT_EQ(page_->epoch(), epoch);
    EXPECT_TRUE(meta_->text().isEmpty());
    // Filling the field starts nothing by itself: the single step of the epoch below covers this
    // call and the click together.
    edit_->setText("needle");
    QTest::mouseClick(toggles_["wholeWord"], Qt::LeftButton);
    EXPECT_EQ(page_->epoch(), epoch + 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("12 matches in 3 files"));
}

TEST_F(SearchPageTest, BadRegexShowsTheErrorAndLeavesTheRunningSearch) {
    // No counter is given, so each search of this test runs until it is cancelled and running()
    // cannot turn false by chance.
    page_->worker()->set_backend(blocking_backend());
    type_and_return("needle");
    ASSERT_TRUE(page_->running());
    const quint64 epoch = page_->epoch();
    auto* field = page_->findChild<QFrame*>("searchField");
    auto* error = page_->findChild<QLabel*>("regexError");
    const QImage before = field->grab().toImage();
    QTest::mouseClick(toggles_["regex"], Qt::LeftButton);  // "needle" is valid: a new search
    EXPECT_EQ(page_->epoch(), epoch + 1);
    edit_->setText("(");
    QTest::keyClick(edit_, Qt::Key_Return);
    // The unfinished group is refused before a search is started, so the epoch stays and the
    // search from the toggle click goes on.
    EXPECT_EQ(page_->epoch(), epoch + 1);
    EXPECT_TRUE(page_->running());
    ASSERT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(field->property("error").toBool());
    // The border takes the warning colour.
    const QImage after = field->grab().toImage();
    const QColor warn = ThemeManager::instance().warn;
    // Column 0 at half the height lies on the left border. The height comes from the image, as a
    // grab is measured in device pixels.
    const int y = after.height() / 2;
    EXPECT_NE(before.pixelColor(0, y), after.pixelColor(0, y));
    // The differences in red and green are added and must stay below 40, so a slightly blended
    // border still passes; blue is not compared.
    EXPECT_LT(std::abs(after.pixelColor(0, y).red() - warn.red()) +
                  std::abs(after.pixelColor(0, y).green() - warn.green()),
              40);
    // Editing clears it; turning the toggle off also.
    QTest::keyClick(edit_, Qt::Key_Backspace);
    EXPECT_FALSE(error->isVisible());
    edit_->setText("(");
    QTest::keyClick(edit_, Qt::Key_Return);
    EXPECT_TRUE(error->isVisible());
    {
        // With the signals blocked, clearing the field does not count as editing and the error
        // stays, so the check after the click proves that the toggle removes it. The empty field
        // also keeps that click from starting a search.
        const QSignalBlocker b(edit_);
        edit_->clear();
    }
    QTest::mouseClick(toggles_["regex"], Qt::LeftButton);
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(field->property("error").toBool());
}

TEST_F(SearchPageTest, StopTwiceThenReturnShowsOnlyTheNewSearch) {
    std::atomic<int> calls{0};
    page_->worker()->set_backend(blocking_backend(&calls));
    auto* stop = page_->findChild<QToolButton*>("stopButton");
    type_and_return("needle");
    // The stop is given once the worker has begun (a stop before that is the progress slot's).
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));
    ASSERT_TRUE(stop->isVisible());
    // The button hides at once, while running() stays true until the worker's report of the end
    // has been taken in.
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(stop->isVisible());
    page_->stop_search();  // a second stop is nothing
    EXPECT_TRUE(page_->running());
    // Return comes before the stopped search has reported its end, so that report arrives when a
    // newer epoch is current and must not reach the label. The counter is now 1, so this walk is
    // the real one.
    QTest::keyClick(edit_, Qt::Key_Return);
    QStringList shown;
    // Reads the label about every millisecond while events run, to catch a "Stopped" that would
    // show only for a moment.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shown << meta_->text(); });
    probe.start(1);
    ASSERT_TRUE(wait_idle()) << meta_->text().toStdString() << " calls " << calls.load();
    // Late reports of the stopped search get another 50 ms to arrive, with the probe still
    // reading.
    QTest::qWait(50);
    EXPECT_TRUE(meta_->text().startsWith("12 matches in 3 files")) << meta_->text().toStdString();
    for (const QString& s : shown) EXPECT_FALSE(s.startsWith("Stopped"));

    // A stop that is seen reads "Stopped".
    calls = 0;
    type_and_return("needle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));
    // In the field, Escape stops a running search just as the button does.
    QTest::keyClick(edit_, Qt::Key_Escape);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("Stopped · 0 matches in 0 files"))
        << meta_->text().toStdString();
}

// Stop pressed while the request still waits for the worker thread: that search ends stopped
// with nothing listed, even when the page hears nothing from it before it ends, and the next
// search runs whole.
TEST_F(SearchPageTest, AStopBeforeTheWorkerBeginsEndsThatSearchAlone) {
    std::promise<void> release;
    std::shared_future<void> hold = release.get_future().share();
    // The queued call runs on the worker's own thread and holds it there, so the search request
    // posted next has to wait behind it. The shared future is captured by value and so stays valid
    // inside the queued call.
    QMetaObject::invokeMethod(
        page_->worker(), [hold] { hold.wait(); }, Qt::QueuedConnection);
    type_and_return("needle");
    auto* stop = page_->findChild<QToolButton*>("stopButton");
    ASSERT_TRUE(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    std::promise<void> ended;
    std::atomic<bool> once{false};
    // A direct connection runs the slot on the emitting thread. A queued one to this thread would
    // need the event loop, which stands still while the test waits on the future.
    const auto c = QObject::connect(
        page_->worker(), &FindInFilesWorker::scanFinished, page_->worker(),
        [&] {
            // set_value() throws when called a second time, so only the first finish may reach it.
            if (!once.exchange(true)) ended.set_value();
        },
        Qt::DirectConnection);
    release.set_value();
    // The GUI thread takes no report until the worker is done with the request.
    ASSERT_EQ(std::future_status::ready, ended.get_future().wait_for(std::chrono::seconds(30)));
    // The slot refers to locals of this test, while the page and its worker live on until the
    // fixture is destroyed.
    QObject::disconnect(c);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(QStringLiteral("Stopped · 0 matches in 0 files"), meta_->text());
    EXPECT_EQ(0, page_->model()->rowCount());

    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("12 matches in 3 files")) << meta_->text().toStdString();
    EXPECT_EQ(15, page_->model()->rowCount());
}

// A match of 17 MiB found by the real search is listed with its whole length.
TEST_F(SearchPageTest, AMatchOver16MiBIsListedWithItsWholeLength) {
    // 17 * 1,048,576 + 5 = 17,825,797 bytes, all in one line and one match.
    constexpr qint64 kRun = (qint64(17) << 20) + 5;
    write("big.txt", "top\n" + QByteArray(kRun, 'a') + "\nend\n");
    QTest::mouseClick(toggles_["regex"], Qt::LeftButton);
    // No other file in the folder contains an "a", so this run is the only match.
    type_and_return("a+");
    ASSERT_TRUE(wait_idle());
    const SearchResultStore& store = page_->model()->store();
    ASSERT_EQ(1, store.file_count());
    EXPECT_EQ(dir_.path() + "/big.txt", store.path(0));
    ASSERT_EQ(1, store.line_count(0));
    EXPECT_EQ(1, store.line_number(0, 0));
    ASSERT_EQ(1u, store.line_matches(0, 0).size());
    EXPECT_EQ((MatchRange{0, kRun}), store.line_matches(0, 0)[0].range());
}

TEST_F(SearchPageTest, DestroyingMidSearchReturnsAtOnce) {
    // The walk ends only when it is cancelled, so a destructor that waited for the worker without
    // cancelling would hang here.
    page_->worker()->set_backend(blocking_backend());
    type_and_return("needle");
    type_and_return("needle2");  // a superseded request queued behind the running one
    // Gives the worker 20 ms to enter the first walk, so that the page is destroyed with one
    // search running and one waiting.
    QTest::qWait(20);
    QElapsedTimer timer;
    timer.start();
    page_.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(SearchPageTest, ClearWhileStreamingLeavesAnEmptyList) {
    // The 300 extra files make the search long enough that rows are likely to appear before it has
    // ended.
    for (int i = 0; i < 300; ++i) write(QString("many/f%1.txt").arg(i), "needle\nneedle\n");
    type_and_return("needle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->model()->rowCount() > 0; }, 5000));
    page_->clear_results();
    EXPECT_FALSE(page_->running());
    // Reports that were already on their way are delivered during this wait; none of them may fill
    // the list or the label again.
    QTest::qWait(300);
    EXPECT_EQ(page_->model()->rowCount(), 0);
    EXPECT_TRUE(meta_->text().isEmpty());
}

TEST_F(SearchPageTest, HistoryEntrySetsTogglesAndRunsOneSearch) {
    // The flags stand for match case, whole word and regex, in that order. Two toggles change and
    // the text is filled in, yet the epoch may rise by one only.
    SearchHistoryStore::instance().add({"needle", true, true, false});
    const quint64 epoch = page_->epoch();
    QTest::mouseClick(page_->findChild<QToolButton*>("historyButton"), Qt::LeftButton);
    auto* menu = page_->findChild<SearchHistoryMenu*>();
    ASSERT_TRUE(menu->isVisible());
    // No arrow key comes first, so the menu has to open with an entry already current.
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(page_->epoch(), epoch + 1);
    EXPECT_EQ(edit_->text(), "needle");
    EXPECT_TRUE(toggles_["matchCase"]->isChecked());
    EXPECT_TRUE(toggles_["wholeWord"]->isChecked());
    EXPECT_FALSE(toggles_["regex"]->isChecked());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("12 matches in 3 files"));
}

TEST_F(SearchPageTest, ActivationEmitsZeroBasedLineAndColumnAndEscapeClears) {
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    SearchResultModel* model = page_->model();
    // The second match row of a.txt is "x needle": line 1, column 2.
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex i = model->index(r, 0);
        // Kind 0 is a header row, which has a path too, so it must be left out before path and
        // line are compared.
        if (i.data(SearchResultModel::RowKindRole).toInt() != 0 &&
            i.data(SearchResultModel::PathRole).toString().endsWith("/a.txt") &&
            i.data(SearchResultModel::LineRole).toInt() == 1)
            row = r;
    }
    ASSERT_GE(row, 0);
    const QModelIndex index = model->index(row, 0);
    // A row can be listed before its line has been loaded, so the test waits for that before it
    // clicks.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return index.data(SearchResultModel::LoadedRole).toBool(); }, 5000));
    QSignalSpy open(page_.get(), &FindInFilesDock::openFileRequested);
    view_->scrollTo(index);
    QTest::qWait(20);
    const QRect rect = view_->visualRect(index);
    ASSERT_TRUE(rect.isValid()) << rect.y();
    // The single click must open nothing: after it and the double click together the signal has
    // come once.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(open.count(), 1);
    view_->setCurrentIndex(index);
    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_Return);
    ASSERT_EQ(open.count(), 2);
    // Double click and Return give the same arguments: path, line, column and length. In "x
    // needle" the match starts at 2 and is 6 long.
    for (const auto& args : open) {
        EXPECT_EQ(args[0].toString(), dir_.path() + "/a.txt");
        EXPECT_EQ(args[1].toInt(), 1);
        EXPECT_EQ(args[2].toLongLong(), 2);
        EXPECT_EQ(args[3].toLongLong(), 6);
    }
    // Escape clears a selection; with none, it is not consumed (and changes nothing).
    ASSERT_TRUE(view_->selectionModel()->hasSelection());
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_FALSE(view_->selectionModel()->hasSelection());
    // Escape in the field while idle does nothing.
    edit_->setFocus();
    QTest::keyClick(edit_, Qt::Key_Escape);
    EXPECT_FALSE(page_->running());
}

// Activated, a row names its first match as the search found it: bytes of the line, so the tab
// can select all of it whatever comes before or inside it.
TEST_F(SearchPageTest, ActivationGivesTheFirstMatchInBytesWithItsLength) {
    struct Case {
        const char* file;
        QByteArray text;
        const char* query;
        bool regex;
        int line;
        qint64 column, length;
    };
    // Columns and lengths are counted in UTF-8 bytes. In emoji.txt the match follows 4 bytes of
    // emoji, a space, 2 bytes of "é" and a space, so its column is 8, where UTF-16 units would
    // give 5. In cyrillic.txt three letters of 2 bytes and a space give 7, and the match of three
    // letters is 6 long.
    const std::vector<Case> cases = {
        {"ascii.txt", "alpha\n  beta gamma\n", "gamma", false, 1, 7, 5},
        {"cyrillic.txt", "x\n\xD0\xBF\xD1\x80\xD0\xB8 \xD0\xBC\xD0\xB8\xD1\x80\xD0\xB0\n",
         "\xD0\xBC\xD0\xB8\xD1\x80", false, 1, 7, 6},
        {"emoji.txt", "\xF0\x9F\x99\x82 \xC3\xA9 xyzzy\n", "xyzzy", false, 0, 8, 5},
        {"regex.txt", "id: \xF0\x9F\x99\x82\xC3\xB1-42 end\n", "\xC3\xB1-[0-9]+", true, 0, 8, 5},
        {"end.txt", "first\nlast token", "token", false, 1, 5, 5},
    };
    SearchResultModel* model = page_->model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.text);
        toggles_["regex"]->setChecked(c.regex);
        // If the toggle started a search with the text left from the case before, that search ends
        // here and cannot mix with the next.
        ASSERT_TRUE(wait_idle());
        type_and_return(QString::fromUtf8(c.query));
        ASSERT_TRUE(wait_idle());
        // Files of earlier cases stay in the folder, so the row is chosen by file name and not by
        // position.
        QModelIndex found;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            if (i.data(SearchResultModel::RowKindRole).toInt() != 0 &&
                i.data(SearchResultModel::PathRole).toString().endsWith(c.file))
                found = i;
        }
        ASSERT_TRUE(found.isValid());
        QSignalSpy open(page_.get(), &FindInFilesDock::openFileRequested);
        // Emitting the view's own signal leaves scrolling and mouse positions out of this test.
        emit view_->doubleClicked(found);
        ASSERT_EQ(open.count(), 1);
        EXPECT_EQ(open[0][1].toInt(), c.line);
        EXPECT_EQ(open[0][2].toLongLong(), c.column);
        EXPECT_EQ(open[0][3].toLongLong(), c.length);
    }
}

TEST_F(SearchPageTest, ProgressAndFinishTexts) {
    // The blocked walk sends no progress and no matches of its own, so the label shows only what
    // the two helpers below feed in.
    page_->worker()->set_backend(blocking_backend());
    auto progress = [&](qlonglong done, qlonglong total, qlonglong matches) {
        // The slot is called by name through the meta-object, so the names in Q_ARG have to match
        // its signature or the call fails at run time. The direct connection runs it before the
        // label is read.
        QMetaObject::invokeMethod(page_.get(), "on_scan_progress", Qt::DirectConnection,
                                  Q_ARG(qulonglong, page_->epoch()), Q_ARG(qlonglong, done),
                                  Q_ARG(qlonglong, total), Q_ARG(qlonglong, matches));
        return meta_->text();
    };
    // Ends the search as far as the page can tell, while the blocked walk behind it may still be
    // waiting for its cancel.
    auto finish = [&](qlonglong ms, int files, qlonglong matches, bool stopped,
                      const QString& note) {
        QMetaObject::invokeMethod(page_.get(), "on_scan_finished", Qt::DirectConnection,
                                  Q_ARG(qulonglong, page_->epoch()), Q_ARG(qlonglong, ms),
                                  Q_ARG(int, files), Q_ARG(qlonglong, matches),
                                  Q_ARG(bool, stopped), Q_ARG(QString, note));
        return meta_->text();
    };
    // The expected texts need the grouping comma, as in "1,024", which the C locale leaves out.
    // The default locale belongs to the whole process, so it is set back to C at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* strip = page_->findChild<QWidget*>("searchStrip");
    type_and_return("needle");
    EXPECT_EQ(meta_->text(), "Searching…");
    // A total of -1 means that it is not known yet: the text gives only the files done, and the
    // strip gets a negative fraction.
    EXPECT_EQ(progress(1024, -1, 5), "Searching… 5 matches · 1,024 files");
    EXPECT_LT(strip->property("fraction").toDouble(), 0.0);
    EXPECT_EQ(progress(1, 1, 1), "Searching… 1 match · 1 of 1 file");
    EXPECT_EQ(progress(0, 0, 0), "Searching… 0 matches · 0 of 0 files");
    // With nothing to do the strip counts as full, so 0 of 0 never becomes a division by zero.
    EXPECT_EQ(strip->property("fraction").toDouble(), 1.0);
    // 3,000,000,000 does not fit into an int, so the count shown stops at 2,147,483,647 and does
    // not wrap. The strip still gets 2 / 8 = 0.25.
    EXPECT_EQ(progress(2, 8, 3'000'000'000LL), "Searching… 2,147,483,647 matches · 2 of 8 files");
    EXPECT_EQ(strip->property("fraction").toDouble(), 0.25);
    // Another epoch's reports change nothing.
    QMetaObject::invokeMethod(page_.get(), "on_scan_progress", Qt::DirectConnection,
                              Q_ARG(qulonglong, page_->epoch() - 1), Q_ARG(qlonglong, 1),
                              Q_ARG(qlonglong, 1), Q_ARG(qlonglong, 9));
    EXPECT_EQ(meta_->text(), "Searching… 2,147,483,647 matches · 2 of 8 files");

    struct Case {
        qlonglong ms;
        int files;
        qlonglong matches;
        bool stopped;
        const char* note;
        const char* want;
    };
    // Milliseconds become seconds with one decimal: 412 gives 0.4, 40 gives 0.0 and 1500 gives
    // 1.5. A stopped search shows neither time nor note; one that found nothing leaves out the
    // time but keeps the note.
    const Case cases[] = {
        {412, 3, 12, false, "", "12 matches in 3 files · 0.4 s"},
        {40, 1, 1, false, "", "1 match in 1 file · 0.0 s"},
        {412, 3, 12, true, "", "Stopped · 12 matches in 3 files"},
        {5, 0, 0, false, "", "Nothing found"},
        {5, 0, 0, false, "search limit reached", "Nothing found · search limit reached"},
        {1500, 2, 3'000'000'000LL, false, "", "2,147,483,647 matches in 2 files · 1.5 s"},
        {5, 2, 7, true, "ignored when stopped", "Stopped · 7 matches in 2 files"},
    };
    for (const Case& c : cases) {
        // Each case starts a search of its own, so that the finish report meets a running page and
        // carries the current epoch.
        type_and_return("needle");
        EXPECT_EQ(finish(c.ms, c.files, c.matches, c.stopped, c.note), c.want);
        EXPECT_FALSE(page_->running());
    }
    QLocale::setDefault(QLocale::c());
}

// A root whose table is being checked: the warning names it, the end of the check offers a
// repeat, and the repeat searches again with what the field holds.
TEST_F(SearchPageTest, CheckingRootShowsTheWarningThenRepeat) {
    test::TempHome home;
    std::atomic<int64_t> clock{1'000'000'000};
    std::atomic<int> scans{0};
    std::atomic<bool> release{false};
    FileTableService::Seams seams;
    seams.now = [&] { return clock.load(); };
    seams.remote_volume = [](const QString&) { return true; };  // never trusted: checked on demand
    seams.scan = [&](const std::filesystem::path& root, const editor::RootRules& rules,
                     const editor::FileTable* start, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop) {
        // The first scan passes at once and fills the table. Later ones hold until the test
        // releases them, so the root stays in its check while the page is looked at; a raised stop
        // flag also ends the wait, so shutdown is not held up.
        if (scans++ > 0)
            while (!release && !*stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return editor::scan_root(root, rules, start, 1, files, stop);
    };
    // The seams refer to the clock, the counter and the flag above. Those are declared before the
    // service, so they are destroyed after it.
    FileTableService tables(seams);
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    // Only the address is used, as the mark of who set these roots; the value plays no part.
    int owner = 0;
    tables.set_roots(&owner, {{dir_.path(), "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    ASSERT_TRUE(tables.snapshot(dir_.path()).table);
    make_page({&tables, {}});
    auto* check = page_->findChild<QFrame*>("chipCheck");
    auto* done = page_->findChild<QFrame*>("chipDone");
    ASSERT_TRUE(check && done);
    EXPECT_FALSE(check->isVisible());

    clock += 700'000'000'000;  // the last check is old enough to be repeated
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    // The search is complete although the second scan is still held, so it does not wait for the
    // check; the warning merely stands beside the results.
    EXPECT_TRUE(meta_->text().startsWith("12 matches in 3 files")) << meta_->text().toStdString();
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(done->isVisible());
    EXPECT_EQ(check->findChild<QLabel*>("chipText")->text(),
              QFileInfo(dir_.path()).fileName() + " is being checked — results may be incomplete");
    QSignalSpy folders(page_.get(), &FindInFilesDock::foldersRequested);
    QTest::mouseClick(check->findChild<QToolButton*>("chipAction"), Qt::LeftButton);
    EXPECT_EQ(folders.count(), 1);

    release = true;
    QTRY_COMPARE(finished.count(), 2);
    QTRY_VERIFY(done->isVisible());
    EXPECT_FALSE(check->isVisible());
    auto* repeat = done->findChild<QToolButton*>("chipAction");
    EXPECT_EQ(repeat->text(), "Repeat");
    EXPECT_EQ(done->findChild<QLabel*>("chipText")->text(), "Check finished");

    const quint64 epoch = page_->epoch();
    edit_->setText("nothing here");
    // The clock has not moved since the last check began, so this search sets off no new one.
    QTest::mouseClick(repeat, Qt::LeftButton);
    EXPECT_EQ(page_->epoch(), epoch + 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("1 match in 1 file")) << meta_->text().toStdString();
    // Nothing was being checked for this search, so neither chip stays.
    EXPECT_FALSE(check->isVisible());
    EXPECT_FALSE(done->isVisible());
    // The page belongs to the fixture and would outlive the local service whose pointer it was
    // given, so it has to go first.
    page_.reset();
    tables.shutdown();
}

// Twenty more files, so that the list scrolls.
TEST_F(SearchPageTest, CollapseAllPinnedHeaderScrollTipAndCentreRow) {
    for (int i = 0; i < 20; ++i)
        write(QString("many/f%1.txt").arg(i, 2, 10, QChar('0')), "needle\nneedle\nneedle\n");
    page_->resize(360, 420);
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    SearchResultModel* model = page_->model();
    // 3 + 20 files give 23 headers, and 12 + 20 * 3 matches give 72 more rows, 95 together.
    ASSERT_EQ(model->rowCount(), 23 + 72);
    auto* collapse = page_->findChild<QToolButton*>("collapseAll");
    auto* sticky = view_->viewport()->findChild<QWidget*>("stickyHeader");
    auto* tip = view_->findChild<QLabel*>("scrollTip");
    ASSERT_TRUE(collapse && sticky && tip);
    EXPECT_EQ(collapse->toolTip(), "Collapse all");
    EXPECT_FALSE(sticky->isVisible());

    // A match row at the top pins its file's header; the centre row follows the scroll.
    const int file = 5;
    // One row below the header is the first match of the file, so its header has just scrolled out
    // of view.
    view_->scrollTo(model->index(model->header_row(file) + 1, 0), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(view_->indexAt(QPoint(0, 0)).row(), model->header_row(file) + 1);
    EXPECT_TRUE(sticky->isVisible());
    EXPECT_EQ(sticky->property("filePath"),
              model->index(model->header_row(file), 0).data(SearchResultModel::PathRole));
    const QRect area = view_->viewport()->rect();
    EXPECT_EQ(model->center_row(),
              view_->indexAt(QPoint(area.width() / 2, area.height() / 2)).row());

    // The tip shows while the handle is held.
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setSliderDown(true);
    EXPECT_TRUE(tip->isVisible());
    // The tip counts the 72 matches and not the 95 rows, headers left out.
    EXPECT_TRUE(tip->text().endsWith(" of 72")) << tip->text().toStdString();
    bar->setSliderDown(false);
    EXPECT_FALSE(tip->isVisible());

    // Collapse all keeps that file at the top; expand all brings every match back.
    view_->scrollTo(model->index(model->header_row(file), 0), QAbstractItemView::PositionAtTop);
    QTest::mouseClick(collapse, Qt::LeftButton);
    // Only the headers of the 23 files are left. The file that was at the top must stay there,
    // although the rows above it have vanished as well.
    EXPECT_EQ(model->rowCount(), 23);
    EXPECT_EQ(collapse->toolTip(), "Expand all");
    EXPECT_EQ(view_->indexAt(QPoint(0, 0)).row(), model->header_row(file));
    EXPECT_FALSE(sticky->isVisible());
    QTest::mouseClick(collapse, Qt::LeftButton);
    EXPECT_EQ(model->rowCount(), 95);
    EXPECT_EQ(collapse->toolTip(), "Collapse all");
    EXPECT_EQ(view_->indexAt(QPoint(0, 0)).row(), model->header_row(file));
}

// A left press inside a header row's toggle zone toggles the file and is consumed; elsewhere it
// selects as usual.
TEST_F(SearchPageTest, HeaderToggleZoneClick) {
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    SearchResultModel* model = page_->model();
    struct Case {
        int dx;
        Qt::MouseButton button;
        bool toggles;
    };
    // The zone covers 6 to 26 pixels from the left edge of the row, both included, so 5 and 27 lie
    // just outside. A right click inside the zone changes nothing.
    const Case cases[] = {{6, Qt::LeftButton, true},  {26, Qt::LeftButton, true},
                          {5, Qt::LeftButton, false}, {27, Qt::LeftButton, false},
                          {60, Qt::LeftButton, false}, {10, Qt::RightButton, false}};
    for (const Case& c : cases) {
        const int header = model->header_row(1);
        const QModelIndex index = model->index(header, 0);
        // The state carries over from case to case, so the expected value is worked out from what
        // it was before this click.
        const bool collapsed = index.data(SearchResultModel::CollapsedRole).toBool();
        // The current row is moved away first, so that the check below sees the click bring it to
        // the header. That holds for a press in the toggle zone too.
        view_->setCurrentIndex(model->index(0, 0));
        const QRect rect = view_->visualRect(index);
        QTest::mouseClick(view_->viewport(), c.button, {}, QPoint(rect.left() + c.dx, rect.center().y()));
        EXPECT_EQ(model->index(header, 0).data(SearchResultModel::CollapsedRole).toBool(),
                  c.toggles ? !collapsed : collapsed)
            << c.dx;
        if (c.button == Qt::LeftButton) {
            EXPECT_EQ(view_->currentIndex().row(), header) << c.dx;
        }
    }
}

// The row's filter tokens in order, by text.
QStringList token_texts(QWidget* page) {
    QStringList out;
    auto* row = page->findChild<QFrame*>("tokenRow");
    for (int i = 0; i < row->layout()->count(); ++i) {
        QLayoutItem* item = row->layout()->itemAt(i);
        // A layout item without a widget gives null, which qobject_cast passes on, and the pattern
        // field is no QToolButton, so both drop out here. The two fixed buttons are left out by
        // name.
        if (auto* token = qobject_cast<QToolButton*>(item->widget());
            token && token->isVisible() && token->objectName() != "addToken" &&
            token->objectName() != "scopeToken")
            out << token->text();
    }
    return out;
}

// The "Filter" token opens the pattern field with its popup; Return adds a pattern (a leading
// "!" excludes), the same pattern twice is refused, a set cycles from included to excluded to
// neither, clicking a token removes only that entry, and Escape puts "Filter" back last.
TEST_F(SearchPageTest, TokenRowAddsCyclesAndRemovesFilters) {
    auto* add = page_->findChild<QToolButton*>("addToken");
    auto* field = page_->findChild<QLineEdit*>("filterEdit");
    auto* popup = page_->findChild<QWidget*>("filterMenu");
    auto* row = page_->findChild<QFrame*>("tokenRow");
    ASSERT_TRUE(add && field && popup && row);
    EXPECT_EQ(add->text(), "Filter");
    EXPECT_FALSE(field->isVisible());

    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(popup->isVisible());
    struct Step {
        const char* typed;
        QStringList tokens;
        const char* left_in_field;
    };
    // Blanks are trimmed around the text and after the "!", so " ! *.h " becomes "!*.h". An
    // accepted pattern empties the field; a repeated or blank one leaves the text where it was.
    const Step steps[] = {
        {"src/**", {"src/**"}, ""},
        {" ! *.h ", {"src/**", "!*.h"}, ""},
        {"!*.h", {"src/**", "!*.h"}, "!*.h"},  // already there: kept in the field
        {"   ", {"src/**", "!*.h"}, "   "},
    };
    for (const Step& step : steps) {
        field->setText(step.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(token_texts(page_.get()), step.tokens) << step.typed;
        EXPECT_EQ(field->text(), step.left_in_field) << step.typed;
    }
    auto* menu = qobject_cast<SearchFilterMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    emit menu->setClicked("docs");
    // Included entries come before excluded ones, and within each group sets come before patterns.
    // That is why "docs" moves from the first place to the middle as it turns into "!docs".
    EXPECT_EQ(token_texts(page_.get()), (QStringList{"docs", "src/**", "!*.h"}));
    emit menu->setClicked("docs");
    EXPECT_EQ(token_texts(page_.get()), (QStringList{"src/**", "!docs", "!*.h"}));
    emit menu->setClicked("docs");
    EXPECT_EQ(token_texts(page_.get()), (QStringList{"src/**", "!*.h"}));
    // The field stands last while it is open.
    EXPECT_EQ(row->layout()->itemAt(row->layout()->count() - 1)->widget(), field);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(row->layout()->itemAt(row->layout()->count() - 1)->widget(), add);

    QToolButton* excluded = nullptr;
    // Tokens share one object name, so the excluded one is found by its text, with the "!" in
    // front.
    for (auto* t : row->findChildren<QToolButton*>("patternToken"))
        if (t->text() == "!*.h") excluded = t;
    ASSERT_NE(excluded, nullptr);
    QTest::mouseClick(excluded, Qt::LeftButton);
    EXPECT_EQ(token_texts(page_.get()), QStringList{"src/**"});
    // The remaining include pattern shapes the search.
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("Nothing found")) << meta_->text().toStdString();
}

TEST(SearchScopes, OfferedScopesTable) {
    struct Case {
        QStringList project, all;
        QList<int> offered;
    };
    // Scope 1 is the project and 2 is all roots. A single root leaves nothing to choose. Scope 1
    // needs a project, and 2 is dropped when the project already covers all the roots, as in the
    // fourth case.
    const Case cases[] = {
        {{}, {"/a"}, {}},
        {{"/a"}, {"/a"}, {}},
        {{}, {"/a", "/b"}, {0, 2}},
        {{"/a", "/b"}, {"/a", "/b"}, {0, 1}},
        {{"/a"}, {"/a", "/b"}, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offered_scopes(c.project, c.all), c.offered) << c.all.join(",").toStdString();
}

// With the setting on, a new active folder in a project of a panel of several roots moves the
// scope to Project; a free folder moves it back; with the setting off it stays, unless it is no
// longer offered.
TEST_F(SearchPageTest, AutoScopeFollowsTheWorkspace) {
    const QStringList all{"/w/a", "/w/b", "/w/free"};
    const QStringList project{"/w/a", "/w/b"};
    EXPECT_EQ(page_->scope(), 0);
    // The arguments are the active folder, all roots, the roots of the project, its name and its
    // file. No search is run, so none of these paths has to exist.
    page_->set_workspace("/w/a", all, project, "demo", "/w/.qel/demo.qelproject");
    EXPECT_EQ(page_->scope(), 0);  // the setting is off
    SettingsStore::instance().set_value("settings/search/autoScope", true);
    EXPECT_EQ(page_->scope(), 1);  // turning it on picks at once
    page_->set_workspace("/w/free", all, {}, "", "");
    EXPECT_EQ(page_->scope(), 0);
    page_->set_workspace("/w/b", all, project, "demo", "/w/.qel/demo.qelproject");
    EXPECT_EQ(page_->scope(), 1);
    SettingsStore::instance().set_value("settings/search/autoScope", false);
    page_->set_workspace("/w/a", all, project, "demo", "/w/.qel/demo.qelproject");
    EXPECT_EQ(page_->scope(), 1);  // off: stays while offered
    page_->set_workspace("/w/free", all, {}, "", "");
    EXPECT_EQ(page_->scope(), 0);  // Project no longer offered
}

TEST_F(SearchPageTest, OnlyUnresolvableSetsSkipTheRoot) {
    // A set that resolves to nothing leaves no include pattern. This must not be taken for "no
    // filter", which would list all 12 matches, so the root is skipped and nothing is found.
    page_->set_filters({"docs"}, {}, {}, {});
    type_and_return("needle");  // no resolver yet
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(meta_->text(), "Nothing found");
    page_->set_set_resolver([](const QString&, const QStringList&) { return QStringList(); });
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(meta_->text(), "Nothing found");
    // "*.md" leaves only sub/c.md with its 3 matches.
    page_->set_set_resolver([](const QString&, const QStringList&) { return QStringList{"*.md"}; });
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("3 matches in 1 file")) << meta_->text().toStdString();
    // Excluded tokens alone never skip: they only shape the filter.
    page_->set_filters({}, {}, {}, {"sub/**"});
    // Without the folder "sub" only the 5 matches of a.txt remain.
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(meta_->text().startsWith("5 matches in 1 file")) << meta_->text().toStdString();
}

TEST_F(SearchPageTest, PreviewFollowsTheSelectionAfter80msAtItsClampedHeight) {
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    auto* mode = page_->findChild<QToolButton*>("fragmentMode");
    auto* split = page_->findChild<QSplitter*>("searchSplit");
    QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_TRUE(mode->isChecked());
    struct Case {
        int page_height;
        int stored;  // -1: never stored
        int want;
    };
    // A wanted height of -1 means that it depends on the layout and is only computed below. The
    // third case stores nothing, so the 400 of the second is still in the settings; a page of 330
    // has room for neither 400 nor 250, so the upper limit decides in both cases.
    for (const Case c : {Case{700, -1, 250}, Case{700, 400, -1}, Case{330, -1, -1}}) {
        // Hidden by hand, so that each case has to see the preview appear again.
        page_->fragment()->hide();
        page_->resize(360, c.page_height);
        QTest::qWait(10);
        if (c.stored >= 0) QSettings().setValue("search/fragmentHeight", c.stored);
        // Clears the current index along with the selection, so choosing row 1 is a change in each
        // round and starts the delay again.
        view_->selectionModel()->clear();
        QElapsedTimer timer;
        timer.start();
        view_->setCurrentIndex(page_->model()->index(1, 0));
        EXPECT_FALSE(page_->fragment()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page_->fragment()->isVisible(); }, 2000));
        // A coarse timer, the default kind in Qt, may fire up to 5 percent early, which for 80 ms
        // is 76, so the bound lies a little lower.
        EXPECT_GE(timer.elapsed(), 75);
        const int wanted = c.stored >= 0 ? c.stored : 250;
        // The upper limit leaves 120 pixels to the list, and the lower limit of 80 is applied
        // last, so it wins on a very low page. With 400 stored, the result is 400 once the
        // splitter is at least 520 high.
        const int want = std::max(80, std::min(split->height() - 120, wanted));
        if (c.want >= 0) {
            EXPECT_EQ(want, c.want);
        }
        EXPECT_EQ(split->sizes().value(1), want) << c.page_height;
    }
    // Turning the mode off hides it at the next run of the timer.
    QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_->fragment()->isVisible(); }, 2000));
}

TEST_F(SearchPageTest, UnreadRulesAreNamedInTheFinishLine) {
    RootRuleSummary broken;
    broken.error = "search.json:3 could not be read";
    // The root has two summaries, and only the one with an error adds to the finish line.
    page_->set_rule_summaries({{dir_.path(), {broken, RootRuleSummary{}}}});
    type_and_return("absent-text");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(meta_->text(), "Nothing found · search.json:3 could not be read");
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    // With matches the note comes after the time; without them it follows "Nothing found"
    // directly.
    EXPECT_TRUE(meta_->text().endsWith(" s · search.json:3 could not be read"))
        << meta_->text().toStdString();
    page_->set_rule_summaries({});
    type_and_return("absent-text");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(meta_->text(), "Nothing found");
}

TEST_F(SearchPageTest, ThemeChangeRestylesThePage) {
    type_and_return("needle");
    ASSERT_TRUE(wait_idle());
    QTest::qWait(300);  // only so the saved pictures show the loaded lines
    ThemeManager& theme = ThemeManager::instance();
    // Kind 1 is the light theme and 0 the dark one, so 1 - kind is always the other of the two.
    const int kind = theme.is_light ? 1 : 0;
    const QImage first = page_->grab().toImage();
    test::save_grab(first, theme.is_light ? "search-page-light" : "search-page-dark");
    theme.set_kind(1 - kind);
    const QImage second = page_->grab().toImage();
    test::save_grab(second, theme.is_light ? "search-page-light" : "search-page-dark");
    EXPECT_NE(first, second);
    EXPECT_TRUE(page_->styleSheet().contains(theme.panel.name()));
    const QString second_sheet = page_->styleSheet();
    // The theme is shared by the whole process, so this also restores it for the tests that
    // follow.
    theme.set_kind(kind);
    EXPECT_NE(page_->styleSheet(), second_sheet);
    EXPECT_TRUE(page_->styleSheet().contains(theme.panel.name()));
}

// (path, 0-based line) -> (first byte column, matches on the line)
using LineMatches = std::map<std::pair<std::string, int>, std::pair<int, int>>;

// Files whose bytes ripgrep and the core read alike: ASCII, no NUL or CR, not a link.
bool plain_ascii(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) return false;
    const std::string bytes = editor::test::read_all(path);
    // The type has to be unsigned: where char is signed, bytes from 0x80 up are negative and the
    // last comparison would miss them.
    for (unsigned char c : bytes)
        if (c == 0 || c == '\r' || c >= 0x80) return false;
    return true;
}

std::optional<LineMatches> rg_lines(const std::string& root, const std::string& ignore_file,
                                    const char* flags, const char* query) {
    const auto lines = test::rg_with_rules(root, ignore_file, flags, query);
    // No answer from ripgrep stays apart from an answer without matches, which is an empty map.
    if (!lines) return std::nullopt;
    LineMatches out;
    for (const test::RgLine& l : *lines) {
        if (l.submatches.empty() || !plain_ascii(l.path)) continue;
        // Only the start of the first match and the number of matches are kept, the same two
        // values that page_lines() reads from the model.
        out[{l.path, l.line}] = {int(l.submatches.front().first), int(l.submatches.size())};
    }
    return out;
}

// One search through the page's field and toggles, answered as line -> (first column, matches).
LineMatches page_lines(FindInFilesDock& page, const QString& root, const char* text,
                       bool match_case, bool whole_word, bool regex) {
    auto* edit = page.findChild<QLineEdit*>("searchEdit");
    page.set_workspace(root, {root}, {}, QString(), QString());
    for (QToolButton* t :
         page.findChild<QFrame*>("searchField")->findChildren<QToolButton*>("findToggle")) {
        const QString role = t->property("role").toString();
        // With the signals blocked, a toggle starts no search while the old text is still in the
        // field. The page reads the toggles when Return is pressed.
        const QSignalBlocker block(t);
        // A role other than the two named here is taken to be the regex toggle.
        t->setChecked(role == "matchCase" ? match_case : role == "wholeWord" ? whole_word : regex);
    }
    edit->setText(QString::fromUtf8(text));
    QTest::keyClick(edit, Qt::Key_Return);
    LineMatches ours;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.running(); }, 120000)) << text;
    SearchResultModel* model = page.model();
    EXPECT_LT(model->rowCount(), 4000) << text;  // inside the first window of lines
    // Lines are loaded after their rows are listed, so columns and match starts are read only once
    // each match row says that it is loaded.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < model->rowCount(); ++r) {
                const QModelIndex i = model->index(r, 0);
                if (i.data(SearchResultModel::RowKindRole).toInt() != 0 &&
                    !i.data(SearchResultModel::LoadedRole).toBool())
                    return false;
            }
            return true;
        },
        60000));
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex i = model->index(r, 0);
        if (i.data(SearchResultModel::RowKindRole).toInt() == 0) continue;
        const std::string path = i.data(SearchResultModel::PathRole).toString().toStdString();
        // The same filter as in rg_lines(), so a file left out on one side is left out on the
        // other too.
        if (!plain_ascii(path)) continue;
        ours[{path, i.data(SearchResultModel::LineRole).toInt()}] = {
            i.data(SearchResultModel::ColumnRole).toInt(),
            int(i.data(SearchResultModel::MatchStartsRole).value<QList<int>>().size())};
    }
    return ours;
}

// Both roads of the page: the folder walked, and the live table of the file-table service with a
// content index built from that table.
TEST(SearchPageOracle, LinuxSourceThroughThePageAgreesWithRipgrep) {
    // A missing tool skips the test. Missing data skips it as well, unless need_data() asks for
    // the data, and then it fails.
    if (!editor::test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    const std::filesystem::path tree =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "linux-source-6.1/tree/linux-source-6.1";
    if (!std::filesystem::is_directory(tree)) {
        if (editor::test::need_data()) FAIL() << "run scripts/fetch-test-data.sh: " << tree;
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << tree;
    }
    test::TempHome home;
    EnglishPlurals english;
    QTemporaryDir dir;
    const std::string ignore_file = (dir.path() + "/excludes.gitignore").toStdString();
    {
        // The block closes the file, which writes out its buffer, before ripgrep reads it.
        QFile f(QString::fromStdString(ignore_file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : factory_exclude_lines()) f.write((l + "\n").toUtf8());
    }
    editor::RootRules::Inputs inputs;
    // The same lines go to ripgrep as a file and to the page as rules, so both leave out the same
    // paths.
    for (const QString& l : factory_exclude_lines())
        inputs.exclude_lines.push_back(l.toStdString());
    inputs.use_gitignore = true;
    inputs.case_insensitive = true;
    const auto rules = std::make_shared<const editor::RootRules>(std::move(inputs));

    struct Query {
        const char* folder;
        const char* text;
        bool match_case, whole_word, regex;
        const char* rg_flags;
    };
    // The flags repeat the toggles for ripgrep: -s and -i for the case, -w for whole words, and -F
    // for a plain text, which is left out for the regex.
    const Query queries[] = {
        {"fs", "d_splice_alias", true, false, false, "-s -F"},
        {"fs/ext4", "kmem_cache_[a-z]+\\(", true, false, true, "-s"},
        {"fs/ext4", "Lock", false, true, false, "-i -w -F"},
    };

    editor::PluginManager plugins;
    FileTableService idle_tables;  // holds no root: every root is walked
    FindInFilesDock walked(plugins, nullptr, {&idle_tables, {}});
    walked.resize(360, 800);
    walked.show();

    FileTableService tables;
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    int owner = 0;
    QList<RootSpec> specs;
    // The second folder lies inside the first, yet each is a root with a table and an index of its
    // own.
    for (const char* folder : {"fs", "fs/ext4"})
        specs.append({QString::fromStdString((tree / folder).string()), "", rules});
    tables.set_roots(&owner, specs);
    std::map<QString, std::shared_ptr<const editor::cidx::SearchIndex>> indexes;
    int lookups = 0;
    // The map is captured by reference and filled further down, before the first search. A root
    // without an index would get a null pointer from operator[].
    FindInFilesDock indexed(plugins, nullptr,
                            {&tables, [&](const QString& root) {
                                 ++lookups;
                                 return indexes[root];
                             }});
    indexed.resize(360, 800);
    indexed.show();
    // One finished check per root, so both tables exist before an index is built from them.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 120000);
    for (const RootSpec& spec : specs) {
        QTRY_VERIFY_WITH_TIMEOUT(tables.is_watched(spec.root), 60000);
        editor::cidx::BuildSettings settings;
        // The size is read before the new entry goes in, so the two indexes get the folders
        // "index-0" and "index-1".
        settings.index_dir = (dir.path() + "/index-" + QString::number(indexes.size())).toStdString();
        settings.identity = {"page oracle", 1, 4 * 1024 * 1024};
        settings.disk_reserve = 0;
        const auto built = editor::cidx::build(tables.snapshot(spec.root), settings);
        ASSERT_EQ(built.outcome, editor::cidx::BuildOutcome::finished);
        // Loaded with the same folder and identity that it was built with; it is moved into the
        // map only after it has proved usable.
        auto loaded = editor::cidx::load_index(settings.index_dir, settings.identity);
        ASSERT_TRUE(loaded.usable);
        indexes[spec.root] = std::make_shared<const editor::cidx::SearchIndex>(std::move(loaded));
    }

    for (const Query& q : queries) {
        const QString root = QString::fromStdString((tree / q.folder).string());
        const auto theirs = rg_lines(root.toStdString(), ignore_file, q.rg_flags, q.text);
        ASSERT_TRUE(theirs.has_value());
        // Two empty answers would agree without proving anything, so ripgrep has to find
        // something.
        EXPECT_FALSE(theirs->empty()) << q.text;
        // The table service of this page holds no roots, so it gets the rules directly. The other
        // page's roots carry them in their RootSpec.
        walked.set_root_rules({{root, rules}});
        EXPECT_EQ(page_lines(walked, root, q.text, q.match_case, q.whole_word, q.regex), *theirs)
            << "walked " << q.text;
        // Equal results alone would not show that the index took part, as a search without it
        // should find the same. The count has to rise by exactly one per search.
        const int before = lookups;
        EXPECT_EQ(page_lines(indexed, root, q.text, q.match_case, q.whole_word, q.regex), *theirs)
            << "table and index " << q.text;
        EXPECT_EQ(lookups, before + 1) << "the index was not offered for " << q.text;
    }
    tables.shutdown();
}

TEST(SearchPageBinding, TheWindowsSearchPageIsTheRealPage) {
    test::TempSettings settings;
    QWidget parent;
    WindowNeighbours neighbours;
    QWidget* page = neighbours.make_side_page("search", &parent);
    EXPECT_NE(qobject_cast<FindInFilesDock*>(page), nullptr);
    // The parent owns the page and deletes it. It is declared before the neighbours, so the page
    // outlives them here.
    EXPECT_EQ(page->parent(), &parent);
    EXPECT_EQ(page->property("qelHelpContext").toStringList(),
              (QStringList{"20-search/find-in-files", ""}));
    // Another page name must not lead to the search page; a null pointer passes here too, as
    // qobject_cast gives null for it.
    EXPECT_EQ(qobject_cast<FindInFilesDock*>(neighbours.make_side_page("git", &parent)), nullptr);
}

TEST(SearchScopeRoots, Table) {
    const QStringList all{"/a", "/b", "/c"};
    EXPECT_EQ(roots_for_scope(2, "/a", {"/a", "/b"}, all), all);
    EXPECT_EQ(roots_for_scope(1, "/a", {"/a", "/b"}, all), (QStringList{"/a", "/b"}));
    // Without a project, scope 1 falls back to the active folder alone.
    EXPECT_EQ(roots_for_scope(1, "/a", {}, all), QStringList{"/a"});
    // Without an active folder, scope 0 takes all roots, and with no roots at all the answer is
    // empty.
    EXPECT_EQ(roots_for_scope(0, "", {}, all), all);
    EXPECT_EQ(roots_for_scope(0, "", {}, {}), QStringList{});
}

}  // namespace
}  // namespace qel_app
