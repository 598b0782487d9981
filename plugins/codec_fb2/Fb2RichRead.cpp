#include "Fb2RichRead.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "common/MallocBytes.h"
#include "common/PluginBoundary.h"
#include "common/QtMarkupEscape.h"

namespace qel_app {

namespace {

constexpr const char* kScheme = "fb2";

// An element name against a literal: its length is known, so most names differ at once and no
// call is made.
template <size_t N>
bool named(QStringView name, const char16_t (&literal)[N]) {
    if (name.size() != qsizetype(N - 1)) return false;
    const QChar* chars = name.data();
    for (size_t i = 0; i + 1 < N; ++i)
        if (chars[i].unicode() != literal[i]) return false;
    return true;
}

// Keeps an entity the book never declares as its literal text instead of stopping the reader.
// The replacement is parsed again, hence the escaped ampersand.
class LiteralEntityResolver : public QXmlStreamEntityResolver {
  public:
    QString resolveUndeclaredEntity(const QString& name) override {
        return QStringLiteral("&amp;") + name + QLatin1Char(';');
    }
};

// A book's source lines are no line breaks of its paragraphs: under "pre-wrap" each would split
// the paragraph, so a white-space run holding a line break or tab becomes one space.
QString unwrapped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto space = [](QChar c) {
            return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
        };
        if (!space(text[i])) {
            out += text[i++];
            continue;
        }
        const qsizetype start = i;
        bool breaks = false;
        for (; i < text.size() && space(text[i]); ++i) breaks = breaks || text[i] != u' ';
        if (breaks)
            out += QLatin1Char(' ');
        else
            out += text.sliced(start, i - start);
    }
    return out;
}

// Whether `text` holds a line break or a tab, four units at a time (texts mostly hold none): a
// lane equal to c shows as a zero lane of x ^ c, found by the borrow trick.
bool has_line_break_or_tab(QStringView text) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kHighs = 0x8000800080008000ull;
    const auto has_zero_lane = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        std::memcpy(&x, p + i, sizeof x);
        if (has_zero_lane(x ^ (kOnes * u'\n')) || has_zero_lane(x ^ (kOnes * u'\r')) ||
            has_zero_lane(x ^ (kOnes * u'\t')))
            return true;
    }
    for (; i < n; ++i)
        if (p[i] == u'\n' || p[i] == u'\r' || p[i] == u'\t') return true;
    return false;
}

// Appends UTF-16 as UTF-8: the bytes QString::toUtf8 gives, a lone surrogate handed to Qt so
// that it is replaced as Qt does.
void append_utf8(QByteArray& to, QStringView text) {
    const qsizetype start = to.size();
    // Room grows by doubling, so that appending many short texts does not reallocate each time.
    const qsizetype needed = start + text.size() * 3;
    if (needed > to.capacity()) to.reserve(std::max(needed, 2 * to.capacity()));
    to.resize(needed);
    char* out = to.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xDC00 && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            const QByteArray replaced = text.sliced(i, 1).toUtf8();
            const qsizetype at = out - to.data();
            to.truncate(at);
            to.reserve(at + replaced.size() + (text.size() - i - 1) * 3);
            to.resize(at + replaced.size() + (text.size() - i - 1) * 3);
            out = to.data() + at;
            out = std::copy(replaced.cbegin(), replaced.cend(), out);
        }
    }
    to.truncate(out - to.data());
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

constexpr QByteArrayView kBinaryTag("<binary");

// The first "<binary" at or after `from`, -1 when there is none; glibc's search is about three
// times faster on a long book than QByteArrayView::indexOf.
qsizetype find_binary_start(QByteArrayView bytes, qsizetype from) {
    if (from >= bytes.size()) return -1;
#if defined(__GLIBC__)
    const void* at = memmem(bytes.data() + from, size_t(bytes.size() - from), kBinaryTag.data(),
                            size_t(kBinaryTag.size()));
    return at == nullptr ? -1 : static_cast<const char*>(at) - bytes.data();
#else
    return bytes.indexOf(kBinaryTag, from);
#endif
}

// Every "<binary" of the book in order, found in one search that also tells whether some
// binary's text run holds more Base64 than `max_binary` decoded bytes, so that an oversized
// picture is refused before the XML reader buffers any of it.
struct BinaryTags {
    bool oversized = false;
    std::vector<qsizetype> starts;
};

