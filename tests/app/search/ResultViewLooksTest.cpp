// The result list painted by its delegate in a real tree view, the progress strip, the pinned file
// header and the scroll tip, in the dark and the light theme.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include "app/search/ResultListAids.h"
#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "app/search/SearchResultView.h"
#include "app/search/SearchStrip.h"
#include "app/search/StickyFileHeader.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::near_color;

// Builds a file whose line texts are already present. Line numbers are zero-based and go up by
// two: first_line 23 with two texts gives 23 and 25. `ranges` runs parallel to `texts` and is
// indexed without a check, so it needs at least as many entries. The match counts are taken from
// it, so the two can't disagree.
MatchedFile extracted_file(const QString& path, const QStringList& texts,
                           const QList<QList<MatchRange>>& ranges, int first_line = 0) {
    MatchedFile file;
    file.path = path;
    file.folder = QStringLiteral("src/widgets");
    file.extracted = true;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        file.lines.append(first_line + int(i) * 2);
        file.line_match_counts.append(int(ranges[i].size()));
        file.ranges.append(ranges[i]);
        file.line_texts.append(texts[i]);
    }
    return file;
}

// A tree view set up as the Search page sets up its result list.
struct ResultView {
    // Members are destroyed in reverse order, so the view goes first, while the model and delegate
    // it points to still exist. Keep the view last.
    SearchResultModel model;
    SearchResultDelegate delegate;
    QTreeView view;

    ResultView() {
        set_up_result_view(view, model, delegate);
        // Starts search number 1. The add_file calls in the tests pass the same 1.
        model.reset(1);
    }
};

// Runs each test once per theme. The parameter picks the theme, and kind_name() keeps the saved
// grabs of the two runs apart.
class ResultViewLooks : public test::BothKinds {};

TEST_P(ResultViewLooks, HeaderAndMatchRows) {
    ResultView r;
    r.view.resize(420, 120);
    // Three matches of "ooo" after three three-byte characters: byte 10, UTF-16 4.
    const QString text = QString::fromUtf8("日本語 ooo x ooo y ooo");
    // The text is plain ASCII, so byte 4 is also character 4.
    r.model.add_file(1, extracted_file("/w/a.cpp", {"one ooo"}, {{{4, 3}}}));
    // Ranges count bytes. The three characters take nine bytes and the space one, so the first
    // match is at 10. "ooo x " is six bytes long, which puts the others at 16 and 22.
    r.model.add_file(1, extracted_file("/w/src/widget.h", {text}, {{{10, 3}, {16, 3}, {22, 3}}}));
    r.model.flush_pending();
    r.model.toggle_file(0);  // a.cpp collapsed: rows a.cpp, widget.h, its match
    // Two headers and two matches would make four rows; collapsing the first file takes one away.
    // The assert stops the test before index(2, 0) is used on a shorter list.
    ASSERT_EQ(3, r.model.rowCount());
    r.view.show();
    // Lets the shown view lay itself out, so that visualRect and the grab agree.
    QApplication::processEvents();
    const QImage image = test::grab_image(r.view.viewport());
    test::save_grab(image, "result-rows-" + kind_name());

    const QRect collapsed = r.view.visualRect(r.model.index(0, 0));
    const QRect header = r.view.visualRect(r.model.index(1, 0));
    const QRect match = r.view.visualRect(r.model.index(2, 0));
    EXPECT_EQ(26, header.height());
    EXPECT_EQ(22, match.height());
    // A spot 4 px left of the text, which starts at left + 30, and just under the row's top edge.
    // It gives the plain row colour that the translucent theme colours are blended over.
    const QColor bg = image.pixelColor(match.left() + 26, match.top() + 1);

    // The chevron is turned on the collapsed header.
    const QRect square(10, 0, 13, 13);
    const QImage a = image.copy(square.translated(0, collapsed.center().y() - 6));
    const QImage b = image.copy(square.translated(0, header.center().y() - 6));
    EXPECT_NE(a, b);
    // The count pill at the right end, in accentDim.
    const QColor pill = image.pixelColor(header.right() - 10 - 9, header.center().y() + 6);
    EXPECT_TRUE(near_color(test::over(bg, theme().accentDim), pill)) << pill.name().toStdString();

    // The "×3" pill and highlights exactly over the second match.
    EXPECT_EQ(3, r.model.index(2, 0).data(SearchResultModel::MatchStartsRole).value<QList<int>>().size());
    const QFontMetrics mono(SearchResultDelegate::mono_font());
    const int x = match.left() + 30;
    // left(4) is the three wide characters and the space, left(7) adds "ooo". Measuring the
    // prefixes in the delegate's own font gives the edges even when the wide characters come from
    // a fallback font with another advance.
    const int start = x + mono.horizontalAdvance(text.left(4));
    const int end = x + mono.horizontalAdvance(text.left(7));
    // Above the letters: "ooo" has no ascenders, so the highlight shows here without glyph pixels
    // in it.
    const int y = match.center().y() - 6;
    const QColor marked = test::over(bg, theme().match);
    EXPECT_TRUE(near_color(marked, image.pixelColor((start + end) / 2, y)))
        << image.pixelColor((start + end) / 2, y).name().toStdString();
    // The four edge samples leave a little room for rounding. The highlight has to begin between
    // start − 2 and start + 1, and its last pixel has to lie between end − 2 and end + 2.
    EXPECT_TRUE(near_color(marked, image.pixelColor(start + 1, y)));
    EXPECT_TRUE(near_color(marked, image.pixelColor(end - 2, y)));
    EXPECT_TRUE(near_color(bg, image.pixelColor(start - 3, y)));
    EXPECT_TRUE(near_color(bg, image.pixelColor(end + 3, y)));
}

