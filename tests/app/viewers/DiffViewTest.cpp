// The diff tab as a user meets it: rows and headers laid out from a hand-made model, the hunk
// buttons and menu at the rectangles the body painted, the locked look while the file has unsaved
// edits, the empty state, the top bar, copy and the stale-hunk comparison; then its grabs in light
// and dark with intraline spans on Cyrillic and emoji lines.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "app/viewers/DiffBody.h"
#include "app/viewers/DiffView.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

DiffLine line_diff_view(int kind, int old_line, int new_line, const QString& text,
                        QList<QPair<int, int>> spans = {}) {
    return {kind, old_line, new_line, text, std::move(spans)};
}

// A context line before every hunk; hunk 0 replaces two lines by one; hunks 1 and 2 are added
// lines whose order interleaves, so hunk 1 gets a second header; one line of kind 7.
DiffModel sample(int axis = 0, bool untracked = false) {
    DiffModel m;
    m.lines = {
        line_diff_view(0, 1, 1, "outside"),
        line_diff_view(2, 2, 0, "два слова", {{4, 5}}),
        line_diff_view(2, 3, 0, "three 🙂"),
        line_diff_view(1, 0, 2, "три 🙂 words", {{0, 3}, {4, 2}}),
        line_diff_view(1, 0, 10, "ten"),
        line_diff_view(1, 0, 12, "twelve"),
        line_diff_view(1, 0, 11, "eleven"),
        line_diff_view(7, 5, 13, "odd kind"),
    };
    m.hunks = {{2, 2, 2, 1, "@@ -2,2 +2 @@ int main()"}, {9, 0, 10, 2, "@@ -9,0 +10,2 @@"}, {9, 0, 12, 1, "no markers"}};
    m.added = 4;
    m.removed = 2;
    m.base_label = "abc1234";
    m.path = "/repo/src/main.cpp";
    m.file_name = "main.cpp";
    m.folder_name = "src";
    m.axis = axis;
    m.untracked = untracked;
    return m;
}

// A pointer move as the widget gets it; QTest's moves are lost at a pixel ratio of 2.
void hover(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

class DiffViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(900, 420);
        view.set_diff(sample());
        view.show();
        QApplication::processEvents();
    }
    void TearDown() override { test::restore_default_theme(); }
    DiffBody* body() const { return view.body(); }
    // Paints the body now, so its buttons are those of the current state.
    void paint() {
        body()->viewport()->repaint();
        QApplication::processEvents();
    }
    QPoint row_point(int row) const {
        return {body()->viewport()->width() / 4, body()->row_top(row) - body()->verticalScrollBar()->value() + 3};
    }
    QList<int> header_hunks() const {
        QList<int> out;
        for (const DiffRow& row : body()->rows())
            if (row.kind == 1) out << row.index;
        return out;
    }

    test::TempSettings settings;
    DiffView view{nullptr};
};

TEST_F(DiffViewTest, RowsGiveASplitHunkTwoHeadersAndNoneOutsideEveryHunk) {
    EXPECT_EQ((QList<int>{-1, 0, 0, 0, 1, 2, 1, -1}), body()->line_hunks());
    EXPECT_EQ((QList<int>{0, 1, 2, 1}), header_hunks());
    ASSERT_EQ(12, body()->rows().size());
    EXPECT_EQ(0, body()->rows()[0].kind);  // the line outside comes first, with no header
    // Heights: headers 27, lines rowH; the scroll range is what does not fit.
    const int row_h = ThemeManager::instance().rowH;
    EXPECT_EQ(4 * 27 + 8 * row_h, body()->row_top(12));
    EXPECT_EQ(std::max(0, 4 * 27 + 8 * row_h - body()->viewport()->height()), body()->verticalScrollBar()->maximum());
    delete body()->context_menu_at(row_point(0));
    EXPECT_EQ(nullptr, body()->context_menu_at(row_point(0)));
    EXPECT_EQ(nullptr, body()->context_menu_at(row_point(11)));  // kind 7 line, outside too
    std::unique_ptr<QMenu> menu(body()->context_menu_at(row_point(6)));  // hunk 1's line "ten"
    ASSERT_NE(nullptr, menu);
}