BinaryTags scan_binary_tags(QByteArrayView bytes, qsizetype max_binary) {
    BinaryTags out;
    const qsizetype limit = max_binary / 3 * 4 + 4;
    const char* const end = bytes.data() + bytes.size();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = find_binary_start(bytes, from);
        if (at < 0) return out;
        out.starts.push_back(at);
        const char* text = static_cast<const char*>(
            std::memchr(bytes.data() + at, '>', size_t(bytes.size() - at)));
        if (text == nullptr) {
            // No tag is complete from here on; the rest are only listed.
            for (qsizetype next = find_binary_start(bytes, at + 1); next >= 0;
                 next = find_binary_start(bytes, next + 1))
                out.starts.push_back(next);
            return out;
        }
        // Others inside this tag share its text; none can lie in the text, which holds no "<".
        for (qsizetype next = find_binary_start(bytes.first(text - bytes.data()), at + 1);
             next >= 0; next = find_binary_start(bytes.first(text - bytes.data()), next + 1))
            out.starts.push_back(next);
        ++text;
        const char* stop = static_cast<const char*>(std::memchr(text, '<', size_t(end - text)));
        if (stop == nullptr) stop = end;
        if (stop - text > limit && std::count_if(text, stop, is_base64_char) > limit) {
            out.oversized = true;
            return out;
        }
        from = stop - bytes.data();
    }
}

// The prolog's encoding name when the bytes start with a declaration that names one: the
// offsets of the opening and closing quote.
struct PrologEncoding {
    qsizetype open = 0;
    qsizetype close = 0;
};

std::optional<PrologEncoding> find_prolog_encoding(QByteArrayView bytes) {
    if (!bytes.startsWith(QByteArrayView("<?xml"))) return std::nullopt;
    const qsizetype end = bytes.indexOf(QByteArrayView("?>"));
    if (end < 0) return std::nullopt;
    const qsizetype name = bytes.indexOf(QByteArrayView("encoding"), 5);
    if (name < 0 || name > end) return std::nullopt;
    qsizetype i = name + 8;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '=')) ++i;
    if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) return std::nullopt;
    const qsizetype close = bytes.indexOf(bytes[i], i + 1);
    if (close < 0 || close > end) return std::nullopt;
    return PrologEncoding{i, close};
}

// Nothing when the bytes stay as they are.
std::optional<QByteArray> repaired_prolog(QByteArrayView bytes) {
    const std::optional<PrologEncoding> found = find_prolog_encoding(bytes);
    if (!found) return std::nullopt;
    const QByteArray name =
        bytes.sliced(found->open + 1, found->close - found->open - 1).toByteArray();
    const QByteArray lower = name.toLower();
    if (lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii" ||
        lower.startsWith("utf-16"))
        return std::nullopt;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid()) return std::nullopt;
    QByteArray out = bytes.first(found->open + 1).toByteArray();
    out += "utf-8";
    const QString rest = decoder(bytes.sliced(found->close));
    out += rest.toUtf8();
    return out;
}

QString escape_attribute(QStringView text) {
    return escape_html_text(text, true);
}

// Adds to the kept description the prefixed namespaces of the book's root that its start tag
// does not declare itself, so that it parses again under another root.
QByteArray with_root_namespaces(QByteArray description,
                                const QXmlStreamNamespaceDeclarations& root) {
    const qsizetype tag_end = description.indexOf('>');
    if (tag_end < 0) return description;
    const QString start_tag = QString::fromUtf8(description.first(tag_end));
    QByteArray added;
    for (const QXmlStreamNamespaceDeclaration& declaration : root) {
        if (declaration.prefix().isEmpty()) continue;
        const QRegularExpression declared(
            QStringLiteral("\\sxmlns:%1\\s*=")
                .arg(QRegularExpression::escape(declaration.prefix().toString())));
        if (start_tag.contains(declared)) continue;
        added += " xmlns:" + declaration.prefix().toUtf8() + "=\"" +
                 escape_attribute(declaration.namespaceUri()).toUtf8() + '"';
    }
    if (!added.isEmpty()) description.insert(qsizetype(sizeof("<description") - 1), added);
    return description;
}

