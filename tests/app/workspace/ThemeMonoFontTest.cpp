/*
 * Checks that the comma-separated font list of a theme becomes a QFont with clean family names and
 * a size in pixels.
 */
#include "app/workspace/ThemeMonoFont.h"

#include <gtest/gtest.h>

namespace qel_app {
namespace {

TEST(ThemeMonoFont, FamiliesAreSplitTrimmedAndUnquoted) {
    struct Case {
        const char* mono;
        QStringList families;
    };
    // A list without a usable name, such as bare commas and empty quotes, falls back to these.
    const QStringList defaults = QFont().families();
    const Case cases[] = {
        {"\"JetBrains Mono\", Consolas ,monospace", {"JetBrains Mono", "Consolas", "monospace"}},
        {" , \"\" ,", defaults},
        {"", defaults},
    };
    for (const Case& c : cases) {
        UiTheme theme;
        theme.mono = QString::fromUtf8(c.mono);
        const QFont font = theme_mono_font(12, theme);
        EXPECT_EQ(c.families, font.families()) << c.mono;
        EXPECT_EQ(12, font.pixelSize());
    }
}

}  // namespace
}  // namespace qel_app