// Overlapping or unordered hunks take the first hunk in list order, as the plain scan does.
TEST_F(DiffViewTest, ALineBelongsToTheFirstHunkHoldingIt) {
    struct Case {
        const char* name;
        QList<DiffModelHunk> hunks;
        QList<int> expected;
    };
    const QList<Case> cases = {
        {"ordered", {{1, 1, 1, 2, "a"}, {5, 1, 5, 1, "b"}}, {0, 0, -1, 1, 0}},
        {"unordered", {{5, 1, 5, 1, "b"}, {1, 1, 1, 2, "a"}}, {1, 1, -1, 0, 1}},
        {"overlapping", {{1, 1, 1, 5, "a"}, {2, 1, 2, 1, "b"}}, {0, 0, -1, -1, 0}},
        {"overlap, later first", {{2, 1, 2, 1, "b"}, {1, 1, 1, 5, "a"}}, {1, 0, -1, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffModel m;
        m.lines = {line_diff_view(1, 0, 1, "x"), line_diff_view(1, 0, 2, "y"),
                   line_diff_view(1, 0, 9, "z"), line_diff_view(2, 5, 0, "w"),
                   line_diff_view(2, 1, 0, "v")};
        m.hunks = c.hunks;
        m.added = 1;
        view.set_diff(m);
        EXPECT_EQ(c.expected, body()->line_hunks());
    }
}

TEST_F(DiffViewTest, HeaderTextSplitsAtTheSecondMarker) {
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"@@ -1,2 +1,3 @@ void f()", "@@ -1,2 +1,3 @@", "void f()"},
        {"  @@ -1 +1 @@  ", "@@ -1 +1 @@", ""},
        {" @@ only one", "@@ only one", ""},
        {"no markers at all ", "no markers at all ", ""},
        {"", "", ""},
    };
    for (const auto& [header, title, context] : cases) {
        const auto [t, c] = DiffBody::hunk_header_text(header);
        EXPECT_EQ(title, t) << header.toStdString();
        EXPECT_EQ(context, c) << header.toStdString();
    }
}

// The buttons of each header as painted: unstage on the staged axis; stage, and discard unless
// untracked, on the other; the rightmost 14 px from the edge, 6 px between; a click and a menu
// choice report (op, hunk).
TEST_F(DiffViewTest, HunkButtonsAndMenuPerAxis) {
    struct Case {
        int axis;
        bool untracked;
        QList<int> ops;  // right to left
        QStringList menu;
    };
    const QList<Case> cases = {{1, false, {1}, {"Unstage Hunk"}},
                               {0, false, {2, 0}, {"Stage Hunk", "Discard Hunk"}},
                               {0, true, {0}, {"Stage Hunk"}}};
    QSignalSpy requests(&view, &DiffView::hunkApplyRequested);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis * 10 + c.untracked);
        view.set_diff(sample(c.axis, c.untracked));
        paint();
        QList<int> ops;
        int right = body()->viewport()->width() - 14;
        for (const HunkButton& b : body()->hunk_buttons()) {
            if (b.hunk != 0) continue;
            ops << b.op;
            EXPECT_EQ(right, b.rect.right() + 1);
            EXPECT_EQ(QSize(28, 22), b.rect.size());
            right = b.rect.left() - 6;
        }
        EXPECT_EQ(c.ops, ops);
        const HunkButton last = body()->hunk_buttons().last();
        QTest::mouseClick(body()->viewport(), Qt::LeftButton, {}, last.rect.center());
        ASSERT_EQ(1, requests.size());
        EXPECT_EQ((QList<QVariant>{"/repo/src/main.cpp", last.op, last.hunk}), requests.takeFirst());
        std::unique_ptr<QMenu> menu(body()->context_menu_at(row_point(1)));  // hunk 0's header
        ASSERT_NE(nullptr, menu);
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        EXPECT_EQ(c.menu, texts);
        menu->actions().first()->trigger();
        ASSERT_EQ(1, requests.size());
        EXPECT_EQ(0, requests.takeFirst().at(2).toInt());
    }
}