class Fb2Converter {
  public:
    // tag_starts: every "<binary" of `bytes` in order, when known; else they are searched.
    Fb2Converter(QByteArrayView bytes, qsizetype max_binary, qsizetype slice,
                 const std::vector<qsizetype>* tag_starts, MallocBytes& html)
        : bytes_(bytes),
          max_binary_(max_binary),
          slice_(std::max<qsizetype>(slice, 1)),
          tag_starts_(tag_starts),
          html_(html) {}

    // The body goes to the html given to the constructor.
    void run(Fb2Conversion& out) {
        reader_.setEntityResolver(&resolver_);
        // The reader's offsets leave a byte order mark out.
        if (bytes_.startsWith(QByteArrayView("\xEF\xBB\xBF"))) units_fed_ = -1;
        // Pages never written are never touched, so the generous guess costs no memory.
        html_.reserve(size_t(bytes_.size()) + 64);
        html_ += "<html><body>";
        while (next()) {
            if (!ok_) break;
            handle();
        }
        if (!ok_) {
            out = Fb2Conversion{};
            out.ok = false;
            return;
        }
        emit_block();
        html_ += "</body></html>";
        for (auto it = binaries_.begin(); it != binaries_.end(); ++it)
            if (referenced_.contains(it.key())) out.binaries.push_back(std::move(it.value()));
    }

    const QXmlStreamNamespaceDeclarations& root_namespaces() const { return root_namespaces_; }

