/*
 * Tests how the typed getters turn stored text into usable values and when the settings object
 * reports a change. The table test writes one ini line per case into a temporary home, reads it
 * through the shared EditorSettings instance and counts the warnings that the read caused. The
 * parser test calls the static parsers directly, without a store. The last test changes keys
 * through SettingsStore and compares the signals of the store with those of EditorSettings, which
 * passes on only some of them.
 */
#include "app/frame/EditorSettings.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>
#include <functional>

#include "../QtPrinters.h"
#include "TempSettings.h"
#include "WarningCounter.h"
#include "app/frame/SettingsStore.h"

namespace qel_app {
namespace {

using editor::encoding::TextEncoding;

// The getters return numbers, flags and enums. Reducing each result to int lets one table hold
// them all.
struct GetterCase {
    QByteArray entry;  // one line of the [settings] group as a user wrote it; empty: nothing stored
    std::function<int(const EditorSettings&)> get;
    int expected;
    int warnings = 0;
};

int encoding_of(const EditorSettings& s) {
    return static_cast<int>(s.file_encoding());
}

TEST(EditorSettings, GettersClampAndChooseOverHandWrittenIni) {
    // Out-of-range widths are clamped to 1 to 4, so 9 becomes 4 and -7 becomes 1. Text that is no
    // number also ends at 1, not at the default of 2 used when nothing is stored.
    const auto caret = [](const EditorSettings& s) { return s.caret_width(); };
    // Unlike the caret width, a value below 1 is not clamped but replaced by the default 4, as is
    // text that is no number. A wide indent such as 12 is kept.
    const auto indent = [](const EditorSettings& s) { return s.indent_width(); };
    const auto space = [](const EditorSettings& s) { return s.whitespace(); };
    // Words are compared with their case: same gives 1, but Same is unknown and falls back to 0.
    const auto wrap = [](const EditorSettings& s) { return s.wrap_indent(); };
    // Only the exact word tabs turns spaces off; tab, Tabs and an empty value all keep them on.
    const auto spaces = [](const EditorSettings& s) { return int(s.indent_uses_spaces()); };
    const auto numbers = [](const EditorSettings& s) { return int(s.line_numbers()); };
    const auto word_wrap = [](const EditorSettings& s) { return int(s.word_wrap()); };
    // UTF-8 is both the default and the fallback, so the warning count tells them apart. A missing
    // entry is silent, while an unknown name or an empty value warns once. Latin-1 with a capital
    // is known and read as Windows-1252; latin-1 is not.
    const int utf8 = int(TextEncoding::Utf8);
    const std::vector<GetterCase> cases = {
        {"", caret, 2},
        {"editor\\caretWidth=0", caret, 1},
        {"editor\\caretWidth=9", caret, 4},
        {"editor\\caretWidth=3", caret, 3},
        {"editor\\caretWidth=-7", caret, 1},
        {"editor\\caretWidth=wide", caret, 1},
        {"", indent, 4},
        {"indent\\width=-2", indent, 4},
        {"indent\\width=0", indent, 4},
        {"indent\\width=12", indent, 12},
        {"indent\\width=many", indent, 4},
        {"", space, 1},
        {"editor\\whitespace=all", space, 2},
        {"editor\\whitespace=none", space, 0},
        {"editor\\whitespace=ALL", space, 1},
        {"editor\\whitespace=", space, 1},
        {"", wrap, 0},
        {"editor\\wrapIndent=deep", wrap, 2},
        {"editor\\wrapIndent=same", wrap, 1},
        {"editor\\wrapIndent=Same", wrap, 0},
        {"", spaces, 1},
        {"indent\\type=tabs", spaces, 0},
        {"indent\\type=Tabs", spaces, 1},
        {"indent\\type=tab", spaces, 1},
        {"indent\\type=", spaces, 1},
        {"", numbers, 1},
        {"editor\\lineNumbers=false", numbers, 0},
        {"editor\\wordWrap=true", word_wrap, 1},
        {"", encoding_of, utf8},
        {"file\\encoding=Latin-1", encoding_of, int(TextEncoding::Windows1252)},
        {"file\\encoding=latin-1", encoding_of, utf8, 1},
        {"file\\encoding=UTF-16", encoding_of, int(TextEncoding::Utf16Le)},
        {"file\\encoding=cp866", encoding_of, int(TextEncoding::Cp866)},
        {"file\\encoding=koi8-r", encoding_of, utf8, 1},
        {"file\\encoding=", encoding_of, utf8, 1},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        test::TempSettings home;
        home.write_ini(c.entry.isEmpty() ? QByteArray() : "[settings]\n" + c.entry + "\n");
        // Created after the ini file is written and just before the read, so it counts what the
        // getter reports.
        test::WarningCounter warnings;
        EXPECT_EQ(c.expected, c.get(EditorSettings::instance()));
        EXPECT_EQ(c.warnings, warnings.count());
    }
}

TEST(EditorSettings, UnknownEncodingWarnsOncePerReadNamingKeyAndValue) {
    test::TempSettings home;
    home.write_ini("[settings]\nfile\\encoding=latin-1\n");
    test::WarningCounter warnings;
    // Two reads must give two warnings: the fallback is neither remembered nor reported just the
    // first time.
    EditorSettings::instance().file_encoding();
    EditorSettings::instance().file_encoding();
    ASSERT_EQ(2, warnings.count());
    // The message names the key with slashes, as the store does, although the ini file splits it
    // into a group and a backslash path.
    EXPECT_EQ(QString("settings: unknown settings/file/encoding value \"latin-1\" - using utf-8"),
              warnings.last());
}

TEST(EditorSettings, ParsersCompareExactly) {
    const std::vector<std::pair<std::string_view, int>> whitespace = {
        {"none", 0}, {"all", 2}, {"selection", 1}, {"All", 1}, {"", 1}, {"none ", 1}};
    for (const auto& [text, mode] : whitespace)
        EXPECT_EQ(mode, EditorSettings::parse_whitespace(text)) << text;
    const std::vector<std::pair<std::string_view, bool>> indent = {
        {"tabs", false}, {"spaces", true}, {"Tabs", true}, {"tab", true}, {"", true}};
    for (const auto& [text, uses_spaces] : indent)
        EXPECT_EQ(uses_spaces, EditorSettings::parse_indent_uses_spaces(text)) << text;
}

// A value unequal to the default under the store's rule.
QVariant other_than(const QVariant& v) {
    switch (v.metaType().id()) {
        case QMetaType::Bool:
            return !v.toBool();
        case QMetaType::Int:
            return v.toInt() + 1;
        case QMetaType::Double:
            return v.toDouble() + 1;
        // Other types are handled as text. The added letter makes even an empty default differ.
        default:
            return v.toString() + "x";
    }
}

TEST(EditorSettings, ChangedComesOnceForTheThirteenViewKeysOnly) {
    const QSet<QString> view_keys = {
        "settings/editor/lineNumbers", "settings/editor/currentLine", "settings/editor/foldMarkers",
        "settings/editor/wordWrap",    "settings/editor/eolMarkers",  "settings/editor/whitespace",
        "settings/editor/wrapIndent",  "settings/editor/caretWidth",  "settings/editor/ligatures",
        "settings/editor/cellGrid",    "settings/indent/autoDetect",  "settings/indent/type",
        "settings/indent/width"};
    test::TempSettings home;
    SettingsStore& store = SettingsStore::instance();
    // This spy proves that the store did report each write, so silence from EditorSettings means
    // that the key was filtered out and not that nothing changed.
    QSignalSpy store_spy(&store, &SettingsStore::changed);
    QSignalSpy spy(&EditorSettings::instance(), &EditorSettings::changed);
    const QHash<QString, QVariant> table = SettingsStore::defaults();
    int expected = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const int before = store_spy.count();
        // Setting and resetting are two separate changes, so a view key raises the expected count
        // by two and any other key by none.
        store.set_value(it.key(), other_than(it.value()));
        ASSERT_EQ(before + 1, store_spy.count());
        if (view_keys.contains(it.key())) ++expected;
        EXPECT_EQ(expected, spy.count());
        store.reset(it.key());
        if (view_keys.contains(it.key())) ++expected;
        EXPECT_EQ(expected, spy.count());
    }
    // Thirteen keys with two changes each. A name in the set that is missing from the defaults
    // table would never be visited, and the sum would fall short.
    EXPECT_EQ(26, expected);
    // A key outside the settings/ prefix must stay silent as well.
    store.set_value("window/geometry", QString("x"));
    EXPECT_EQ(expected, spy.count());
}

}  // namespace
}  // namespace qel_app
