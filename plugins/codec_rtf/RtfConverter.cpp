/*
 * Turns an RTF byte stream into HTML in a single forward pass. The main loop hands each byte to
 * group, escape, picture or text handling; text gathers in a run of equal formatting, runs are
 * flushed into the paragraph's HTML, and a paragraph end writes that to the output as heading,
 * list item, quotation or plain paragraph. Character formatting is stacked per group, while
 * paragraph formatting is kept outside the stack. Special groups (skipped, dropped, picture,
 * bookmark, field, list text, link) are each marked by the depth at which they began and end when
 * the depth falls below it.
 */
#include "RtfConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/QtMarkupEscape.h"

namespace qel_app {

namespace {

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Gives 0 for a byte that is not a hex digit, so a malformed escape still yields a byte: "g1"
// reads as 0x01.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Words that stand for one character.
char16_t symbol_for(const QByteArray& word) {
    // Each of these fits in one UTF-16 unit, which is what lets 0 serve as "no such word" for the
    // caller.
    static constexpr std::pair<const char*, char16_t> kSymbols[] = {
        {"lquote", u'\u2018'},    {"rquote", u'\u2019'}, {"ldblquote", u'\u201C'},
        {"rdblquote", u'\u201D'}, {"endash", u'\u2013'}, {"emdash", u'\u2014'},
        {"enspace", u'\u2002'},   {"emspace", u'\u2003'}};
    for (const auto& [name, c] : kSymbols)
        if (word == name) return c;
    return 0;
}

// Groups whose text must not reach the page. The caller only marks them as skipped, so their
// nested groups are still walked and counted.
bool is_skipped_destination(const QByteArray& word) {
    static constexpr const char* kWords[] = {
        "info",      "header",       "footer",  "headerl",   "headerr",   "footerl",
        "footerr",   "pgdsctbl",     "rsidtbl", "generator", "themedata", "colorschememapping",
        "datastore", "latentstyles", "xmlnstbl"};
    for (const char* w : kWords)
        if (word == w) return true;
    return false;
}

// Groups that are parsed as a whole by read_destination instead of passing through the main loop.
bool is_table_destination(const QByteArray& word) {
    return word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "listtable" ||
           word == "listoverridetable";
}

// Works on the magnitude and puts the sign back, so halves go outwards on both sides: 2.5 gives 3
// and -2.5 gives -3.
int round_half_away(double value) {
    return int(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

}  // namespace

// Quotes are left as they are, so a caller that puts the result into a double-quoted attribute has
// to replace them itself, as the link and bookmark code does.
QString escape_html_text(const QString& text) {
    return markup_escaped(text, editor::kEscapeNoQuotes);
}

// The sRGB luminance formula: each channel of 0 to 255 is made linear, then weighted, giving 0 for
// black and 1 for white. font_css builds its contrast ratios on it.
double relative_luminance(int red, int green, int blue) {
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(red) + 0.7152 * channel(green) + 0.0722 * channel(blue);
}

// Reads the number out of a list marker as it was displayed. `kind` uses the numbering of
// list_style_type: 2 and 3 are Roman, 4 and 5 letters, and the rest is read as decimal. A result
// of 0 means that no usable number was found, and the caller then falls back to the level's own
// start.
int32_t parse_list_number(const QString& text, int32_t kind) {
    // The last stretch of letters and digits is the token, so punctuation around it falls away and
    // "1.2.3." gives "3", the number of the innermost level.
    qsizetype end = text.size();
    while (end > 0 && !text[end - 1].isLetterOrNumber()) --end;
    qsizetype begin = end;
    while (begin > 0 && text[begin - 1].isLetterOrNumber()) --begin;
    const QString token = text.mid(begin, end - begin);
    if (kind == 2 || kind == 3) {
        int64_t total = 0;
        int largest = 0;
        for (qsizetype i = token.size() - 1; i >= 0; --i) {
            int value = 0;
            switch (token[i].toLower().unicode()) {
                case 'i':
                    value = 1;
                    break;
                case 'v':
                    value = 5;
                    break;
                case 'x':
                    value = 10;
                    break;
                case 'l':
                    value = 50;
                    break;
                case 'c':
                    value = 100;
                    break;
                case 'd':
                    value = 500;
                    break;
                case 'm':
                    value = 1000;
                    break;
                default:
                    return 0;
            }
            if (value < largest)
                total -= value;
            else
                total += value;
            largest = std::max(largest, value);
            // Checked at each step, so a long row of "m" ends here long before the 64-bit total
            // could overflow.
            if (total > std::numeric_limits<int32_t>::max()) return 0;
        }
        return total < 0 ? 0 : int32_t(total);
    }
    if (kind == 4 || kind == 5) {
        // Only single letters count, "c" giving 3; a marker such as "aa" yields 0.
        if (token.size() != 1) return 0;
        const char16_t c = token[0].toLower().unicode();
        return (c >= 'a' && c <= 'z') ? int32_t(c - 'a' + 1) : 0;
    }
    bool ok = false;
    const int value = token.toInt(&ok);
    return ok && value > 0 ? value : 0;
}

// Splits the field instruction into quoted and bare tokens, then picks out the address and the
// anchor. HYPERLINK "a.htm" \l "top" gives a.htm#top, and with \l "top" alone the result is #top.
// An instruction without the keyword gives an empty string, which the caller takes as "no link".
QString parse_hyperlink_field(const QString& instruction) {
    const qsizetype at = instruction.indexOf(QLatin1String("HYPERLINK"));
    if (at < 0) return QString();
    struct Token {
        QString text;
        bool quoted = false;
    };
    std::vector<Token> tokens;
    // 9 is the length of the keyword HYPERLINK.
    const QString rest = instruction.mid(at + 9);
    qsizetype i = 0;
    while (i < rest.size()) {
        if (rest[i].isSpace()) {
            ++i;
            continue;
        }
        if (rest[i] == u'"') {
            const qsizetype close = rest.indexOf(u'"', i + 1);
            // With no closing quote, the token runs to the end of the instruction.
            const qsizetype stop = close < 0 ? rest.size() : close;
            tokens.push_back({rest.mid(i + 1, stop - i - 1), true});
            i = close < 0 ? rest.size() : close + 1;
            continue;
        }
        qsizetype j = i;
        while (j < rest.size() && !rest[j].isSpace()) ++j;
        tokens.push_back({rest.mid(i, j - i), false});
        i = j;
    }
    QString address;
    QString anchor;
    bool have_address = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // The quoted flag matters here: a quoted token is an address even when it begins with a
        // backslash, as a network path does, while a bare one is a switch.
        if (t.quoted || !t.text.startsWith(u'\\')) {
            if (!have_address) {
                address = t.text;
                have_address = true;
            }
        } else if (t.text == QLatin1String("\\l")) {
            if (k + 1 < tokens.size()) anchor = tokens[++k].text;
        } else if (t.text == QLatin1String("\\o") || t.text == QLatin1String("\\t")) {
            // These switches carry an argument, which has to be stepped over or it would be taken
            // for the address when none has come yet.
            ++k;
        }
    }
    return anchor.isEmpty() ? address : address + u'#' + anchor;
}

QString list_style_type(const RtfListLevel& level) {
    switch (level.kind) {
        case 1:
            return QStringLiteral("decimal");
        case 2:
            return QStringLiteral("upper-roman");
        case 3:
            return QStringLiteral("lower-roman");
        case 4:
            return QStringLiteral("upper-alpha");
        case 5:
            return QStringLiteral("lower-alpha");
        default:
            break;
    }
    // Reached for bullets and for number kinds that have no name above; the first character of the
    // marker text chooses the shape, with disc as the fallback.
    const QString text = level.text.trimmed();
    if (text.startsWith(QChar(0x25CB))) return QStringLiteral("circle");
    if (text.startsWith(QChar(0x25A0)) || text.startsWith(QChar(0x25AA)))
        return QStringLiteral("square");
    return QStringLiteral("disc");
}

// Leading white space is tolerated. Input that is empty or all white space leaves an empty slice
// and gives false.
bool is_rtf(QByteArrayView input) {
    qsizetype i = 0;
    while (i < input.size() && is_space(static_cast<unsigned char>(input[i]))) ++i;
    return input.sliced(i).startsWith("{\\rtf");
}

// The result is empty only when groups are nested deeper than kRtfMaxGroupDepth; other malformed
// input still yields HTML. With null `resources`, pictures are left out.
std::optional<QString> rtf_to_html(QByteArrayView input, std::vector<RtfPicture>* resources) {
    RtfConverter converter(input, resources);
    return converter.run();
}

// decoder_code_page_ must name the page that decoder_ was built for, since
// decoder_for_current_font rebuilds only when the two differ. The one state pushed here belongs to
// the document itself, so top() has something to return outside any group.
RtfConverter::RtfConverter(QByteArrayView input, std::vector<RtfPicture>* resources)
    : input_(input), resources_(resources), decoder_code_page_(1252), decoder_("windows-1252") {
    states_.reserve(64);
    states_.emplace_back();
}

// Each branch moves pos_ forward, which is what ends the loop. Braces and backslashes are tested
// before the drop and picture modes, because the depth must stay right inside those groups as
// well. The output is moved out at the end, so a converter serves for one run.
std::optional<QString> RtfConverter::run() {
    output_ = QStringLiteral("<html><body>");
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '{') {
            ++pos_;
            if (!open_group()) return std::nullopt;
        } else if (c == '}') {
            ++pos_;
            close_group();
        } else if (c == '\\') {
            // Raw line breaks are only layout of the RTF source and carry no text; an escaped one
            // is a paragraph end and is handled in escape().
            escape();
        } else if (c == '\r' || c == '\n') {
            ++pos_;
        } else if (drop_depth_ >= 0) {
            ++pos_;
        } else if (picture_open_) {
            picture_bytes();
        } else {
            text_bytes();
        }
    }
    // The last paragraph often has no closing control word; without this its text would be lost.
    if (!paragraph_html_.isEmpty() || !run_.text.isEmpty()) flush_paragraph();
    close_all_lists();
    output_ += QLatin1String("</body></html>");
    return std::move(output_);
}

