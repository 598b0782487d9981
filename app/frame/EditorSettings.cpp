/*
 * Reads preferences from SettingsStore by key and turns the stored values into the types and
 * number codes the editor uses. The getters hold no state, so a caller sees a new value at its
 * next call. In the other direction the constructor listens to the store and passes on changes of
 * the keys in kViewKeys as changed(), without saying which key it was.
 */
#include "app/frame/EditorSettings.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <array>

#include "app/frame/SettingsStore.h"

namespace qel_app {

namespace {

QVariant read(const char* key) {
    return SettingsStore::instance().value(QString::fromLatin1(key));
}

bool read_bool(const char* key) {
    return read(key).toBool();
}

QByteArray read_utf8(const char* key) {
    return read(key).toString().toUtf8();
}

std::string_view view_of(const QByteArray& bytes) {
    // The view does not own the bytes, so the QByteArray has to outlive it. In the getters that
    // pass a temporary, it lives until the end of the full expression, which covers the parse
    // call.
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// A new preference that open editors must follow at once needs an entry here besides its getter.
// The size is written out and has to grow with the list, or the extra entry does not compile.
constexpr std::array<const char*, 13> kViewKeys = {
    "settings/editor/lineNumbers", "settings/editor/currentLine", "settings/editor/foldMarkers",
    "settings/editor/wordWrap",    "settings/editor/eolMarkers",  "settings/editor/whitespace",
    "settings/editor/wrapIndent",  "settings/editor/caretWidth",  "settings/editor/ligatures",
    "settings/editor/cellGrid",    "settings/indent/autoDetect",  "settings/indent/type",
    "settings/indent/width",
};

// The preferences whose change alters an open editor; the file keys are read again when needed.
bool is_view_key(const QString& key) {
    return std::any_of(kViewKeys.begin(), kViewKeys.end(),
                       [&](const char* k) { return key == QLatin1String(k); });
}

constexpr const char* kEncodingKey = "settings/file/encoding";

}  // namespace

EditorSettings& EditorSettings::instance() {
    static EditorSettings settings;
    return settings;
}

EditorSettings::EditorSettings() {
    // With this object as context, the connection ends when it is destroyed.
    connect(&SettingsStore::instance(), &SettingsStore::changed, this, [this](const QString& key) {
        if (is_view_key(key)) emit changed();
    });
}

EditorSettings::~EditorSettings() = default;

int EditorSettings::caret_width() const {
    // Text that is no number reads as 0 and so gives 1, while a stored 9 gives 4.
    return std::clamp(read("settings/editor/caretWidth").toInt(), 1, 4);
}

bool EditorSettings::cell_grid() const {
    return read_bool("settings/editor/cellGrid");
}
bool EditorSettings::current_line() const {
    return read_bool("settings/editor/currentLine");
}
bool EditorSettings::eol_markers() const {
    return read_bool("settings/editor/eolMarkers");
}
bool EditorSettings::fold_markers() const {
    return read_bool("settings/editor/foldMarkers");
}
bool EditorSettings::ligatures() const {
    return read_bool("settings/editor/ligatures");
}
bool EditorSettings::line_numbers() const {
    return read_bool("settings/editor/lineNumbers");
}
bool EditorSettings::word_wrap() const {
    return read_bool("settings/editor/wordWrap");
}

int EditorSettings::whitespace() const {
    return parse_whitespace(view_of(read_utf8("settings/editor/whitespace")));
}

int EditorSettings::wrap_indent() const {
    // Text other than the two exact words, an empty value included, means no extra indent.
    const QByteArray text = read_utf8("settings/editor/wrapIndent");
    if (text == "same") return 1;
    if (text == "deep") return 2;
    return 0;
}

bool EditorSettings::indent_auto_detect() const {
    return read_bool("settings/indent/autoDetect");
}

bool EditorSettings::indent_uses_spaces() const {
    return parse_indent_uses_spaces(view_of(read_utf8("settings/indent/type")));
}

int EditorSettings::indent_width() const {
    const int width = read("settings/indent/width").toInt();
    // There is no upper bound here: 0 and -2 give 4, while 40 stays 40.
    return width <= 0 ? 4 : width;
}

bool EditorSettings::index_cache() const {
    return read_bool("settings/file/indexCache");
}

bool EditorSettings::watch_external_changes() const {
    return read_bool("settings/file/watchExternalChanges");
}

editor::encoding::TextEncoding EditorSettings::file_encoding() const {
    // The bytes are kept in a variable because both the view and the warning below read them.
    const QByteArray text = read_utf8(kEncodingKey);
    if (const auto encoding = editor::encoding::from_setting(view_of(text))) return *encoding;
    qWarning("settings: unknown %s value \"%s\" - using utf-8", kEncodingKey, text.constData());
    return editor::encoding::TextEncoding::Utf8;
}

int EditorSettings::parse_whitespace(std::string_view text) {
    if (text == "none") return 0;
    if (text == "all") return 2;
    // Unknown or empty text falls back to the middle choice; "All" also ends here because case
    // counts.
    return 1;
}

bool EditorSettings::parse_indent_uses_spaces(std::string_view text) {
    // Only the exact word "tabs" selects tabs, so a missing or misspelt value gives spaces.
    return text != "tabs";
}

}  // namespace qel_app