TEST_P(ResultViewLooks, PlaceholdersUntilTheTextArrives) {
    ResultView r;
    r.view.resize(300, 80);
    // Has line numbers and counts but no line texts, and `extracted` is left alone, so the
    // delegate has nothing to write and paints bars instead.
    MatchedFile file;
    file.path = QStringLiteral("/w/plain.txt");
    file.lines = {0, 1};
    file.line_match_counts = {1, 1};
    file.ranges = {{0, 1}, {0, 1}};
    r.model.add_file(1, file);
    r.model.flush_pending();
    r.view.show();
    QApplication::processEvents();
    const QImage image = test::grab_image(r.view.viewport());
    test::save_grab(image, "result-placeholders-" + kind_name());
    const QRect row1 = r.view.visualRect(r.model.index(1, 0));
    const QRect row2 = r.view.visualRect(r.model.index(2, 0));
    // The room for text: from 30 px after the row's left edge to 10 px before its right edge. The
    // bar widths are percentages of this.
    const int space = row1.right() - 10 - (row1.left() + 30);
    const QColor bg = image.pixelColor(row1.left() + 26, row1.top() + 1);
    // The bar is textFaint at 18 % opacity, blended over the sampled row colour because the grab
    // holds only the result.
    const QColor bar = test::over(bg, [&] {
        QColor c = theme().textFaint;
        c.setAlphaF(0.18f);
        return c;
    }());
    // Row 1 is 82 % of the space, row 2 is (74 mod 40 + 45) = 79 %.
    const int end1 = row1.left() + 30 + space * 82 / 100;
    EXPECT_TRUE(near_color(bar, image.pixelColor(end1 - 4, row1.center().y())));
    EXPECT_TRUE(near_color(bg, image.pixelColor(end1 + 3, row1.center().y())));
    const int end2 = row2.left() + 30 + space * 79 / 100;
    EXPECT_TRUE(near_color(bar, image.pixelColor(end2 - 4, row2.center().y())));
    EXPECT_TRUE(near_color(bg, image.pixelColor(end2 + 3, row2.center().y())));
}

