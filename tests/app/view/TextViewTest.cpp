#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ViewFonts.h"
#include "app/frame/SettingsStore.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/JobContext.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "editor/SparseLineIndex.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/frame/WarningCounter.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using editor::Document;

// Pixel size 13 of DejaVu Sans Mono advances a space by 8 pixels.
constexpr int kPixelSize = 13;

std::string numbered_lines_text_view(int n, const std::string& tail = "") {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "line " + std::to_string(i) + tail;
        if (i + 1 < n) text += '\n';
    }
    return text;
}

// Lines of words with spaces: where they wrap differs from an estimate from their length.
std::string wordy_lines(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    for (int i = 0; i < n; ++i) {
        const int words =
            i % 7 == 0 ? 40 + static_cast<int>(rng() % 40) : 1 + static_cast<int>(rng() % 3);
        for (int w = 0; w < words; ++w) {
            text.append(1 + rng() % 11, static_cast<char>('a' + rng() % 26));
            text += ' ';
        }
        if (i + 1 < n) text += '\n';
    }
    return text;
}

// A real window with the view in it, offscreen, a pinned font and a private settings folder.
struct ViewFixture {
    explicit ViewFixture(int threads = 4, bool with_scheduler = true)
        : scheduler(std::make_unique<BackgroundScheduler>(threads)) {
        view = std::make_unique<TextView>();
        view->set_font_override(test::pinned_font("DejaVu Sans Mono", kPixelSize));
        if (with_scheduler) view->set_scheduler(scheduler.get());
        view->resize(800, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    ~ViewFixture() {
        scheduler->cancel_all();
        view.reset();
    }
    void open(std::string text) {
        doc.set_text(std::move(text), editor::encoding::TextEncoding::Utf8);
        view->setDocument(&doc);
    }
    // Makes the viewport exactly `rows` rows high.
    void set_visible_rows(int rows) {
        const int want = rows * view->line_height();
        view->resize(view->width(), view->height() + want - view->viewport()->height());
        ASSERT_EQ(want, view->viewport()->height());
    }
    int vvalue() const { return view->verticalScrollBar()->value(); }
    std::uint64_t line_start(std::uint32_t line) const { return doc.table().line_start(line); }
    bool wait_sweep() {
        if (!view->sweep_running()) return true;
        QSignalSpy spy(view.get(), &TextView::rowcount_sweep_finished);
        return spy.wait(120000);
    }
    // The sweep may start only on a later tick, so "not running" alone can be too early.
    bool wait_sweep_to(std::uint32_t line) {
        QElapsedTimer clock;
        clock.start();
        while (view->sweep_running() || view->sweep_line() != line) {
            if (clock.elapsed() > 120000) return false;
            QTest::qWait(5);
        }
        return true;
    }

    test::TempSettings settings;
    std::unique_ptr<BackgroundScheduler> scheduler;
    Document doc;
    std::unique_ptr<TextView> view;
};

TEST(TextView, SetDocumentStartsAFreshState) {
    ViewFixture f;
    ASSERT_EQ(8, f.view->space_advance());
    EXPECT_EQ(nullptr, f.view->row_map());
    EXPECT_EQ(0, f.view->gutter_width());
    f.open(numbered_lines_text_view(40));
    ASSERT_NE(nullptr, f.view->row_map());
    EXPECT_EQ(40, f.view->row_map()->rows().total);
    f.view->selections().ranges = {SelectionRange{5, 9, 3, 1, 2.0f}, SelectionRange{20, 20}};
    f.view->set_fold_ranges({{2, 6}}, f.view->change_count());
    f.view->toggle_fold_at(2, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());

    Document other;
    other.set_text(numbered_lines_text_view(7), editor::encoding::TextEncoding::Utf8);
    f.view->setDocument(&other);
    ASSERT_EQ(1u, f.view->selections().ranges.size());
    EXPECT_EQ(SelectionRange{}, f.view->selections().ranges[0]);
    EXPECT_TRUE(f.view->collapsed_folds().empty());
    EXPECT_EQ(7, f.view->row_map()->rows().total);
    EXPECT_EQ(0u, f.view->first_visible_line());
    // The old document's edits no longer reach the view.
    const std::uint64_t changes = f.view->change_count();
    f.doc.insert(0, "x\n");
    EXPECT_EQ(changes, f.view->change_count());
    other.insert(0, "y");
    EXPECT_EQ(changes + 1, f.view->change_count());

    f.view->setDocument(nullptr);
    EXPECT_EQ(nullptr, f.view->row_map());
    EXPECT_EQ(0, f.view->gutter_width());
    EXPECT_EQ(0, f.view->number_digits());
    EXPECT_EQ(0, f.view->verticalScrollBar()->maximum());
}

// Gutter = 22 + the fold, number and breakpoint columns of one space advance per column.
TEST(TextView, GutterDigitsAndWidths) {
    ViewFixture f;
    f.open(numbered_lines_text_view(7));
    EXPECT_EQ(3, f.view->number_digits());
    EXPECT_EQ(8 + 24 + 8 + 22, f.view->gutter_width());
    f.open(numbered_lines_text_view(12'345));
    EXPECT_EQ(5, f.view->number_digits());
    EXPECT_EQ(8 + 40 + 8 + 22, f.view->gutter_width());

    // A text of 4 MiB or more has neither fold markers nor breakpoints; numbers switched off.
    SettingsStore::instance().set_value("settings/editor/lineNumbers", false);
    QTemporaryDir dir;
    const QString path = dir.filePath("large.txt");
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        const std::string line(99, 'l');
        for (int i = 0; i < 45'000; ++i) out << line << '\n';
    }
    Document large;
    ASSERT_EQ(0, large.open(path.toStdString()));
    ASSERT_EQ(editor::DocumentMode::LargeText, large.mode());
    f.view->setDocument(&large);
    EXPECT_EQ(22, f.view->gutter_width());
    f.view->setDocument(nullptr);
}

TEST(TextView, TabWidthSetter) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    f.open(numbered_lines_text_view(100));
    for (const int bad : {0, -3}) {
        f.view->set_tab_width(7);
        f.view->set_tab_width(bad);
        EXPECT_EQ(4, f.view->tab_width()) << bad;
        EXPECT_EQ(4, f.view->selections().tab_width);
        EXPECT_EQ(4u, f.view->row_map()->tab_width());
    }
    f.view->grab();
    ASSERT_GT(f.view->cached_layout_count(), 0u);
    const std::uint64_t generation = f.view->sweep_generation();
    f.view->set_tab_width(4);  // equal: nothing happens
    EXPECT_EQ(generation, f.view->sweep_generation());
    EXPECT_GT(f.view->cached_layout_count(), 0u);
    f.view->set_tab_width(8);
    EXPECT_EQ(generation + 1, f.view->sweep_generation());
    EXPECT_EQ(0u, f.view->cached_layout_count());
}

// An edit drops the layouts of the lines it touches and keeps the others, renumbered past a
// change of line breaks; a one-line edit goes on with the sweep, any other change starts it
// again, and undo clears every layout.
TEST(TextView, EditsDropLayoutsAndRestartTheSweep) {
    struct Case {
        const char* name;
        int kind;  // 0 insert, 1 erase, 2 undo
        const char* text;
        bool one_line;
        std::vector<std::uint32_t> dropped;
        std::vector<std::uint32_t> kept;
    };
    const Case cases[] = {
        {"two letters", 0, "ab", true, {3}, {2, 4}},
        {"erase in line", 1, "", true, {3}, {2, 4}},
        // Line 3 becomes lines 3 and 4; the old line 4 is line 5 now.
        {"newline", 0, "a\nb", false, {3, 4}, {2, 5}},
        // Lines 3 and 4 become line 3; the old line 5 is line 4 now.
        {"erase a line break", 1, "\n", false, {3}, {2, 4}},
        {"undo", 2, "", false, {}, {}},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        // Without word measuring the sweep starts again from line 0.
        SettingsStore::instance().set_value("settings/editor/cellGrid", false);
        f.view->set_word_wrap(true);
        f.open(numbered_lines_text_view(60));
        f.doc.insert(f.line_start(30), "z");
        ASSERT_TRUE(f.wait_sweep_to(60));
        f.view->grab();
        ASSERT_TRUE(f.view->has_cached_layout(2) && f.view->has_cached_layout(3) &&
                    f.view->has_cached_layout(4) && f.view->has_cached_layout(5))
            << c.name;
        const std::uint64_t generation = f.view->sweep_generation();
        const std::uint64_t at = f.line_start(3) + 2;
        if (c.kind == 0) {
            f.doc.insert(at, c.text);
        } else if (c.kind == 1) {
            f.doc.erase(std::string(c.text) == "\n" ? f.line_start(4) - 1 : at, 2);
        } else {
            ASSERT_TRUE(f.doc.undo());
        }
        for (const std::uint32_t line : c.dropped)
            EXPECT_FALSE(f.view->has_cached_layout(line)) << c.name << " line " << line;
        for (const std::uint32_t line : c.kept)
            EXPECT_TRUE(f.view->has_cached_layout(line)) << c.name << " line " << line;
        if (c.kind == 2) {
            EXPECT_EQ(0u, f.view->cached_layout_count()) << c.name;
        }
        if (c.one_line) {
            EXPECT_EQ(60u, f.view->sweep_line()) << c.name;  // continued: nothing left
            EXPECT_FALSE(f.view->sweep_running()) << c.name;
        } else {
            EXPECT_EQ(generation + 1, f.view->sweep_generation()) << c.name;
            EXPECT_EQ(0u, f.view->sweep_line()) << c.name;
            EXPECT_TRUE(f.view->sweep_running()) << c.name;
        }
    }
}

// Collapsed folds follow edits; lines inside erased text land on the erase's line.
TEST(TextView, CollapsedFoldsFollowEdits) {
    struct Case {
        const char* name;
        std::uint32_t start, end;  // the collapsed fold
        bool erase;
        std::uint32_t line;  // where the edit begins
        int newlines;
        std::uint32_t want_start, want_end;
    };
    const Case cases[] = {
        {"two newlines above", 10, 20, false, 3, 2, 12, 22},
        {"newline inside", 10, 20, false, 15, 1, 10, 21},
        {"newline on the start line", 10, 20, false, 10, 1, 10, 21},
        {"text without newline", 10, 20, false, 3, 0, 10, 20},
        {"erase three from inside", 10, 20, true, 12, 3, 10, 17},
        {"erase past the end", 10, 20, true, 18, 5, 10, 18},
        {"erase above", 10, 20, true, 2, 4, 6, 16},
        {"erase five from line 0", 3, 8, true, 0, 5, 0, 3},
        {"erase over the whole fold", 10, 20, true, 5, 20, 5, 5},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        f.open(numbered_lines_text_view(60));
        f.view->set_fold_ranges({{c.start, c.end}}, f.view->change_count());
        f.view->toggle_fold_at(c.start, true);
        ASSERT_EQ(1u, f.view->collapsed_folds().size()) << c.name;
        // Ranges known to be older than the text, none starting where the fold does: the
        // shifted fold is kept as the edits leave it.
        f.view->set_fold_ranges({{58, 59}}, f.view->change_count() + 1000);
        ASSERT_EQ(1u, f.view->collapsed_folds().size()) << c.name;
        const std::uint64_t at = f.line_start(c.line) + 2;
        if (c.erase) {
            f.doc.erase(at, f.line_start(c.line + static_cast<std::uint32_t>(c.newlines)) + 2 - at);
        } else {
            std::string text = "xy";
            for (int i = 0; i < c.newlines; ++i) text += "\nq";
            f.doc.insert(at, text);
        }
        ASSERT_EQ(1u, f.view->collapsed_folds().size()) << c.name;
        EXPECT_EQ(c.want_start, f.view->collapsed_folds()[0].first) << c.name;
        EXPECT_EQ(c.want_end, f.view->collapsed_folds()[0].second) << c.name;
    }
}

TEST(TextView, ScrollRangesAndTheCaretOffTheLastRow) {
    ViewFixture f;
    f.set_visible_rows(25);
    f.open(numbered_lines_text_view(10));
    EXPECT_EQ(0, f.view->verticalScrollBar()->maximum());
    f.open(numbered_lines_text_view(1000));
    EXPECT_EQ(1000 - 25, f.view->verticalScrollBar()->maximum());
    EXPECT_EQ(24, f.view->verticalScrollBar()->pageStep());
    EXPECT_EQ(1, f.view->verticalScrollBar()->singleStep());

    f.view->verticalScrollBar()->setValue(100);
    // The caret on the last visible row (124) goes to the second-to-last.
    f.view->selections().ranges[0] = SelectionRange{f.line_start(124), f.line_start(124)};
    f.view->after_edit_refresh();
    EXPECT_EQ(124 - 25 + 2, f.vvalue());
    // Above the top: it becomes the top.
    f.view->selections().ranges[0] = SelectionRange{f.line_start(50), f.line_start(50)};
    f.view->after_edit_refresh();
    EXPECT_EQ(50, f.vvalue());
    // Inside: nothing moves.
    f.view->selections().ranges[0] = SelectionRange{f.line_start(60), f.line_start(60)};
    f.view->after_edit_refresh();
    EXPECT_EQ(50, f.vvalue());
}

// The jumped-to line stays three rows below the top while the sweep recounts the rows above it.
TEST(TextView, PendingTopLineHeldWhileTheSweepRecounts) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    f.open(wordy_lines(20'000, 3));
    const std::int64_t estimated = f.view->row_map()->first_row_of_line(15'000);
    f.view->scroll_line_to_top_offset(15'000, 3);
    EXPECT_EQ(estimated - 3, f.vvalue());
    ASSERT_TRUE(f.wait_sweep());
    const std::int64_t counted = f.view->row_map()->first_row_of_line(15'000);
    EXPECT_NE(estimated, counted);  // the counts did move the line
    EXPECT_EQ(counted - 3, f.vvalue());
    ASSERT_EQ(std::optional<std::uint32_t>(15'000), f.view->pending_top());
    // A scroll by the user ends it.
    f.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(f.view->pending_top());
}

// One pool thread held by a task of the test, so that what the view submits stays queued.
struct HeldPool {
    explicit HeldPool(BackgroundScheduler& s) : scheduler(s) {
        BackgroundScheduler::TaskSpec block;
        block.kind = 4;
        block.run = [this](const BackgroundScheduler::CancelFlag&) {
            started = true;
            while (!released) QThread::yieldCurrentThread();
            finished = true;
        };
        scheduler.submit(std::move(block));
        EXPECT_TRUE(QTest::qWaitFor([this] { return started.load(); }, 10000));
    }
    // The held task reads this object's flags: it must be gone before they are.
    ~HeldPool() {
        released = true;
        while (started && !finished) QThread::yieldCurrentThread();
    }
    struct Queued {
        std::uint8_t kind;
        std::int32_t priority;
        std::uint64_t anchor;
    };
    std::vector<Queued> queued() {
        std::vector<Queued> out;
        scheduler.reprioritize([&](const BackgroundScheduler::TaskSpec& t) {
            out.push_back({t.kind, t.key.priority, t.anchor});
            return t.key;
        });
        return out;
    }
    BackgroundScheduler& scheduler;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> released{false};
};

// Scrolling down from line 1000 with 40 visible lines looks ahead at lines 1440..1520, up at
// 520..600, both at priority 2000, for row counts and layouts.
TEST(TextView, LookAheadInTheScrollDirection) {
    struct Case {
        int from;
        std::uint32_t first, end;
    };
    for (const Case c : {Case{900, 1440, 1520}, Case{1100, 520, 600}}) {
        ViewFixture f(1);
        f.set_visible_rows(40);
        f.view->set_word_wrap(true);
        f.open(numbered_lines_text_view(3000));
        ASSERT_TRUE(f.wait_sweep());
        f.view->verticalScrollBar()->setValue(c.from);
        QSignalSpy ticks(f.scheduler.get(), &BackgroundScheduler::tick);
        ASSERT_TRUE(ticks.wait(5000));
        std::vector<RowCountWorker::Result> counts;
        std::vector<LayoutWorker::Result> layouts;
        QObject context;
        QObject::connect(&f.view->row_count_worker(), &RowCountWorker::ready, &context,
                         [&](const RowCountWorker::Result& r) {
                             if (r.first_line == c.first) counts.push_back(r);
                         });
        QObject::connect(&f.view->layout_worker(), &LayoutWorker::ready, &context,
                         [&](const LayoutWorker::Result& r) {
                             if (r.first_line == c.first) layouts.push_back(r);
                         });
        {
            HeldPool held(*f.scheduler);
            f.view->verticalScrollBar()->setValue(1000);
            ASSERT_TRUE(ticks.wait(5000));
            ASSERT_EQ(1000u, f.view->first_visible_line());
            int found = 0;
            for (const HeldPool::Queued& q : held.queued()) {
                if (q.anchor == c.first && (q.kind == 1 || q.kind == 2)) {
                    EXPECT_EQ(2000, q.priority);
                    ++found;
                }
            }
            EXPECT_EQ(2, found);
        }
        QTRY_COMPARE_WITH_TIMEOUT(counts.size() + layouts.size(), std::size_t{2}, 10000);
        EXPECT_EQ(c.end - c.first, counts[0].row_counts.size());
        EXPECT_TRUE(counts[0].viewport_batch);
        EXPECT_EQ(c.end - c.first, layouts[0].layouts.size());
    }
}

// Keys the queue gets on a tick with lines 1000..1039 visible.
TEST(TextView, TickPriority) {
    ViewFixture f(1);
    f.set_visible_rows(40);
    f.open(numbered_lines_text_view(3000));
    f.view->verticalScrollBar()->setValue(1000);
    QSignalSpy ticks(f.scheduler.get(), &BackgroundScheduler::tick);
    ASSERT_TRUE(ticks.wait(5000));
    struct Case {
        std::uint8_t kind;
        std::int64_t anchor;
        PriorityKey want;
    };
    const Case cases[] = {
        {1, 1000, {0, 0, 0}},      {1, 1039, {0, 0, 0}},      {1, 1040, {1000, 1, 0}},
        {1, 1439, {1000, 400, 0}}, {1, 1440, {3000, 401, 0}}, {1, 999, {1000, 1, 0}},
        {1, 600, {1000, 400, 0}},  {1, 599, {3000, 401, 0}},  {1, -5, {3000, 1000, 0}},
        {2, 1020, {0, 0, 0}},      {2, 1440, {3000, 401, 0}},
    };
    for (const Case& c : cases) {
        const PriorityKey key = f.view->tick_priority(c.kind, c.anchor);
        EXPECT_EQ(c.want.priority, key.priority) << int(c.kind) << " " << c.anchor;
        EXPECT_EQ(c.want.distance, key.distance) << int(c.kind) << " " << c.anchor;
    }
    // While the caret waits for the sweep, row counts go by distance from its line.
    HeldPool held(*f.scheduler);
    f.view->set_word_wrap(true);
    f.view->scroll_line_to_top_offset(2500, 0);
    ASSERT_TRUE(ticks.wait(5000));
    ASSERT_TRUE(f.view->sweep_running());
    const PriorityKey key = f.view->tick_priority(1, 2000);
    EXPECT_EQ(1000, key.priority);
    EXPECT_EQ(500, key.distance);
    EXPECT_EQ(1000, f.view->tick_priority(2, 2200).priority);  // layouts still by the viewport
}

// Ctrl+End in a wrapped text of two million lines: the end stays in view while the rows above
// it are counted, and following stops when the sweep is done.
TEST(TextView, FollowEndOnTwoMillionWrappedLines) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    std::string text;
    text.reserve(2'000'000 * 12);
    for (int i = 0; i < 2'000'000; ++i) {
        if (i % 1000 == 0) {
            text.append(30, 'w').append(" ").append(200, 'v').append(" x");
        } else {
            text.append("ab cd");
        }
        if (i + 1 < 2'000'000) text += '\n';
    }
    f.open(std::move(text));
    ASSERT_EQ(2'000'000u, f.doc.table().line_count());
    const std::uint64_t end = f.doc.table().size();
    f.view->selections().ranges[0] = SelectionRange{end, end};
    f.view->after_edit_refresh();
    f.view->begin_follow_end();
    ASSERT_TRUE(f.view->follow_end());
    int misses = 0;
    QSignalSpy finished(f.view.get(), &TextView::rowcount_sweep_finished);
    const auto end_in_view = [&] {
        const std::int64_t row = f.view->row_map()->first_row_of_line(1'999'999);
        const int n = f.view->visible_line_count();
        return row >= f.vvalue() && row < f.vvalue() + n;
    };
    const bool done = QTest::qWaitFor(
        [&] {
            if (!end_in_view()) ++misses;
            return !finished.isEmpty();
        },
        240000);
    ASSERT_TRUE(done);
    EXPECT_EQ(0, misses);
    EXPECT_TRUE(end_in_view());
    EXPECT_FALSE(f.view->follow_end());
}

// A batch measured with another space advance is dropped with a warning and the sweep stops; a
// matching one moves it on.
TEST(TextView, SpaceAdvanceMismatchStopsTheSweep) {
    ViewFixture f(4, false);
    f.view->set_word_wrap(true);
    f.open(numbered_lines_text_view(5000));
    ASSERT_TRUE(f.view->sweep_running());
    ASSERT_EQ(0u, f.view->sweep_line());
    const float mine = QtWidthMeasurer(f.view->font()).space_advance();
    RowCountWorker::Result result;
    result.sweep_generation = f.view->sweep_generation();
    result.generation = f.view->row_map()->text_generation();
    result.wrap_width = f.view->row_map()->wrap_width();
    result.wrap_indent_key = f.view->row_map()->indent_generation();
    result.row_counts.assign(2000, 2);
    result.space_advance = mine - 0.5f;
    test::WarningCounter warnings;
    QMetaObject::invokeMethod(f.view.get(), "on_rowcount_ready", Qt::DirectConnection,
                              Q_ARG(qel_app::RowCountWorker::Result, result));
    ASSERT_EQ(1, warnings.count());
    EXPECT_EQ(QString::asprintf("TextView: a row-count batch shaped with a space advance of %g, "
                                "not the view's %g, is dropped; the sweep stops",
                                double(mine - 0.5f), double(mine)),
              warnings.last());
    EXPECT_EQ(0u, f.view->sweep_line());
    EXPECT_EQ(5000, f.view->row_map()->rows().total);
}

TEST(TextView, VisibleAnchorLongestRun) {
    ViewFixture f;
    f.set_visible_rows(5);
    f.view->set_word_wrap(true);
    f.open(numbered_lines_text_view(40));  // the same gutter as the text below
    const auto columns = static_cast<int>(f.view->row_map()->columns_per_row());
    std::string text;
    for (int i = 0; i < 40; ++i) {
        if (i == 11) {
            text += std::string(static_cast<std::size_t>(columns) + columns / 2, 'k');
        } else {
            text += (i >= 12 && i <= 29 ? "    x" : "x") + std::to_string(i);
        }
        text += '\n';
    }
    f.open(text);
    ASSERT_TRUE(f.wait_sweep());
    ASSERT_EQ(2u, f.view->row_map()->rows().rows_of_line(11));
    f.view->toggle_fold_at(11, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());
    EXPECT_EQ(29u, f.view->collapsed_folds()[0].second);
    f.view->scroll_line_to_top_offset(10, 0);
    EXPECT_EQ((VisibleRun{10, 3}), f.view->visible_anchor());
    f.view->setDocument(nullptr);
    EXPECT_EQ((VisibleRun{0, 0}), f.view->visible_anchor());
}

// An indented text: regions by the indentation rule.
std::string indented_text() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        const bool deep = (i >= 6 && i <= 9) || (i >= 16 && i <= 18) || (i >= 21 && i <= 24);
        const bool nested = i >= 22 && i <= 23;
        text += std::string(nested ? 8 : deep ? 4 : 0, ' ') + "l" + std::to_string(i) + "\n";
    }
    return text;
}

TEST(TextView, FoldingCases) {
    ViewFixture f;
    f.open(indented_text());
    ASSERT_TRUE(f.view->folding_enabled());
    // Collapsing 5..9 moves a caret on line 7 to the start of line 5, not one on line 12.
    f.view->selections().ranges = {SelectionRange{f.line_start(7) + 2, f.line_start(7) + 2},
                                   SelectionRange{f.line_start(12) + 1, f.line_start(12) + 1}};
    f.view->toggle_fold_at(5, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());
    EXPECT_EQ((TextView::FoldLines{5, 9}), f.view->collapsed_folds()[0]);
    ASSERT_EQ(2u, f.view->selections().ranges.size());
    EXPECT_EQ(f.line_start(5), f.view->selections().ranges[0].caret);
    EXPECT_EQ(f.line_start(12) + 1, f.view->selections().ranges[1].caret);
    EXPECT_EQ(41 - 4, f.view->row_map()->rows().total);

    // A caret moved into a hidden line opens the fold that hides it.
    f.view->selections().ranges = {SelectionRange{f.line_start(8), f.line_start(8)}};
    f.view->after_edit_refresh();
    EXPECT_TRUE(f.view->collapsed_folds().empty());

    // Nested: unfolding the outer region keeps the inner one collapsed.
    f.view->selections().ranges = {SelectionRange{0, 0}};
    f.view->toggle_fold_at(21, true);
    f.view->toggle_fold_at(20, true);
    ASSERT_EQ(2u, f.view->collapsed_folds().size());
    f.view->toggle_fold_at(20, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());
    EXPECT_EQ((TextView::FoldLines{21, 23}), f.view->collapsed_folds()[0]);

    // A line that starts no region and lies in none: nothing.
    f.view->toggle_fold_at(30, true);
    EXPECT_EQ(1u, f.view->collapsed_folds().size());
    // clear_fold_ranges without explicit ranges does nothing, not even unfold.
    f.view->clear_fold_ranges();
    EXPECT_EQ(1u, f.view->collapsed_folds().size());

    // The highlighter's first ranges open regions collapsed under the indentation rule.
    f.view->set_fold_ranges({{15, 18}, {30, 35}}, f.view->change_count());
    EXPECT_TRUE(f.view->collapsed_folds().empty());
    f.view->toggle_fold_at(30, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());

    // An edit that removes the region's start keeps the entry while the ranges are stale...
    const std::uint64_t request = f.view->change_count();
    f.doc.erase(f.line_start(29), f.line_start(30) + 1 - f.line_start(29));  // joins 29 and 30
    ASSERT_EQ(1u, f.view->collapsed_folds().size());
    EXPECT_EQ(29u, f.view->collapsed_folds()[0].first);
    f.view->set_fold_ranges({{15, 18}, {30, 35}}, request);  // requested before the edit
    EXPECT_EQ(1u, f.view->collapsed_folds().size());
    // ...and drops it when fresh ranges arrive.
    f.view->set_fold_ranges({{15, 18}, {29, 34}}, f.view->change_count());
    EXPECT_EQ(1u, f.view->collapsed_folds().size());
    f.view->set_fold_ranges({{15, 18}}, f.view->change_count());
    EXPECT_TRUE(f.view->collapsed_folds().empty());
    f.view->clear_fold_ranges();
}

TEST(TextView, FoldMarkerClickKeepsTheScrollAndTheCommandScrolls) {
    ViewFixture f;
    f.set_visible_rows(20);
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string(i % 10 == 0 ? 0 : 4, ' ') + "t\n";
    f.open(text);
    f.view->verticalScrollBar()->setValue(100);
    f.view->toggle_fold_at(110, true);  // a click on an expanded marker
    EXPECT_EQ(1u, f.view->collapsed_folds().size());
    EXPECT_EQ(100, f.vvalue());
    // The command with the caret far above: the caret comes into view.
    f.view->selections().ranges = {SelectionRange{f.line_start(3), f.line_start(3)}};
    f.view->toggle_fold();
    EXPECT_EQ(2u, f.view->collapsed_folds().size());
    EXPECT_EQ(0, f.vvalue());
}

TEST(TextView, FontAndSettingsChangesKeepTheTopLine) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    f.open(wordy_lines(3000, 5));
    ASSERT_TRUE(f.wait_sweep());
    f.view->scroll_line_to_top_offset(1200, 0);
    f.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    f.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_FALSE(f.view->pending_top());
    ASSERT_EQ(1200u, f.view->first_visible_line());
    const std::uint32_t top = f.view->first_visible_line();
    QSignalSpy ticks(f.scheduler.get(), &BackgroundScheduler::tick);
    f.view->set_font_override(test::pinned_font("DejaVu Sans Mono", 17));
    EXPECT_EQ(top, f.view->first_visible_line());
    ASSERT_TRUE(ticks.wait(5000));  // the sweep starts again on the next tick
    ASSERT_TRUE(f.wait_sweep());
    EXPECT_EQ(top, f.view->first_visible_line());
    const int gutter = f.view->gutter_width();
    SettingsStore::instance().set_value("settings/editor/lineNumbers", false);
    EXPECT_LT(f.view->gutter_width(), gutter);
    EXPECT_EQ(top, f.view->first_visible_line());
    f.view->set_word_wrap(false);
    EXPECT_EQ(top, f.view->first_visible_line());
    EXPECT_EQ(f.view->row_map()->wrap_width(), editor::layout::RowMap::kNoWrapWidth);
}

// The rows of lines of letters (no break opportunity) in cell-grid mode, counted by the sweep,
// against python3's sum of max(1, ceil(length / columns)) over the file.
TEST(TextView, RowTotalAgreesWithPython) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    std::mt19937 rng(17);
    std::string text;
    for (int i = 0; i < 30'000; ++i) {
        const std::size_t n = rng() % 5 == 0 ? 0 : rng() % 400;
        for (std::size_t k = 0; k < n; ++k) text += static_cast<char>('a' + rng() % 26);
        if (i + 1 < 30'000) text += '\n';
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("letters.txt");
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << text;
    }
    f.open(text);
    ASSERT_TRUE(f.wait_sweep());
    const std::uint64_t columns = f.view->row_map()->columns_per_row();
    ASSERT_GT(columns, 10u);
    QProcess python;
    python.start("python3", {"-c",
                             "import sys, math\n"
                             "c = int(sys.argv[2])\n"
                             "lines = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
                             "print(sum(max(1, math.ceil(len(l) / c)) for l in lines))\n",
                             path, QString::number(columns)});
    ASSERT_TRUE(python.waitForFinished(60000));
    const long long expected = python.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(expected, 30'000);
    EXPECT_EQ(expected, f.view->row_map()->rows().total);
}

// A mapped file indexed in small blocks: the top line keeps its text while blocks arrive out of
// order and the lines below it are renumbered; the index completes once, with `wc -l` + 1 lines.
TEST(TextView, HugeFileIndexKeepsTheTopLine) {
    ViewFixture f(4, false);
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.txt");
    std::string text;
    std::mt19937 rng(5);
    for (int i = 0; i < 4000; ++i)
        text += "row " + std::to_string(i) + std::string(rng() % 60, '.') + "\n";
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << text;
    }
    editor::DocumentOpenLimits limits;
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 4096;
    ASSERT_EQ(0, f.doc.open(path.toStdString(), std::nullopt, limits));
    ASSERT_TRUE(f.doc.table().huge_mode());
    f.view->setDocument(&f.doc);
    QSignalSpy finalized(f.view.get(), &TextView::index_finalized);
    const std::uint64_t blocks = (text.size() + 4095) / 4096;
    const auto deliver = [&](std::uint64_t block) {
        LineIndexWorker::Result r;
        r.stamp = f.doc.table().version();
        r.block = block;
        const std::uint64_t from = block * 4096;
        r.newlines = editor::newline_offsets(std::span<const unsigned char>(
            reinterpret_cast<const unsigned char*>(text.data()) + from,
            std::min<std::uint64_t>(4096, text.size() - from)));
        QMetaObject::invokeMethod(f.view.get(), "on_index_block", Qt::DirectConnection,
                                  Q_ARG(qel_app::LineIndexWorker::Result, r));
    };
    deliver(0);
    deliver(1);
    const auto top_text = [&] {
        const std::uint32_t l = f.view->first_visible_line();
        return f.doc.table().text(f.line_start(l), f.line_start(l + 1) - f.line_start(l));
    };
    const std::uint32_t lines_known = f.doc.table().line_of(2 * 4096 - 1);
    f.view->scroll_line_to_top_offset(lines_known - 5, 0);
    f.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const std::string shown = top_text();
    ASSERT_EQ(0u, shown.rfind("row ", 0));
    std::vector<std::uint64_t> order;
    for (std::uint64_t b = blocks - 1; b >= 2; --b) order.push_back(b);  // last first
    std::swap(order[0], order[order.size() / 2]);
    std::uint32_t previous_count = f.doc.table().line_count();
    int renumbered = 0;
    for (const std::uint64_t b : order) {
        deliver(b);
        EXPECT_EQ(shown, top_text()) << "block " << b;
        if (f.doc.table().line_count() != previous_count) ++renumbered;
        previous_count = f.doc.table().line_count();
    }
    EXPECT_GT(renumbered, 0);
    EXPECT_EQ(1, finalized.count());
    EXPECT_FALSE(f.doc.table().huge_mode());
    QProcess wc;
    wc.start("wc", {"-l", path});
    ASSERT_TRUE(wc.waitForFinished(30000));
    const long long wc_lines = wc.readAllStandardOutput().trimmed().split(' ').front().toLongLong();
    EXPECT_EQ(wc_lines + 1, f.doc.table().line_count());
    EXPECT_EQ(wc_lines + 1, f.view->row_map()->rows().total);
}

// The same through the scheduler's own index job.
TEST(TextView, HugeFileIndexedByTheJob) {
    ViewFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.txt");
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        for (int i = 0; i < 20'000; ++i) out << "entry " << i << '\n';
    }
    editor::DocumentOpenLimits limits;
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 8192;
    ASSERT_EQ(0, f.doc.open(path.toStdString(), std::nullopt, limits));
    ASSERT_TRUE(f.doc.table().huge_mode());
    QSignalSpy finalized(f.view.get(), &TextView::index_finalized);
    f.view->setDocument(&f.doc);
    ASSERT_TRUE(finalized.wait(60000));
    EXPECT_EQ(20'001u, f.doc.table().line_count());
    EXPECT_EQ(20'001, f.view->row_map()->rows().total);
    EXPECT_FALSE(f.doc.table().mapped());  // small enough to be copied in
}

// A row-count request copies no line text on the GUI thread: the job reads the 1 MB lines and
// the line of 5 MB from the document's snapshot, in one batch.
TEST(TextView, RequestsCopyAtMostFourMebibytes) {
    ViewFixture f;
    f.view->set_word_wrap(true);
    std::string text;
    for (int i = 0; i < 6; ++i) text.append(1'000'000, 'a').append("\n");
    text.append(5'000'000, 'b').append("\nend");
    std::vector<RowCountWorker::Result> results;
    QObject context;
    QObject::connect(&f.view->row_count_worker(), &RowCountWorker::ready, &context,
                     [&](const RowCountWorker::Result& r) {
                         if (!r.viewport_batch) results.push_back(r);
                     });
    f.open(std::move(text));
    ASSERT_TRUE(f.wait_sweep());
    const std::uint64_t columns = f.view->row_map()->columns_per_row();
    const auto first =
        std::find_if(results.begin(), results.end(),
                     [](const RowCountWorker::Result& r) { return r.first_line == 0; });
    ASSERT_NE(first, results.end());
    // The job reads the lines from the document's snapshot, so nothing bounds the batch.
    EXPECT_EQ(8u, first->row_counts.size());
    // What the job's own breaker gives the whole line (windowed past 8192 bytes).
    JobContext job(f.view->font(), true, 4, true);
    EXPECT_EQ(job.count_rows(std::string(5'000'000, 'b'), f.view->row_map()->wrap_width(), 0),
              f.view->row_map()->rows().rows_of_line(6));
    // Each layout window of the line starts a row of its own.
    constexpr std::uint64_t kWindow = editor::layout::kLineWindowBytes;
    std::uint64_t rows = 0;
    for (std::uint64_t at = 0; at < 1'000'000; at += kWindow)
        rows += (std::min<std::uint64_t>(kWindow, 1'000'000 - at) + columns - 1) / columns;
    EXPECT_EQ(rows, f.view->row_map()->rows().rows_of_line(5));
    EXPECT_EQ(8u, f.view->sweep_line());
}

// Enter typed again and again through a running sweep: each restart drops the queued batches of
// the older sweeps, so the queue stays small.
TEST(TextView, TypingThroughASweepKeepsTheQueueBounded) {
    ViewFixture f(1);
    f.view->set_word_wrap(true);
    f.open(wordy_lines(50'000, 9));
    HeldPool held(*f.scheduler);
    for (int i = 0; i < 200; ++i) f.doc.insert(f.line_start(100), "\n");
    int sweep_batches = 0;
    for (const HeldPool::Queued& q : held.queued()) sweep_batches += q.kind == 1 ? 1 : 0;
    EXPECT_LE(sweep_batches, 2);
}

// The view in both schemes: text on the theme's background, numbers in the gutter, a wrapped
// line and a collapsed fold.
TEST(TextView, LooksInLightAndDark) {
    for (const char* scheme : {"light", "dark"}) {
        ViewFixture f;
        ThemeManager& theme = test::use_theme("slate", scheme);
        f.view->resize(520, 260);
        f.view->set_word_wrap(true);
        std::string text = "int main() {\n    return 0;\n}\n";
        text.append(90, 'w').append(" wraps onto the next row\n");
        text += "fold {\n    hidden\n    hidden\n}\nlast line\n";
        f.open(text);
        f.view->toggle_fold_at(4, true);
        ASSERT_EQ(1u, f.view->collapsed_folds().size());
        ASSERT_TRUE(f.wait_sweep());
        const test::Grab grab(f.view.get());
        grab.save(QString("text-view-%1").arg(scheme));
        const int lh = f.view->line_height();
        // Far right of the second row (the caret's has its band): background; the first
        // glyph of "int": text colour.
        EXPECT_TRUE(test::near(theme.bg, grab.pixel(f.view->width() - 30, lh + lh / 2)));
        bool ink = false;
        for (int x = f.view->gutter_width(); x < f.view->gutter_width() + 8 && !ink; ++x)
            for (int y = 2; y < lh - 2 && !ink; ++y)
                ink = !test::near(theme.bg, grab.pixel(x, y), 40);
        EXPECT_TRUE(ink) << scheme;
        EXPECT_GE(f.view->row_map()->rows().rows_of_line(3), 2u);  // wrapped
        EXPECT_EQ(0u, f.view->row_map()->rows().rows_of_line(5));  // folded
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
