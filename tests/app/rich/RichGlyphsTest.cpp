// The rich editor's glyph sets draw strokes for each of their kinds and nothing for any other;
// one sheet of them all is kept to be looked at.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <functional>

#include "app/rich/RichGlyphs.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// One row of the table that both drawing tests and the sheet walk: a set's name for failure
// messages, how many kinds it has, and the functions that give a kind's path text and its icon. A
// set's kinds are expected to run from 0 to count - 1 without holes.
struct GlyphSet {
    const char* name;
    int count;
    std::function<QString(int)> path;
    std::function<QIcon(int, const QColor&, int)> icon;
};

// A set added here joins the drawing tests and the sheet by itself, but GlyphSheet's fixed size
// holds three rows of 13 cells and must grow with the table.
const GlyphSet kSets[] = {
    {"zoom", kZoomGlyphCount, zoom_glyph, zoom_icon},
    {"toolbar", kRichGlyphCount, rich_glyph, rich_icon},
    {"link", kLinkGlyphCount, link_glyph, link_icon},
};

QImage render(const QIcon& icon) {
    return icon.pixmap(QSize(24, 24), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels with any opacity at all, so the faint edges of smoothed strokes count too.
int inked(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(RichGlyphs, EveryKindDrawsStrokesAndOthersNothing) {
    const QColor ink(30, 90, 200);
    for (const GlyphSet& set : kSets) {
        // Runs past both ends of the set: with a count of 3, kinds -2, -1 and 3 must stay empty
        // while 0, 1 and 2 must draw.
        for (int kind = -2; kind <= set.count; ++kind) {
            SCOPED_TRACE(QString("%1 %2").arg(set.name).arg(kind).toStdString());
            const bool in_set = kind >= 0 && kind < set.count;
            EXPECT_EQ(in_set, !set.path(kind).isEmpty());
            const QIcon icon = set.icon(kind, ink, 24);
            // Holds for unknown kinds too: they get an icon that exists but paints only
            // transparent pixels.
            ASSERT_FALSE(icon.isNull());
            const QImage image = render(icon);
            if (in_set)
                EXPECT_GT(inked(image), 40);
            else
                EXPECT_EQ(0, inked(image));
        }
    }
    // Some kinds are shared between sets. Renumbering one set without the other breaks these
    // equalities.
    EXPECT_EQ(rich_glyph(10), link_glyph(0));
    EXPECT_EQ(rich_glyph(12), zoom_glyph(2));
    EXPECT_TRUE(link_glyph(3).startsWith(link_glyph(0)));
}

TEST(RichGlyphs, TwoColoursDifferOnlyInColour) {
    for (const GlyphSet& set : kSets) {
        for (int kind = 0; kind < set.count; ++kind) {
            SCOPED_TRACE(QString("%1 %2").arg(set.name).arg(kind).toStdString());
            const QImage red = render(set.icon(kind, QColor(220, 40, 40), 16));
            const QImage blue = render(set.icon(kind, QColor(40, 40, 220), 16));
            ASSERT_EQ(red.size(), blue.size());
            bool differs = false;
            for (int y = 0; y < red.height(); ++y)
                for (int x = 0; x < red.width(); ++x) {
                    // Equal opacity at each pixel means the colour has no say in the strokes'
                    // shape or smoothing.
                    ASSERT_EQ(qAlpha(red.pixel(x, y)), qAlpha(blue.pixel(x, y)));
                    // Transparent pixels are left out, as their colour can't be seen; one visible
                    // pixel of another colour is enough.
                    differs |= qAlpha(red.pixel(x, y)) > 0 && red.pixel(x, y) != blue.pixel(x, y);
                }
            EXPECT_TRUE(differs);
        }
    }
}

TEST(RichGlyphs, Fonts) {
    const QFont mono = monospace_font(10);
    EXPECT_EQ(10, mono.pixelSize());
    EXPECT_EQ(QFont::Monospace, mono.styleHint());
    EXPECT_EQ(QFont::PreferDefault, mono.styleStrategy());
    EXPECT_EQ("monospace", mono.family());
    const QFont semi = sized_font(14, 600);
    EXPECT_EQ(14, semi.pixelSize());
    EXPECT_EQ(600, semi.weight());
    // Only size and weight are set; the family stays the application's default.
    EXPECT_EQ(QFont().family(), semi.family());
    EXPECT_EQ(400, sized_font(12, 400).weight());
}

// All glyphs, one row per set, in the theme's dim text colour on its panel.
class GlyphSheet : public QWidget {
  public:
    // 440 by 104 pixels: 13 cells of 32 with 12 at each side, and three rows of 32 under a top
    // margin of 8. The pixel positions in the test below repeat this layout.
    GlyphSheet() { setFixedSize(24 + 13 * 32, 3 * 32 + 8); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeManager& theme = ThemeManager::instance();
        QPainter painter(this);
        painter.fillRect(rect(), theme.panel);
        int y = 8;
        for (const GlyphSet& set : kSets) {
            for (int kind = 0; kind < set.count; ++kind)
                set.icon(kind, theme.textDim, 24).paint(&painter, QRect(12 + 32 * kind, y, 24, 24));
            y += 32;
        }
    }
};

TEST(RichGlyphLooks, OneSheetOfAllGlyphs) {
    TempSettings settings;
    for (const char* scheme : {"light", "dark"}) {
        const ThemeManager& theme = use_theme("slate", scheme);
        GlyphSheet sheet;
        const Grab grab(&sheet);
        grab.save(QString("rich-glyphs-%1").arg(scheme));
        // Each glyph's cell holds ink; the gaps between cells hold none.
        int y = 8;
        for (const GlyphSet& set : kSets) {
            for (int kind = 0; kind < set.count; ++kind) {
                bool ink = false;
                for (int dy = 0; dy < 24 && !ink; ++dy)
                    for (int dx = 0; dx < 24 && !ink; ++dx)
                        ink = !near(grab.pixel(12 + 32 * kind + dx, y + dy), theme.panel, 12);
                EXPECT_TRUE(ink) << set.name << " " << kind;
                // Icons take 24 of a cell's 32 pixels, so offset 28 is the middle of the gap. For
                // a thirteenth kind that is x = 424, still inside the sheet.
                EXPECT_TRUE(near(grab.pixel(12 + 32 * kind + 28, y + 12), theme.panel));
            }
            y += 32;
        }
    }
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
