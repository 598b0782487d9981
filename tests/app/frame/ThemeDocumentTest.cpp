/*
 * Tests the way theme text turns into colours: first single colour strings and braced aliases,
 * then whole plug-in theme documents, then the built-in theme resources with their derived colours
 * and their fallback. Most tests walk a table of inputs with the expected colour or exact message,
 * and put the row's name or text into the failure output. The document rows start from a valid
 * theme built out of the dark Slate block and change what the row is about, so an unexpected
 * message points at that change. The last test redirects the resource folder for later loads and
 * has to set it back before it ends.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

#include "app/frame/ColorValue.h"
#include "app/frame/ThemeDocument.h"
#include "app/frame/UiThemeDocument.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/ThemeTestSupport.h"
#include "tests/app/frame/WarningCounter.h"

using namespace qel_app;

namespace {

// One input with the colour it must give, written alpha first as QColor::name(HexArgb) prints it.
struct ColorCase {
    const char* text;
    const char* argb;  // nullptr: invalid
};

TEST(ColorValue, Grammar) {
    // Alpha is rounded to eight bits in these names: .16 * 255 = 40.8 gives 29 hex, 0.5 * 255 =
    // 127.5 gives 80 hex. The limits differ by channel: an alpha of 7 is taken as opaque, while a
    // red of 256 makes the whole text invalid. The function name must be lower case, and a sign or
    // a trailing dot in the alpha is refused.
    const ColorCase cases[] = {
        {"  #4C8DFF ", "#ff4c8dff"},
        {"#abc", "#ffaabbcc"},
        {"#80ff0000", "#80ff0000"},
        {"#zzzzzz", nullptr},
        {"rgba(76, 141, 255, .16)", "#294c8dff"},
        {"rgb(1,2,3,0.5)", "#80010203"},
        {"rgba(1,2,3)", "#ff010203"},
        {"rgb( 0 , 0 , 0 )", "#ff000000"},
        {"rgba(1,2,3,7)", "#ff010203"},
        {"rgba(255,255,255,0)", "#00ffffff"},
        {"rgba(256,0,0,1)", nullptr},
        {"rgb(99999999999,0,0)", nullptr},
        {"RGBA(1,2,3,1)", nullptr},
        {"rgba(1,2,3,-0.5)", nullptr},
        {"rgba(1,2,3,1.)", nullptr},
        {"rgba(1,2)", nullptr},
        {"hsl(0, 0%, 0%)", nullptr},
        {"red", nullptr},
        {"", nullptr},
    };
    for (const ColorCase& c : cases) {
        const QColor color = parse_color_value(QString::fromLatin1(c.text));
        // Compared as words because an invalid QColor still has a name, that of black; without the
        // "invalid" branch a rejected text could not be told from rgb(0,0,0).
        EXPECT_EQ(c.argb == nullptr ? QStringLiteral("invalid") : QString::fromLatin1(c.argb),
                  color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("invalid"))
            << c.text;
    }
    // Eight bits would give 41/255 = 0.1608, which this tolerance rejects, so the parser has to
    // hand the alpha over as a fraction and not as a rounded byte.
    EXPECT_NEAR(0.16, parse_color_value(QStringLiteral("rgba(76,141,255,.16)")).alphaF(), 1e-4);
}

// Text that does not parse gives an empty object without a complaint, so a typing error in a row
// shows up as a failing expectation further on.
QJsonObject object_of(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// `value` is the string to resolve and `scheme` the object in which its alias names are looked up.
struct AliasCase {
    const char* name;
    const char* scheme;
    const char* value;
    const char* expected;  // the resolved string, or the message
    bool ok;
};

TEST(ColorValue, Aliases) {
    // A chain may take eight lookups: {a1} to {a8} ends at "#fff", while a ninth fails, and the
    // message then names {a9}, the alias reached last, not the one the chain began with. A chain
    // has to end at a string, so a number fails like a missing name. Text such as "{}" or "{a" is
    // no alias at all: it succeeds and stays as it is, even where the scheme has an empty key.
    const AliasCase cases[] = {
        {"two lookups", R"({"a":"{b}","b":"#000"})", "{a}", "#000", true},
        {"dotted path", R"({"syn":{"keyword":{"color":"#123456"}}})", "{syn.keyword.color}",
         "#123456", true},
        {"eight lookups",
         R"({"a1":"{a2}","a2":"{a3}","a3":"{a4}","a4":"{a5}","a5":"{a6}","a6":"{a7}",
             "a7":"{a8}","a8":"#fff"})",
         "{a1}", "#fff", true},
        {"nine lookups",
         R"({"a1":"{a2}","a2":"{a3}","a3":"{a4}","a4":"{a5}","a5":"{a6}","a6":"{a7}",
             "a7":"{a8}","a8":"{a9}","a9":"#fff"})",
         "{a1}", "alias {a9} does not lead to a colour", false},
        {"self", R"({"x":"{x}"})", "{x}", "alias {x} does not lead to a colour", false},
        {"through a string", R"({"x":"#fff"})", "{x.y}", "alias {x.y} does not lead to a colour",
         false},
        {"to a number", R"({"n":3})", "{n}", "alias {n} does not lead to a colour", false},
        {"missing", R"({})", "{nope}", "alias {nope} does not lead to a colour", false},
        {"lone braces", R"({"":"#fff"})", "{}", "{}", true},
        {"unclosed", R"({"a":"#fff"})", "{a", "{a", true},
    };
    for (const AliasCase& c : cases) {
        // Rewritten in place by the call, hence a new value for each row.
        QJsonValue value(QString::fromUtf8(c.value));
        QString error;
        const bool ok = resolve_color_alias(object_of(c.scheme), value, &error);
        EXPECT_EQ(c.ok, ok) << c.name;
        // The one expected column is read by outcome: the rewritten value on success, the error
        // text on failure.
        EXPECT_EQ(QString::fromUtf8(c.expected), ok ? value.toString() : error) << c.name;
    }
    // A value that is no string has no alias name and gives an empty one; otherwise the name comes
    // without its braces.
    EXPECT_EQ(QString(), alias_name(QJsonValue(3)));
    EXPECT_EQ(QStringLiteral("a.b"), alias_name(QJsonValue(QStringLiteral("{a.b}"))));
}

TEST(ColorValue, AliasesResolveInsideObjectsAndArraysAgainstTheOriginal) {
    // The list entry reaches the accent in two steps, {x} and then {accent}. The nested {list}
    // names an array, which is no colour, and so spoils the whole object.
    const QJsonObject scheme = object_of(R"({"accent":"#4c8dff","x":"{accent}",
        "list":["{x}","plain"],"inner":{"deep":"{list}"}})");
    // Starts as a copy of the scheme, so the lookups read the unresolved scheme while this value
    // is being rewritten.
    QJsonValue value = scheme;
    QString error;
    ASSERT_FALSE(resolve_color_alias(scheme, value, &error));  // {list} is an array
    EXPECT_EQ(QStringLiteral("alias {list} does not lead to a colour"), error);

    const QJsonObject fine = object_of(R"({"accent":"#4c8dff","x":"{accent}","list":["{x}"]})");
    value = fine;
    // `error` still holds the text of the failed call above, so success is judged by the result
    // and the rewritten values alone.
    ASSERT_TRUE(resolve_color_alias(fine, value, &error));
    EXPECT_EQ(QStringLiteral("#4c8dff"), value.toObject().value("x").toString());
    EXPECT_EQ(QStringLiteral("#4c8dff"), value.toObject().value("list").toArray().at(0).toString());
}

// A valid plug-in theme with one dark scheme in the Slate colours; `edit` changes it.
QByteArray theme_json(const std::function<void(QJsonObject& root, QJsonObject& scheme)>& edit) {
    QFile slate(QStringLiteral(":/themes/ui-slate.json"));
    EXPECT_TRUE(slate.open(QIODevice::ReadOnly));
    QJsonObject scheme = QJsonDocument::fromJson(slate.readAll()).object().value("dark").toObject();
    // The id dark lets the scheme do without a name or a kind. A row that changes the id to
    // something else has to supply both, or expect the message for the one it leaves out.
    scheme.insert("id", "dark");
    QJsonObject root{{"id", "ocean"}, {"name", "Ocean"}, {"base", "slate"}};
    // The "plain" row passes an empty function, and calling an empty std::function throws.
    if (edit) edit(root, scheme);
    // Added after the edit, so that changes made to `scheme` reach the document. An edit that sets
    // "schemes" itself keeps its own value, even one of the wrong type such as the empty object in
    // a row below.
    if (!root.contains("schemes")) root.insert("schemes", QJsonArray{scheme});
    return QJsonDocument(root).toJson();
}

struct DocCase {
    const char* name;
    // Gets the root and the scheme before they are joined; {} leaves the valid theme as it is.
    std::function<void(QJsonObject&, QJsonObject&)> edit;
    const char* message;  // nullptr: accepted
};

TEST(ThemeDocument, Messages) {
    // Each pair holds the longest accepted text and one a character longer: 32 and 33 for names,
    // 80 and 81 for descriptions.
    const QString n32(32, QLatin1Char('n')), n33(33, QLatin1Char('n'));
    const QString d80(80, QLatin1Char('d')), d81(81, QLatin1Char('d'));
    // One message covers several faults: a missing id, a missing or overlong name, an overlong
    // translation and an entry that is no object.
    const char* scheme_name =
        "a scheme needs an id, and a name of at most 32 characters unless its "
        "id is light or dark";
    const char* theme_name =
        "a theme needs an id, a name of at most 32 characters and a description of at most 80";
    // Some rows also fix the order of the checks. "sepia without name" lacks a kind too, yet gets
    // the name message, so the name is looked at before the kind. "alias in the name fails" shows
    // that aliases are resolved in the whole scheme and not just in its colour fields. "{}" is no
    // alias, so it fails as a malformed colour instead.
    const DocCase cases[] = {
        {"plain", {}, nullptr},
        {"light without name", [](QJsonObject&, QJsonObject& s) { s.insert("id", "light"); },
         nullptr},
        {"named sepia of kind light",
         [&](QJsonObject&, QJsonObject& s) {
             s.insert("id", "sepia");
             s.insert("kind", "light");
             s.insert("name", n32);
         },
         nullptr},
        {"sepia without kind",
         [](QJsonObject&, QJsonObject& s) {
             s.insert("id", "sepia");
             s.insert("name", "Sepia");
         },
         "scheme 'sepia' needs kind light or dark"},
        {"kind Dark", [](QJsonObject&, QJsonObject& s) { s.insert("kind", "Dark"); },
         "scheme 'dark' needs kind light or dark"},
        {"scheme name 33", [&](QJsonObject&, QJsonObject& s) { s.insert("name", n33); },
         scheme_name},
        {"scheme translation 33",
         [&](QJsonObject&, QJsonObject& s) {
             // A translated name is held to the same 32 characters as the plain one.
             s.insert("i18n", QJsonObject{{"ru", QJsonObject{{"name", n33}}}});
         },
         scheme_name},
        {"named scheme without id",
         [](QJsonObject&, QJsonObject& s) {
             // A good name does not make up for the missing id.
             s.remove("id");
             s.insert("name", "Night");
         },
         scheme_name},
        {"sepia without name", [](QJsonObject&, QJsonObject& s) { s.insert("id", "sepia"); },
         scheme_name},
        {"scheme no object",
         [](QJsonObject& r, QJsonObject&) { r.insert("schemes", QJsonArray{3}); }, scheme_name},
        {"id twice",
         [](QJsonObject& r, QJsonObject& s) {
             r.insert("schemes", QJsonArray{s, s});
         },
         "scheme id 'dark' is used twice"},
        {"description 80", [&](QJsonObject& r, QJsonObject&) { r.insert("description", d80); },
         nullptr},
        {"description 81", [&](QJsonObject& r, QJsonObject&) { r.insert("description", d81); },
         theme_name},
        {"name 33", [&](QJsonObject& r, QJsonObject&) { r.insert("name", n33); }, theme_name},
        {"name translation 33",
         [&](QJsonObject& r, QJsonObject&) {
             r.insert("i18n", QJsonObject{{"es", QJsonObject{{"name", n33}}}});
         },
         theme_name},
        {"no id", [](QJsonObject& r, QJsonObject&) { r.remove("id"); }, theme_name},
        {"no name", [](QJsonObject& r, QJsonObject&) { r.remove("name"); }, theme_name},
        {"base Slate", [](QJsonObject& r, QJsonObject&) { r.insert("base", "Slate"); },
         "theme base must be slate or graphite"},
        {"schemes empty object",
         [](QJsonObject& r, QJsonObject&) { r.insert("schemes", QJsonObject{}); },
         "a theme needs at least one scheme"},
        {"missing bg", [](QJsonObject&, QJsonObject& s) { s.remove("bg"); },
         "scheme 'dark': ui-theme JSON has a missing or malformed color"},
        {"upper-case rgba", [](QJsonObject&, QJsonObject& s) { s.insert("sel", "RGBA(1,2,3,1)"); },
         "scheme 'dark': ui-theme JSON has a missing or malformed color"},
        {"lone braces", [](QJsonObject&, QJsonObject& s) { s.insert("bg", "{}"); },
         "scheme 'dark': ui-theme JSON has a missing or malformed color"},
        {"rainbow of 6",
         [](QJsonObject&, QJsonObject& s) {
             // UiTheme has rainbow slots 0 to 6, so six entries would leave the last without a
             // colour; the list is refused rather than partly used.
             s.insert("rainbow", QJsonArray{"#111", "#222", "#333", "#444", "#555", "#666"});
         },
         "scheme 'dark': ui-theme JSON has a malformed optional color"},
        {"hover null", [](QJsonObject&, QJsonObject& s) { s.insert("hover", QJsonValue()); },
         "scheme 'dark': ui-theme JSON has a malformed optional color"},
        {"bad file dot",
         [](QJsonObject&, QJsonObject& s) {
             // One bad entry inside the object rejects the scheme, although a fileDots that is no
             // object at all is accepted in the next row.
             s.insert("fileDots", QJsonObject{{"log", "nope"}});
         },
         "scheme 'dark': ui-theme JSON has a malformed optional color"},
        {"file dots not an object", [](QJsonObject&, QJsonObject& s) { s.insert("fileDots", 5); },
         nullptr},
        {"syn array", [](QJsonObject&, QJsonObject& s) { s.insert("syn", QJsonArray{}); },
         "scheme 'dark': ui-theme JSON: syn must be an object"},
        {"alias in the name fails",
         [](QJsonObject&, QJsonObject& s) { s.insert("name", "{nowhere}"); },
         "scheme 'dark': alias {nowhere} does not lead to a colour"},
    };
    for (const DocCase& c : cases) {
        QString error;
        const std::optional<ThemeDocument> doc = parse_theme_document(theme_json(c.edit), &error);
        EXPECT_EQ(c.message == nullptr, doc.has_value()) << c.name;
        // On acceptance the error has to stay empty as well, so the parser must not leave text
        // behind when it succeeds.
        EXPECT_EQ(c.message == nullptr ? QString() : QString::fromUtf8(c.message), error) << c.name;
    }
}

TEST(ThemeDocument, NonObjectRootsCarryTheParserText) {
    QString error;
    EXPECT_FALSE(parse_theme_document("[1]", &error));
    // "[1]" is valid JSON of the wrong shape, so the parser has no error to report and the
    // brackets hold Qt's text for that state. Asking Qt for it keeps the test free of Qt's
    // wording.
    EXPECT_EQ(QStringLiteral("theme document is not a JSON object (%1)")
                  .arg(QJsonParseError().errorString()),
              error);
    EXPECT_FALSE(parse_theme_document("{", &error));
    // Here the brackets hold a real parser error; its wording is Qt's own, so the check stops at
    // the opening bracket.
    EXPECT_TRUE(error.startsWith(QStringLiteral("theme document is not a JSON object (")));
    EXPECT_FALSE(parse_theme_document("{", nullptr));  // no error text wanted
}

TEST(ThemeDocument, ReadsSchemesKindsAliasesTranslationsAndSyntax) {
    QString error;
    const auto doc = parse_theme_document(
        theme_json([](QJsonObject& root, QJsonObject& dark) {
            root.insert("base", "graphite");
            root.insert("description", "Deep blue");
            root.insert("rowH", 99);  // metrics of a plug-in are not read
            root.insert("i18n",
                        QJsonObject{{"ru", QJsonObject{{"name", "Океан"}, {"description", ""}}}});
            dark.insert("bg", "{accent}");
            dark.insert("syn", QJsonObject{{"keyword", QJsonObject{{"color", "#ff0000"}}}});
            dark.insert("textDim", "{syn.keyword.color}");
            // Copied after the edits to dark, so paper takes over the bg alias and the syntax
            // block too. Once "syn" is removed, the inherited textDim alias would lead nowhere and
            // fail the document, which is why textDim gets a plain colour below.
            QJsonObject light = dark;
            light.insert("kind", "light");
            light.insert("id", "paper");
            light.insert("name", "Paper");
            light.remove("syn");
            light.insert("textDim", "#888888");
            // Setting the list here keeps theme_json from adding its own, and its order is the
            // order of doc->schemes.
            root.insert("schemes", QJsonArray{dark, light});
        }),
        &error);
    ASSERT_TRUE(doc) << error.toStdString();
    EXPECT_EQ(QStringLiteral("ocean"), doc->id);
    EXPECT_TRUE(doc->base_graphite);
    EXPECT_EQ(QStringLiteral("Океан"), doc->name.in("ru"));
    EXPECT_EQ(QStringLiteral("Deep blue"), doc->description.in("ru"));  // empty is no translation
    ASSERT_EQ(2, doc->schemes.size());
    const ThemeScheme& dark = doc->schemes[0];
    EXPECT_FALSE(dark.is_light);
    EXPECT_EQ(dark.ui.accent, dark.ui.bg);
    EXPECT_EQ(QColor(255, 0, 0), dark.ui.textDim);
    // The syntax block is carried on as compact JSON text, not as parsed colours.
    EXPECT_EQ(QByteArray(R"({"keyword":{"color":"#ff0000"}})"), dark.ui.syn);
    // Neither the 99 of the document nor the 20 of Graphite: the parser just records the base, and
    // its metrics come in when ThemeManager shows the theme.
    EXPECT_EQ(24, dark.ui.rowH);
    const ThemeScheme& paper = doc->schemes[1];
    EXPECT_TRUE(paper.is_light);
    EXPECT_EQ(QStringLiteral("Paper"), paper.name.text);
    EXPECT_TRUE(paper.ui.syn.isEmpty());
}

struct Derived {
    // A pointer to member, so that one row reads the same field from both themes.
    QColor UiTheme::*slot;
    QColor light;
    QColor dark;
};

TEST(UiTheme, DerivedColorsAndRainbow) {
    UiTheme light = builtin_ui_theme(true);
    UiTheme dark = builtin_ui_theme(false);
    // projectMark has to equal the accent in both themes. sheet, sheetInkDim and sheetCanvas are
    // fixed colours in the light theme but equal elevated, textDim and bg in the dark one, so a
    // change to those three moves the sheet colours with them.
    const Derived table[] = {
        {&UiTheme::hover, QColor(0, 0, 0, 11), QColor(255, 255, 255, 14)},
        {&UiTheme::scrim, QColor(20, 24, 32, 36), QColor(0, 0, 0, 71)},
        {&UiTheme::diffPillUnstaged, QColor(0, 0, 0, 10), QColor(255, 255, 255, 13)},
        {&UiTheme::diffFiller, QColor(0, 0, 0, 5), QColor(255, 255, 255, 4)},
        {&UiTheme::placeholderStripe, QColor(0, 0, 0, 11), QColor(255, 255, 255, 13)},
        {&UiTheme::placeholderStripeAlt, QColor(0, 0, 0, 5), QColor(255, 255, 255, 5)},
        {&UiTheme::shadowDialog, QColor(0, 0, 0, 56), QColor(0, 0, 0, 150)},
        {&UiTheme::danger, QColor(179, 66, 58), QColor(224, 119, 119)},
        {&UiTheme::projectMark, light.accent, dark.accent},
        {&UiTheme::sheet, QColor(0xff, 0xfd, 0xfa), dark.elevated},
        {&UiTheme::sheetInk, QColor(0x2a, 0x26, 0x20), QColor(0xcd, 0xd2, 0xda)},
        {&UiTheme::sheetInkDim, QColor(0x6b, 0x63, 0x58), dark.textDim},
        {&UiTheme::sheetCanvas, QColor(0xe7, 0xe6, 0xea), dark.bg},
    };
    for (const Derived& d : table) {
        // Names with alpha compare at eight bits a channel, the precision the table is written in,
        // and they read well in a failure.
        EXPECT_EQ(d.light.name(QColor::HexArgb), (light.*d.slot).name(QColor::HexArgb));
        EXPECT_EQ(d.dark.name(QColor::HexArgb), (dark.*d.slot).name(QColor::HexArgb));
    }
    EXPECT_EQ(QStringLiteral("#9a6b1f"), light.rainbow[0].name());
    EXPECT_EQ(QStringLiteral("#0f8a80"), light.rainbow[6].name());
    EXPECT_EQ(QStringLiteral("#d9a55b"), dark.rainbow[0].name());
    EXPECT_EQ(QStringLiteral("#5fc9c0"), dark.rainbow[6].name());
    // File dots are not derived; a slot nobody has given stays invalid.
    for (const QColor& dot : dark.fileDots) EXPECT_FALSE(dot.isValid());

    // Given colours stay; a rainbow whose first slot is set is not filled.
    UiTheme own;
    own.hover = Qt::red;
    own.rainbow[0] = Qt::blue;
    own.fill_derived_colors(false);
    EXPECT_EQ(QColor(Qt::red), own.hover);
    EXPECT_FALSE(own.rainbow[1].isValid());
}

// An ASSERT cannot stand in a function that returns a value, so a file that does not open is
// reported here and gives empty bytes.
QByteArray resource(const char* path) {
    QFile f(QString::fromLatin1(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll();
}

// The compiled-in copy is what the program shows when a resource cannot be read, so a change to
// one of the two has to be made in the other as well.
TEST(UiThemeDocument, SlateResourceEqualsTheCompiledInCopy) {
    for (const bool is_light : {false, true}) {
        QString error;
        const auto parsed = parse_ui_theme(resource(":/themes/ui-slate.json"), is_light, &error);
        ASSERT_TRUE(parsed) << error.toStdString();
        // Comparing dumps covers the colours and metrics in one step and shows the differing
        // lines.
        EXPECT_EQ(test::dump(builtin_ui_theme(is_light)), test::dump(*parsed));
    }
}

TEST(UiThemeDocument, GraphiteResourceHasItsMetricsAndColours) {
    const auto dark = parse_ui_theme(resource(":/themes/ui-graphite.json"), false, nullptr);
    const auto light = parse_ui_theme(resource(":/themes/ui-graphite.json"), true, nullptr);
    ASSERT_TRUE(dark && light);
    // The dump starts with one line for each colour slot; skipping kColorSlots lines leaves the
    // metrics, the density, the fonts and the rest.
    EXPECT_EQ(QStringLiteral("metrics 20 12.5 12 32 3 44 19 22\ndense\nIBM Plex Mono, "
                             "ui-monospace, monospace\nwin\n"),
              test::dump(*dark).section(QLatin1Char('\n'), UiTheme::kColorSlots));
    EXPECT_EQ(QColor(0x0f, 0x0f, 0x11), dark->bg);
    EXPECT_EQ(QColor(0x22, 0xd3, 0xc0), dark->accent);
    EXPECT_EQ(QColor(0x06, 0x12, 0x0f), dark->accentText);
    EXPECT_EQ(QColor(0xfb, 0xfb, 0xfa), light->bg);
    EXPECT_EQ(parse_color_value("rgba(0,0,0,0.20)"), light->scroll);
    // Parsed rather than written as bytes: 0.45 lies between two eight-bit steps (115/255 =
    // 0.451), and QColor compares finer than that.
    EXPECT_EQ(parse_color_value("rgba(9,119,106,0.45)"), light->matchActive);
}

TEST(UiThemeDocument, Messages) {
    // The calls below ask for the dark block. A file with just a light block therefore lacks it,
    // and an empty dark block counts as missing too, while a block with some colours gets the
    // message about a missing colour.
    const struct {
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"[]", QStringLiteral("ui-theme JSON parse error: ") + QJsonParseError().errorString()},
        {R"({"light":{"bg":"#fff"}})",
         QStringLiteral("ui-theme JSON missing dark/light color block")},
        {R"({"dark":{}})", QStringLiteral("ui-theme JSON missing dark/light color block")},
        {R"({"dark":{"bg":"#fff"}})",
         QStringLiteral("ui-theme JSON has a missing or malformed color")},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(parse_ui_theme(c.bytes, false, &error));
        EXPECT_EQ(c.message, error);
    }
}

TEST(UiThemeDocument, UnreadableGraphiteFallsBackToSlate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // From here on the theme files are looked for in this folder, which is still empty.
    set_ui_theme_resource_dir(dir.path());
    {
        // The counter lives in its own block so that the second half starts again from zero.
        test::WarningCounter warnings;
        // The first argument asks for Graphite, the second for the light kind; the fallback keeps
        // the kind, so this has to be light Slate.
        const UiTheme ui = load_builtin_ui_theme(true, true);
        EXPECT_EQ(test::dump(builtin_ui_theme(true)), test::dump(ui));
        EXPECT_EQ(1, warnings.count());
        EXPECT_EQ(QStringLiteral("ui-theme resource missing: ") + dir.path() +
                      QStringLiteral("/ui-graphite.json"),
                  warnings.last());
    }
    QFile broken(dir.filePath(QStringLiteral("ui-graphite.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Proper JSON with one colour: the file opens and parses, and fails only on the colours it
    // lacks.
    broken.write(R"({"dark":{"bg":"#000"}})");
    // Closing flushes the buffer; without it the loader could read an empty file and give a
    // different warning.
    broken.close();
    {
        test::WarningCounter warnings;
        EXPECT_EQ(test::dump(builtin_ui_theme(false)),
                  test::dump(load_builtin_ui_theme(true, false)));
        EXPECT_EQ(1, warnings.count());
        EXPECT_EQ(
            QStringLiteral("ui-theme parse failed: ui-theme JSON has a missing or malformed color"),
            warnings.last());
    }
    // An empty path goes back to the built-in resources. Left out, later tests would read from a
    // folder that is deleted with `dir`.
    set_ui_theme_resource_dir({});
    // Graphite's own row height shows that the real resource is being read again.
    EXPECT_EQ(20, load_builtin_ui_theme(true, false).rowH);
}

}  // namespace