TEST_F(DiffViewTest, WhileDirtyButtonsAreLockedAndEveryHeaderShowsTheHint) {
    view.set_source_dirty(true, "Save the file to stage hunks");
    paint();
    QSignalSpy requests(&view, &DiffView::hunkApplyRequested);
    const HunkButton button = body()->hunk_buttons().first();
    hover(body()->viewport(), button.rect.center());
    QApplication::processEvents();
    EXPECT_EQ(Qt::ArrowCursor, body()->viewport()->cursor().shape());
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::mouseClick(body()->viewport(), Qt::LeftButton, {}, button.rect.center());
    std::unique_ptr<QMenu> menu(body()->context_menu_at(row_point(1)));
    ASSERT_NE(nullptr, menu);
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled());
    menu->actions().first()->trigger();
    EXPECT_EQ(0, requests.size());
    // The top bar's button is locked too.
    QSignalSpy stages(&view, &DiffView::stageRequested);
    QTest::mouseClick(view.top_bar(), Qt::LeftButton, {}, view.top_bar()->file_button().center());
    EXPECT_EQ(0, stages.size());

    // Disabled outline and a hint pill on every header painted, in both schemes.
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = test::use_theme("slate", scheme);
        const test::Grab grab(&view);
        grab.save(QStringLiteral("diff-dirty-%1").arg(scheme));
        const QPoint origin = body()->viewport()->mapTo(&view, QPoint(0, 0));
        const QColor pill = test::blend(theme.chrome2, theme.warn, theme.is_light ? 0.10 : 0.12);
        QFont hint_font;
        hint_font.setPixelSize(11);
        const int t = QFontMetrics(hint_font).horizontalAdvance("Save the file to stage hunks");
        int pills = 0;
        for (const HunkButton& b : body()->hunk_buttons()) {
            if (b.op == 2) continue;  // the stage button is the leftmost
            // The pill ends 14 px left of the button; its left end, before the icon.
            const int pill_left = b.rect.left() - 14 - t - 33;
            const QColor at = grab.pixel(origin.x() + pill_left + 4 + 0.5, origin.y() + b.rect.center().y() + 0.5);
            EXPECT_TRUE(test::near(at, pill, 2)) << at.name().toStdString();
            ++pills;
            const QColor outline = grab.pixel(origin.x() + b.rect.center().x() + 0.5, origin.y() + b.rect.top() + 0.5);
            EXPECT_TRUE(test::near(outline, test::blend(theme.chrome2, theme.border, theme.border.alphaF() * 0.6), 4))
                << outline.name().toStdString();
        }
        EXPECT_EQ(4, pills);
    }
}

TEST_F(DiffViewTest, HoverShowsTheHandAndTheTooltipAndRepaintsTheButton) {
    paint();
    const HunkButton button = body()->hunk_buttons().first();  // discard, rightmost
    hover(body()->viewport(), row_point(0));
    hover(body()->viewport(), button.rect.center());
    QApplication::processEvents();
    EXPECT_EQ(button.hunk, body()->hovered_hunk());
    EXPECT_EQ(2, body()->hovered_op());
    EXPECT_EQ(Qt::PointingHandCursor, body()->viewport()->cursor().shape());
    EXPECT_EQ("Discard hunk", QToolTip::text());
    view.set_diff(sample());
    EXPECT_EQ(2, body()->hovered_op());  // the hover survives a new model
    hover(body()->viewport(), row_point(0));
    EXPECT_EQ(-1, body()->hovered_hunk());
    QToolTip::hideText();
}

