/*
 * Checks that the application's constants agree with each other and with the default settings. The
 * first test ties the lists of choices to the defaults, and the second compares the help targets
 * among themselves. Both only read values, so they depend on no order.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/frame/AppConstants.h"
#include "app/frame/SettingsStore.h"
#include "tests/app/QtPrinters.h"

using namespace qel_app;

namespace {

TEST(AppConstants, ChoiceListsStartWithTheSettingDefaults) {
    const QHash<QString, QVariant> defaults = SettingsStore::defaults();
    // The lists are held by reference, not copied. The UI families stand twice because two
    // settings, uiFamily and panelFamily, must both default to that list's first entry.
    const struct {
        const QStringList& list;
        const char* key;
    } cases[] = {
        {kEditorFontFamilies, "settings/font/editorFamily"},
        {kUiFontFamilies, "settings/font/uiFamily"},
        {kUiFontFamilies, "settings/font/panelFamily"},
        {kDarkAccentColors, "settings/appearance/accent"},
    };
    for (const auto& c : cases) {
        // Stops before first(), which must not be called on an empty list.
        ASSERT_FALSE(c.list.isEmpty());
        // A key absent from the defaults reads as an empty string, so a misspelt or renamed key
        // fails here too.
        EXPECT_EQ(defaults.value(QString::fromLatin1(c.key)).toString(), c.list.first()) << c.key;
    }
    EXPECT_EQ(6, kLightAccentColors.size());
    EXPECT_EQ(6, kDarkAccentColors.size());
}

TEST(AppConstants, HelpTargetsAreDistinctAndShareSlugsOnlyByAnchor) {
    const help::HelpTarget targets[] = {help::kProjects,
                                        help::kFindInFiles,
                                        help::kFindReplace,
                                        help::kExternalChanges,
                                        help::kChangedMeanwhile,
                                        help::kLargeFiles,
                                        help::kLargeFilesDisabledFeatures,
                                        help::kBooks,
                                        help::kCsv,
                                        help::kImages,
                                        help::kMarkdown,
                                        help::kPdf,
                                        help::kGitOverview,
                                        help::kSettings,
                                        help::kPluginsPanel,
                                        help::kCommands,
                                        help::kShortcuts,
                                        help::kTroubleshooting};
    QSet<QString> seen;
    for (const help::HelpTarget& t : targets) {
        EXPECT_TRUE(t.slug.contains(QLatin1Char('/'))) << t.slug.toStdString();
        // Joins slug and anchor, so targets on one page count as distinct when their anchors
        // differ.
        seen.insert(t.slug + QLatin1Char('#') + t.anchor);
    }
    // A set drops repeats: two equal targets among the 18 would leave 17. A target added to the
    // array needs this number raised.
    EXPECT_EQ(18, seen.size());
    EXPECT_EQ(help::kExternalChanges.slug, help::kChangedMeanwhile.slug);
    EXPECT_NE(help::kExternalChanges.anchor, help::kChangedMeanwhile.anchor);
    EXPECT_TRUE(help::kLargeFiles.anchor.isEmpty());
}

}  // namespace