// The new group starts with a copy of the enclosing character state, so changes made inside it
// vanish when it closes. last_group_start_ keeps the position of the brace for read_destination.
bool RtfConverter::open_group() {
    if (depth_ >= kRtfMaxGroupDepth) return false;
    states_.push_back(states_.back());
    ++depth_;
    last_group_start_ = pos_ - 1;
    return true;
}

// A surplus closing brace leaves the bottom state and depth 0 in place, so later text still has a
// state to use.
void RtfConverter::close_group() {
    if (states_.size() > 1) states_.pop_back();
    if (depth_ > 0) --depth_;
    after_close();
}

// Ends each mode whose group has just closed. A mode stores the depth of its own group, so it
// stays on through nested groups: one begun at depth 3 survives the return from 4 to 3 and ends at
// 2. Runs are flushed before any tag is added, or text already read would land after the tag.
void RtfConverter::after_close() {
    if (skip_depth_ >= 0 && depth_ < skip_depth_) skip_depth_ = -1;
    if (drop_depth_ >= 0 && depth_ < drop_depth_) drop_depth_ = -1;
    if (picture_open_ && depth_ < picture_depth_) {
        end_picture();
        picture_depth_ = -1;
    }
    if (bookmark_depth_ >= 0 && depth_ < bookmark_depth_) {
        if (!bookmark_name_.isEmpty()) {
            flush_run();
            QString name = escape_html_text(bookmark_name_);
            name.replace(u'"', QLatin1String("&quot;"));
            paragraph_html_ += QLatin1String("<a name=\"") + name + QLatin1String("\"></a>");
        }
        bookmark_depth_ = -1;
    }
    if (field_depth_ >= 0 && depth_ < field_depth_) {
        collecting_field_ = false;
        // The target waits here until the field's result group begins and wraps it in a link.
        hyperlink_target_ = parse_hyperlink_field(field_instruction_);
        field_instruction_.clear();
        field_depth_ = -1;
    }
    if (list_text_depth_ >= 0 && depth_ < list_text_depth_) {
        flush_run();
        // The offsets are counted in paragraph_html_, hence the flush first. flush_paragraph later
        // cuts this stretch out, because the HTML list draws its own marker.
        list_text_length_ = paragraph_html_.size() - list_text_start_;
        list_text_depth_ = -1;
    }
    if (hyperlink_depth_ >= 0 && depth_ < hyperlink_depth_) {
        flush_run();
        paragraph_html_ += QLatin1String("</a>");
        hyperlink_depth_ = -1;
    }
}

