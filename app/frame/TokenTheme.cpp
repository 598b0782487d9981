/*
 * Keeps the one installed syntax theme and turns a class number into the colour and font flags a
 * view paints with. JSON is laid over the compiled-in defaults by parse_token_theme,
 * load_token_theme installs the result only if parsing succeeded, and syntax_token_format reads
 * whatever is installed at that moment. validate_token_theme is a separate, stricter test that
 * installs nothing.
 */
#include "app/frame/TokenTheme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>

namespace qel_app {

namespace {

// Position is the class number, so the order must follow SyntaxClass: index 6 is "operator", the
// key of operator_. Parsing and validation both walk this table.
constexpr std::array<const char*, kSyntaxClassCount> kKeys = {
    "plain",    "comment",  "keyword",     "type",        "string",  "number",
    "operator", "function", "variable",    "punctuation", "heading", "link",
    "emphasis", "strong",   "code_inline", "table_header"};

// Built on first use with the default styles, so lookups work before a theme has been installed.
TokenTheme& installed() {
    static TokenTheme theme;
    return theme;
}

// A null colour leaves the optional empty, which syntax_token_format later replaces with the
// palette's text colour.
TokenStyle style(const char* color, bool bold = false, bool italic = false,
                 bool underline = false) {
    TokenStyle s;
    if (color != nullptr) s.color = QColor::fromString(QLatin1String(color));
    s.bold = bold;
    s.italic = italic;
    s.underline = underline;
    return s;
}

}  // namespace

const char* syntax_class_key(int syntax_class) {
    return syntax_class >= 0 && syntax_class < kSyntaxClassCount
               ? kKeys[static_cast<size_t>(syntax_class)]
               : nullptr;
}

// Classes 0, 12 and 13 carry no colour of their own, so plain, emphasis and strong text follow the
// palette and differ only in their flags.
TokenTheme::TokenTheme() {
    styles.reserve(kSyntaxClassCount);
    styles.insert(0, style(nullptr));
    styles.insert(1, style("#6a9955", false, true));
    styles.insert(2, style("#569cd6", true));
    styles.insert(3, style("#4ec9b0"));
    styles.insert(4, style("#ce9178"));
    styles.insert(5, style("#b5cea8"));
    styles.insert(6, style("#d4d4d4"));
    styles.insert(7, style("#dcdcaa"));
    styles.insert(8, style("#9cdcfe"));
    styles.insert(9, style("#b4b4b4"));
    styles.insert(10, style("#569cd6", true));
    styles.insert(11, style("#569cd6", false, false, true));
    styles.insert(12, style(nullptr, false, true));
    styles.insert(13, style(nullptr, true));
    styles.insert(14, style("#ce9178"));
    styles.insert(15, style("#dcdcaa", true));
}

std::optional<TokenTheme> parse_token_theme(const QByteArray& bytes, QString* error) {
    QJsonParseError parse_error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        if (error) *error = parse_error.errorString();
        return std::nullopt;
    }
    if (!json.isObject()) {
        if (error) *error = QStringLiteral("theme root is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = json.object();
    // Starting from the defaults means that a class missing from the JSON keeps its complete
    // style.
    TokenTheme theme;
    for (int c = 0; c < kSyntaxClassCount; ++c) {
        const auto it = root.constFind(QLatin1String(kKeys[static_cast<size_t>(c)]));
        if (it == root.constEnd()) continue;
        // A member that is not an object becomes an empty one here, so it changes nothing and is
        // not an error.
        const QJsonObject member = it.value().toObject();
        TokenStyle& s = theme.styles[c];
        if (member.contains(QStringLiteral("color"))) {
            // Counts as set whatever the text was: an unreadable colour paints as invalid.
            s.color = QColor::fromString(member.value(QStringLiteral("color")).toString());
        }
        // Only real booleans count. For keyword, which is bold by default, "bold": false clears
        // the flag, while "bold": 0 or no entry leaves it set.
        const auto flag = [&member](const char* key, bool& value) {
            const QJsonValue v = member.value(QLatin1String(key));
            if (v.isBool()) value = v.toBool();
        };
        flag("bold", s.bold);
        flag("italic", s.italic);
        flag("underline", s.underline);
    }
    return theme;
}

bool load_token_theme(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    std::optional<TokenTheme> theme = parse_token_theme(file.readAll(), error);
    if (!theme) return false;
    install_token_theme(*std::move(theme));
    return true;
}

// Assigns into the same static object, so a reference obtained earlier from token_theme() shows
// the new theme, but references to single styles inside it do not survive.
void install_token_theme(TokenTheme theme) {
    installed() = std::move(theme);
}

const TokenTheme& token_theme() {
    return installed();
}

// Unlike parse_token_theme, which accepts an empty object, this demands a readable colour for each
// class, even those that have none by default. The flags are not looked at.
bool validate_token_theme(const QByteArray& bytes) {
    QJsonParseError parse_error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !json.isObject()) return false;
    const QJsonObject root = json.object();
    for (const char* key : kKeys) {
        const QJsonValue member = root.value(QLatin1String(key));
        if (!member.isObject()) return false;
        const QJsonValue color = member.toObject().value(QStringLiteral("color"));
        if (!color.isString() || !QColor::fromString(color.toString()).isValid()) return false;
    }
    return true;
}

TokenFormat syntax_token_format(int syntax_class, const QPalette& palette) {
    // The const reference avoids copying the hash. A theme built by hand may lack entries, hence
    // the end check below.
    const QHash<int, TokenStyle>& styles = installed().styles;
    const auto it = styles.constFind(syntax_class);
    if (it == styles.constEnd()) return {palette.color(QPalette::Text), false, false, false};
    const TokenStyle& s = it.value();
    // A colour text that did not parse still counts as set; it paints as the text colour.
    const bool own = s.color && s.color->isValid();
    return {own ? *s.color : palette.color(QPalette::Text), s.bold, s.italic, s.underline};
}

}  // namespace qel_app
