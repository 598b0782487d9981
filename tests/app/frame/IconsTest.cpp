/*
 * Checks that SVG icons render at the right size, colour and coverage, that colours are written as
 * CSS text, and that help contexts are found through parent objects. The rendering tests turn an
 * icon into an image with only_image, then read single pixels or count the visible ones with
 * ink_of. They need a running GUI application, since they work with pixmaps and the primary
 * screen. The other tests compare strings and properties directly, and no test depends on
 * another's results.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "app/frame/AppConstants.h"
#include "app/frame/ColorValue.h"
#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "tests/app/QtPrinters.h"

using namespace qel_app;

namespace {

// A wrong number of sizes is reported without stopping the caller. An icon with no sizes gives a
// null image, which ink_of counts as 0 pixels because its loops never run.
QImage only_image(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(1, sizes.size());
    return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.first()).toImage();
}

// The most opaque pixel, with its alpha undone, and how many pixels carry ink.
struct Ink {
    QColor strongest;
    int pixels = 0;
};

Ink ink_of(const QImage& image) {
    Ink ink;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            // Partly covered edge pixels still count as ink; only fully transparent ones are left
            // out.
            if (c.alpha() == 0) continue;
            ++ink.pixels;
            if (c.alpha() > ink.strongest.alpha() || !ink.strongest.isValid()) ink.strongest = c;
        }
    }
    return ink;
}

// Run a second time by CTest with QT_SCALE_FACTOR=3: the pixmap follows the screen above 2.
TEST(SvgIcon, PixmapIsAtLeastDoubleResolution) {
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Proves that the scaled run really gets ratio 3, as it would otherwise repeat the ordinary
    // case unnoticed.
    if (qgetenv("QT_SCALE_FACTOR") == "3") {
        EXPECT_EQ(3.0, ratio);
    }
    // For a 16 px icon, ratios 1 and 1.5 both give 32, and ratio 3 gives 48.
    const int expected = static_cast<int>(std::lround(16 * std::max<qreal>(ratio, 2.0)));
    const QIcon icon = bar_icon(0, Qt::black, 16);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(QList<QSize>{QSize(expected, expected)}, icon.availableSizes());
    // Literal sizes check the formula above independently; other ratios rely on the formula alone.
    if (ratio <= 1.0) {
        EXPECT_EQ(32, expected);
    } else if (ratio == 3.0) {
        EXPECT_EQ(48, expected);
    }
}

TEST(SvgIcon, StrokesCarryTheColourAndAlpha) {
    // The half-transparent colour shows whether the crossing is blended twice: two strokes laid
    // over each other at alpha 128 would reach about 192, far outside the tolerance of 3.
    for (const QColor& color : {QColor(255, 0, 0), QColor(0, 128, 255, 128)}) {
        // The cross: its centre is covered by both strokes.
        const QImage image = only_image(bar_icon(2, color, 16));
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_NEAR(color.alpha(), centre.alpha(), 3);
        EXPECT_NEAR(color.red(), centre.red(), 3);
        EXPECT_NEAR(color.green(), centre.green(), 3);
        EXPECT_NEAR(color.blue(), centre.blue(), 3);
        EXPECT_EQ(0, image.pixelColor(image.width() / 2, 1).alpha());  // between the arms
    }
}

TEST(SvgIcon, InvalidSvgGivesANullIcon) {
    // One fragment has a tag that never ends, the other closes an element it did not open.
    EXPECT_TRUE(make_svg_icon(QStringLiteral("<path d='M0 0'"), Qt::black, 16).isNull());
    EXPECT_TRUE(make_svg_icon(QStringLiteral("</g>"), Qt::black, 16).isNull());
}

TEST(SvgIcon, BarIconsDrawAndOthersAreEmpty) {
    for (int i = 0; i < kBarIconCount; ++i) {
        EXPECT_FALSE(bar_icon_path(i).isEmpty()) << i;
        EXPECT_GT(ink_of(only_image(bar_icon(i, Qt::black, 16))).pixels, 20) << i;
    }
    // Just below the range, just past its end, and far outside. These icons must still offer one
    // size, so they are blank pixmaps rather than null icons.
    for (int i : {-1, kBarIconCount, 1000}) {
        EXPECT_EQ(QString(), bar_icon_path(i));
        EXPECT_EQ(0, ink_of(only_image(bar_icon(i, Qt::black, 16))).pixels) << i;
    }
}

TEST(StrokeIcons, PathCountsAndRendering) {
    const struct {
        const char* name;
        const QString& svg;
        int paths;
    } icons[] = {
        {"branch", kBranchIcon, 5},
        {"history", kHistoryIcon, 3},
        {"down into tray", kArrowDownTrayIcon, 3},
        {"up out of tray", kArrowUpTrayIcon, 3},
        {"waste bin", kWasteBinIcon, 5},
        {"warning", kWarningIcon, 3},
        {"status branch", kStatusBranchIcon, 5},
    };
    for (const auto& icon : icons) {
        // Openings and endings are counted separately, so a path that loses either one shows up as
        // a mismatch.
        EXPECT_EQ(icon.paths, icon.svg.count(QStringLiteral("<path d='"))) << icon.name;
        EXPECT_EQ(icon.paths, icon.svg.count(QStringLiteral("'/>"))) << icon.name;
        EXPECT_GT(ink_of(only_image(make_svg_icon(icon.svg, Qt::black, 24))).pixels, 40)
            << icon.name;
    }
    EXPECT_EQ(kBranchIcon, kStatusBranchIcon);
}

TEST(CssRgba, WritesThreeDigitAlpha) {
    // Alpha 0.16 rounded to eight bits would be 41 / 255, which prints as 0.161 when rounded to
    // three digits.
    const struct {
        QColor color;
        const char* css;
    } cases[] = {
        {QColor(35, 39, 47), "rgba(35,39,47,1.000)"},
        {parse_color_value(QStringLiteral("rgba(76,141,255,0.16)")), "rgba(76,141,255,0.160)"},
        {QColor(1, 2, 3, 0), "rgba(1,2,3,0.000)"},
    };
    for (const auto& c : cases) EXPECT_EQ(QString::fromLatin1(c.css), css_rgba(c.color));
}

TEST(HelpContext, SetRemovedAndFoundOnAParent) {
    // Declared from parent to child, so the children are destroyed first and detach themselves; a
    // parent destroyed earlier would try to delete objects on the stack.
    QObject window;
    QObject panel(&window);
    QObject field(&panel);
    EXPECT_EQ(std::nullopt, help_context_of(&field));

    set_help_context(&window, help::kShortcuts);
    set_help_context(&field, help::kExternalChanges);
    // The target is stored as a two-item list, the page followed by the section.
    EXPECT_EQ((QStringList{QStringLiteral("30-files/unsaved-changes-external-changes"),
                           QStringLiteral("external-changes")}),
              field.property("qelHelpContext").toStringList());
    EXPECT_EQ(help::kExternalChanges, help_context_of(&field));
    EXPECT_EQ(help::kShortcuts, help_context_of(&panel));

    // An empty target removes the property instead of storing a blank one, so the search goes on
    // to the window.
    set_help_context(&field, {});
    EXPECT_FALSE(field.property("qelHelpContext").isValid());
    EXPECT_EQ(help::kShortcuts, help_context_of(&field));

    panel.setProperty("qelHelpContext", QStringList{QStringLiteral("only-one")});
    EXPECT_EQ(help::kShortcuts, help_context_of(&field));  // not a pair: keeps looking
    set_help_context(&window, help::kLargeFiles);
    // An empty section still makes a valid pair, unlike the one-item list on the panel.
    EXPECT_EQ((help::HelpTarget{QStringLiteral("40-large-files/large-files"), QString()}),
              help_context_of(&field));
}

}  // namespace