// Keeps the outermost mark: overwriting it from a nested group would end the skipping too early.
void RtfConverter::set_skip() {
    if (!skipping()) skip_depth_ = depth_;
}

// Handles a backslash and what follows. Letters begin a control word; any other character is a
// symbol of its own. Even with output suppressed the character is consumed, so an escaped brace is
// not counted as a group.
void RtfConverter::escape() {
    ++pos_;  // the backslash
    if (at_end()) return;
    const unsigned char c = byte_at(pos_);
    if (is_letter(c)) {
        control_word();
        return;
    }
    ++pos_;
    if (drop_depth_ >= 0) return;
    const bool in_picture = picture_open_;
    switch (c) {
        case '\'': {
            if (pos_ + 2 > input_.size()) return;  // cut short: only the quote goes
            const unsigned char byte = static_cast<unsigned char>(hex_value(byte_at(pos_)) * 16 +
                                                                  hex_value(byte_at(pos_ + 1)));
            pos_ += 2;
            if (!skipping() && !in_picture) hex_byte(byte);
            return;
        }
        case '\\':
        case '{':
        case '}':
            if (!skipping() && !in_picture) emit_text(QString(QChar(c)));
            return;
        case '*':
            // Marks the group as one that may be ignored. fldinst and bkmkstart lift the mark
            // again and the table groups are read in spite of it; otherwise it lasts until the
            // group closes.
            set_skip();
            return;
        case '~':
            if (!skipping() && !in_picture) append_special(QString(QChar(0x00A0)));
            return;
        case '\r':
        case '\n':
            // An escaped CR LF pair is one paragraph end, not two.
            if (c == '\r' && !at_end() && byte_at(pos_) == '\n') ++pos_;
            if (!skipping() && !in_picture) flush_paragraph();
            return;
        default:
            return;
    }
}

