#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPalette>
#include <QString>

#include <optional>

namespace qel_app {

// The highlighter's class numbers; the JSON key of each is its name.
enum class SyntaxClass : int {
    plain = 0,
    comment = 1,
    keyword = 2,
    type = 3,
    string = 4,
    number = 5,
    operator_ = 6,
    function = 7,
    variable = 8,
    punctuation = 9,
    heading = 10,
    link = 11,
    emphasis = 12,
    strong = 13,
    code_inline = 14,
    table_header = 15,
};
inline constexpr int kSyntaxClassCount = 16;

// JSON key of class 0..15, nullptr outside.
const char* syntax_class_key(int syntax_class);

struct TokenStyle {
    std::optional<QColor> color;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Class number to style; a fresh one holds the compiled-in defaults of all 16 classes.
struct TokenTheme {
    QHash<int, TokenStyle> styles;
    TokenTheme();
};

// What a view paints a run with: the colour is always set.
struct TokenFormat {
    QColor color;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Members named by class keys refine the compiled-in defaults; other members are ignored.
std::optional<TokenTheme> parse_token_theme(const QByteArray& bytes, QString* error);
// Reads a file or resource and installs it; a failure changes nothing.
bool load_token_theme(const QString& path, QString* error);
void install_token_theme(TokenTheme theme);
// The process-wide theme all views read (GUI thread).
const TokenTheme& token_theme();
// True when every one of the 16 classes has an object with a valid "color" string.
bool validate_token_theme(const QByteArray& bytes);
// One lookup, no allocation; classes without a colour (and unknown classes) take the palette's
// text colour.
TokenFormat syntax_token_format(int syntax_class, const QPalette& palette);

}  // namespace qel_app
