// Edits while row-count batches of the sweep are in flight: the batches land on the lines they
// counted, moved by the edits, and the sweep asks again only for what the edits made.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ViewFonts.h"
#include "app/frame/SettingsStore.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {
namespace {

// A view whose row-count results the test holds back and hands over itself.
struct HeldSweep {
    HeldSweep() : scheduler(std::make_unique<BackgroundScheduler>(1)) {
        // Without word measuring the sweep line moves only with the results.
        SettingsStore::instance().set_value("settings/editor/cellGrid", false);
        view = std::make_unique<TextView>();
        view->set_font_override(test::pinned_font("DejaVu Sans Mono", 14));
        view->set_scheduler(scheduler.get());
        view->set_word_wrap(true);
        view->resize(800, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QObject::connect(&view->row_count_worker(), &RowCountWorker::ready, &context,
                         [this](const RowCountWorker::Result& r) {
                             std::lock_guard lock(mutex);
                             if (!r.viewport_batch) results.push_back(r);
                         },
                         Qt::DirectConnection);
    }
    ~HeldSweep() {
        scheduler->cancel_all();
        view.reset();
    }
    void open(int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            // 150 letters and more: a few rows each at 800 px.
            text += "line " + std::to_string(i) + ' ' + std::string(150 + i % 40, 'x');
            if (i + 1 < lines) text += '\n';
        }
        doc.set_text(std::move(text), editor::encoding::TextEncoding::Utf8);
        view->setDocument(&doc);
        // The view takes results only from the test.
        QObject::disconnect(&view->row_count_worker(), &RowCountWorker::ready, view.get(),
                            nullptr);
        // The scroll bar's arrival restarts the sweep on a tick; the batches of the sweep that
        // runs once it has stayed the same a while are the ones to hold.
        floor = view->sweep_generation();
        QElapsedTimer quiet, all;
        quiet.start();
        all.start();
        while (quiet.elapsed() < 400 && all.elapsed() < 20000) {
            QTest::qWait(20);
            if (view->sweep_generation() != floor) {
                floor = view->sweep_generation();
                quiet.restart();
            }
        }
    }
    // The next sweep result that starts at `first`: without `text` one of the sweep as it is
    // now (nothing edited since it was asked for), with it one asked for at that generation.
    std::optional<RowCountWorker::Result> take(std::uint32_t first,
                                               std::optional<std::uint64_t> text = {}) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            // Asked for since the last edit: of the sweep as it is now, after any late restart.
            if (!text) floor = view->sweep_generation();
            {
                std::lock_guard lock(mutex);
                for (auto it = results.begin(); it != results.end(); ++it) {
                    if (it->first_line == first && it->sweep_generation >= floor &&
                        (!text || it->generation == *text)) {
                        RowCountWorker::Result r = std::move(*it);
                        results.erase(it);
                        return r;
                    }
                }
            }
            QTest::qWait(2);
        }
        return std::nullopt;
    }
    // Hands a result over and applies it whole, slice by slice.
    void deliver(const RowCountWorker::Result& result) {
        arrive(result);
        apply_waiting();
    }
    // Hands a copy of a result over, as the queued connection does: it waits for its slices.
    void arrive(const RowCountWorker::Result& result) {
        RowCountWorker::Result copy = result;
        QMetaObject::invokeMethod(view.get(), "on_rowcount_ready", Qt::DirectConnection,
                                  Q_ARG(qel_app::RowCountWorker::Result, copy));
    }
    void apply_waiting() {
        while (view->waiting_sweep_lines() > 0)
            QMetaObject::invokeMethod(view.get(), "apply_sweep_slices", Qt::DirectConnection);
    }
    std::uint32_t rows_of(std::uint32_t line) const {
        return view->row_map()->rows().rows_of_line(line);
    }

    test::TempSettings settings;
    std::unique_ptr<BackgroundScheduler> scheduler;
    editor::Document doc;
    std::unique_ptr<TextView> view;
    QObject context;
    std::mutex mutex;
    std::vector<RowCountWorker::Result> results;
    std::uint64_t floor = 0;
};

// Counts no line has on its own, so the test sees where each landed.
void mark(RowCountWorker::Result& r) {
    for (std::size_t i = 0; i < r.row_counts.size(); ++i)
        r.row_counts[i] = 20 + static_cast<std::uint32_t>(i % 7);
}