// Reads the letters, an optional minus sign and digits, and one space that belongs to the word
// rather than to the text. The order of the tests below matters: binary data comes first, then
// words that work inside dropped or skipped groups, and formatting last.
void RtfConverter::control_word() {
    const qsizetype backslash = pos_ - 1;
    const qsizetype start = pos_;
    while (!at_end() && is_letter(byte_at(pos_))) ++pos_;
    const QByteArray word = input_.sliced(start, pos_ - start).toByteArray();
    bool negative = false;
    if (!at_end() && byte_at(pos_) == '-') {
        negative = true;
        ++pos_;
    }
    int32_t value = 0;
    int64_t full = 0;  // the whole parameter, for byte counts
    bool has_value = false;
    while (!at_end() && byte_at(pos_) >= '0' && byte_at(pos_) <= '9') {
        const int digit = byte_at(pos_) - '0';
        // Digits beyond the limit are consumed but not added, so `value` ends at 9,999,999 at most
        // and cannot overflow. `full` has a far higher limit because binary data may be longer
        // than that.
        if (value < 1'000'000) value = value * 10 + digit;
        if (full < (int64_t(1) << 40)) full = full * 10 + digit;
        has_value = true;
        ++pos_;
    }
    if (negative) {
        value = -value;
        full = -full;
    }
    if (!at_end() && byte_at(pos_) == ' ') ++pos_;

    if (word == "bin") {
        // Raw bytes must never be read as structure.
        take_binary(has_value ? full : 0);
        return;
    }
    if (drop_depth_ >= 0) return;
    if (word == "fldinst") {
        field_depth_ = depth_;
        // Field instructions are usually written with the ignorable mark in the same group.
        // Lifting it lets their text reach emit_text, which gathers it while collecting_field_ is
        // set; a skip begun further out stays in force.
        if (skip_depth_ == depth_) skip_depth_ = -1;
        field_instruction_.clear();
        collecting_field_ = true;
        return;
    }
    if (word == "bkmkstart") {
        if (skip_depth_ == depth_) skip_depth_ = -1;
        if (!skipping()) {
            bookmark_depth_ = depth_;
            bookmark_name_.clear();
        }
        return;
    }
    if (word == "fldrslt") {
        // Clearing the target after use keeps a later field that is not a link from inheriting it.
        if (!hyperlink_target_.isEmpty()) {
            flush_run();
            QString target = escape_html_text(hyperlink_target_);
            target.replace(u'"', QLatin1String("&quot;"));
            paragraph_html_ += QLatin1String("<a href=\"") + target + QLatin1String("\">");
            hyperlink_depth_ = depth_;
            hyperlink_target_.clear();
        }
        return;
    }
    if (word == "nonshppict") {
        // The metafile fallback of a picture already read.
        drop_depth_ = depth_;
        return;
    }
    // Tested before skipping(), so a picture nested in an ignorable group is still read. When no
    // one takes the pictures, the group is skipped, and its hex digits do not appear as text.
    if (word == "pict") {
        if (resources_ != nullptr) {
            picture_open_ = true;
            picture_depth_ = depth_;
            picture_hex_.clear();
            picture_data_.clear();
            picture_mime_.clear();
        } else {
            set_skip();
        }
        return;
    }
    // Inside a picture only the format words matter; the rest, such as sizes, must not change the
    // formatting of the paragraph around it.
    if (picture_open_) {
        if (word == "pngblip")
            picture_mime_ = "image/png";
        else if (word == "jpegblip")
            picture_mime_ = "image/jpeg";
        return;
    }
    if (is_table_destination(word)) {
        // A table is read when nothing is being skipped or when the skip comes from this very
        // group's ignorable mark. If it sits in a group skipped further out, or the word does not
        // head its group, it is skipped like the rest.
        if (!skipping() || skip_depth_ == depth_) {
            if (read_destination(word, backslash)) return;
        }
        set_skip();
        return;
    }
    if (is_skipped_destination(word)) {
        set_skip();
        return;
    }
    if (skipping()) return;

    if (word == "par" || word == "cell" || word == "nestcell") {
        flush_paragraph();
    } else if (word == "listtext") {
        list_text_depth_ = depth_;
        flush_run();
        list_text_start_ = paragraph_html_.size();
        list_text_.clear();
    } else if (word == "ls") {
        paragraph_.list_override = has_value ? value : 0;
    } else if (word == "ilvl") {
        paragraph_.list_level = has_value ? value : 0;
    } else if (word == "pard") {
        // A marker group often contains its own reset. Obeying it would wipe the list and indent
        // settings of the paragraph that the marker belongs to.
        if (list_text_depth_ < 0) paragraph_ = RtfParagraphState{};
    } else if (word == "s") {
        // The style's values are copied into the paragraph at once, so words that follow override
        // them and words that came before are overwritten.
        paragraph_.style = has_value ? value : 0;
        if (const RtfStyle* style = current_style(paragraph_, tables_)) {
            paragraph_.space_before = style->space_before;
            paragraph_.space_after = style->space_after;
            paragraph_.line_spacing = style->line_spacing;
            paragraph_.line_multiple = style->line_multiple;
            paragraph_.left_indent = style->left_indent;
            paragraph_.outline_level = style->outline_level;
            apply_style_chars();
        }
    } else if (word == "sb") {
        paragraph_.space_before = has_value ? std::max(value, 0) : 0;
    } else if (word == "sa") {
        paragraph_.space_after = has_value ? std::max(value, 0) : 0;
    } else if (word == "sl") {
        paragraph_.line_spacing = has_value ? value : 0;
    } else if (word == "slmult") {
        paragraph_.line_multiple = has_value && value != 0;
    } else if (word == "deff") {
        if (has_value) tables_.default_font = value;
    } else if (word == "f") {
        top().font = has_value ? value : -1;
    } else if (word == "fs") {
        top().font_size = has_value && value > 0 ? value : 0;
    } else if (word == "cf") {
        top().color = has_value ? value : -1;
    } else if (word == "outlinelevel") {
        paragraph_.outline_level = has_value ? value : -1;
    } else if (word == "li") {
        paragraph_.left_indent = has_value ? value : 0;
    } else if (word == "plain") {
        // Resets to the paragraph style's characters rather than to bare defaults, so a bold style
        // stays bold.
        RtfGroupState& s = top();
        s.bold = s.italic = s.underline = s.strike = false;
        s.font = -1;
        s.font_size = 0;
        s.color = -1;
        if (current_style(paragraph_, tables_) != nullptr) apply_style_chars();
    } else if (word == "line") {
        append_special(QStringLiteral("<br/>"));
    } else if (word == "b" || word == "i" || word == "ul" || word == "strike") {
        // A bare word turns the format on, as does any parameter but 0: \b is on, \b0 is off.
        const bool on = !(has_value && value == 0);
        RtfGroupState& s = top();
        if (word == "b")
            s.bold = on;
        else if (word == "i")
            s.italic = on;
        else if (word == "ul")
            s.underline = on;
        else
            s.strike = on;
    } else if (word == "ulnone") {
        top().underline = false;
    } else if (word == "qc") {
        paragraph_.alignment = QStringLiteral("center");
    } else if (word == "qr") {
        paragraph_.alignment = QStringLiteral("right");
    } else if (word == "qj") {
        paragraph_.alignment = QStringLiteral("justify");
    } else if (word == "ql") {
        paragraph_.alignment.clear();
    } else if (word == "ansicpg") {
        if (has_value) ansi_code_page_ = value;
    } else if (word == "uc") {
        top().unicode_skip = has_value ? value : 1;
    } else if (word == "tab") {
        append_special(QStringLiteral("&#9;"));
    } else if (word == "bullet") {
        append_special(QString(QChar(0x2022)));
    } else if (word == "u") {
        // The parameter is a signed 16-bit number holding one UTF-16 unit. -10179 becomes 0xD83D,
        // the first half of a surrogate pair; the second half comes with the next such word and
        // joins it in the run.
        if (has_value) emit_text(QString(QChar(char16_t(uint32_t(value) & 0xFFFFu))));
        skip_unicode_fallback();
    } else if (const char16_t symbol = symbol_for(word)) {
        emit_text(QString(QChar(symbol)));
    }
}

