/*
 * Turns the header groups of an RTF file (fonts, colours, styles, lists) into lookup tables and
 * answers questions about a paragraph from them. Each table reader gives walk_group a visitor that
 * gathers an entry in captured locals and stores it at a ';' or a closing brace. Lists must be
 * read before their overrides, which are looked up in them at once. Styles are resolved against
 * their parents when the stylesheet ends, so the lookups at the bottom need not follow the chain.
 */
#include "RtfTables.h"

#include <algorithm>

#include "RtfTokenizer.h"

namespace qel_app {

namespace {

// Gives 0 for a charset without an entry, which leaves the font with no code page of its own.
int32_t code_page_for_charset(int32_t charset) {
    static constexpr std::pair<int32_t, int32_t> kTable[] = {
        {128, 932},  {129, 949},  {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258},
        {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}};
    for (const auto& [set, page] : kTable)
        if (set == charset) return page;
    return 0;
}

// Matches anywhere in the name and in any case, so "Source Code Pro" counts through "code".
bool name_looks_monospace(const QString& name) {
    for (const char* hint : {"mono", "courier", "consolas", "menlo", "code"})
        if (name.contains(QLatin1String(hint), Qt::CaseInsensitive)) return true;
    return false;
}

// Walks the tokens of one destination group with its depth (1 inside the group itself) and
// stops at the brace closing depth 1.
template <class Visit>
void walk_group(QByteArrayView group, Visit&& visit) {
    // An opening brace is visited with the depth it enters and its closing brace with the same
    // depth, so a visitor can pair them by number. In {a{b}} the tokens a and b are seen at depths
    // 1 and 2. A group cut off before its last brace ends at the end token.
    RtfTokenizer tokenizer(group);
    int depth = 0;
    for (;;) {
        const RtfToken token = tokenizer.next();
        if (token.kind == RtfToken::Kind::end) return;
        if (token.kind == RtfToken::Kind::open) {
            ++depth;
            visit(token, depth);
            continue;
        }
        if (token.kind == RtfToken::Kind::close) {
            visit(token, depth);
            if (--depth <= 0) return;
            continue;
        }
        visit(token, depth);
    }
}

}  // namespace

// Returns the position just past the brace that closes the group opening at start, or the end of
// the bytes when it is never closed.
qsizetype find_group_end(QByteArrayView bytes, qsizetype start) {
    int64_t count = 0;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Skips the character after a backslash, so escaped braces are not counted: {a\}b} from 0
        // gives 6, not 4.
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++count;
        } else if (c == '}') {
            if (--count == 0) return i + 1;
        }
    }
    return bytes.size();
}

void read_font_table(QByteArrayView group, RtfDocumentTables& tables) {
    int32_t pending = -1;
    QString name;
    bool monospace = false;
    int32_t code_page = 0;
    walk_group(group, [&](const RtfToken& token, int depth) {
        // Entries may sit in groups of their own or directly in the table, hence depths 1 and 2.
        // Deeper groups are ignored so that their text does not end up in the font name.
        if (depth < 1 || depth > 2) return;
        if (token.kind == RtfToken::word) {
            if (token.name == "f" && token.has_value) {
                // The font number opens an entry and clears what the previous one left, so the
                // properties that follow belong to this number. For {\f1\fmodern\fcharset204
                // Courier New;} font 1 becomes monospace with code page 1251.
                pending = token.value;
                monospace = false;
                code_page = 0;
                name.clear();
            } else if (token.name == "fmodern" || (token.name == "fprq" && token.value == 1)) {
                monospace = true;
            } else if (token.name == "fcharset") {
                code_page = code_page_for_charset(token.value);
            }
        } else if (token.kind == RtfToken::hex ||
                   (token.kind == RtfToken::text && token.character != ';')) {
            name.append(QChar(token.character));
        } else if (token.kind == RtfToken::text && pending >= 0) {
            RtfFont font;
            font.name = name.trimmed();
            font.monospace = monospace || name_looks_monospace(font.name);
            font.code_page = code_page;
            tables.fonts[pending] = font;
            // With no number pending, a further ';' stores nothing until the next \f.
            pending = -1;
        }
    });
}

void read_color_table(QByteArrayView group, RtfDocumentTables& tables) {
    RtfColor color;
    walk_group(group, [&](const RtfToken& token, int depth) {
        if (depth != 1) return;
        if (token.kind == RtfToken::word) {
            // Out-of-range components are clamped, so 300 becomes 255.
            const int32_t v = std::clamp(token.value, 0, 255);
            if (token.name == "red") {
                color.red = v;
                color.defined = true;
            } else if (token.name == "green") {
                color.green = v;
                color.defined = true;
            } else if (token.name == "blue") {
                color.blue = v;
                color.defined = true;
            }
        } else if (token.kind == RtfToken::text && token.character == ';') {
            // Each ';' adds an entry even when no component came before it, since colours are
            // referred to by position. In ;\red255\green0\blue0; entry 0 is an undefined colour
            // and red is entry 1; dropping the empty one would shift the rest.
            tables.colors.push_back(color);
            color = RtfColor{};
        }
    });
}