TEST_P(ResultViewLooks, ProgressStrip) {
    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&page);
    // Without margins the strip covers the whole page, so page pixels are strip pixels.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new SearchStrip(&page);
    layout->addWidget(strip);
    strip->set_color(theme().accent);
    page.resize(200, 2);
    page.show();
    strip->set_active(true);
    QApplication::processEvents();
    // The pixel strings below are 200 characters long and count on this width.
    ASSERT_EQ(200, strip->width());
    EXPECT_TRUE(strip->sweeping());
    const QColor bg = test::grab_image(&page).pixelColor(0, 0);

    // Writes the lower pixel row as text, '#' for accent and '.' for anything else, so a failed
    // comparison shows where the bar really was.
    const auto accent_pixels = [&] {
        const QImage image = test::grab_image(&page);
        QString row;
        for (int x = 0; x < 200; ++x)
            row += near_color(image.pixelColor(x, 1), theme().accent) ? '#' : '.';
        return row;
    };
    const struct {
        double fraction;
        // A fraction of 1.5 fills the strip and no more, yet the property still reads 1.5: the
        // limit applies to the painting, not to the stored value.
        int filled;
    } bars[] = {{0.0, 0}, {0.5, 100}, {1.5, 200}};
    for (const auto& c : bars) {
        strip->set_strip_fraction(c.fraction);
        EXPECT_EQ(QString(c.filled, '#') + QString(200 - c.filled, '.'), accent_pixels())
            << c.fraction;
        EXPECT_EQ(c.fraction, strip->property("fraction").toDouble());
    }
    test::save_grab(test::grab_image(&page).scaled(200, 8), "strip-full-" + kind_name());

    // Goes back to the unknown state, which the property reports as −1, and starts the sweep from
    // 0 again.
    strip->reset_indeterminate();
    EXPECT_EQ(-1.0, strip->property("fraction").toDouble());
    // Sweep 0: the segment stands just left of the strip.
    EXPECT_EQ(QString(200, '.'), accent_pixels());
    // Each tick adds 0.02. The path is 250 px, the strip's 200 plus the segment's 50, so the
    // segment enters from outside the left end and leaves past the right one. At 0.5 it starts at
    // 125 − 50 = 75. No event loop is run here between the reset and the checks, so the strip's
    // timer adds no steps of its own.
    for (int i = 0; i < 25; ++i) strip->tick();
    // Sweep 0.5: a segment of 50 at int(250 × 0.5) − 50.
    EXPECT_EQ(QString(75, '.') + QString(50, '#') + QString(75, '.'), accent_pixels());
    strip->tick();  // 0.52: int(250 × 0.52) − 50
    EXPECT_EQ(QString(80, '.') + QString(50, '#') + QString(70, '.'), accent_pixels());
    // The timer moves it by itself.
    const double before = strip->sweep();
    // Waiting runs the event loop, which the timer needs in order to fire.
    QTRY_VERIFY(strip->sweep() != before);
    EXPECT_TRUE(near_color(bg, test::grab_image(&page).pixelColor(0, 1)));

    strip->set_active(false);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(strip->sweeping());
    // Hiding the widget directly, not only through set_active, must also leave it not sweeping.
    strip->set_active(true);
    strip->set_strip_fraction(0.3);
    strip->hide();
    EXPECT_FALSE(strip->sweeping());
}

// On the 200 px strip the segment is a quarter of the width. A quarter of 3 px is less than one
// pixel, so nothing may be painted at any point of the sweep.
TEST(SearchStripRule, NarrowStripsDrawNoSegment) {
    QWidget page;
    page.setAutoFillBackground(true);
    // A black page can't be mistaken for the red of the strip.
    page.setPalette(QPalette(Qt::black));
    auto* strip = new SearchStrip(&page);
    strip->setGeometry(0, 0, 3, 2);
    strip->set_color(Qt::red);
    page.resize(3, 2);
    page.show();
    strip->set_active(true);
    // Forty ticks of 0.02 take the sweep through 0.8 of its path.
    for (int i = 0; i < 40; ++i) {
        strip->tick();
        const QImage image = test::grab_image(&page);
        for (int x = 0; x < 3; ++x) ASSERT_NE(QColor(Qt::red), image.pixelColor(x, 0)) << i;
    }
}

