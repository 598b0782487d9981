/*
 * Checks how the stored language code becomes an index, and how installing translators switches
 * the program's texts, Qt's own texts and the default locale together. Index 0 is English, 1
 * Russian and 2 Spanish. Translators and the default locale belong to the whole process, so the
 * fixture goes back to index 0 after each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include "FrameTestSupport.h"
#include "TempSettings.h"
#include "app/frame/InterfaceLanguage.h"

namespace {

// Looked up on each call, so the result follows the translators installed at that moment. Without
// a match, translate returns the source text.
QString program_text() {
    return QCoreApplication::translate("main", "Cross-platform extensible text editor");
}
QString qt_text() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

class InterfaceLanguageTest : public ::testing::Test {
  protected:
    void TearDown() override { qel_app::install_translators(0); }
    qel_app::test::TempSettings settings_;
};

TEST_F(InterfaceLanguageTest, SettingPicksOnlyExactCodes) {
    // Matching is case-sensitive, and unknown, empty and absent codes all fall back to 0.
    const std::pair<const char*, int> cases[] = {{"ru", 1}, {"es", 2}, {"en", 0},   {"", 0},
                                                 {"RU", 0}, {"de", 0}, {nullptr, 0}};
    for (const auto& [code, index] : cases) {
        SCOPED_TRACE(code == nullptr ? "absent" : code);
        QSettings settings;
        // The key has to be removed, because the previous row's value is still stored.
        if (code == nullptr)
            settings.remove("settings/appearance/language");
        else
            settings.setValue("settings/appearance/language", QString(code));
        EXPECT_EQ(index, qel_app::ui_language_setting());
    }
}

TEST_F(InterfaceLanguageTest, RussianAndSpanishTranslateProgramAndQt) {
    struct Case {
        int index;
        const char* program;
        const char* qt;
        const char* locale;
    };
    const Case cases[] = {
        {1, "Кроссплатформенный расширяемый текстовый редактор", "Отмена", "ru_RU"},
        {2, "Editor de texto multiplataforma y extensible", "Cancelar", "es_ES"},
    };
    // Spanish is installed straight over Russian, so this also covers switching without passing
    // through English.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(qel_app::install_translators(c.index));
        EXPECT_EQ(c.index, qel_app::current_ui_language());
        EXPECT_EQ(QString::fromUtf8(c.program), program_text());
        EXPECT_EQ(QString::fromUtf8(c.qt), qt_text());
        EXPECT_EQ(QString(c.locale), QLocale().name());
    }
    EXPECT_TRUE(qel_app::install_translators(0));
    EXPECT_EQ(0, qel_app::current_ui_language());
    EXPECT_EQ("Cross-platform extensible text editor", program_text());
    EXPECT_EQ("Cancel", qt_text());
    EXPECT_EQ("en_US", QLocale().name());
}

TEST_F(InterfaceLanguageTest, MissingProgramTranslationLeavesEverythingEnglish) {
    QTemporaryDir folder;
    // The folder holds Qt's Russian catalogue but not the program's, so the installation fails
    // halfway.
    ASSERT_TRUE(QFile::copy(":/i18n/qtbase_ru.qm", folder.path() + "/qtbase_ru.qm"));
    EXPECT_FALSE(qel_app::install_translators_from(1, folder.path()));
    EXPECT_EQ(0, qel_app::current_ui_language());
    EXPECT_EQ("Cancel", qt_text());  // Qt's own translation was loaded, then taken out again
    EXPECT_EQ("en_US", QLocale().name());
}

}  // namespace