  private:
    // The next token; false at the end of the document, at an error, or when the input ran out.
    bool next() {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token == QXmlStreamReader::EndDocument) return false;
            if (token != QXmlStreamReader::Invalid) return true;
            if (reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError) return false;
            if (take_binary_text()) {
                if (!ok_) return false;
                continue;
            }
            if (fed_ < bytes_.size()) {
                feed_slice();
            } else if (!closed_) {
                // A lone "<" makes the reader hand over the text it holds of a cut-off book.
                closed_ = true;
                reader_.addData(QByteArray("<"));
            } else {
                return false;
            }
        }
    }

    // Feeds the reader the next slice. A slice that meets a binary's start tag ends right after
    // it, so that the binary's Base64 text can be taken from the bytes without the reader.
    void feed_slice() {
        if (!searched_ || (next_binary_ >= 0 && binary_tag_end_ <= fed_)) {
            find_binary_tag(fed_);
            searched_ = true;
        }
        qsizetype n = std::min(slice_, bytes_.size() - fed_);
        bool at_tag = false;
        if (next_binary_ >= 0 && next_binary_ < fed_ + n) {
            n = binary_tag_end_ - fed_;
            at_tag = true;
            find_binary_tag(binary_tag_end_);
        }
        const QByteArrayView slice = bytes_.sliced(fed_, n);
        reader_.addData(slice.toByteArray());
        fed_ += n;
        units_fed_ += utf16_units(slice);
        tag_end_fed_ = at_tag;
    }

    // The next "<binary" start tag from `from` (next_binary_ -1 when there is none) and the
    // offset just past its ">".
    void find_binary_tag(qsizetype from) {
        static constexpr QByteArrayView kTag = kBinaryTag;
        for (;;) {
            next_binary_ = next_binary_start(from);
            if (next_binary_ < 0) return;
            const qsizetype after = next_binary_ + kTag.size();
            const char c = after < bytes_.size() ? bytes_[after] : '\0';
            if (c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                const auto* gt = static_cast<const char*>(std::memchr(
                    bytes_.data() + next_binary_, '>', size_t(bytes_.size() - next_binary_)));
                const qsizetype close = gt == nullptr ? -1 : gt - bytes_.data();
                if (close < 0) {
                    next_binary_ = -1;
                    return;
                }
                binary_tag_end_ = close + 1;
                return;
            }
            from = after;
        }
    }

    qsizetype next_binary_start(qsizetype from) {
        if (tag_starts_ == nullptr) return find_binary_start(bytes_, from);
        const auto at = std::lower_bound(tag_starts_->begin(), tag_starts_->end(), from);
        return at == tag_starts_->end() ? -1 : *at;
    }

    // How many UTF-16 units the reader makes of UTF-8 bytes: one per character, two for those
    // beyond the BMP.
    static qint64 utf16_units(QByteArrayView bytes) {
        qint64 units = 0;
        qsizetype i = 0;
        // Eight bytes at a time: those that are no continuation byte (10xxxxxx), plus those
        // that lead four bytes (1111xxxx).
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t x;
            std::memcpy(&x, bytes.data() + i, 8);
            const uint64_t continuation = x & ~(x << 1) & kHigh;
            const uint64_t four = x & (x << 1) & (x << 2) & (x << 3) & kHigh;
            // Each mask holds one bit per byte: shifted down and summed by a multiply.
            constexpr uint64_t kOnes = 0x0101010101010101ull;
            units += 8 - static_cast<qint64>(((continuation >> 7) * kOnes) >> 56) +
                     static_cast<qint64>(((four >> 7) * kOnes) >> 56);
        }
        for (; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            units += (b & 0xC0) != 0x80;
            units += b >= 0xF0;
        }
        return units;
    }

    // When the reader stopped right after a binary's start tag that it has just reported (its
    // offset proves that the tag is no text of a comment or a CDATA section), a run of pure
    // Base64 up to "</binary" is decoded here, skipped in the reader's input, and true returned.
    bool take_binary_text() {
        if (!in_binary_ || binary_taken_ || !base64_.isEmpty() || !tag_end_fed_ ||
            binary_units_ != units_fed_)
            return false;
        const char* const begin = bytes_.data() + fed_;
        const char* const end = bytes_.data() + bytes_.size();
        const auto* lt = static_cast<const char*>(std::memchr(begin, '<', size_t(end - begin)));
        if (lt == nullptr) return false;
        static constexpr QByteArrayView kClose("</binary");
        const QByteArrayView rest(lt, end - lt);
        if (!rest.startsWith(kClose) || rest.size() == kClose.size()) return false;
        const char c = rest[kClose.size()];
        if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        // Text past the cap is counted before anything is decoded.
        if ((lt - begin) / 4 * 3 > max_binary_ &&
            std::count_if(begin, lt, is_base64_char) / 4 * 3 > max_binary_) {
            if (!std::all_of(begin, lt, [](char b) {
                    return is_base64_char(b) || b == '=' || b == ' ' || b == '\n' || b == '\r' ||
                           b == '\t';
                }))
                return false;
            ok_ = false;
            return true;
        }
        std::optional<QByteArray> decoded = decode_plain_base64(QByteArrayView(begin, lt - begin));
        if (!decoded) return false;
        binary_.data = std::move(*decoded);
        binary_taken_ = true;
        fed_ = lt - bytes_.data();
        tag_end_fed_ = false;
        return true;
    }

    void handle() {
        switch (reader_.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (skip_depth_ > 0) {
                    ++skip_depth_;
                } else {
                    if (!seen_root_) {
                        seen_root_ = true;
                        root_namespaces_ = reader_.namespaceDeclarations();
                    }
                    start_element();
                }
                break;
            case QXmlStreamReader::EndElement:
                if (skip_depth_ > 0) {
                    --skip_depth_;
                } else {
                    end_element();
                }
                break;
            case QXmlStreamReader::Characters:
                if (skip_depth_ == 0) characters();
                break;
            default:
                break;
        }
    }

    bool block_open() const { return !block_tag_.isEmpty(); }

    // A white-space run kept between inline parts goes in before the next part.
    void append_inline(QStringView html) {
        if (pending_space_) block_text_ += ' ';
        pending_space_ = false;
        append_utf8(block_text_, html);
    }
    void append_inline(QByteArrayView ascii) {
        if (pending_space_) block_text_ += ' ';
        pending_space_ = false;
        block_text_.append(ascii);
    }

    void start_element() {
        const QStringView name = reader_.name();
        if (named(name, u"description")) {
            skip_depth_ = 1;
        } else if (named(name, u"binary")) {
            const QXmlStreamAttributes attributes = reader_.attributes();
            in_binary_ = true;
            binary_ = Fb2Binary{attributes.value(QStringLiteral("id")).toString(),
                                {},
                                attributes.value(QStringLiteral("content-type")).toString()};
            base64_.clear();
            binary_taken_ = false;
            binary_units_ = reader_.characterOffset();
            counted_to_ = 0;
            counted_chars_ = 0;
        } else if (named(name, u"section")) {
            ++depth_;
        } else if (named(name, u"title")) {
            heading_level_ = depth_ == 0 ? 1 : std::min(depth_, 6);
            in_title_ = true;
        } else if (named(name, u"cite")) {
            in_cite_ = true;
        } else if (named(name, u"subtitle")) {
            emit_block();
            block_tag_ = QStringLiteral("subtitle");
        } else if (named(name, u"p")) {
            // Books wrap a subtitle's text in a paragraph too; it stays the subtitle's.
            if (named(block_tag_, u"subtitle") && block_text_.isEmpty()) return;
            emit_block();
            block_tag_ = in_title_  ? QStringLiteral("h") + QString::number(heading_level_)
                         : in_cite_ ? QStringLiteral("blockquote")
                                    : QStringLiteral("p");
        } else if (named(name, u"v")) {
            emit_block();
            block_tag_ = QStringLiteral("p");
        } else if (named(name, u"empty-line")) {
            html_ += "<p></p>";
        } else if (named(name, u"emphasis")) {
            append_inline(QByteArrayView("<i>"));
        } else if (named(name, u"strong")) {
            append_inline(QByteArrayView("<b>"));
        } else if (named(name, u"strikethrough")) {
            append_inline(QByteArrayView("<s>"));
        } else if (named(name, u"a")) {
            if (block_open()) {
                append_inline(QByteArrayView("<a href=\""));
                append_utf8(block_text_, escape_attribute(fb2_link_href(reader_.attributes())));
                block_text_ += "\">";
            }
        } else if (named(name, u"image")) {
            QString id = fb2_link_href(reader_.attributes());
            if (id.startsWith(QLatin1Char('#'))) id.remove(0, 1);
            if (id.isEmpty()) return;
            referenced_.insert(id);
            const QString img =
                QStringLiteral("<img src=\"fb2:") + escape_attribute(id) + QStringLiteral("\" />");
            if (block_open())
                append_inline(img);
            else
                html_ += "<p>" + img.toUtf8() + "</p>";
        }
    }

    void end_element() {
        const QStringView name = reader_.name();
        if (named(name, u"p") || named(name, u"v") || named(name, u"subtitle")) {
            emit_block();
        } else if (named(name, u"binary")) {
            if (!in_binary_) return;
            in_binary_ = false;
            if (!binary_taken_) binary_.data = QByteArray::fromBase64(base64_);
            binary_taken_ = false;
            base64_ = QByteArray();
            const QString id = binary_.id;
            binaries_.insert(id, std::move(binary_));
        } else if (named(name, u"title")) {
            in_title_ = false;
        } else if (named(name, u"cite")) {
            emit_block();
            in_cite_ = false;
        } else if (named(name, u"section")) {
            if (depth_ > 0) --depth_;
        } else if (named(name, u"emphasis")) {
            block_text_ += "</i>";
        } else if (named(name, u"strong")) {
            block_text_ += "</b>";
        } else if (named(name, u"strikethrough")) {
            block_text_ += "</s>";
        } else if (named(name, u"a")) {
            if (block_open()) block_text_ += "</a>";
        }
    }

    void characters() {
        const QStringView text = reader_.text();
        if (in_binary_) {
            // Decoding skips what is not Base64 (line breaks, and "?" for anything beyond Latin-1),
            // so only a text that looks too long is counted exactly.
            base64_ += text.toLatin1();
            if (base64_.size() / 4 * 3 > max_binary_) {
                counted_chars_ +=
                    std::count_if(base64_.cbegin() + counted_to_, base64_.cend(), is_base64_char);
                counted_to_ = base64_.size();
                if (counted_chars_ / 4 * 3 > max_binary_) ok_ = false;
            }
            return;
        }
        if (!block_open()) return;
        if (reader_.isWhitespace()) {
            // Between inline parts the run stands for one space; at the block's start it is
            // dropped.
            if (!block_text_.isEmpty()) pending_space_ = true;
            return;
        }
        if (pending_space_) block_text_ += ' ';
        pending_space_ = false;
        if (has_line_break_or_tab(text))
            append_escaped_utf8(block_text_, unwrapped(text));
        else
            append_escaped_utf8(block_text_, text);
    }

    void emit_block() {
        if (!block_open()) return;
        if (named(block_tag_, u"subtitle")) {
            html_ += "<h2>";
            html_ += block_text_;
            html_ += "</h2>";
        } else if (named(block_tag_, u"p")) {
            html_ += "<p style=\"white-space:pre-wrap\">";
            html_ += block_text_;
            html_ += "</p>";
        } else {
            const QByteArray tag = block_tag_.toLatin1();
            html_ += '<';
            html_ += tag;
            html_ += '>';
            html_ += block_text_;
            html_ += "</";
            html_ += tag;
            html_ += '>';
        }
        block_tag_.clear();
        block_text_.truncate(0);  // its room stays for the next block
        pending_space_ = false;
    }

    QByteArrayView bytes_;
    qsizetype max_binary_;
    qsizetype slice_;
    QXmlStreamReader reader_;
    LiteralEntityResolver resolver_;
    qsizetype fed_ = 0;
    qint64 units_fed_ = 0;          // UTF-16 units of the bytes fed, as the reader counts them
    qsizetype next_binary_ = 0;     // the next binary start tag not yet fed, -1 when none is left
    qsizetype binary_tag_end_ = 0;  // just past that tag's ">"
    bool searched_ = false;
    bool tag_end_fed_ = false;  // the last slice ended just past a binary's start tag
    qint64 binary_units_ = -1;  // the reader's offset after the open binary's start tag
    bool binary_taken_ = false;
    bool closed_ = false;
    bool ok_ = true;
    bool seen_root_ = false;
    QXmlStreamNamespaceDeclarations root_namespaces_;
    int skip_depth_ = 0;

    const std::vector<qsizetype>* tag_starts_;
    MallocBytes& html_;  // UTF-8: half the memory to touch of UTF-16, and no conversion at the end
    QString block_tag_;
    QByteArray block_text_;  // UTF-8, as html_
    bool pending_space_ = false;
    int depth_ = 0;
    int heading_level_ = 1;
    bool in_title_ = false;
    bool in_cite_ = false;
    bool in_binary_ = false;
    Fb2Binary binary_;
    QByteArray base64_;
    qsizetype counted_to_ = 0;  // how much of base64_ counted_chars_ covers
    qsizetype counted_chars_ = 0;
    QHash<QString, Fb2Binary> binaries_;
    QSet<QString> referenced_;
};