// Steps over `count` raw bytes, limited to what the input holds; a negative count takes none. The
// bytes are kept only if they belong to the open picture itself.
void RtfConverter::take_binary(int64_t count) {
    const int64_t available = input_.size() - pos_;
    const qsizetype n = qsizetype(std::clamp<int64_t>(count, 0, available));
    if (picture_open_ && depth_ == picture_depth_ && drop_depth_ < 0) {
        // Hex digits read so far are decoded first, so that the data stays in the order of the
        // input.
        picture_data_ += QByteArray::fromHex(picture_hex_);
        picture_hex_.clear();
        picture_data_.append(input_.data() + pos_, n);
    }
    pos_ += n;
}

void RtfConverter::skip_unicode_fallback() {
    const int32_t limit = top().unicode_skip;
    for (int32_t skipped = 0; skipped < limit && !at_end(); ++skipped) {
        const unsigned char c = byte_at(pos_);
        if (c == '{' || c == '}') return;
        if (c == '\\') {
            if (pos_ + 1 < input_.size() && byte_at(pos_ + 1) == '\'') {
                pos_ = std::min(pos_ + 4, input_.size());
                continue;
            }
            return;
        }
        ++pos_;
    }
}

// A style overrides only what it sets: a negative font, color, bold or italic, or a size of 0,
// leaves the current state alone.
void RtfConverter::apply_style_chars() {
    const RtfStyle* style = current_style(paragraph_, tables_);
    if (style == nullptr) return;
    RtfGroupState& s = top();
    if (style->font_size > 0) s.font_size = style->font_size;
    if (style->font >= 0) s.font = style->font;
    if (style->color >= 0) s.color = style->color;
    if (style->bold >= 0) s.bold = style->bold != 0;
    if (style->italic >= 0) s.italic = style->italic != 0;
}

// Parses the whole group at once and moves past it. It returns false, leaving the position
// unchanged, unless the word is the first thing in its group apart from the ignorable mark.
bool RtfConverter::read_destination(const QByteArray& word, qsizetype backslash) {
    const QByteArrayView before =
        input_.sliced(last_group_start_ + 1, backslash - last_group_start_ - 1).trimmed();
    if (!before.isEmpty() && before != QByteArrayView("\\*")) return false;
    const qsizetype end = find_group_end(input_, last_group_start_);
    const QByteArrayView group = input_.sliced(last_group_start_, end - last_group_start_);
    if (word == "fonttbl")
        read_font_table(group, tables_);
    else if (word == "colortbl")
        read_color_table(group, tables_);
    else if (word == "stylesheet")
        read_stylesheet(group, tables_);
    else if (word == "listtable")
        lists_ = read_list_table(group);
    else
        read_list_override_table(group, lists_, tables_);
    // The main loop will not see this group's closing brace, so the state, the depth and the skip
    // mark are put back here, as close_group would do.
    pos_ = end;
    if (states_.size() > 1) states_.pop_back();
    if (depth_ > 0) --depth_;
    if (skip_depth_ >= 0 && depth_ < skip_depth_) skip_depth_ = -1;
    return true;
}

// Takes everything up to the next special byte as one text. When skipping, pos_ has still moved
// on, which the main loop depends on.
void RtfConverter::text_bytes() {
    const qsizetype start = pos_;
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n') break;
        ++pos_;
    }
    if (skipping()) return;
    emit_text(QString::fromLatin1(input_.data() + start, pos_ - start));
}

void RtfConverter::picture_bytes() {
    const qsizetype start = pos_;
    while (!at_end()) {
        const unsigned char c = byte_at(pos_);
        if (c == '\\' || c == '{' || c == '}') break;
        ++pos_;
    }
    // Only the picture's own text is its data: nested property groups are not.
    if (depth_ != picture_depth_) return;
    // Digits pile up over several calls and are decoded together later, so a byte whose two digits
    // are split by a line break still comes out whole.
    for (qsizetype i = start; i < pos_; ++i)
        if (is_hex_digit(byte_at(i))) picture_hex_.append(char(byte_at(i)));
}