void read_stylesheet(QByteArrayView group, RtfDocumentTables& tables) {
    tables.has_stylesheet = true;
    // Styles are kept unresolved until the whole group is read, because one may be based on a
    // style that comes later.
    std::map<int32_t, RtfStyle> raw;
    RtfStyle style;
    int32_t number = 0;
    bool skipped = false;
    bool stored = false;
    walk_group(group, [&](const RtfToken& token, int depth) {
        if (token.kind == RtfToken::open && depth == 2) {
            style = RtfStyle{};
            // A style that gives no \s number is stored as 0, the number normal_style_char_format
            // looks up.
            number = 0;
            skipped = false;
            stored = false;
            return;
        }
        if (depth != 2) return;
        if (token.kind == RtfToken::word) {
            const std::string& w = token.name;
            const int32_t v = token.value;
            // A toggle word is on unless it carries an explicit 0: \b turns bold on, \b0 turns it
            // off. Off is stored as 0, not as a negative, so that it overrides a bold parent.
            const bool on = !(token.has_value && v == 0);
            if (w == "*" || w == "cs" || w == "ts" || w == "ds")
                skipped = true;
            else if (w == "s" && token.has_value)
                number = v;
            else if (w == "sbasedon")
                style.based_on = v;
            else if (w == "fs")
                style.font_size = (v >= 1 && v <= 1638) ? v : 0;
            else if (w == "f")
                style.font = v;
            else if (w == "cf")
                style.color = v;
            else if (w == "b")
                style.bold = on ? 1 : 0;
            else if (w == "i")
                style.italic = on ? 1 : 0;
            else if (w == "sb")
                style.space_before = v;
            else if (w == "sa")
                style.space_after = v;
            else if (w == "sl")
                style.line_spacing = v;
            else if (w == "slmult")
                style.line_multiple = v == 1;
            else if (w == "li")
                style.left_indent = v;
            else if (w == "outlinelevel")
                style.outline_level = v;
        } else if (token.kind == RtfToken::hex ||
                   (token.kind == RtfToken::text && token.character != ';')) {
            style.name.append(QChar(token.character));
        } else if (token.kind == RtfToken::text) {
            // Only the first ';' of a style group stores it, and skipped styles are left out so
            // they cannot overwrite a paragraph style of the same number.
            if (!skipped && !stored) {
                style.name = style.name.trimmed();
                raw[number] = style;
            }
            stored = true;
        }
    });
    for (const auto& entry : raw) tables.styles[entry.first] = resolve_style(raw, entry.first, 0);
}

// Fills the unset fields of a style from its parent, which is resolved first, so a value can come
// down from several levels up. An unknown number gives a default style.
RtfStyle resolve_style(const std::map<int32_t, RtfStyle>& raw, int32_t number, int depth) {
    const auto found = raw.find(number);
    if (found == raw.end()) return RtfStyle{};
    RtfStyle style = found->second;
    // The depth limit also ends loops: two styles based on each other stop at depth 16 instead of
    // recursing forever.
    if (style.based_on < 0 || depth >= 16) return style;
    if (raw.find(style.based_on) == raw.end()) return style;
    const RtfStyle parent = resolve_style(raw, style.based_on, depth + 1);
    // Unset is 0 for the font size and line spacing but negative for the fields in the loop below,
    // where 0 is a real value such as not bold or no indent.
    if (style.font_size == 0) style.font_size = parent.font_size;
    for (auto field : {&RtfStyle::font, &RtfStyle::color, &RtfStyle::bold, &RtfStyle::italic,
                       &RtfStyle::space_before, &RtfStyle::space_after, &RtfStyle::left_indent,
                       &RtfStyle::outline_level})
        if (style.*field < 0) style.*field = parent.*field;
    // The multiple flag says how to read the spacing, so the two are inherited together.
    if (style.line_spacing == 0) {
        style.line_spacing = parent.line_spacing;
        style.line_multiple = parent.line_multiple;
    }
    return style;
}

