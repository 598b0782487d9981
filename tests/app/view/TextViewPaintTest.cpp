#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ViewFonts.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/TokenTheme.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {

// What the tests set and read that only the view's input and caches hold.
struct TextViewPaintProbe {
    static void hover_diff_line(TextView& view, int line) { view.hovered_diff_line_ = line; }
    // The line has a cache entry without a QTextLayout.
    static bool drawn_without_layout(const TextView& view, std::uint32_t line) {
        const auto it = view.layout_cache_.find(line);
        return it != view.layout_cache_.end() && it->second.layout == nullptr;
    }
};

namespace {

using editor::Document;

void set_setting(const char* key, const QVariant& value) {
    SettingsStore::instance().set_value(QString::fromLatin1(key), value);
}

// `over` painted on `under` the way the view's painter composes it.
QColor composed(const QColor& under, const QColor& over) {
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1, 1, under);
    painter.fillRect(0, 0, 1, 1, over);
    painter.end();
    return image.pixelColor(0, 0);
}

int distance_text_view_paint(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

struct PaintFixture {
    explicit PaintFixture(int pixel_size = 13) : scheduler(std::make_unique<BackgroundScheduler>(2)) {
        view = std::make_unique<TextView>();
        view->set_font_override(test::pinned_font("DejaVu Sans Mono", pixel_size));
        view->set_scheduler(scheduler.get());
        view->resize(760, 560);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    ~PaintFixture() {
        scheduler->cancel_all();
        view.reset();
    }
    void open(std::string text) {
        doc.set_text(std::move(text), editor::encoding::TextEncoding::Utf8);
        view->setDocument(&doc);
    }
    bool wait_sweep() {
        if (!view->sweep_running()) return true;
        QSignalSpy spy(view.get(), &TextView::rowcount_sweep_finished);
        return spy.wait(60000);
    }
    std::uint64_t at(std::uint32_t line, std::uint64_t column) const {
        return doc.table().line_start(line) + column;
    }
    int lh() const { return view->line_height(); }
    std::int64_t row_of(std::uint32_t line, std::uint64_t column) const {
        return view->row_map()->row_of(line, column);
    }
    int top(std::uint32_t line, std::uint64_t column = 0) const {
        return static_cast<int>((row_of(line, column) - view->verticalScrollBar()->value()) * lh());
    }
    // The viewport x of a column, as the view places it.
    int x(std::uint32_t line, std::uint64_t column) const {
        editor::layout::RowMap& map = *view->row_map();
        const editor::layout::RowPosition rp = map.row_position(map.row_of(line, column));
        return view->gutter_width() +
               static_cast<int>(map.x_of(line, rp.key.row, column) + rp.indent) -
               view->horizontalScrollBar()->value();
    }

    test::TempSettings settings;
    std::unique_ptr<BackgroundScheduler> scheduler;
    Document doc;
    std::unique_ptr<TextView> view;
};

// The pixel of a box that stands out most from a background.
QColor most_inked(const test::Grab& grab, QRect box, const QColor& background) {
    QColor best = background;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (distance_text_view_paint(grab.pixel(x, y), background) >
                distance_text_view_paint(best, background))
                best = grab.pixel(x, y);
    return best;
}

// One document shows every decoration; each is checked at the pixels its geometry gives.
TEST(TextViewPaint, EveryDecorationInLightAndDark) {
    const std::vector<std::string> lines = {
        "word and word",        // 0 occurrence, then a themed match in the second grab
        "match one match two",  // 1 match, current match
        "(bracket)",            // 2 the caret after ")"
        "\u2588\u2588\u2588 \u2588\u2588\u2588 \u2588\u2588\u2588",  // 3 three syntax classes
        "a b c d e",            // 4 a selection over "b c "
        "crlf line\r",          // 5 CRLF break in an LF document
        "lf line",              // 6
        "block here",           // 7 selected with its break
        "no block",             // 8 selected up to its break
        "error here",           // 9
        "caveat here",          // 10
        "fold {",               // 11 collapsed
        "    inner",            // 12
        "}",                    // 13
        "breakpoint",           // 14 breakpoint, added
        "changed",              // 15 modified, hovered
        "removed after",        // 16 deleted
        "open {",               // 17 expanded fold
        "}",                    // 18
        "marked",               // 19
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        PaintFixture f;
        ThemeManager& theme = test::use_theme("slate", scheme);
        set_setting("settings/editor/eolMarkers", true);
        set_setting("settings/editor/whitespace", "selection");
        f.open(text);
        f.doc.insert(f.at(5, 9), "\r");  // one CRLF line; the document stays LF
        ASSERT_EQ(editor::EolKind::Lf, f.doc.eol());
        ASSERT_EQ(8, f.view->space_advance());
        const std::uint64_t block_end = f.at(8, 0);
        f.view->selections().ranges = {
            SelectionRange{f.at(2, 9), f.at(2, 9)},
            SelectionRange{f.at(4, 6), f.at(4, 2)},
            SelectionRange{block_end, f.at(7, 0)},
            SelectionRange{f.at(8, 8), f.at(8, 0)},
        };
        f.view->set_occurrence_highlights({{f.at(0, 0), f.at(0, 4)}});
        f.view->set_search_matches({{f.at(1, 0), f.at(1, 5)}, {f.at(1, 10), f.at(1, 15)}}, 1);
        const std::int32_t classes[] = {2, 4, 7};
        std::vector<SyntaxSpan> spans;
        // A plain span on the bracket line puts it inside the highlighted range.
        spans.push_back({f.at(2, 0), 9, 0});
        for (int g = 0; g < 3; ++g) spans.push_back({f.at(3, 10 * g), 9, classes[g]});
        f.view->set_syntax_spans(spans);
        f.view->set_diagnostics({{9, 0, 5, 0}, {10, 0, 6, 1}});
        f.view->set_fold_ranges({{11, 13}, {17, 18}}, f.view->change_count());
        f.view->toggle_fold_at(11, true);
        f.view->set_breakpoints({14});
        f.view->set_diff_hunks({{0, 14, 1}, {1, 15, 1}, {2, 16, 0}});
        TextViewPaintProbe::hover_diff_line(*f.view, 15);
        f.view->set_marked_line(19);
        ASSERT_TRUE(f.wait_sweep());

        const test::Grab grab(f.view->viewport());
        grab.save(QString("text-view-paint-%1").arg(scheme));
        const QColor base = f.view->palette().color(QPalette::Base);
        const QColor band = composed(base, theme.activeLine);
        const QColor banded_highlight = composed(band, f.view->palette().color(QPalette::Highlight));
        const int lh = f.lh();
        const int right = f.view->viewport()->width() - 12;
        const int w = f.view->space_advance();
        const auto mid = [&](std::uint32_t line) { return f.top(line) + lh / 2; };

        // Current-line band on the caret line, none elsewhere; the caret in accent.
        EXPECT_TRUE(test::near(band, grab.pixel(right, mid(2))));
        EXPECT_TRUE(test::near(base, grab.pixel(right, mid(1))));
        EXPECT_TRUE(test::near(theme.accent, grab.pixel(f.x(2, 9), mid(2))));
        EXPECT_TRUE(test::near(theme.accent, grab.pixel(f.x(2, 9) + 1, mid(2))));
        EXPECT_TRUE(test::near(band, grab.pixel(f.x(2, 9) + 3, f.top(2) + 1)));
        // Occurrence and amber match fills; near the row top, above the glyphs.
        EXPECT_TRUE(test::near(composed(base, QColor(120, 120, 120, 55)),
                               grab.pixel(f.x(0, 2), f.top(0) + 1)));
        EXPECT_TRUE(test::near(composed(base, QColor(200, 150, 30, 130)),
                               grab.pixel(f.x(1, 2), f.top(1) + 1)));
        EXPECT_TRUE(test::near(composed(base, QColor(255, 200, 30, 220)),
                               grab.pixel(f.x(1, 12), f.top(1) + 1)));
        // Bracket boxes: the left edge of each cell in accent, the inside untouched.
        for (const std::uint64_t column : {0u, 8u}) {
            EXPECT_TRUE(test::near(theme.accent, grab.pixel(f.x(2, column), f.top(2) + 1)))
                << column;
            EXPECT_TRUE(test::near(theme.accent, grab.pixel(f.x(2, column), mid(2)))) << column;
        }
        // Syntax colours: the middle of each full block is its class's colour.
        for (int g = 0; g < 3; ++g) {
            const QColor want = syntax_token_format(classes[g], f.view->palette()).color;
            EXPECT_TRUE(test::near(want, grab.pixel(f.x(3, 10 * g + 3) + w / 2, mid(3)), 8)) << g;
        }
        // Whitespace mode "selection": dots on the spaces at 3 and 5, none at 1 and 7.
        const qreal dot_y = f.top(4) + QFontMetricsF(f.view->font()).height() / 2;
        for (const std::uint64_t column : {3u, 5u})
            EXPECT_GT(distance_text_view_paint(banded_highlight,
                                               grab.pixel(f.x(4, column) + w / 2, dot_y)),
                      12)
                << column;
        for (const std::uint64_t column : {1u, 7u})
            EXPECT_TRUE(test::near(band, grab.pixel(f.x(4, column) + w / 2, dot_y))) << column;
        EXPECT_TRUE(test::near(banded_highlight, grab.pixel(f.x(4, 3), f.top(4) + 1)));
        // End-of-line markers: CRLF's stem stands right of the cell's middle, LF's in it.
        const qreal o = 0.5 * w;
        QColor ws = theme.gutter;
        ws.setAlpha(140);
        const int full = distance_text_view_paint(base, composed(base, ws));
        const auto stem = [&](std::uint32_t line, std::uint64_t column, qreal dx, qreal dy) {
            const qreal cx = f.x(line, column) + w / 2.0 + dx;
            const qreal cy = dot_y + f.top(line) - f.top(4) + dy;
            return distance_text_view_paint(
                base, most_inked(grab, QRect(int(cx) - 1, int(cy), 2, 1), base));
        };
        EXPECT_GT(stem(5, 9, 0.6 * o, -0.6 * o), full / 3);
        EXPECT_LT(stem(5, 9, 0, -0.9 * o), full / 5);
        EXPECT_GT(stem(6, 7, 0, -0.6 * o), full / 3);
        // The selected break shows as a block w wide; a selection ending at the break does not.
        EXPECT_TRUE(test::near(banded_highlight, grab.pixel(f.x(7, 10) + w - 2, f.top(7) + 1)));
        EXPECT_TRUE(test::near(band, grab.pixel(f.x(8, 8) + w - 2, f.top(8) + 1)));
        EXPECT_TRUE(test::near(banded_highlight, grab.pixel(f.x(8, 4), f.top(8) + 1)));
        // Zigzags in red and yellow under the diagnostics' stretches only.
        const int zig = f.view->fontMetrics().ascent() + 2;
        const auto zigzag = [&](std::uint32_t line, int x0, int x1) {
            return most_inked(grab, QRect(x0, f.top(line) + zig - 2, x1 - x0, 5), base);
        };
        EXPECT_LT(
            distance_text_view_paint(QColor(220, 50, 47), zigzag(9, f.x(9, 0) + 1, f.x(9, 5) - 1)),
            90);
        EXPECT_LT(distance_text_view_paint(QColor(181, 137, 0),
                                           zigzag(10, f.x(10, 0) + 1, f.x(10, 6) - 1)),
                  90);
        EXPECT_TRUE(test::near(base, zigzag(9, f.x(9, 6) + 2, f.x(9, 10))));
        // The collapsed fold's line at the bottom of its row.
        QColor faint = f.view->palette().color(QPalette::Text);
        faint.setAlpha(70);
        EXPECT_TRUE(test::near(composed(base, faint), grab.pixel(right, f.top(11) + lh - 1)));
        EXPECT_TRUE(test::near(base, grab.pixel(right, f.top(11) + lh - 2)));
        // Gutter: the breakpoint dot, fold triangles, change marks, the hovered band.
        const int g = f.view->gutter_width();
        ASSERT_EQ(8 + 8 + 24 + 22, g);
        EXPECT_TRUE(test::near(QColor(220, 50, 47), grab.pixel(4 + 8, f.top(14) + lh / 2)));
        EXPECT_TRUE(test::near(base, grab.pixel(4 + 8, f.top(16) + lh / 2)));
        for (const std::uint32_t line : {11u, 17u})
            EXPECT_TRUE(test::near(theme.gutter, grab.pixel(8 + 4 + 8, f.top(line) + lh / 2))) << line;
        EXPECT_TRUE(test::near(base, grab.pixel(8 + 4 + 8, f.top(16) + lh / 2)));
        EXPECT_TRUE(test::near(theme.add, grab.pixel(g - 3, mid(14))));
        EXPECT_TRUE(test::near(theme.warn, grab.pixel(g - 3, mid(15))));
        EXPECT_TRUE(test::near(theme.del, grab.pixel(g - 3, mid(16))));
        EXPECT_TRUE(test::near(base, grab.pixel(g - 3, mid(17))));
        EXPECT_TRUE(test::near(composed(base, theme.accentDim), grab.pixel(2, mid(15))));
        EXPECT_TRUE(test::near(base, grab.pixel(2, mid(16))));
        EXPECT_TRUE(test::near(band, grab.pixel(2, mid(2))));
        EXPECT_TRUE(test::near(composed(base, theme.border), grab.pixel(g - 1, mid(6))));
        // The marked line: band and accent bar.
        EXPECT_TRUE(test::near(band, grab.pixel(right, mid(19))));
        EXPECT_TRUE(test::near(theme.accent, grab.pixel(g + 1, f.top(19) + 1)));

        // Themed matches, and the current line's band off: the caret line's number keeps `text`.
        f.view->set_theme_match_colors(true);
        set_setting("settings/editor/currentLine", false);
        const test::Grab off(f.view->viewport());
        off.save(QString("text-view-paint-%1-themed").arg(scheme));
        EXPECT_TRUE(test::near(composed(base, theme.match), off.pixel(f.x(1, 2), f.top(1) + 1)));
        EXPECT_TRUE(
            test::near(composed(base, theme.matchActive), off.pixel(f.x(1, 12), f.top(1) + 1)));
        EXPECT_TRUE(test::near(base, off.pixel(right, mid(2))));
        EXPECT_TRUE(test::near(base, off.pixel(2, mid(2))));
        const QRect number3(g - 14 - w, f.top(2), w, lh);
        const QRect number2(g - 14 - w, f.top(1), w, lh);
        EXPECT_LT(distance_text_view_paint(theme.text, most_inked(off, number3, base)), 40);
        EXPECT_LT(distance_text_view_paint(theme.gutter, most_inked(off, number2, base)), 40);
        EXPECT_GT(distance_text_view_paint(theme.text, most_inked(off, number2, base)), 40);
    }
    test::restore_default_theme();
}

// The dot's radius follows the space advance: 2 pixels at 7, 4 at 12; a wrapped line's dot
// shows once, on its first row.
TEST(TextViewPaint, BreakpointRadiusFollowsTheSpaceAdvance) {
    struct Case {
        int pixel_size;
        int advance;
        int radius;
    };
    for (const Case c : {Case{12, 7, 2}, Case{20, 12, 4}}) {
        SCOPED_TRACE(c.pixel_size);
        PaintFixture f(c.pixel_size);
        f.view->set_word_wrap(true);
        f.open("first\n" + std::string(300, 'x') + "\nlast\n");
        ASSERT_EQ(c.advance, f.view->space_advance());
        f.view->set_breakpoints({1});
        ASSERT_TRUE(f.wait_sweep());
        const test::Grab grab(f.view->viewport());
        grab.save(QString("text-view-breakpoint-%1").arg(c.advance));
        const QColor red(220, 50, 47);
        const QColor base = f.view->palette().color(QPalette::Base);
        const int cx = c.advance / 2 + 8;
        const int cy = f.top(1) + f.lh() / 2;
        const auto reddish = [&](int x) {
            return distance_text_view_paint(red, grab.pixel(x, cy)) <
                   distance_text_view_paint(base, grab.pixel(x, cy));
        };
        EXPECT_TRUE(test::near(red, grab.pixel(cx, cy)));
        EXPECT_TRUE(reddish(cx + c.radius - 1));
        EXPECT_TRUE(reddish(cx - c.radius + 1));
        EXPECT_TRUE(test::near(base, grab.pixel(cx + c.radius + 1, cy)));
        EXPECT_TRUE(test::near(base, grab.pixel(cx - c.radius - 2, cy)));
        ASSERT_GE(f.view->row_map()->rows().rows_of_line(1), 2u);
        EXPECT_TRUE(test::near(base, grab.pixel(cx, cy + f.lh())));
    }
}

// A 10 000-byte line never reaches QTextLayout, and every span keeps its colour, scrolled
// sideways and wrapped.
TEST(TextViewPaint, LongLineColouredPerSpanWithoutLayout) {
    const std::string block = "\u2588";  // three bytes, fills its cell
    std::string line;
    while (line.size() + block.size() <= 10'000) line += block;
    line.append(10'000 - line.size(), 'x');
    ASSERT_EQ(10'000u, line.size());
    const std::int32_t classes[] = {2, 4, 5, 7};
    const auto class_of = [&](std::uint64_t column) { return classes[(column / 300) % 4]; };
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        PaintFixture f;
        f.view->set_word_wrap(wrap);
        f.open("top\n" + line + "\nbottom\n");
        std::vector<SyntaxSpan> spans;
        for (std::uint64_t s = 0; s < line.size(); s += 300)
            spans.push_back({f.at(1, s), 300, class_of(s)});
        f.view->set_syntax_spans(spans);
        ASSERT_TRUE(f.wait_sweep());
        f.view->grab();
        ASSERT_TRUE(TextViewPaintProbe::drawn_without_layout(*f.view, 1));
        if (!wrap) {
            // Far to the right: the view learnt the row's width at the first paint.
            f.view->horizontalScrollBar()->setValue(20'000);
            ASSERT_EQ(20'000, f.view->horizontalScrollBar()->value());
        }
        const test::Grab grab(f.view->viewport());
        grab.save(QString("text-view-long-line-%1").arg(wrap ? "wrapped" : "scrolled"));
        const int w = f.view->space_advance();
        int checked = 0;
        for (std::uint64_t column = 0; column + 3 <= 9'999; column += 3 * 5) {
            const std::int64_t row = f.row_of(1, column);
            const int y = f.top(1, column) + f.lh() / 2;
            const int x = f.x(1, column) + w / 2;
            if (row != f.row_of(1, column + 3) || x < f.view->gutter_width() + 2 ||
                x > f.view->viewport()->width() - 4 || y < 0 || y >= f.view->viewport()->height())
                continue;
            const QColor want = syntax_token_format(class_of(column), f.view->palette()).color;
            EXPECT_TRUE(test::near(want, grab.pixel(x, y), 8)) << column;
            ++checked;
        }
        EXPECT_GT(checked, 10);
    }
}

}  // namespace
}  // namespace qel_app
