/*
 * Tests the path from theme JSON to what a view paints: parse_token_theme or load_token_theme
 * builds a TokenTheme, install_token_theme makes it current, and syntax_token_format resolves a
 * class index against it and a palette. The current theme is shared by the whole process, which is
 * why the fixture resets it around each test. Most expectations go through describe, which turns
 * styles into text, so a mismatch shows the class and the attribute at fault.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPalette>
#include <QTemporaryDir>

#include "app/frame/TokenTheme.h"
#include "tests/app/QtPrinters.h"

using namespace qel_app;

namespace {

// "#rrggbb" plus the set flags, or "-" for no colour: one readable line per class.
QString describe(const TokenStyle& s) {
    // Three cases stay apart: no colour set, a colour set from unreadable text, and a usable one.
    // The flags below follow in a fixed order, so expected strings must say "bold italic", not
    // "italic bold".
    QString out = s.color ? (s.color->isValid() ? s.color->name() : QStringLiteral("invalid"))
                          : QStringLiteral("-");
    if (s.bold) out += QStringLiteral(" bold");
    if (s.italic) out += QStringLiteral(" italic");
    if (s.underline) out += QStringLiteral(" underline");
    return out;
}

// Lines follow the class index: the third line, keyword, is class 2. The tests below use these
// numbers as syntax_class.
QString describe(const TokenTheme& theme) {
    QStringList lines;
    for (int c = 0; c < kSyntaxClassCount; ++c) {
        lines << QString::fromLatin1(syntax_class_key(c)) + QLatin1Char(' ') +
                     describe(theme.styles.value(c));
    }
    return lines.join(QLatin1Char('\n'));
}

// Expected both from a default-constructed TokenTheme and from dark.json, so a change to either
// has to be made in the other and here. There is no final newline because describe joins its
// lines.
const char* const kDefaults =
    "plain -\ncomment #6a9955 italic\nkeyword #569cd6 bold\ntype #4ec9b0\nstring #ce9178\n"
    "number #b5cea8\noperator #d4d4d4\nfunction #dcdcaa\nvariable #9cdcfe\npunctuation #b4b4b4\n"
    "heading #569cd6 bold\nlink #569cd6 underline\nemphasis - italic\nstrong - bold\n"
    "code_inline #ce9178\ntable_header #dcdcaa bold";

// EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed open the
// caller goes on with empty bytes.
QByteArray resource_token_theme(const char* path) {
    QFile f(QString::fromLatin1(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll();
}

// Each test starts from and leaves the compiled-in theme.
class TokenThemeTest : public ::testing::Test {
  protected:
    void SetUp() override { install_token_theme(TokenTheme()); }
    void TearDown() override { install_token_theme(TokenTheme()); }
};

TEST_F(TokenThemeTest, BuiltInDocumentsMatchTheirTables) {
    EXPECT_EQ(QString::fromLatin1(kDefaults), describe(TokenTheme()));
    const auto dark = parse_token_theme(resource_token_theme(":/themes/dark.json"), nullptr);
    ASSERT_TRUE(dark);
    EXPECT_EQ(QString::fromLatin1(kDefaults), describe(*dark));
    const auto light = parse_token_theme(resource_token_theme(":/themes/light.json"), nullptr);
    ASSERT_TRUE(light);
    EXPECT_EQ(QStringLiteral("plain -\ncomment #008000 italic\nkeyword #0000ff bold\ntype #267f99\n"
                             "string #a31515\nnumber #098658\noperator #000000\nfunction #795e26\n"
                             "variable #001080\npunctuation #303030\nheading #0000ff bold\n"
                             "link #0000ee underline\nemphasis - italic\nstrong - bold\n"
                             "code_inline #a31515\ntable_header #795e26 bold"),
              describe(*light));
    // Built-in documents leave plain without a colour, so they would not pass as plug-in blocks.
    EXPECT_FALSE(validate_token_theme(resource_token_theme(":/themes/light.json")));
}

TEST_F(TokenThemeTest, PartialDocumentsInheritTheDefaults) {
    // Merging works per attribute: bold on comment adds to its default colour and italic. Keys are
    // case-sensitive, so "Keyword" changes nothing. A flag of the wrong type, or an entry that is
    // no object, leaves the default, but an unusable colour, such as 5 or the rgba text, replaces
    // the default with an invalid one. The last literal uses the delimiter j because its JSON
    // contains a parenthesis followed by a quote, which would end a plain raw string.
    const struct {
        const char* json;
        int syntax_class;
        const char* expected;
    } cases[] = {
        {R"({"comment":{"bold":true}})", 1, "#6a9955 bold italic"},
        {R"({"strong":{"color":"red"}})", 13, "#ff0000 bold"},
        {R"({"plain":{"color":"#123456"}})", 0, "#123456"},
        {R"({"Keyword":{"color":"#123456"}})", 2, "#569cd6 bold"},
        {R"({"keyword":{"bold":"yes","color":"#010203"}})", 2, "#010203 bold"},
        {R"({"keyword":{"color":5}})", 2, "invalid bold"},
        {R"({"link":[1,2]})", 11, "#569cd6 underline"},
        {R"j({"type":{"color":"rgba(1,2,3,1)"}})j", 3, "invalid"},
    };
    for (const auto& c : cases) {
        const auto theme = parse_token_theme(c.json, nullptr);
        ASSERT_TRUE(theme) << c.json;
        EXPECT_EQ(QString::fromLatin1(c.expected), describe(theme->styles.value(c.syntax_class)))
            << c.json;
    }
}

TEST_F(TokenThemeTest, FailuresKeepTheInstalledTheme) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.json"));
    const QString array = dir.filePath(QStringLiteral("array.json"));
    const QString good = dir.filePath(QStringLiteral("good.json"));
    for (const auto& [path, bytes] :
         {std::pair{empty, QByteArray()}, std::pair{array, QByteArray("[]")},
          std::pair{good, QByteArray(R"({"keyword":{"bold":false}})")}}) {
        // Closing at the end of each pass writes the bytes out before load_token_theme opens the
        // same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Installs something other than the defaults first; otherwise a failed load that fell back to
    // the defaults would look like one that kept the theme.
    ASSERT_TRUE(load_token_theme(good, nullptr));
    const QString installed = describe(token_theme());
    // The newlines on both sides show that the keyword line ends after its colour, so "bold":false
    // really cleared the default flag.
    EXPECT_TRUE(installed.contains(QStringLiteral("\nkeyword #569cd6\n")));

    QJsonParseError json_error;
    // Takes the expected message from Qt itself, so the test doesn't depend on the wording of its
    // parse errors.
    QJsonDocument::fromJson(QByteArray(), &json_error);
    const struct {
        QString path;
        QString message;
    } failures[] = {
        {empty, json_error.errorString()},
        {array, QStringLiteral("theme root is not a JSON object")},
        {dir.filePath(QStringLiteral("missing.json")),
         QStringLiteral("cannot open ") + dir.filePath(QStringLiteral("missing.json"))},
    };
    for (const auto& f : failures) {
        QString error;
        EXPECT_FALSE(load_token_theme(f.path, &error));
        EXPECT_EQ(f.message, error);
        EXPECT_EQ(installed, describe(token_theme()));
    }
    // The error pointer is optional on the failing path too.
    EXPECT_FALSE(load_token_theme(empty, nullptr));
}

TEST_F(TokenThemeTest, ValidateNeedsAColourForAllSixteenClasses) {
    // A complete document that passes. Each bad one below is a copy with a single entry changed,
    // so a rejection can only come from that entry.
    QJsonObject all;
    for (int c = 0; c < kSyntaxClassCount; ++c) {
        all.insert(QLatin1String(syntax_class_key(c)), QJsonObject{{"color", "#102030"}});
    }
    EXPECT_TRUE(validate_token_theme(QJsonDocument(all).toJson()));

    QJsonObject fifteen = all;
    fifteen.remove("table_header");
    // Parsing accepts this text and stores an invalid colour, as the partial documents show;
    // validation is stricter and refuses it.
    QJsonObject rgba = all;
    rgba.insert("string", QJsonObject{{"color", "rgba(1,2,3,1)"}});
    // insert replaces the whole entry, so plain keeps a flag but loses its colour.
    QJsonObject flags_only = all;
    flags_only.insert("plain", QJsonObject{{"bold", true}});
    QJsonObject not_object = all;
    not_object.insert("type", "#102030");
    for (const QJsonObject& bad : {fifteen, rgba, flags_only, not_object}) {
        EXPECT_FALSE(validate_token_theme(QJsonDocument(bad).toJson()));
    }
    EXPECT_FALSE(validate_token_theme("[]"));
    EXPECT_FALSE(validate_token_theme(""));
}

TEST_F(TokenThemeTest, FormatFallsBackToThePaletteText) {
    QPalette palette;
    palette.setColor(QPalette::Text, QColor(1, 2, 3));
    // 16 is one past table_header and -1 one before plain; both give the palette text with no
    // flags. Class 12, emphasis, has no colour of its own but keeps its italic. Classes 2 and 11
    // carry their own colours, so the palette must not show through.
    const struct {
        int syntax_class;
        QColor color;
        bool bold, italic, underline;
    } cases[] = {
        {16, QColor(1, 2, 3), false, false, false},
        {-1, QColor(1, 2, 3), false, false, false},
        {0, QColor(1, 2, 3), false, false, false},
        {12, QColor(1, 2, 3), false, true, false},
        {2, QColor(0x56, 0x9c, 0xd6), true, false, false},
        {11, QColor(0x56, 0x9c, 0xd6), false, false, true},
    };
    for (const auto& c : cases) {
        const TokenFormat f = syntax_token_format(c.syntax_class, palette);
        EXPECT_EQ(c.color, f.color) << c.syntax_class;
        EXPECT_EQ(c.bold, f.bold) << c.syntax_class;
        EXPECT_EQ(c.italic, f.italic) << c.syntax_class;
        EXPECT_EQ(c.underline, f.underline) << c.syntax_class;
    }
    // An unreadable colour text counts as set but cannot paint: the text colour stands in.
    install_token_theme(
        *parse_token_theme(R"({"type":{"color":"nonsense","bold":true}})", nullptr));
    EXPECT_EQ(QColor(1, 2, 3), syntax_token_format(3, palette).color);
    // Only the colour is replaced; the flags of the same entry still apply.
    EXPECT_TRUE(syntax_token_format(3, palette).bold);
    // Views see an installed theme at once.
    install_token_theme(*parse_token_theme(R"({"keyword":{"color":"#00ff00"}})", nullptr));
    // The palette and class lookup are as before, so only the newly installed theme can account
    // for the new colour.
    EXPECT_EQ(QColor(0, 255, 0), syntax_token_format(2, palette).color);
}

}  // namespace
