/*
 * Tests how a file extension becomes a badge: its kind, glyph and colour, and then the pixels that
 * are painted. The lookup tests compare plain return values, with and without colours set by a
 * theme. The drawing tests paint onto a small transparent image, where any pixel with some opacity
 * counts as ink, and measure the box around it. Glyph badges need the icon font registered
 * beforehand, while the project mark is sized from the ascent of the painter's font.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/UiTheme.h"
#include "tests/app/QtPrinters.h"

using namespace qel_app;

namespace {

TEST(FileBadge, KindsGlyphsAndColours) {
    // Kind and glyph are looked up separately. The extensions json and log share kind 4 but not
    // the glyph, while hxx and HPP share the glyph but have kinds 5 and 2. Letter case does not
    // matter, and an empty extension gets kind 5.
    const struct {
        const char* ext;
        int kind;
        char32_t glyph;
        const char* light;
        const char* dark;
    } cases[] = {
        {"TXT", 5, 0xE64E, "#6b7280", "#9aa0aa"},
        {"", 5, 0xE64E, "#6b7280", "#9aa0aa"},
        {"tsv", 5, 0xE64E, "#6b7280", "#9aa0aa"},
        {"json", 4, 0xE60B, "#9a6b1f", "#d9a55b"},
        {"log", 4, 0xE64E, "#9a6b1f", "#d9a55b"},
        {"hxx", 5, 0xE646, "#6b7280", "#9aa0aa"},
        {"HPP", 2, 0xE646, "#a23ba0", "#cf8bd0"},
        {"cc", 1, 0xE646, "#1f6fb0", "#6fb3e0"},
        {"csv", 0, 0xE64A, "#2f8a3f", "#82c489"},
        {"Markdown", 3, 0xE609, "#3f4fb0", "#9aa7e8"},
        {"fb2", 6, 0xE6A5, "#0f8a80", "#5fc9c0"},
        {"epub", 7, 0xE6A5, "#7c3aed", "#b794e6"},
        {"pdf", 8, 0xE67D, "#c0392b", "#e58a8a"},
        {"rtf", 9, 0xE6A5, "#2563aa", "#7fb0e6"},
        {"gitattributes", 5, 0xE65D, "#6b7280", "#9aa0aa"},
        {"7z", 5, 0xE6AA, "#6b7280", "#9aa0aa"},
        {"c", 5, 0xE649, "#6b7280", "#9aa0aa"},
    };
    const UiTheme plain;
    for (const auto& c : cases) {
        const QString ext = QString::fromLatin1(c.ext);
        EXPECT_EQ(c.kind, file_kind_of(ext)) << c.ext;
        EXPECT_EQ(c.glyph, badge_glyph(ext)) << c.ext;
        // QColor::name() returns lower-case hex digits, so the table has to be written that way.
        EXPECT_EQ(QString::fromLatin1(c.light), file_type_color(ext, true, plain).name()) << c.ext;
        EXPECT_EQ(QString::fromLatin1(c.dark), file_type_color(ext, false, plain).name()) << c.ext;
    }
}

TEST(FileBadge, ThemeFileDotsWinOverTheDefaults) {
    UiTheme theme;
    // One entry per kind covers both log and json, and it applies to the light and the dark scheme
    // alike.
    theme.fileDots[kFileKindLog] = QColor(1, 2, 3);
    for (const char* ext : {"log", "json"}) {
        EXPECT_EQ(QColor(1, 2, 3), file_type_color(QString::fromLatin1(ext), true, theme));
        EXPECT_EQ(QColor(1, 2, 3), file_type_color(QString::fromLatin1(ext), false, theme));
    }
    // A kind that the theme leaves unset still gets its built-in colour.
    EXPECT_EQ(badge_default_color(kFileKindText, false), file_type_color("txt", false, theme));
}

QImage blank() {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Uniting with the initial null rectangle yields the first pixel itself. An image without ink
// returns an empty box.
QRect inked(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(FileBadge, ProjectMarkSizeFollowsTheFontAscent) {
    const struct {
        int ascent, side;
    } sides[] = {{9, 11}, {10, 11}, {11, 11}, {13, 13}, {14, 14}, {15, 14}, {20, 14}};
    // The side follows the ascent but stays within 11 to 14: 9 gives 11, 13 stays 13 and 20 gives
    // 14.
    for (const auto& s : sides) EXPECT_EQ(s.side, project_mark_side(s.ascent)) << s.ascent;

    UiTheme theme;
    theme.projectMark = QColor(0, 200, 0);
    // Painter fonts whose ascent is exactly 9 and 20 pixels.
    const QImage device = blank();
    // The ascent of a pixel size depends on the installed font, so the size is searched for and
    // not fixed. Measuring against the image gives the metrics that a painter on it will use.
    const auto font_of_ascent = [&device](int ascent) {
        QFont font;
        for (int px = 4; px < 60; ++px) {
            font.setPixelSize(px);
            if (QFontMetrics(font, &device).ascent() == ascent) return font;
        }
        // ASSERT macros need a function returning void, so the lambda records the failure and
        // still returns a font.
        ADD_FAILURE() << "no pixel size has ascent " << ascent;
        return font;
    };
    for (const auto& [ascent, side] : {std::pair{9, 11}, std::pair{20, 14}}) {
        const QFont font = font_of_ascent(ascent);
        QImage upper = blank(), lower = blank();
        for (auto [image, ext] :
             {std::pair{&upper, "QELPROJECT"}, std::pair{&lower, "qelproject"}}) {
            // The painter ends with each loop pass, so drawing is finished before the images are
            // compared.
            QPainter p(image);
            p.setFont(font);
            paint_file_badge(&p, 10, 20, QString::fromLatin1(ext), false, theme);
        }
        EXPECT_EQ(upper, lower);
        // The cube spans 11 of its 16 grid units plus the pen, centred in the cell at y = 20.
        const QRect box = inked(upper);
        // For side 14 this expects about 10.9 by 12.7 pixels, for side 11 about 8.6 by 10. The
        // tolerance allows for smoothed edges.
        EXPECT_NEAR(side * (11.0 + 1.5) / 16, box.width(), 1.5) << ascent;
        EXPECT_NEAR(side * (13.0 + 1.5) / 16, box.height(), 1.5) << ascent;
        EXPECT_NEAR(16, box.center().x(), 1.0) << ascent;
        EXPECT_NEAR(20, box.center().y(), 1.0) << ascent;
        // One pixel below the top edge the mark is covered well enough to read its colour.
        // Smoothing changes the opacity and not the hue, so red stays 0 and green is off by
        // rounding at most.
        const QColor top = upper.pixelColor(box.center().x(), box.top() + 1);
        EXPECT_EQ(0, top.red());
        EXPECT_NEAR(200, top.green(), 2);
    }
}

TEST(FileBadge, GlyphIsDrawnInTheKindColour) {
    FontManager::register_fonts();
    QImage image = blank();
    {
        QPainter p(&image);
        QFont font = p.font();
        font.setPointSize(10);
        p.setFont(font);
        paint_file_badge(&p, 10, 20, QStringLiteral("json"), true, UiTheme());
        EXPECT_EQ(10, p.font().pointSize());  // the painter's state comes back
    }
    const QRect box = inked(image);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.left(), 9);
    EXPECT_LE(box.right(), 23);
    // Every well-covered pixel is the kind colour (edges are blended).
    int solid = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels are stored multiplied by their opacity, so reading the colour of a faint one
            // back magnifies rounding errors.
            if (c.alpha() < 200) continue;
            ++solid;
            EXPECT_NEAR(0x9a, c.red(), 3);
            EXPECT_NEAR(0x6b, c.green(), 3);
            EXPECT_NEAR(0x1f, c.blue(), 3);
        }
    }
    // Without this the colour checks would pass on an image that has no solid pixel at all.
    EXPECT_GT(solid, 3);
}

}  // namespace