TEST_F(DiffViewTest, EmptyStatePerAxisWithNoButtonsAndNoMenu) {
    QImage shots[2];
    qreal ratio = 1;
    for (int axis : {0, 1}) {
        DiffModel m = sample(axis);
        m.added = m.removed = 0;  // lines stay: only the empty state shows
        view.set_diff(m);
        const test::Grab grab(body()->viewport());
        shots[axis] = grab.image;
        ratio = grab.ratio;
        EXPECT_TRUE(body()->hunk_buttons().isEmpty());
        EXPECT_EQ(nullptr, body()->context_menu_at(row_point(1)));
        view.top_bar()->repaint();
        EXPECT_TRUE(view.top_bar()->file_button().isEmpty()) << "no file button at 0/0";
        // The branch icon above the centre; the top row area plain background.
        const QRect area = body()->viewport()->rect();
        const QColor bg = ThemeManager::instance().bg;
        bool inked = false;
        for (int x = area.center().x() - 13; x < area.center().x() + 13; ++x)
            for (int y = area.center().y() - 34; y < area.center().y() - 8; ++y)
                inked = inked || !test::near(grab.pixel(x, y), bg, 8);
        EXPECT_TRUE(inked);
        for (int x = 0; x < area.width(); x += 7) EXPECT_TRUE(test::near(grab.pixel(x, 5), bg, 0));
    }
    // The line under "No changes" names the axis.
    const int cy = body()->viewport()->rect().center().y();
    const auto band = [&](const QImage& shot, int top) {
        return shot.copy(0, int(top * ratio), shot.width(), int(18 * ratio));
    };
    EXPECT_NE(band(shots[0], cy + 16), band(shots[1], cy + 16));
    EXPECT_EQ(band(shots[0], cy - 4), band(shots[1], cy - 4));
}

TEST_F(DiffViewTest, TopBarButtonPillAndFileActions) {
    QSignalSpy stages(&view, &DiffView::stageRequested);
    QSignalSpy unstages(&view, &DiffView::unstageRequested);
    for (int axis : {0, 1}) {
        SCOPED_TRACE(axis);
        view.set_diff(sample(axis));
        const ThemeManager& theme = ThemeManager::instance();
        const test::Grab grab(view.top_bar());
        EXPECT_EQ(QRect(view.top_bar()->width() - 42, 6, 28, 22), view.top_bar()->file_button());
        const QRect pill = view.top_bar()->pill_rect();
        const QColor fill = axis == 1 ? theme.accentDim : theme.diffPillUnstaged;
        EXPECT_TRUE(test::near(grab.pixel(pill.left() + 4, pill.center().y()), test::blend(theme.bg, fill, fill.alphaF()), 3));
        hover(view.top_bar(), QPoint(5, 5));
        EXPECT_EQ(Qt::ArrowCursor, view.top_bar()->cursor().shape());
        hover(view.top_bar(), view.top_bar()->file_button().center());
        EXPECT_EQ(Qt::PointingHandCursor, view.top_bar()->cursor().shape());
        EXPECT_EQ(axis == 1 ? "Unstage File" : "Stage File", QToolTip::text());
        QTest::mouseClick(view.top_bar(), Qt::LeftButton, {}, view.top_bar()->file_button().center());
    }
    EXPECT_EQ(1, stages.size());
    EXPECT_EQ(1, unstages.size());
    EXPECT_EQ("/repo/src/main.cpp", unstages.first().first().toString());
    QToolTip::hideText();
}

TEST_F(DiffViewTest, CopyLeavesRemovedLinesOutAndTakesOddKindsAsContext) {
    view.copy();
    EXPECT_EQ("outside\nтри 🙂 words\nten\ntwelve\neleven\nodd kind\n", QApplication::clipboard()->text());
    EXPECT_TRUE(view.is_read_only());
    EXPECT_FALSE(view.is_dirty());
    EXPECT_EQ(L"/repo/src/main.cpp", view.path());
}