// Uses two files of 40 matches each. Row 0 is the first header, rows 1 to 40 its matches, row 41
// the second header and rows 42 to 81 its matches. The scroll bar counts rows, so its value is the
// number of the top row.
TEST_P(ResultViewLooks, PinnedHeaderAndScrollTip) {
    ResultView r;
    QStringList texts;
    QList<QList<MatchRange>> ranges;
    for (int i = 0; i < 40; ++i) {
        texts << QStringLiteral("match %1 here").arg(i);
        ranges << QList<MatchRange>{{0, 5}};
    }
    r.model.add_file(1, extracted_file("/w/first.txt", texts, ranges));
    r.model.add_file(1, extracted_file("/w/second.md", texts, ranges));
    r.model.flush_pending();
    // Holds pointers into `r`, so it is declared after it and destroyed before it.
    ResultListAids aids(&r.view, &r.model, &r.delegate);
    r.view.resize(360, 200);
    r.view.show();
    QApplication::processEvents();
    StickyFileHeader* pinned = aids.sticky_header();
    EXPECT_EQ(QStringLiteral("stickyHeader"), pinned->objectName());
    EXPECT_FALSE(pinned->isVisible());  // the top row is a header

    QScrollBar* bar = r.view.verticalScrollBar();
    bar->setValue(5);
    QApplication::processEvents();
    ASSERT_TRUE(pinned->isVisible());
    // The height of 30 is the 26 px of a header row plus 4 px of shadow. The line at y = 25 is
    // therefore the header's last, and y = 26 the first of the shadow.
    EXPECT_EQ(QRect(0, 0, r.view.viewport()->width(), 30), pinned->geometry());
    EXPECT_EQ(QStringLiteral("/w/first.txt"), pinned->property("filePath").toString());
    const QImage shown = test::grab_image(r.view.viewport());
    test::save_grab(shown, "pinned-header-" + kind_name());
    // The header in "panel", its bottom line in "border", the shadow darker than the rows.
    EXPECT_TRUE(near_color(theme().panel, shown.pixelColor(r.view.viewport()->width() - 60, 3)));
    EXPECT_TRUE(near_color(test::over(theme().panel, theme().border),
                           shown.pixelColor(r.view.viewport()->width() - 60, 25)));
    // Grabs the same rows without the pinned header, so that the shadow is compared with the very
    // pixels it covers. It is shown again for the checks that follow.
    pinned->hide();
    const QImage hidden = test::grab_image(r.view.viewport());
    pinned->show();
    const QColor shadow = shown.pixelColor(150, 26), under = hidden.pixelColor(150, 26);
    EXPECT_LT(shadow.lightness(), under.lightness());

    // A click on it selects the row beneath.
    QTest::mouseClick(r.view.viewport(), Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(5, r.view.currentIndex().row());

    // The second file's match rows pin its header.
    bar->setValue(43);
    QApplication::processEvents();
    EXPECT_EQ(QStringLiteral("/w/second.md"), pinned->property("filePath").toString());
    bar->setValue(41);  // second.md's own header at the top
    QApplication::processEvents();
    EXPECT_FALSE(pinned->isVisible());

    // The tip only while the handle is held.
    QLabel* tip = aids.scroll_tip();
    // Moving the bar from code is not dragging, so no tip appears.
    bar->setValue(0);
    EXPECT_FALSE(tip->isVisible());
    bar->setSliderDown(true);
    EXPECT_TRUE(tip->isVisible());
    // The top row is a header here, and the tip names the first match below it.
    EXPECT_EQ(QStringLiteral("1 of 80"), tip->text());
    aids.set_running(true);
    bar->setValue(43);
    // Rows 0 to 43 are 44 rows, two of them headers, which leaves match 42. The ellipsis comes
    // from set_running(true): the total may still grow.
    EXPECT_EQ(QStringLiteral("42 of 80\u2026"), tip->text());
    // Both positions are in the view's coordinates. The tip has to end before the scroll bar
    // begins, or it would cover the handle.
    EXPECT_LT(tip->geometry().right(), bar->mapTo(&r.view, QPoint(0, 0)).x());
    const QImage dragging = test::grab_image(&r.view);
    test::save_grab(dragging, "scroll-tip-" + kind_name());
    bar->setSliderDown(false);
    EXPECT_FALSE(tip->isVisible());
    // One wheel notch down. It moves the list while the handle is not held, so the tip has to stay
    // hidden.
    QWheelEvent wheel(QPointF(50, 50), r.view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(r.view.viewport(), &wheel);
    EXPECT_NE(43, bar->value());
    EXPECT_FALSE(tip->isVisible());

    // Row changes update the pinned header once the event loop comes round.
    bar->setValue(5);
    r.model.reset(2);
    EXPECT_FALSE(pinned->isVisible());
}

// Columns of the grab in `row` whose pixels differ from the row's background, between x0 and x1.
QString ink_columns(const QImage& image, const QRect& row, int x0, int x1) {
    // Sampled near the right end, away from the number and the start of the text.
    const QColor bg = image.pixelColor(row.right() - 2, row.top() + 1);
    QString columns;
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        // Leaves out the pixel lines at the top and bottom edges. The wider tolerance of 24 keeps
        // faint smoothing around the glyphs from counting as ink.
        for (int y = row.top() + 2; y < row.bottom() - 1 && !ink; ++y)
            ink = !test::near_color(bg, image.pixelColor(x, y), 24);
        columns += ink ? '#' : '.';
    }
    return columns;
}

TEST_P(ResultViewLooks, TheNumberColumnFitsTheLargestLineNumber) {
    ResultView r;
    r.view.resize(420, 100);
    // Lines 43,690,668 and 43,690,670, as a search of a huge log finds them.
    r.model.add_file(1, extracted_file("/w/huge.log", {"first hit", "second hit"},
                                       {{{0, 5}}, {{0, 6}}}, 43690667));
    r.model.flush_pending();
    r.view.show();
    QApplication::processEvents();
    const QImage image = test::grab_image(r.view.viewport());
    test::save_grab(image, "result-long-numbers-" + kind_name());

    const QModelIndex row = r.model.index(1, 0);
    const QRect rect = r.view.visualRect(row);
    const int number = QFontMetrics(SearchResultDelegate::mono_font()).horizontalAdvance("43690668");
    const int x = SearchResultDelegate::text_left(rect, row);
    // An 8 px gap separates the number column from the text. With the narrow column of 22 that
    // makes the 30 px text offset used in the tests above.
    EXPECT_GE(x - 8 - rect.left(), number);
    // All eight digits are painted, left of the text and inside the row.
    const QString ink = ink_columns(image, rect, rect.left(), x);
    const qsizetype first = ink.indexOf('#'), last = ink.lastIndexOf('#');
    ASSERT_GE(first, 0) << ink.toStdString();
    // A tenth is allowed for the blank space at the sides of the first and last digit. A digit cut
    // off would cost an eighth of the width and fail.
    EXPECT_GE(last - first + 2, number * 9 / 10) << ink.toStdString();
    EXPECT_LT(last, x - rect.left() - 4) << ink.toStdString();
    // Both rows put their text at the same place; short numbers keep the narrow column.
    EXPECT_EQ(x, SearchResultDelegate::text_left(r.view.visualRect(r.model.index(2, 0)),
                                                 r.model.index(2, 0)));
    EXPECT_EQ(22, SearchResultDelegate::number_width(999));
}

// place_text picks which part of a line a row of `space` pixels shows. Whatever the line's length,
// the first match has to be in that part. Positions are characters of the QString, not bytes.
TEST(ResultTextPlacement, TheFirstMatchIsInsideTheShownText) {
    const QString filler = QString(300, u'a');
    const struct {
        const char* name;
        QString text;
        int start;
        int length;
        int space;
        bool cut;
    } cases[] = {
        {"fits", QStringLiteral("int x = argz_count(argz);"), 8, 10, 200, false},
        {"column 300, narrow row", filler + QStringLiteral("argz_count") + QString(300, u'b'), 300,
         10, 180, true},
        {"match longer than the row", filler + QString(400, u'm'), 300, 400, 180, true},
        {"line of 100,000 characters", QString(90000, u'c') + QStringLiteral("needle") +
                                           QString(9994, u'd'),
         90000, 6, 240, true},
    };
    for (const auto& c : cases) {
        const auto place = SearchResultDelegate::place_text(c.text, {c.start}, {c.length}, c.space);
        EXPECT_EQ(c.cut, place.cut) << c.name;
        EXPECT_LE(place.shown_from, c.start) << c.name;
        // The match's start shows, and all of it when it is not wider than the row.
        EXPECT_GT(place.shown_to, c.start) << c.name;
        // Sorts out the match of 400 characters, which can't fit into 180 px; for that one only
        // the start has to show.
        if (c.length < 20) {
            EXPECT_GE(place.shown_to, c.start + c.length) << c.name;
        }
        // The stretch handed to text layout stays bounded, so a line of 100,000 characters costs
        // no more to lay out than one of 2,048.
        EXPECT_LE(place.laid_out_to - place.laid_out_from, 2048) << c.name;
        if (!c.cut) {
            EXPECT_EQ(0, place.shown_from) << c.name;
        }
    }
}

TEST_P(ResultViewLooks, AMatchFarRightShowsInANarrowRowAndItsTooltipHoldsTheLine) {
    ResultView r;
    r.view.resize(240, 80);
    // "#define " has 8 characters and the filler 292, which puts the match at 300, far beyond what
    // a 240 px view can show from the line's start.
    const QString line = QStringLiteral("#define ") + QString(292, u'x') + QStringLiteral("argz") +
                         QStringLiteral(" /* the rest of a long line */");
    r.model.add_file(1, extracted_file("/w/argz.h", {line}, {{{300, 4}}}, 23));
    r.model.flush_pending();
    r.view.show();
    QApplication::processEvents();
    const QImage image = test::grab_image(r.view.viewport());
    test::save_grab(image, "result-far-match-" + kind_name());

    const QModelIndex row = r.model.index(1, 0);
    const QRect rect = r.view.visualRect(row);
    const int x = SearchResultDelegate::text_left(rect, row);
    const QColor bg = image.pixelColor(rect.right() - 2, rect.top() + 1);
    const QColor marked = test::over(bg, theme().match);
    // Counts highlighted pixels over the whole text area, since where the match lands depends on
    // how the line was cut. Three pixels are allowed for the edges.
    int marked_pixels = 0;
    for (int px = x; px < rect.right() - 10; ++px)
        marked_pixels += test::near_color(marked, image.pixelColor(px, rect.center().y() - 6));
    const int width = QFontMetrics(SearchResultDelegate::mono_font()).horizontalAdvance("argz");
    EXPECT_GE(marked_pixels, width - 3);

    // The tooltip shows the whole line, the match in bold.
    const QString tip = SearchResultDelegate::tooltip_text(line, {300}, {4});
    EXPECT_TRUE(tip.contains("<b>argz</b>")) << tip.toStdString();
    QTextDocument document;
    document.setHtml(tip);
    // Reading the HTML back as plain text has to give the line unchanged, so the markup adds the
    // bold and alters no character.
    EXPECT_EQ(line, document.toPlainText());
    const QPoint at = rect.center();
    QHelpEvent help(QEvent::ToolTip, at, r.view.viewport()->mapToGlobal(at));
    // Sends the event a resting mouse would cause, which checks that the delegate passes the row's
    // own line and matches to tooltip_text.
    QApplication::sendEvent(r.view.viewport(), &help);
    EXPECT_EQ(tip, QToolTip::text());
    // The tooltip is shared by the whole application; left open, it would carry over into later
    // tests.
    QToolTip::hideText();
    // A line too long for any tooltip keeps a stretch around its match.
    const QString huge = QString(50000, u'q') + QStringLiteral("argz") + QString(50000, u'q');
    document.setHtml(SearchResultDelegate::tooltip_text(huge, {50000}, {4}));
    const QString kept = document.toPlainText();
    EXPECT_TRUE(kept.contains(QStringLiteral("qargzq"))) << kept.size();
    // The 2 extra characters are the ellipses, one at each end.
    EXPECT_LE(kept.size(), SearchResultDelegate::kToolTipChars + 2);
    EXPECT_TRUE(kept.startsWith(QChar(0x2026)) && kept.endsWith(QChar(0x2026)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResultViewLooks, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Light" : "Dark"; });

}  // namespace
}  // namespace qel_app
