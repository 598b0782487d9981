// All bar icons, stroke icons and the 70 badges in light and dark, kept as
// app-output/icons-contact-sheet.png for people to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>

#include "app/frame/AppConstants.h"
#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/Icons.h"
#include "app/frame/UiTheme.h"
#include "tests/app/QtPrinters.h"

using namespace qel_app;

namespace {

// The order fixes each badge's place on the sheet, and both the row count and the sheet height
// follow from the length.
const QStringList kBadgeExtensions = {
    "c",    "cpp",    "cc",       "cxx",  "h",    "hpp",  "hxx",       "py",
    "rs",   "go",     "java",     "kt",   "kts",  "js",   "mjs",       "cjs",
    "ts",   "jsx",    "tsx",      "rb",   "php",  "lua",  "swift",     "ps1",
    "sh",   "bash",   "zsh",      "html", "htm",  "css",  "scss",      "sass",
    "vue",  "svelte", "json",     "yml",  "yaml", "xml",  "csv",       "sql",
    "db",   "sqlite", "toml",     "ini",  "conf", "cfg",  "gitignore", "gitattributes",
    "lock", "md",     "markdown", "pdf",  "doc",  "docx", "rtf",       "fb2",
    "epub", "png",    "jpg",      "jpeg", "gif",  "svg",  "webp",      "bmp",
    "ico",  "zip",    "7z",       "tar",  "gz",   "rar"};

TEST(ContactSheet, BadgeTableHasSeventyExtensionsOnThirtyFourGlyphs) {
    ASSERT_EQ(70, kBadgeExtensions.size());
    QSet<char32_t> glyphs;
    for (const QString& ext : kBadgeExtensions) {
        // FileBadgeTest expects this code point for txt and for an empty extension, so an entry
        // that gets it here has no glyph of its own.
        EXPECT_NE(char32_t{0xE64E}, badge_glyph(ext)) << ext.toStdString();
        glyphs.insert(badge_glyph(ext));
    }
    // Extensions share glyphs, as cc and hxx do, so the set ends up smaller than the list.
    EXPECT_EQ(34, glyphs.size());
}

TEST(ContactSheet, IconsAndBadgesInBothKinds) {
    FontManager::register_fonts();
    const QList<QString> strokes = {kBranchIcon,      kHistoryIcon,  kArrowDownTrayIcon,
                                    kArrowUpTrayIcon, kWasteBinIcon, kWarningIcon};
    constexpr int kCell = 40, kColumns = 14;
    // Rounds up to whole rows of ten: 70 entries give 79 / 10 = 7. Each half is then 80 + 7 * 28 +
    // 16 = 292 pixels high and the sheet 560 by 584.
    const int badge_rows = (static_cast<int>(kBadgeExtensions.size()) + 9) / 10;
    const int half_height = kCell * 2 + badge_rows * 28 + 16;
    QImage sheet(kColumns * kCell, 2 * half_height, QImage::Format_ARGB32_Premultiplied);
    for (const bool is_light : {true, false}) {
        const UiTheme ui = builtin_ui_theme(is_light);
        const int top = is_light ? 0 : half_height;
        QPainter p(&sheet);
        // A new QImage holds undefined pixels. The two fills cover the whole sheet between them,
        // and the ink count below relies on this exact background.
        p.fillRect(0, top, sheet.width(), half_height, ui.bg);
        for (int i = 0; i < kBarIconCount; ++i) {
            // A 24 pixel icon in a 40 pixel cell leaves a margin of 8 on each side. The ink check
            // scans the same square, so both places must change together.
            bar_icon(i, ui.text, 24).paint(&p, QRect(i * kCell + 8, top + 8, 24, 24));
        }
        for (int i = 0; i < strokes.size(); ++i) {
            make_svg_icon(strokes[i], ui.accent, 24)
                .paint(&p, QRect(i * kCell + 8, top + kCell + 8, 24, 24));
        }
        QFont font = p.font();
        font.setPointSize(10);
        p.setFont(font);
        for (int i = 0; i < kBadgeExtensions.size(); ++i) {
            // Ten columns of 56 pixels fill the width of 560. Entry 23 lands in column 3 of row 2,
            // at x = 176 and y = top + 150, where y is the vertical middle of badge and label.
            const int x = (i % 10) * 56 + 8, y = top + 2 * kCell + (i / 10) * 28 + 14;
            paint_file_badge(&p, x, y, kBadgeExtensions[i], is_light, ui);
            p.setPen(ui.textDim);
            p.drawText(QRect(x + 15, y - 10, 40, 20), Qt::AlignVCenter, kBadgeExtensions[i]);
        }
    }
    // Every icon cell carries ink that differs from the background.
    for (const bool is_light : {true, false}) {
        const UiTheme ui = builtin_ui_theme(is_light);
        const int top = is_light ? 0 : half_height;
        for (int row = 0; row < 2; ++row) {
            const int count = row == 0 ? kBarIconCount : static_cast<int>(strokes.size());
            for (int i = 0; i < count; ++i) {
                int ink = 0;
                for (int y = 8; y < 32; ++y) {
                    for (int x = 8; x < 32; ++x) {
                        // The comparison adds 1 for each pixel that differs from the background,
                        // out of 576 in the square. An icon that failed to render would leave the
                        // count at 0.
                        ink += sheet.pixelColor(i * kCell + x, top + row * kCell + y) != ui.bg;
                    }
                }
                EXPECT_GT(ink, 15) << "row " << row << " icon " << i << " light " << is_light;
            }
        }
    }
    // Saving does not create folders, so the path has to exist first.
    QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));
    EXPECT_TRUE(sheet.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/icons-contact-sheet.png")));
}

}  // namespace
