#include "common/HtmlSlicer.h"

#include <QChar>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qel_app {

namespace {

// A paragraph of text closed like any other: after it Qt's importer stands where it stands
// after every block a cut may follow.
constexpr const char* kLeadIn = "<p>x</p>";
// An empty block before the body's end: where the next block would open, the parser decides
// whether the white space before it still belongs to the block before (after a picture it does).
constexpr const char* kTail = "<p></p></body></html>";

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool name_char(char c) {
    return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Top-level blocks after which a slice may end: each makes one block of its own (or, for pre,
// blocks that end in text), and leaves no list, table or heading open.
bool may_end_slice(std::string_view name) {
    return one_of(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre"});
}

// Top-level elements a slice may start with: the importer sets its white-space state afresh at
// each of them, so no space of the block before carries over.
bool may_start_slice(std::string_view name) {
    return may_end_slice(name) || one_of(name, {"ul", "ol", "table", "hr"});
}

// Qt's inline elements: inside a block they start no block of their own.
bool inline_element(std::string_view name) {
    return one_of(name, {"a",    "b",      "big", "br",  "cite", "code", "dfn",  "em",
                         "font", "i",      "img", "kbd", "nobr", "s",    "samp", "small",
                         "span", "strong", "sub", "sup", "tt",   "u",    "var"});
}

// The empty elements Qt's parser closes by itself.
bool empty_element(std::string_view name) {
    return one_of(name, {"br", "img", "hr", "meta"});
}

// Elements whose content is no markup, empty elements Qt keeps open, and the document's own
// frame: past one of them the scan cannot tell Qt's tree.
bool ends_scan(std::string_view name) {
    return one_of(name, {"script",  "style",    "title",   "textarea", "xmp",    "plaintext",
                         "listing", "noscript", "noembed", "noframes", "iframe", "area",
                         "base",    "basefont", "bgsound", "col",      "embed",  "frame",
                         "input",   "isindex",  "keygen",  "link",     "param",  "source",
                         "track",   "wbr",      "html",    "head",     "body"});
}

bool contains_folded(QByteArrayView text, QByteArrayView lower_needle) {
    return text.size() >= lower_needle.size() &&
           std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(),
                       [](char a, char b) { return lower(a) == b; }) != text.end();
}

qsizetype find_folded(QByteArrayView text, QByteArrayView lower_needle, qsizetype from) {
    const auto at = std::search(text.begin() + from, text.end(), lower_needle.begin(),
                                lower_needle.end(), [](char a, char b) { return lower(a) == b; });
    return at == text.end() ? -1 : qsizetype(at - text.begin());
}

// True when the text holds a character Qt's importer keeps in every white-space mode. A
// reference may stand for white space and counts as none; so does UTF-8 that does not decode.
bool holds_text(QByteArrayView text) {
    for (qsizetype i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            const qsizetype end = text.indexOf(';', i);
            i = end < 0 ? text.size() : end + 1;
            continue;
        }
        if (c < 0x80) {
            if (!QChar::isSpace(char32_t(c))) return true;
            ++i;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        char32_t code = c & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // No-break spaces and paragraph separators are kept where other white space is not.
        if (valid && (code == 0xA0 || code == 0x2029 || !QChar::isSpace(code))) return true;
        i += valid ? length : 1;
    }
    return false;
}

struct Tag {
    std::string name;    // lower case
    qsizetype end = -1;  // just past its ">"; -1 when the scan cannot read it
    bool closing = false;
    bool self_closing = false;
    // No name or id (a named anchor would pass to the next block) and no display property.
    bool plain = true;
};

// The tag at `at` (a "<" followed by a letter or "/"), its attributes read the way Qt reads them.
Tag read_tag(QByteArrayView html, qsizetype at) {
    Tag tag;
    qsizetype i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype name_start = i;
    while (i < html.size() && name_char(html[i])) tag.name += lower(html[i++]);
    if (i == name_start || !ascii_letter(html[name_start])) return tag;
    for (;;) {
        while (i < html.size() && ascii_space(html[i])) ++i;
        if (i >= html.size()) return tag;
        if (html[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') {
            tag.self_closing = true;
            tag.end = i + 2;
            return tag;
        }
        if (tag.closing) return tag;
        std::string attribute;
        while (i < html.size() && !ascii_space(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/' && html[i] != '"' && html[i] != '\'')
            attribute += lower(html[i++]);
        if (attribute.empty()) return tag;
        if (attribute == "name" || attribute == "id") tag.plain = false;
        while (i < html.size() && ascii_space(html[i])) ++i;
        if (i >= html.size() || html[i] != '=') continue;
        ++i;
        while (i < html.size() && ascii_space(html[i])) ++i;
        if (i >= html.size()) return tag;
        qsizetype value_start = i, value_end = i;
        if (html[i] == '"' || html[i] == '\'') {
            const qsizetype close = html.indexOf(html[i], i + 1);
            if (close < 0) return tag;
            value_start = i + 1;
            value_end = close;
            i = close + 1;
        } else {
            while (i < html.size() && !ascii_space(html[i]) && html[i] != '>') {
                if (html[i] == '"' || html[i] == '\'') return tag;
                ++i;
            }
            value_end = i;
        }
        if (contains_folded(html.sliced(value_start, value_end - value_start), "display"))
            tag.plain = false;
    }
}

}  // namespace

HtmlSlicer::HtmlSlicer(QByteArrayView html, qsizetype slice_bytes) : html_(html) {
    scan(std::max<qsizetype>(slice_bytes, 1));
}

void HtmlSlicer::scan(qsizetype slice_bytes) {
    // Qt imports only the marked part of a copied fragment.
    if (html_.contains("<!--StartFragment-->")) return;
    // The head must be one Qt reads the same before every slice: no comment or script that could
    // hide the body's start, no style rule that looks at an element's siblings or hides one.
    qsizetype body = -1;
    for (qsizetype from = 0;;) {
        body = find_folded(html_, "<body", from);
        if (body < 0) return;
        const qsizetype after = body + 5;
        if (after < html_.size() && (ascii_space(html_[after]) || html_[after] == '>')) break;
        from = after;
    }
    const QByteArrayView head = html_.first(body);
    if (find_folded(head, "<html", 0) < 0 || head.contains("<!--") ||
        contains_folded(head, "<script") || head.contains('+') || head.contains('~') ||
        contains_folded(head, "child") || contains_folded(head, "of-type") ||
        contains_folded(head, "display"))
        return;
    const Tag body_tag = read_tag(html_, body);
    if (body_tag.end < 0 || body_tag.self_closing) return;
    body_start_ = body_tag.end;

    std::vector<std::string> open;  // elements open inside the body, the top-level one first
    bool top_may_end = false;       // the open top-level element may end a slice ...
    bool top_text = false;          // ... once it holds text
    qsizetype candidate = -1;       // >= 0 after a top-level element a slice may end after
    qsizetype last = body_start_;
    for (qsizetype at = body_start_; at < html_.size();) {
        const qsizetype lt = html_.indexOf('<', at);
        const QByteArrayView text = html_.sliced(at, (lt < 0 ? html_.size() : lt) - at);
        if (open.empty()) {
            if (std::any_of(text.begin(), text.end(), [](char c) { return !ascii_space(c); }))
                candidate = -1;
        } else if (top_may_end && !top_text && holds_text(text)) {
            top_text = true;
        }
        if (lt < 0 || lt + 1 >= html_.size()) return;
        const char next = html_[lt + 1];
        if (next == '!' || next == '?') {
            const bool comment = html_.sliced(lt).startsWith("<!--");
            const qsizetype end = comment ? html_.indexOf("-->", lt + 4) : html_.indexOf('>', lt);
            if (end < 0) return;
            if (open.empty())
                candidate = -1;
            else
                top_may_end = false;
            at = end + (comment ? 3 : 1);
            continue;
        }
        if (!ascii_letter(next) && next != '/') return;
        const Tag tag = read_tag(html_, lt);
        if (tag.end < 0 || ends_scan(tag.name)) return;
        at = tag.end;
        if (tag.closing) {
            if (open.empty() || open.back() != tag.name) return;
            open.pop_back();
            if (open.empty()) candidate = top_may_end && top_text ? tag.end : -1;
            continue;
        }
        const bool empty = empty_element(tag.name);
        if (tag.self_closing && !empty) return;
        if (open.empty()) {
            if (candidate >= 0 && lt - last >= slice_bytes && may_start_slice(tag.name)) {
                cuts_.push_back(lt);
                last = lt;
            }
            candidate = -1;
            if (!empty) {
                top_may_end = may_end_slice(tag.name) && tag.plain;
                top_text = false;
                open.push_back(tag.name);
            }
            continue;
        }
        if (!inline_element(tag.name) || !tag.plain) top_may_end = false;
        // A picture ends the importer's empty block; a line break is white space to it.
        if (tag.name == "img") top_text = true;
        if (!empty) open.push_back(tag.name);
    }
}

QString HtmlSlicer::html(size_t i) const {
    if (cuts_.empty()) return QString::fromUtf8(html_);
    const qsizetype end = i < cuts_.size() ? cuts_[i] : html_.size();
    // The first slice is the whole's beginning; later ones start at a "<", so their bytes
    // decode as they do inside the whole.
    if (i == 0) return QString::fromUtf8(html_.first(end)) + QLatin1String(kTail);
    const qsizetype start = cuts_[i - 1];
    QString out = QString::fromUtf8(html_.first(body_start_));
    out += QLatin1String(kLeadIn);
    out += QString::fromUtf8(html_.sliced(start, end - start));
    if (i < cuts_.size()) out += QLatin1String(kTail);
    return out;
}

}  // namespace qel_app
