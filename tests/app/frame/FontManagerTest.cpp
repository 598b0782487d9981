/*
 * Tests how font settings become fonts that show real text, with the icon font as the last resort
 * for symbols. The table test calls resolve_family() directly; other tests go through the settings
 * store and the shared FontManager, and ask QFontInfo which face was really matched. Registered
 * fonts, the application font and the environment belong to the whole process, so the tests count
 * against a baseline or restore what they change. The expected faces are the DejaVu fonts, which
 * must be installed.
 */
#include "app/frame/FontManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSignalSpy>

#include "../QtPrinters.h"
#include "IconFontCodePoints.h"
#include "TempSettings.h"
#include "app/frame/SettingsStore.h"

namespace qel_app {
namespace {

// Interface-font changes reach the application font; later tests expect the one they started with.
struct ApplicationFontGuard {
    // Saved when the guard is created, so the guard has to come before the first font change in a
    // test.
    const QFont saved = QApplication::font();
    ~ApplicationFontGuard() { QApplication::setFont(saved); }
};

struct ResolveCase {
    QString text;
    int size;
    bool monospace;
    QStringList families;  // empty: the default family stays
    QFont::StyleHint hint;
};

// The faces the platform resolves its fixed and general fonts to (fonts-dejavu-core).
const QString kMono = "DejaVu Sans Mono";
const QString kSans = "DejaVu Sans";
// Comes last in a resolved list, so it is asked only for characters that the text faces lack.
const QString kIcons = "Qel Symbols";

TEST(FontManager, ResolveFamilyTable) {
    const QFont plain;
    const QFont::StyleHint none = plain.styleHint();
    // If the default font already listed the icon family, the cases in which the default stays
    // could not be told from the others.
    ASSERT_FALSE(plain.families().contains(kIcons));
    // Named families keep their order, generic words are dropped from the list and set the style
    // hint, and then the platform face and the icon font are added. The monospace flag alone picks
    // that face: 'Fira Code', serif with the flag set ends in DejaVu Sans Mono although the hint
    // is Serif. A face already named is not added twice. Quotes and the blanks inside them are
    // removed and empty entries skipped, but a lone quote stays as a name. With the flag off and
    // no named family, the default families remain.
    const std::vector<ResolveCase> cases = {
        {"Menlo, Consolas, monospace",
         11,
         true,
         {"Menlo", "Consolas", kMono, kIcons},
         QFont::Monospace},
        {"Menlo, Consolas, monospace",
         11,
         false,
         {"Menlo", "Consolas", kSans, kIcons},
         QFont::Monospace},
        {"'Fira Code', serif", 12, false, {"Fira Code", kSans, kIcons}, QFont::Serif},
        {"'Fira Code', serif", 12, true, {"Fira Code", kMono, kIcons}, QFont::Serif},
        {"system-ui", 13, false, {}, QFont::SansSerif},
        {"ui-monospace", 14, true, {kMono, kIcons}, QFont::SansSerif},
        {"monospace", 14, true, {kMono, kIcons}, QFont::Monospace},
        {"serif", 14, true, {kMono, kIcons}, QFont::Serif},
        {"", 14, true, {kMono, kIcons}, QFont::Monospace},
        {"sans-serif", 9, false, {}, QFont::SansSerif},
        {"Menlo", 11, true, {"Menlo", kMono, kIcons}, QFont::Monospace},
        {"Menlo", 11, false, {"Menlo", kSans, kIcons}, none},
        {"DejaVu Sans Mono, monospace", 11, true, {kMono, kIcons}, QFont::Monospace},
        {"serif, MONOSPACE", 10, false, {}, QFont::Monospace},
        {"  \" Source Code Pro \" ,, ,DejaVu Sans",
         10,
         false,
         {"Source Code Pro", kSans, kIcons},
         none},
        {"', Arial", 10, false, {"'", "Arial", kSans, kIcons}, none},
        {"\"\", x", 10, false, {"x", kSans, kIcons}, none},
        {"Menlo, monospace", 0, true, {"Menlo", kMono, kIcons}, QFont::Monospace},
        {"Menlo, monospace", -3, true, {"Menlo", kMono, kIcons}, QFont::Monospace},
        {"", 10, false, {}, none},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(
            QString("%1 / %2 / %3").arg(c.text).arg(c.size).arg(c.monospace).toStdString());
        const QFont font = FontManager::resolve_family(c.text, c.size, c.monospace);
        EXPECT_EQ(c.families.isEmpty() ? plain.families() : c.families, font.families());
        EXPECT_EQ(c.hint, font.styleHint());
        EXPECT_EQ(c.monospace, font.fixedPitch());
        EXPECT_EQ(QFont::PreferDefault, font.styleStrategy());
        // Sizes of 0 and below mean that the default point size is kept.
        EXPECT_EQ(c.size > 0 ? c.size : plain.pointSize(), font.pointSize());
    }
}

TEST(FontManager, IconFontIsRegisteredOnceAndHoldsOnlyItsCodePoints) {
    FontManager::register_fonts();
    // The second call is deliberate: registering again must not add another copy.
    FontManager::register_fonts();
    int registered = 0;
    // Qt numbers application fonts from 0 and returns an empty list for an unused id, so scanning
    // a fixed range finds the registered copies.
    for (int id = 0; id < 64; ++id)
        registered += QFontDatabase::applicationFontFamilies(id).count("Qel Symbols");
    EXPECT_EQ(1, registered);
    ASSERT_TRUE(QFontDatabase::families().contains("Qel Symbols"));

    QFont icons("Qel Symbols");
    icons.setPixelSize(15);
    const QRawFont raw = QRawFont::fromFont(icons);
    // Qt may silently hand out a substitute for a missing family. This makes sure that the
    // character checks below look at the icon font.
    ASSERT_EQ(QString("Qel Symbols"), raw.familyName());
    for (const char32_t cp : test::kIconCodePoints)
        EXPECT_TRUE(raw.supportsCharacter(uint(cp))) << std::hex << uint(cp);
    // Letters, digits and the full stop must be absent, or the icon font could supply ordinary
    // text. The last code point lies right behind the used 0xE64E and shows that the range has not
    // grown.
    for (const char32_t cp : {U'A', U'a', U'0', U'.', U'\uE600', U'\uE64F'})
        EXPECT_FALSE(raw.supportsCharacter(uint(cp))) << std::hex << uint(cp);
}

TEST(FontManager, EditorAndInterfaceFontsResolveToRealTextFaces) {
    FontManager::register_fonts();
    // Declared before the temporary settings and so destroyed after them, which puts the saved
    // font back as the very last step.
    const ApplicationFontGuard guard;
    test::TempSettings home;
    const FontManager& fonts = FontManager::instance();
    // A QFont repeats the families that were asked for; QFontInfo names the face that was found.
    const QFontInfo editor(fonts.editor_font());
    EXPECT_EQ(QString("DejaVu Sans Mono"), editor.family());
    EXPECT_TRUE(editor.fixedPitch());
    for (const QFont& font : {fonts.ui_font(), fonts.panel_font()}) {
        const QFontInfo info(font);
        EXPECT_NE(QString("Qel Symbols"), info.family());
        EXPECT_FALSE(info.family().isEmpty());
    }
    // Lists of families none of which is installed here.
    for (const char* list : {"Menlo, Consolas, monospace", "JetBrains Mono, 'IBM Plex Mono'",
                             "Cascadia Code, ui-monospace", "monospace", "serif"}) {
        // The same FontManager reference must follow each new value without being told. Even serif
        // has to end in a fixed-width face, since this is the editor font.
        SettingsStore::instance().set_value("settings/font/editorFamily", QString(list));
        const QFontInfo info(fonts.editor_font());
        EXPECT_EQ(kMono, info.family()) << list;
        EXPECT_TRUE(info.fixedPitch()) << list;
    }
    // An unknown interface family must fall back to a text face and not slip through to the icon
    // font at the end of the list.
    SettingsStore::instance().set_value("settings/font/uiFamily", QString("Nonexistent Sans"));
    EXPECT_NE(QString("Qel Symbols"), QFontInfo(fonts.ui_font()).family());
}

TEST(FontManager, HandWrittenUnquotedFamilyListIsReadWhole) {
    test::TempSettings home;
    // Without quotes the INI reader splits the value at its commas into a list.
    home.write_ini("[settings]\nfont\\editorFamily=Menlo, 'Fira Code', monospace\n");
    const QFont font = FontManager::instance().editor_font();
    // The pieces are put together again before parsing, so the quotes around Fira Code are gone
    // and monospace has become the platform face.
    EXPECT_EQ(QStringList({"Menlo", "Fira Code", kMono, kIcons}), font.families());
    EXPECT_EQ(QFont::Monospace, font.styleHint());
}

int application_font_count() {
    int count = 0;
    // Counts ids that hold at least one family. Only differences between two calls matter to the
    // test.
    for (int id = 0; id < 64; ++id) count += !QFontDatabase::applicationFontFamilies(id).isEmpty();
    return count;
}

TEST(FontManager, PerUserFontFolderIsReadOnlyWhenLocalAppDataIsSet) {
    FontManager::register_fonts();
    // Taken after a first registration, so the fonts that this call adds do not count as a change
    // later.
    const int before = application_font_count();
    qunsetenv("LOCALAPPDATA");
    FontManager::register_fonts();
    EXPECT_EQ(before, application_font_count());

    // Stands in for the per-user folder. It outlives the test: Qt keeps the registered font's file
    // and would resolve "DejaVu Sans Mono" to a vanished file in later tests.
    static QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString fonts = home.path() + "/Microsoft/Windows/Fonts";
    ASSERT_TRUE(QDir().mkpath(fonts));
    ASSERT_TRUE(
        QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fonts + "/Mine.ttf"));
    // The copy holds the same valid font data, so only its name can keep it out. Reading it too
    // would raise the count by two and not by one.
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                            fonts + "/Mine.ttf.bak"));
    qputenv("LOCALAPPDATA", home.path().toLocal8Bit());
    FontManager::register_fonts();
    // Removed directly after the call, so that later tests which register fonts do not read this
    // folder again.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(before + 1, application_font_count());
}