// fb2_to_html with the body in `html`.
Fb2Conversion convert(QByteArrayView input, qsizetype max_binary, qsizetype slice,
                      MallocBytes& html) {
    Fb2Conversion out;
    const BinaryTags tags = scan_binary_tags(input, max_binary);
    if (tags.oversized) {
        out.ok = false;
        return out;
    }
    const std::optional<QByteArray> repaired = repaired_prolog(input);
    const QByteArrayView bytes = repaired ? QByteArrayView(*repaired) : input;

    QByteArray description;
    const qsizetype start = bytes.indexOf(QByteArrayView("<description"));
    if (start >= 0) {
        const qsizetype end = bytes.indexOf(QByteArrayView("</description>"), start);
        if (end >= 0)
            description = bytes.sliced(start, end + qsizetype(sizeof("</description>") - 1) - start)
                              .toByteArray();
    }

    Fb2Converter converter(bytes, max_binary, slice, repaired ? nullptr : &tags.starts, html);
    converter.run(out);
    if (!out.ok) return out;
    if (!description.isEmpty())
        out.description = with_root_namespaces(std::move(description), converter.root_namespaces());
    return out;
}

int32_t read_into(const uint8_t* data, uint64_t size, EditorRichResult* out) {
    if (size >= (uint64_t(1) << 31)) return EDITOR_ERR_INVALID;
    if (data == nullptr && size != 0) return EDITOR_ERR_INVALID;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!input.contains(QByteArrayView("<FictionBook"))) return EDITOR_ERR_INVALID;

    MallocBytes body;
    Fb2Conversion converted = convert(input, kFb2MaxBinaryBytes, kFb2ReadSlice, body);
    if (!converted.ok) return EDITOR_ERR_INVALID;
    out->body_size = uint64_t(body.size());
    out->body = body.release();
    out->kind = EDITOR_RICH_HTML;
    out->image_scheme = kScheme;
    out->release = free_rich_result;

    if (!converted.binaries.empty()) {
        out->resources = static_cast<EditorRichResource*>(
            std::calloc(converted.binaries.size(), sizeof(EditorRichResource)));
        if (out->resources == nullptr) return EDITOR_ERR_NO_MEMORY;
        out->resource_count = converted.binaries.size();
        for (size_t i = 0; i < converted.binaries.size(); ++i) {
            Fb2Binary& binary = converted.binaries[i];
            EditorRichResource& resource = out->resources[i];
            resource.name = copy_c_string(binary.id.toUtf8());
            resource.mime = copy_c_string(binary.mime.toUtf8());
            resource.data = copy_to_c(binary.data);
            if (resource.name == nullptr || resource.mime == nullptr || resource.data == nullptr)
                return EDITOR_ERR_NO_MEMORY;
            resource.size = uint64_t(binary.data.size());
            binary.data = QByteArray();
        }
    }

    const QByteArray metadata = converted.description.isEmpty() ? QByteArray(kFb2DefaultDescription)
                                                                : converted.description;
    out->metadata = copy_to_c(metadata);
    if (out->metadata == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->metadata_size = uint64_t(metadata.size());
    return EDITOR_OK;
}

}  // namespace