// The font's own code page wins over the document's. The decoder is kept while the page stays the
// same, so a character sent as several escaped bytes can be completed across calls.
QStringDecoder& RtfConverter::decoder_for_current_font() {
    const int32_t font = top().font >= 0 ? top().font : base_font(tables_);
    int32_t page = ansi_code_page_;
    const auto found = tables_.fonts.find(font);
    if (found != tables_.fonts.end() && found->second.code_page > 0) page = found->second.code_page;
    if (page != decoder_code_page_) {
        // Remembered even if the page turns out to be unsupported, so a fallback decoder is not
        // built anew for each byte.
        decoder_code_page_ = page;
        const QByteArray name = "windows-" + QByteArray::number(page);
        decoder_ = QStringDecoder(name.constData());
        if (!decoder_.isValid()) decoder_ = QStringDecoder("windows-1252");
        if (!decoder_.isValid()) decoder_ = QStringDecoder(QStringDecoder::Latin1);
    }
    return decoder_;
}

void RtfConverter::hex_byte(unsigned char byte) {
    const char c = char(byte);
    const QString text = decoder_for_current_font()(QByteArrayView(&c, 1));
    // Empty after the first byte of a multi-byte character; the decoder holds it until the next
    // byte arrives.
    if (!text.isEmpty()) emit_text(text);
}

// Hands the picture to `resources` and puts an image tag into the paragraph. The name in the list
// and the one after "rtf:" must match, as that is how the two are tied together. A picture without
// data leaves no trace.
void RtfConverter::end_picture() {
    picture_open_ = false;
    picture_data_ += QByteArray::fromHex(picture_hex_);
    picture_hex_.clear();
    if (picture_data_.isEmpty() || resources_ == nullptr) return;
    ++picture_counter_;
    const QString name = QStringLiteral("img_%1").arg(picture_counter_);
    resources_->push_back(RtfPicture{name, std::move(picture_data_), picture_mime_});
    picture_data_ = QByteArray();
    flush_run();
    paragraph_html_ += QLatin1String("<img src=\"rtf:") + name + QLatin1String("\"/>");
}

// ---- emission ----

void RtfConverter::emit_text(const QString& text) {
    // Bookmark names and field instructions are diverted here before they can become visible text.
    // List text is recorded on the side and also emitted, as flush_paragraph needs both its
    // characters and its place in the HTML.
    if (bookmark_depth_ >= 0) {
        bookmark_name_ += text;
        return;
    }
    if (collecting_field_) {
        field_instruction_ += text;
        return;
    }
    if (list_text_depth_ >= 0) list_text_ += text;

    const RtfGroupState& s = top();
    const bool in_link = hyperlink_depth_ >= 0;
    const int heading = heading_level(paragraph_, tables_);
    const RtfGroupState& r = run_.state;
    // The cheap test comes first: with the same state, the text joins the run and no CSS has to be
    // built.
    if (!run_.text.isEmpty() && r.bold == s.bold && r.italic == s.italic &&
        r.underline == s.underline && r.strike == s.strike && r.font == s.font &&
        r.font_size == s.font_size && r.color == s.color && run_.in_link == in_link &&
        run_.heading_level == heading) {
        run_.text += text;
        return;
    }
    const QString css = font_css(s);
    const int size = size_class(s, heading);
    // States can differ and still look the same, for example in a font number that yields no CSS.
    // Comparing the results keeps such text in one run instead of splitting it into equal tags.
    const bool same = !run_.text.isEmpty() && r.bold == s.bold && r.italic == s.italic &&
                      r.underline == s.underline && r.strike == s.strike &&
                      run_.size_class == size && run_.css == css;
    if (!same) {
        flush_run();
        run_.css = css;
        run_.size_class = size;
    }
    // Stored even when the run goes on, so that the next text can pass the cheap test above.
    run_.state = s;
    run_.in_link = in_link;
    run_.heading_level = heading;
    run_.text += text;
}

// Maps a font size to a step of -2 to 3 relative to the normal style, 0 meaning no change.
// Headings get 0 because their tag already sets the size.
int RtfConverter::size_class(const RtfGroupState& state, int heading) const {
    if (heading > 0 || state.font_size < 1) return 0;
    const RtfCharFormat normal = normal_style_char_format(tables_);
    // Sizes are in half-points, so 24 stands for 12 points.
    const double base = normal.font_size > 0 ? normal.font_size : 24;
    const double ratio = state.font_size / base;
    if (ratio >= 0.9 && ratio <= 1.1) return 0;
    static constexpr std::pair<double, int> kClasses[] = {
        {0.7, -2}, {0.8, -1}, {1.2, 1}, {1.5, 2}, {2.0, 3}};
    int best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto& [x, cls] : kClasses) {
        // Distance is measured between logarithms, so ratios count evenly up and down. With a base
        // of 24, size 36 has ratio 1.5 and gets step 2; size 20 has about 0.83 and gets step -1.
        const double distance = std::abs(std::log(ratio / x));
        if (distance < best_distance) {
            best_distance = distance;
            best = cls;
        }
    }
    return best;
}