// Depth 1 is the table, 2 a list, 3 a level and 4 the level's text. A list is stored under its id
// when its group closes, since the id may come after the levels.
RtfListTable read_list_table(QByteArrayView group) {
    RtfListTable lists;
    RtfListLevels levels;
    bool have_id = false;
    int32_t id = 0;
    bool collecting = false;
    walk_group(group, [&](const RtfToken& token, int depth) {
        if (token.kind == RtfToken::open) {
            if (depth == 2) {
                levels.clear();
                have_id = false;
            }
            return;
        }
        if (token.kind == RtfToken::close) {
            if (depth == 4) collecting = false;
            if (depth == 2 && have_id) {
                // Each stored list has exactly nine levels, missing ones being filled with
                // defaults, so indexes 0 to 8 can be used without a check.
                levels.resize(9);
                lists[id] = levels;
            }
            return;
        }
        if (token.kind == RtfToken::word) {
            if (depth == 2 && token.name == "listid") {
                id = token.value32;
                have_id = true;
            } else if (depth == 3 && token.name == "listlevel") {
                // A level starts as kind 1 counting from 1, which holds when the words below are
                // missing. Levels past the ninth are not added.
                if (levels.size() < 9) levels.push_back(RtfListLevel{1, 1, QString()});
            } else if (depth == 3 && token.name == "levelnfc" && !levels.empty()) {
                const int32_t v = token.value;
                int32_t kind = 1;
                // Values 0 to 4 become kinds 1 to 5, 23 and 255 become kind 0, and any other value
                // keeps kind 1.
                if (v >= 0 && v <= 4)
                    kind = v + 1;
                else if (v == 23 || v == 255)
                    kind = 0;
                levels.back().kind = kind;
            } else if (depth == 3 && token.name == "levelstartat" && !levels.empty()) {
                levels.back().start = token.value;
            } else if (depth == 4 && token.name == "leveltext") {
                collecting = true;
            }
            return;
        }
        // Hex tokens are left out, so only the literal characters around the numbers remain:
        // \'03(\'00); gives "()".
        if (collecting && depth == 4 && token.kind == RtfToken::text &&
            token.character != ';' && !levels.empty())
            levels.back().text.append(QChar(token.character));
    });
    return lists;
}

// Links each \ls number to the levels of the list it names, copying them so the list table is not
// needed afterwards. Groups nested inside an override are ignored.
void read_list_override_table(QByteArrayView group, const RtfListTable& lists,
                              RtfDocumentTables& tables) {
    int32_t number = -1;
    bool have_id = false;
    int32_t id = 0;
    walk_group(group, [&](const RtfToken& token, int depth) {
        if (depth != 2) return;
        if (token.kind == RtfToken::open) {
            number = -1;
            have_id = false;
        } else if (token.kind == RtfToken::close) {
            // An override without an id, without a number or naming an unknown list is dropped, so
            // a lookup of its number finds nothing.
            const auto list = have_id ? lists.find(id) : lists.end();
            if (number >= 0 && list != lists.end()) tables.list_overrides[number] = list->second;
        } else if (token.kind == RtfToken::word && token.name == "listid") {
            id = token.value32;
            have_id = true;
        } else if (token.kind == RtfToken::word && token.name == "ls") {
            number = token.value;
        }
    });
}

const RtfStyle* current_style(const RtfParagraphState& paragraph, const RtfDocumentTables& tables) {
    const auto found = tables.styles.find(paragraph.style);
    return found == tables.styles.end() ? nullptr : &found->second;
}

// Returns 1 to 6 for a heading and 0 for anything else. The paragraph's own outline level wins
// over the style's, and the style's name is tried last.
int heading_level(const RtfParagraphState& paragraph, const RtfDocumentTables& tables) {
    // Outline levels count from 0, so 0 gives heading 1 and 5 gives heading 6. A level outside
    // that range does not settle the matter, and the search goes on to the style.
    if (paragraph.outline_level >= 0 && paragraph.outline_level <= 5)
        return paragraph.outline_level + 1;
    const RtfStyle* style = current_style(paragraph, tables);
    if (style == nullptr) return 0;
    if (style->outline_level >= 0 && style->outline_level <= 5) return style->outline_level + 1;
    const QString name = style->name.trimmed();
    if (name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0) return 1;
    if (name.startsWith(QLatin1String("heading "), Qt::CaseInsensitive)) {
        bool ok = false;
        // The number starts after the eight characters of "heading ": "heading 3" gives 3, while
        // "heading 7" and "heading 1 Char" give 0.
        const int level = name.mid(8).toInt(&ok);
        if (ok && level >= 1 && level <= 6) return level;
    }
    return 0;
}

bool is_quotation_style(const RtfParagraphState& paragraph, const RtfDocumentTables& tables) {
    const RtfStyle* style = current_style(paragraph, tables);
    if (style == nullptr) return false;
    const QString name = style->name.trimmed();
    return name.compare(QLatin1String("Quote"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Intense Quote"), Qt::CaseInsensitive) == 0;
}

// The values are passed by position, so their order must match the fields of RtfCharFormat.
// Without a style 0 the defaults are returned.
RtfCharFormat normal_style_char_format(const RtfDocumentTables& tables) {
    const auto found = tables.styles.find(0);
    if (found == tables.styles.end()) return RtfCharFormat{};
    const RtfStyle& s = found->second;
    return RtfCharFormat{s.font_size, s.font, s.color, s.bold, s.italic};
}

// Style 0 decides when it names a font; a negative number means it does not, and the document's
// default is used.
int32_t base_font(const RtfDocumentTables& tables) {
    const RtfCharFormat normal = normal_style_char_format(tables);
    return normal.font >= 0 ? normal.font : tables.default_font;
}

}  // namespace qel_app