QString escape_html_text(QStringView text, bool in_attribute) {
    QString out;
    append_markup_escaped(out, text,
                          in_attribute ? editor::kEscapeDoubleQuote : editor::kEscapeNoQuotes);
    return out;
}

void append_escaped_utf8(QByteArray& to, QStringView text) {
    editor::escape_markup(
        utf16_view(text), editor::kEscapeNoQuotes,
        [&](const char16_t* p, size_t n) { append_utf8(to, QStringView(p, qsizetype(n))); },
        [&](const char* entity) { to += entity; });
}

std::optional<QByteArray> decode_plain_base64(QByteArrayView text) {
    // 0-63: a digit; 64: skipped ("=" and white space); 65: anything else.
    static const std::array<uint8_t, 256> kValue = [] {
        std::array<uint8_t, 256> value{};
        value.fill(65);
        const char* const digits =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (uint8_t d = 0; d < 64; ++d) value[static_cast<unsigned char>(digits[d])] = d;
        for (const char skipped : {'=', ' ', '\n', '\r', '\t'})
            value[static_cast<unsigned char>(skipped)] = 64;
        return value;
    }();
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    uint32_t buffer = 0;
    int bits = 0;
    while (p < end) {
        // Four digits on a byte boundary make three bytes at once.
        if (bits == 0 && end - p >= 4) {
            const uint32_t a = kValue[p[0]], b = kValue[p[1]], c = kValue[p[2]], d = kValue[p[3]];
            if ((a | b | c | d) < 64) {
                const uint32_t v = a << 18 | b << 12 | c << 6 | d;
                o[0] = char(v >> 16);
                o[1] = char(v >> 8);
                o[2] = char(v);
                o += 3;
                p += 4;
                continue;
            }
        }
        const uint32_t v = kValue[*p++];
        if (v == 65) return std::nullopt;
        if (v == 64) continue;
        buffer = buffer << 6 | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = char(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
    }
    out.truncate(o - out.data());
    return out;
}

QString fb2_link_href(const QXmlStreamAttributes& attributes) {
    QString href =
        attributes.value(QLatin1String(kXlinkNamespace), QStringLiteral("href")).toString();
    if (href.isEmpty()) href = attributes.value(QStringLiteral("l:href")).toString();
    if (href.isEmpty()) href = attributes.value(QString(), QStringLiteral("href")).toString();
    return href;
}

QByteArray normalize_prolog_encoding(QByteArrayView bytes) {
    std::optional<QByteArray> repaired = repaired_prolog(bytes);
    return repaired ? std::move(*repaired) : bytes.toByteArray();
}

Fb2Conversion fb2_to_html(QByteArrayView input, qsizetype max_binary, qsizetype slice) {
    MallocBytes html;
    Fb2Conversion out = convert(input, max_binary, slice, html);
    if (out.ok) out.html = html.to_byte_array();
    return out;
}

int32_t rich_read_fb2(const uint8_t* data, uint64_t size, EditorRichResult* result) {
    if (result == nullptr) return EDITOR_ERR_INVALID;
    *result = EditorRichResult{};
    return editor::guard_entry(
        [&] {
            const int32_t status = read_into(data, size, result);
            if (status != EDITOR_OK) free_rich_result(result);
            return status;
        },
        [&] { free_rich_result(result); });
}

void free_rich_result(EditorRichResult* result) {
    free_owned_rich_result(result);
}

}  // namespace qel_app