// Builds CSS only where the font or color departs from the document's defaults, so ordinary text
// stays free of spans.
QString RtfConverter::font_css(const RtfGroupState& state) const {
    QString css;
    const int32_t base = base_font(tables_);
    const int32_t font = state.font == -1 ? base : state.font;
    if (font != base) {
        const auto found = tables_.fonts.find(font);
        if (found != tables_.fonts.end() && !found->second.name.isEmpty()) {
            QString name = found->second.name;
            // The name goes between single quotes inside a double-quoted attribute, so either kind
            // of quote in it would end one of them.
            name.remove(u'"');
            name.remove(u'\'');
            css += QLatin1String("font-family:'") + escape_html_text(name) + u'\'';
            if (found->second.monospace)
                css += QLatin1String(",Consolas,Menlo,'Courier New',monospace");
            css += u';';
        }
    }
    // Entry 0 and undefined entries mean the automatic color and are left out. Inside a link the
    // color is left out too.
    const auto& colors = tables_.colors;
    if (state.color > 0 && size_t(state.color) < colors.size() && colors[state.color].defined &&
        hyperlink_depth_ < 0) {
        const RtfColor& c = colors[state.color];
        const double l = relative_luminance(c.red, c.green, c.blue);
        bool readable = true;
        // A color must reach a contrast of 1.5 against both a dark and a light background. Black
        // has about 1.7 against the dark one and passes; white has about 1.08 against the light
        // one and is dropped, so the text takes the default color.
        for (const double m : {relative_luminance(51, 52, 56), relative_luminance(250, 246, 239)}) {
            if ((std::max(l, m) + 0.05) / (std::min(l, m) + 0.05) < 1.5) readable = false;
        }
        if (readable) {
            RtfColor reference;
            const int32_t ref = normal_style_char_format(tables_).color;
            if (ref >= 0 && size_t(ref) < colors.size() && colors[ref].defined)
                reference = colors[ref];
            if (c.red != reference.red || c.green != reference.green || c.blue != reference.blue) {
                css += QStringLiteral("color:#%1%2%3;")
                           .arg(c.red, 2, 16, QLatin1Char('0'))
                           .arg(c.green, 2, 16, QLatin1Char('0'))
                           .arg(c.blue, 2, 16, QLatin1Char('0'));
            }
        }
    }
    return css;
}

// Only the text is cleared; the old formatting stays in run_. An empty text therefore means "no
// run", which emit_text checks before comparing.
void RtfConverter::flush_run() {
    if (run_.text.isEmpty()) return;
    paragraph_html_ += emit_inline_format(run_);
    run_.text.clear();
}

// `html` goes in unescaped, so it must be markup or characters that need no escaping.
void RtfConverter::append_special(const QString& html) {
    flush_run();
    paragraph_html_ += html;
}

QString RtfConverter::emit_inline_format(const Run& run) const {
    QString html = escape_html_text(run.text);
    // HTML's normal font size is 3, so steps -2 to 3 become sizes 1 to 6.
    if (run.size_class != 0)
        html = QStringLiteral("<font size=\"%1\">").arg(run.size_class + 3) + html +
               QLatin1String("</font>");
    if (run.state.strike) html = QLatin1String("<s>") + html + QLatin1String("</s>");
    if (run.state.underline) html = QLatin1String("<u>") + html + QLatin1String("</u>");
    if (run.state.italic) html = QLatin1String("<i>") + html + QLatin1String("</i>");
    if (run.state.bold) html = QLatin1String("<b>") + html + QLatin1String("</b>");
    if (!run.css.isEmpty())
        html = QLatin1String("<span style=\"") + run.css + QLatin1String("\">") + html +
               QLatin1String("</span>");
    return html;
}

// Spacing is in twips, 15 to a pixel at 96 dpi: 240 gives 16px. Negative spacing writes no margin.
// Line spacing counts 240 as single, so 360 gives 150%. The upper limits keep extreme values from
// blowing up the layout.
QString RtfConverter::paragraph_css() const {
    QString css;
    if (paragraph_.space_before >= 0)
        css += QStringLiteral("margin-top:%1px;")
                   .arg(round_half_away(std::min(paragraph_.space_before, 31680) / 15.0));
    if (paragraph_.space_after >= 0)
        css += QStringLiteral("margin-bottom:%1px;")
                   .arg(round_half_away(std::min(paragraph_.space_after, 31680) / 15.0));
    if (paragraph_.line_spacing > 0 && paragraph_.line_multiple)
        css += QStringLiteral("line-height:%1%;")
                   .arg(round_half_away(std::min(paragraph_.line_spacing, 2400) * 100 / 240.0));
    return css;
}