TEST(FontManager, UiKeysSetTheApplicationFontBeforeListenersHear) {
    const ApplicationFontGuard guard;
    test::TempSettings home;
    FontManager& fonts = FontManager::instance();
    // The size 7 is a marker that differs from the sizes set below, so an untouched application
    // font can be recognised.
    QApplication::setFont(QFont(guard.saved.family(), 7));
    std::vector<int> seen;  // application font size when each fontsChanged() arrived
    // As the connection's context it ends the connection when it is destroyed, which happens
    // before the vector that the lambda writes to goes away.
    QObject listener;
    QObject::connect(&fonts, &FontManager::fontsChanged, &listener,
                     [&] { seen.push_back(QApplication::font().pointSize()); });

    SettingsStore& store = SettingsStore::instance();
    // The panel size is a font key, so listeners are told, but the application font keeps its 7
    // points.
    store.set_value("settings/font/panelSize", 18);
    EXPECT_EQ(std::vector<int>({7}), seen);
    // The listener already sees 20 inside the signal. If the signal came before the application
    // font was set, it would record 7 again.
    store.set_value("settings/font/uiSize", 20);
    EXPECT_EQ(std::vector<int>({7, 20}), seen);
    EXPECT_EQ(20, fonts.ui_font().pointSize());
    store.set_value("settings/editor/caretWidth", 3);  // not a font key
    // The caret width adds no entry, while the line height does although it leaves the application
    // font alone. That makes the third entry another 20.
    store.set_value("settings/font/editorLineHeight", 1.25);
    EXPECT_EQ(std::vector<int>({7, 20, 20}), seen);
    EXPECT_DOUBLE_EQ(1.25, fonts.editor_line_height());
}

TEST(FontManager, FontKeysAreTheSeven) {
    int count = 0;
    const QHash<QString, QVariant> table = SettingsStore::defaults();
    // Each match adds 1, so a font key that is added to or dropped from the defaults changes the
    // sum.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        count += FontManager::is_font_key(it.key());
    EXPECT_EQ(7, count);
    // The bare group name is no key, so a simple test for this prefix would not do.
    EXPECT_FALSE(FontManager::is_font_key("settings/font"));
}

}  // namespace
}  // namespace qel_app