TEST(TextViewSweepEdit, BatchInFlightLandsOnItsLinesAfterAnEnter) {
    HeldSweep s;
    s.open(5000);
    ASSERT_TRUE(s.view->sweep_running());
    auto first = s.take(0);  // lines [0, 2000), counted before the edit
    ASSERT_TRUE(first);
    ASSERT_EQ(2000u, first->row_counts.size());
    mark(*first);
    const std::uint64_t generation = s.view->sweep_generation();
    // Enter inside line 100: lines 100 and 101 are new, the old 101.. move down by one.
    s.doc.insert(s.doc.table().line_start(100) + 3, "\n");
    EXPECT_EQ(generation + 1, s.view->sweep_generation());  // restarted, from line 0
    EXPECT_EQ(0u, s.view->sweep_line());
    s.deliver(*first);
    EXPECT_EQ(first->row_counts[0], s.rows_of(0));
    EXPECT_EQ(first->row_counts[99], s.rows_of(99));
    EXPECT_EQ(first->row_counts[101], s.rows_of(102));
    EXPECT_EQ(first->row_counts[1999], s.rows_of(2000));
    EXPECT_NE(first->row_counts[100], s.rows_of(100));
    // The counted prefix ends at the edit; the sweep asks only for the two new lines, then the
    // moved run joins the prefix.
    EXPECT_EQ(100u, s.view->sweep_line());
    EXPECT_TRUE(s.view->sweep_running());
    auto made = s.take(100, s.view->row_map()->text_generation());
    ASSERT_TRUE(made);
    EXPECT_EQ(2u, made->row_counts.size());
    s.deliver(*made);
    EXPECT_EQ(2001u, s.view->sweep_line());
    auto next = s.take(2001);
    ASSERT_TRUE(next);
    EXPECT_EQ(2000u, next->row_counts.size());

    // A typed letter keeps the batch too, but for its own line.
    mark(*next);
    s.doc.insert(s.doc.table().line_start(2500), "q");
    s.deliver(*next);
    EXPECT_EQ(next->row_counts[498], s.rows_of(2499));
    EXPECT_EQ(next->row_counts[500], s.rows_of(2501));
    EXPECT_EQ(2500u, s.view->sweep_line());  // the typed line is asked for again
}

// A batch older than the edits the row map remembers, or whose lines were all erased, lands
// nowhere; the sweep does not stop but asks for the lines again.
TEST(TextViewSweepEdit, BatchThatCannotLandIsAskedForAgain) {
    struct Case {
        const char* name;
        bool erase_all;  // else more edits than the row map keeps
    };
    for (const Case c : {Case{"edits past the log", false}, Case{"its lines erased", true}}) {
        HeldSweep s;
        // Enough lines that the erase leaves the gutter's digits, whose change would restart
        // the sweep on a tick.
        s.open(20000);
        auto first = s.take(0);
        ASSERT_TRUE(first) << c.name;
        if (c.erase_all) {
            s.doc.erase(0, s.doc.table().line_start(2100));
        } else {
            for (std::size_t i = 0; i <= editor::layout::RowMap::kEditLog; ++i)
                s.doc.insert(s.doc.table().line_start(2500), "q");
        }
        s.deliver(*first);
        EXPECT_TRUE(s.view->sweep_running()) << c.name;
        EXPECT_EQ(0u, s.view->sweep_line()) << c.name;
        auto again = s.take(0, s.view->row_map()->text_generation());
        ASSERT_TRUE(again) << c.name;
        s.deliver(*again);
        EXPECT_LT(0u, s.view->sweep_line()) << c.name;
    }
}

// A result that arrived and waits for its slices while the user edits lands on its lines as
// they are when it is applied; a sweep restarted whole drops it.
TEST(TextViewSweepEdit, WaitingResultFollowsTheEditsBeforeItsSlices) {
    struct Case {
        const char* name;
        std::function<void(editor::Document&)> edit;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lands;  // result line, line now
        std::vector<std::uint32_t> again;  // lines now that the edit made: asked for again
    };
    const auto start = [](editor::Document& d, int line) { return d.table().line_start(line); };
    const std::vector<Case> cases = {
        {"Enter inside line 100",
         [&](editor::Document& d) { d.insert(start(d, 100) + 3, "\n"); },
         {{0, 0}, {99, 99}, {101, 102}, {1999, 2000}},
         {100, 101}},
        {"a letter typed in line 500",
         [&](editor::Document& d) { d.insert(start(d, 500), "q"); },
         {{499, 499}, {501, 501}},
         {500}},
        {"lines 10 to 19 erased",
         [&](editor::Document& d) { d.erase(start(d, 10), start(d, 20) - start(d, 10)); },
         {{9, 9}, {21, 11}, {1999, 1989}},
         {10}},
    };
    for (const Case& c : cases) {
        HeldSweep s;
        s.open(5000);
        auto first = s.take(0);
        ASSERT_TRUE(first) << c.name;
        ASSERT_EQ(2000u, first->row_counts.size()) << c.name;
        mark(*first);
        s.arrive(*first);
        EXPECT_EQ(2000u, s.view->waiting_sweep_lines()) << c.name;
        EXPECT_GT(20u, s.rows_of(0)) << c.name;  // not applied yet
        c.edit(s.doc);
        s.apply_waiting();
        for (const auto& [from, now] : c.lands)
            EXPECT_EQ(first->row_counts[from], s.rows_of(now)) << c.name << " line " << from;
        for (const std::uint32_t line : c.again)
            EXPECT_GT(20u, s.rows_of(line)) << c.name << " line " << line;
        EXPECT_TRUE(s.view->sweep_running()) << c.name;
    }
    // A width change restarts the sweep whole: the waiting result is not applied.
    HeldSweep s;
    s.open(5000);
    auto first = s.take(0);
    ASSERT_TRUE(first);
    mark(*first);
    s.arrive(*first);
    s.view->set_tab_width(8);
    s.apply_waiting();
    EXPECT_EQ(0u, s.view->waiting_sweep_lines());
    for (const std::uint32_t line : {0u, 1000u, 1999u}) EXPECT_GT(20u, s.rows_of(line)) << line;
}

}  // namespace
}  // namespace qel_app