// Writes the paragraph in the first form that fits: heading, item of a list from the list tables,
// item recognized by its typed marker, or plain paragraph or quotation. paragraph_ itself is kept,
// since RTF carries paragraph settings on until they are reset.
void RtfConverter::flush_paragraph() {
    flush_run();
    const int indent = std::max(paragraph_.left_indent, 0);
    const int heading = heading_level(paragraph_, tables_);
    const QString align = paragraph_.alignment.isEmpty()
                              ? QString()
                              : QStringLiteral("text-align:%1;").arg(paragraph_.alignment);
    // The editor's import takes justified text only from the align attribute, not from CSS.
    const QLatin1String justify(
        paragraph_.alignment == QLatin1String("justify") ? " align=\"justify\"" : "");
    const auto override_levels = tables_.list_overrides.find(paragraph_.list_override);
    if (heading >= 1 && heading <= 6) {
        close_all_lists();
        const QString style = align + paragraph_css();
        const QString tag = QStringLiteral("h%1").arg(heading);
        output_ += u'<' + tag + justify +
                   (style.isEmpty() ? QString() : QStringLiteral(" style=\"%1\"").arg(style)) +
                   u'>' + paragraph_html_ + QLatin1String("</") + tag + u'>';
    } else if (paragraph_.list_override >= 1 && override_levels != tables_.list_overrides.end()) {
        // Levels run from 0 to 8; the clamp keeps the index valid for any parameter in the input.
        const int index = std::clamp(paragraph_.list_level, 0, 8);
        const RtfListLevel& level = override_levels->second[size_t(index)];
        const bool numbered = level.kind != 0;
        QString tag = QStringLiteral("<%1 style=\"list-style-type:%2;-qt-list-indent:%3;\"")
                          .arg(numbered ? QStringLiteral("ol") : QStringLiteral("ul"),
                               list_style_type(level), QString::number(index + 1));
        if (numbered) {
            // The number shown in the marker is preferred to the level's start, so a list that
            // resumes after other text goes on counting: "3." opens it with start 3.
            // open_list_item writes the tag only when it opens a list.
            int32_t start = parse_list_number(list_text_, level.kind);
            if (start <= 0) start = level.start;
            if (start > 1) tag += QStringLiteral(" start=\"%1\"").arg(start);
        }
        tag += u'>';
        open_list_item(numbered ? 2 : 1, index, paragraph_.list_override, tag);
        QString body = paragraph_html_;
        body.remove(list_text_start_, list_text_length_);
        output_ += body;
    } else {
        // Without a list table entry, a leading bullet or digits followed by a dot or parenthesis
        // make a list item. "12) Foo" becomes item 12 with the body "Foo". The test runs on the
        // HTML, so a marker that begins with a tag is not recognized.
        QString body = paragraph_html_;
        int kind = 0;
        int64_t number = 0;
        if (body.startsWith(QChar(0x2022))) {
            kind = 1;
            body.remove(0, 1);
        } else {
            qsizetype digits = 0;
            while (digits < body.size() && body[digits] >= u'0' && body[digits] <= u'9') {
                // The value stops at the largest 32-bit number, while the digits go on being
                // counted so that the whole marker is removed.
                if (number < std::numeric_limits<int32_t>::max())
                    number = std::min<int64_t>(number * 10 + (body[digits].unicode() - u'0'),
                                               std::numeric_limits<int32_t>::max());
                ++digits;
            }
            if (digits > 0 && digits < body.size() &&
                (body[digits] == u'.' || body[digits] == u')')) {
                kind = 2;
                body.remove(0, digits + 1);
            }
        }
        if (kind != 0) {
            if (body.startsWith(QLatin1String("&#9;"))) body.remove(0, 4);
            qsizetype lead = 0;
            while (lead < body.size() && (body[lead] == u' ' || body[lead] == QChar(0x00A0)))
                ++lead;
            body.remove(0, lead);
            const QString tag = kind == 1     ? QStringLiteral("<ul>")
                                : number <= 1 ? QStringLiteral("<ol>")
                                              : QStringLiteral("<ol start=\"%1\">").arg(number);
            // The left indent in twips serves as the level here, and the list id 0 sets these
            // lists apart from those of the list tables.
            open_list_item(kind, indent, 0, tag);
            output_ += body;
        } else {
            close_all_lists();
            QString style = QStringLiteral("white-space:pre-wrap;") + align + paragraph_css();
            // Without a stylesheet there is no style to tell a quotation by, so any indent counts
            // as one. With a stylesheet, an indent that is no quotation becomes block indent in
            // steps of 720 twips, rounded up: 360 gives 1 and 721 gives 2, up to 8.
            const bool quotation =
                is_quotation_style(paragraph_, tables_) || (!tables_.has_stylesheet && indent >= 1);
            if (tables_.has_stylesheet && !quotation && indent > 0)
                style += QStringLiteral("-qt-block-indent:%1;")
                             .arg(std::min((int64_t(indent) + 719) / 720, int64_t(8)));
            if (quotation)
                output_ += QStringLiteral("<blockquote><p%1 style=\"%2\">%3</p></blockquote>")
                               .arg(justify, style, paragraph_html_);
            else
                output_ += QLatin1String("<p") + justify + QLatin1String(" style=\"") + style +
                           QLatin1String("\">") + paragraph_html_ + QLatin1String("</p>");
        }
    }
    paragraph_html_.clear();
    list_text_start_ = 0;
    list_text_length_ = 0;
    list_text_.clear();
}

// Brings the stack of open lists to the right level and begins an item. The item is left open so
// that a deeper list can nest inside it. Levels 0, 1, 0 open a list, open a second one within the
// first item, then close the second and start a new item in the first.
void RtfConverter::open_list_item(int kind, int level, int32_t list_id, const QString& tag) {
    // Lists with id 0 measure their level in twips, the others by index, so the two cannot be
    // compared and must not share the stack.
    if (!lists_open_.empty() && ((lists_open_.front().list_id == 0) != (list_id == 0)))
        close_all_lists();
    while (!lists_open_.empty() && level < lists_open_.back().level) close_list();
    // A different kind or list at the same level is a new list; after this close, the test below
    // finds a lower level or none and opens it.
    if (!lists_open_.empty() && lists_open_.back().level == level &&
        (lists_open_.back().kind != kind || lists_open_.back().list_id != list_id))
        close_list();
    if (lists_open_.empty() || lists_open_.back().level != level) {
        output_ += tag;
        lists_open_.push_back(ListEntry{kind, level, list_id});
    } else {
        output_ += QLatin1String("</li>");
    }
    output_ += QLatin1String("<li>");
}

// Needs an open list. It also closes the last item, which open_list_item left open.
void RtfConverter::close_list() {
    output_ +=
        lists_open_.back().kind == 1 ? QLatin1String("</li></ul>") : QLatin1String("</li></ol>");
    lists_open_.pop_back();
}

void RtfConverter::close_all_lists() {
    while (!lists_open_.empty()) close_list();
}

}  // namespace qel_app