TEST_F(DiffViewTest, SameHunkComparesNumbersHeaderAndLines) {
    const DiffModel shown = sample();
    struct Case {
        const char* name;
        std::function<void(DiffModel&)> change;
        bool same;
    };
    const QList<Case> cases = {
        {"unchanged", [](DiffModel&) {}, true},
        {"other hunk's text", [](DiffModel& m) { m.lines[4].text = "TEN"; }, true},
        {"a line's text", [](DiffModel& m) { m.lines[2].text = "three"; }, false},
        {"a line's kind", [](DiffModel& m) { m.lines[1].kind = 0; }, false},
        {"new start", [](DiffModel& m) { m.hunks[0].new_start = 3; }, false},
        {"old count", [](DiffModel& m) { m.hunks[0].old_count = 1; }, false},
        {"header", [](DiffModel& m) { m.hunks[0].header += " "; }, false},
        {"hunk gone", [](DiffModel& m) { m.hunks.clear(); }, false},
    };
    for (const Case& c : cases) {
        DiffModel fresh = sample();
        c.change(fresh);
        EXPECT_EQ(c.same, same_hunk(shown, 0, fresh)) << c.name;
    }
    EXPECT_FALSE(same_hunk(shown, 3, shown));
}

// Both axes in both schemes, spans on a Cyrillic and an emoji line.
TEST_F(DiffViewTest, LooksWithIntralineSpansInLightAndDark) {
    view.resize(1000, 360);
    for (int axis : {0, 1}) {
        for (const char* scheme : {"light", "dark"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(axis).arg(scheme).toStdString());
            const ThemeManager& theme = test::use_theme("slate", scheme);
            view.set_diff(sample(axis));
            const test::Grab grab(&view);
            grab.save(QStringLiteral("diff-view-axis%1-%2").arg(axis).arg(scheme));
            const QPoint o = body()->viewport()->mapTo(&view, QPoint(0, 0));
            const int half = body()->viewport()->width() / 2;
            const auto row_mid = [&](int row) {
                return o.y() + body()->row_top(row) + ThemeManager::instance().rowH / 2 + 0.5;
            };
            // Row 2 is the removed Cyrillic line: delBg on the old side, filler on the new.
            const auto over_bg = [&](const QColor& c) { return test::blend(theme.bg, c, c.alphaF()); };
            EXPECT_TRUE(test::near(grab.pixel(o.x() + 40, row_mid(2) - 8), over_bg(theme.delBg), 3));
            EXPECT_TRUE(test::near(grab.pixel(o.x() + half + 100, row_mid(2)), over_bg(theme.diffFiller), 3));
            // Row 4 is the added line: its first span covers "три" from the text's left edge.
            const QFont font = diff_font(theme);
            const QFontMetrics metrics(font);
            const int span_w = metrics.horizontalAdvance(QStringLiteral("три"));
            const int text_left = o.x() + half + 64;
            // The span's fill lies on the row's own addBg.
            const QColor span = test::blend(over_bg(theme.addBg), theme.addBg, theme.addBg.alphaF());
            const QColor inside = grab.pixel(text_left + span_w / 2 + 0.5, o.y() + body()->row_top(4) + 3 + 0.5);
            EXPECT_TRUE(test::near(inside, span, 4)) << inside.name().toStdString();
            const QColor edge = grab.pixel(text_left + 0.5, o.y() + body()->row_top(4) + 6 + 0.5);
            EXPECT_TRUE(test::near(edge, test::blend(span, theme.add, 85 / 255.0 * theme.add.alphaF()), 4))
                << edge.name().toStdString();
            // The columns header's middle line.
            const QWidget* header = view.columns_header();
            EXPECT_TRUE(test::near(grab.pixel(header->x() + header->width() / 2 + 0.5, header->y() + 3),
                                   test::blend(theme.chrome2, theme.border, theme.border.alphaF()), 3));
        }
    }
}

}  // namespace
}  // namespace qel_app
