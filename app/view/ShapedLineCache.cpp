/*
 * Shapes single lines into QTextLayouts and keeps them by line number. layout() compares the keys
 * stored in an entry with the current ones and, on a mismatch, reads the line from the piece table
 * and hands it to shape(), which applies tabs, syntax formats, grid formats and wrapping. Document
 * changes arrive through the subscription and erase or renumber entries, which is why the keys say
 * nothing about the text itself. The cache owns the layouts: a returned pointer dies when its
 * entry is reshaped or dropped, but survives renumbering.
 */
#include "app/view/ShapedLineCache.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/TokenTheme.h"

namespace qel_app {

namespace {

using editor::Document;

// A line this long (line break included) is never read for a QTextLayout.
constexpr std::uint64_t kLayoutLineLimit = 8195;
// Nor is one whose text without its break reaches this.
constexpr std::size_t kLayoutTextLimit = 8193;
// Layouts kept above and below the painted lines.
constexpr std::uint32_t kLayoutKeepLines = 64;
// QTextLine widths are fixed point: a line without wrapping gets a width that cannot overflow.
constexpr qreal kWidestLayoutLine = 1e6;

// For every byte of a UTF-8 text the UTF-16 index of its character; one more entry at the end.
std::vector<int> utf16_map(const std::string& text) {
    // A four-byte character takes two UTF-16 units, a shorter one takes one, and each byte of a
    // character maps to its first unit. The five bytes of "a€b" give 0 1 1 1 2, and the extra
    // entry at the end is 3, so a range end equal to the text size can be looked up too.
    std::vector<int> map(text.size() + 1, 0);
    int units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        int width = 1;
        if (b >= 0xC0 && b < 0xF8) {
            length = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
            width = length == 4 ? 2 : 1;
            bool whole = i + length <= text.size();
            for (std::size_t k = 1; whole && k < length; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            // A sequence that is cut off or broken uses up only its lead byte, as one unit; the
            // loop then judges the next byte afresh.
            if (!whole) {
                length = 1;
                width = 1;
            }
        }
        for (std::size_t k = 0; k < length; ++k) map[i + k] = units;
        units += width;
        i += length;
    }
    map[text.size()] = units;
    return map;
}

// Class 0 takes the palette's text colour instead of the token's. Weight, slant and underline are
// set only when the token asks for them, so otherwise the layout's own font decides.
QTextCharFormat token_char_format(std::int32_t syntax_class, const QPalette& palette) {
    const TokenFormat token = syntax_token_format(syntax_class, palette);
    QTextCharFormat format;
    format.setForeground(QBrush(syntax_class == 0 ? palette.color(QPalette::Text) : token.color));
    if (token.bold) format.setFontWeight(700);
    if (token.italic) format.setFontItalic(true);
    if (token.underline) format.setFontUnderline(true);
    return format;
}

// Graphemes whose width a bold face would change, so that bold can be dropped just there.
QList<std::pair<int, int>> bold_width_changes(const QString& text, const QFont& font,
                                              const QList<QTextLayout::FormatRange>& ranges) {
    // Lays the text out twice, without formats and with the ranges, and compares the distance
    // between neighbouring grapheme boundaries. Two extra layouts are costly, so this happens only
    // if a bold range holds a character from U+0080 up; otherwise the result is empty. The pairs
    // returned are half-open UTF-16 ranges.
    QList<std::pair<int, int>> changes;
    bool wanted = false;
    for (const QTextLayout::FormatRange& r : ranges) {
        if (r.format.fontWeight() < 700 || r.length <= 0) continue;
        const int end = std::min<int>(r.start + r.length, static_cast<int>(text.size()));
        for (int i = std::max(0, r.start); i < end && !wanted; ++i)
            wanted = text[i].unicode() >= 0x80;
        if (wanted) break;
    }
    if (!wanted) return changes;
    // Starts with 0 and gains the end of each grapheme, so n graphemes give n + 1 bounds and the
    // loop below can pair each bound with the next.
    std::vector<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
        if (p > 0) bounds.push_back(static_cast<int>(p));
    }
    const auto cursor_xs = [&](const QList<QTextLayout::FormatRange>* formats) {
        QTextLayout layout(text, font);
        if (formats != nullptr) layout.setFormats(*formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(kWidestLayoutLine);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        std::vector<qreal> xs;
        for (const int b : bounds) xs.push_back(line.isValid() ? line.cursorToX(b) : 0);
        return xs;
    };
    const std::vector<qreal> plain = cursor_xs(nullptr);
    const std::vector<qreal> bold = cursor_xs(&ranges);
    if (plain.size() != bold.size() || plain.size() < 2) return changes;
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        const qreal w0 = plain[j + 1] - plain[j];
        const qreal w1 = bold[j + 1] - bold[j];
        // The tolerance keeps tiny rounding differences between the two layouts from counting as a
        // change of width.
        if (std::fabs(w1 - w0) > 0.01) changes.append({bounds[j], bounds[j + 1]});
    }
    return changes;
}

// Bold ranges split where bold would move the grid; those parts lose only their weight.
QList<QTextLayout::FormatRange> suppress_bold(const QList<QTextLayout::FormatRange>& ranges,
                                              QList<std::pair<int, int>> changes) {
    // Example: a bold range [2, 10) with a change at [4, 5) becomes bold [2, 4), light [4, 5) and
    // bold [5, 10).
    if (changes.isEmpty()) return ranges;
    // The walk below only moves forward and stops at the first change past the range, so it relies
    // on ascending order.
    std::sort(changes.begin(), changes.end());
    QList<QTextLayout::FormatRange> out;
    for (const QTextLayout::FormatRange& r : ranges) {
        if (r.format.fontWeight() < 700 || r.length <= 0) {
            out.append(r);
            continue;
        }
        QTextCharFormat light = r.format;
        // Clearing the weight, rather than replacing the format, keeps colour, slant and
        // underline.
        light.clearProperty(QTextFormat::FontWeight);
        const int end = r.start + r.length;
        int c = r.start;
        const auto piece = [&out](int a, int b, const QTextCharFormat& format) {
            if (b > a) out.append(QTextLayout::FormatRange{a, b - a, format});
        };
        for (const auto& [a, b] : changes) {
            // c is the first position not yet emitted. Changes that end before it are skipped, and
            // one that begins before it is cut at c by the max calls below.
            if (b <= c) continue;
            if (a >= end) break;
            piece(c, std::max(a, c), r.format);
            piece(std::max(a, c), std::min(b, end), light);
            c = std::min(b, end);
        }
        piece(c, end, r.format);
    }
    return out;
}

QList<QTextLayout::FormatRange> format_ranges(const std::vector<SyntaxSpan>& spans,
                                              const std::string& text, const QPalette& palette) {
    // Spans count bytes of the line while Qt's ranges count UTF-16 units, so both ends go through
    // the map. In "a€b" a span at byte 1 with length 3 becomes start 1, length 1. Clipping to the
    // text first keeps the map lookups in bounds, and spans left empty are dropped.
    QList<QTextLayout::FormatRange> ranges;
    const std::vector<int> map = utf16_map(text);
    for (const SyntaxSpan& span : spans) {
        const std::uint64_t start = std::min<std::uint64_t>(span.start, text.size());
        const std::uint64_t end = std::min<std::uint64_t>(span.start + span.length, text.size());
        if (end <= start) continue;
        ranges.append(QTextLayout::FormatRange{map[start], map[end] - map[start],
                                               token_char_format(span.syntax_class, palette)});
    }
    return ranges;
}

}  // namespace

void ShapedLineCache::set_document(editor::Document* document) {
    // The old subscription ends before the entries and the pointer change. The new listener
    // captures this, so the cache must not be moved while it is subscribed.
    subscription_.reset();
    entries_.clear();
    document_ = document;
    if (document_ != nullptr)
        subscription_ =
            document_->add_listener([this](const Document::Change& c) { on_change(c); });
}

void ShapedLineCache::on_change(const Document::Change& change) {
    // These two kinds leave the cached layouts in place; any other kind that is neither an insert
    // nor an erase clears them all below.
    if (change.kind == Document::Change::EncodingChanged ||
        change.kind == Document::Change::Reindexed)
        return;
    const bool line_edit =
        change.kind == Document::Change::Inserted || change.kind == Document::Change::Erased;
    const std::uint64_t breaks = change.newlines_inserted + change.newlines_removed;
    // shift_lines takes the dropped count as 32 bits, so a larger number of breaks clears the
    // cache instead of being narrowed.
    if (!line_edit || breaks > std::numeric_limits<std::uint32_t>::max()) {
        entries_.clear();
        return;
    }
    // Without line breaks in the edit only this line's text differs and no line number moves.
    if (breaks == 0) {
        entries_.erase(change.first_line);
        return;
    }
    // An insert splits its line into breaks + 1 new ones; an erase joins breaks + 1 into one.
    const bool erased = change.kind == Document::Change::Erased;
    shift_lines(change.first_line, erased ? static_cast<std::uint32_t>(breaks) : 0,
                erased ? -static_cast<std::int64_t>(breaks) : static_cast<std::int64_t>(breaks));
}

void ShapedLineCache::shift_lines(std::uint32_t first, std::uint32_t dropped, std::int64_t delta) {
    moving_.clear();
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::uint32_t line = it->first;
        if (line < first) {
            ++it;
        } else if (line - first <= dropped) {
            it = entries_.erase(it);
        } else {
            // The successor is fetched first, since extracting a node invalidates the iterator to
            // it.
            auto next = std::next(it);
            moving_.push_back(entries_.extract(it));
            it = next;
        }
    }
    for (Map::node_type& node : moving_) {
        // The sum is done in signed 64 bits so that it cannot wrap. A node whose new number does
        // not fit stays in moving_ and is destroyed by the final clear.
        const std::int64_t moved = std::int64_t{node.key()} + delta;
        if (moved < 0 || moved > std::numeric_limits<std::uint32_t>::max()) continue;
        node.key() = static_cast<std::uint32_t>(moved);
        entries_.insert(std::move(node));
    }
    moving_.clear();
}

void ShapedLineCache::keep_near(std::uint32_t low, std::uint32_t high) {
    std::erase_if(entries_, [&](const auto& entry) {
        return entry.first + kLayoutKeepLines < low ||
               (high <= std::numeric_limits<std::uint32_t>::max() - kLayoutKeepLines &&
                entry.first > high + kLayoutKeepLines);
    });
}

std::unique_ptr<QTextLayout> ShapedLineCache::shape(const std::string& bytes,
                                                    const std::vector<SyntaxSpan>* spans,
                                                    float wrap_width, const Shaping& shaping) {
    // Builds the finished layout for one line, whose bytes must come without the line break. Fonts
    // are settled first, because the space width, the bold comparison and the grid formats are all
    // measured with the same f.
    QFont f = shaping.font;
    if (!shaping.ligatures) disable_ligatures(f);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto layout = std::make_unique<QTextLayout>(text, f);
    layout->setCacheEnabled(true);
    const qreal s = QFontMetricsF(f).horizontalAdvance(QLatin1Char(' '));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(shaping.tab_width * s);
    layout->setTextOption(option);

    QList<QTextLayout::FormatRange> ranges;
    if (spans != nullptr && !spans->empty()) {
        ranges = format_ranges(*spans, bytes, shaping.palette);
        // Must see the syntax ranges before the grid formats are appended, as it compares the
        // plain text with the effect of the syntax formats alone.
        ranges = suppress_bold(ranges, bold_width_changes(text, f, ranges));
    }
    if (shaping.cell_grid && is_monospace(f))
        ranges.append(cell_grid_formats(cell_grid_cache_, text, f, s));
    if (!ranges.isEmpty()) layout->setFormats(ranges);

    const qreal t = shaping.tab_width * s;
    qreal leading = 0;
    // Measures the leading whitespace, with a tab jumping to the next multiple of t. With s = 8
    // and t = 32, two spaces give 16, a tab after them gives 32, and one more space gives 40.
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            leading += s;
        } else if (c == QLatin1Char('\t')) {
            leading = t > 0 ? (std::floor(leading / t) + 1) * t : leading;
        } else {
            break;
        }
    }
    // Mode 1 indents wrapped rows as far as the line's own leading whitespace, mode 2 one tab
    // further, and other values not at all.
    const qreal indent =
        shaping.wrap_indent == 1 ? leading : (shaping.wrap_indent == 2 ? leading + t : 0);
    const qreal width = std::min<qreal>(wrap_width, kWidestLayoutLine);
    // The indent is capped at half the width, so deeply indented lines still have room to wrap: at
    // width 400 an indent of 40 leaves 360, and one of 300 leaves 200. It only narrows the rows
    // here; their x position stays 0.
    const qreal next_width = width - std::max<qreal>(0, std::min<qreal>(width * 0.5, indent));
    layout->beginLayout();
    qreal y = 0;
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(first ? width : next_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// spans and shaping are not compared with what the entry was built from. A change in them takes
// effect only if one of the keys changes as well, so new spans need a call to new_highlight().
QTextLayout* ShapedLineCache::layout(std::uint32_t line, const editor::layout::RowMap& rows,
                                     std::uint64_t metrics, const std::vector<SyntaxSpan>* spans,
                                     const Shaping& shaping) {
    if (document_ == nullptr) return nullptr;
    const float width = rows.wrap_width();
    Entry& entry = entries_[line];
    if (entry.layout_generation == rows.layout_generation() && entry.metrics_key == metrics &&
        entry.wrap_width == width && entry.wrap_indent_key == rows.indent_generation() &&
        entry.highlight_generation == highlight_generation_)
        return entry.layout.get();
    entry.layout.reset();
    // The keys are stored before the length checks, because the early returns below must leave an
    // entry that counts as current with a null layout.
    entry.layout_generation = rows.layout_generation();
    entry.metrics_key = metrics;
    entry.wrap_width = width;
    entry.wrap_indent_key = rows.indent_generation();
    entry.highlight_generation = highlight_generation_;
    // The length comes from the line starts: a long line is never read here.
    const editor::PieceTable& table = document_->table();
    const std::uint64_t start = table.line_start(line);
    // The last line has no following start, so it ends at the end of the table.
    const std::uint64_t next =
        line + 1 < table.line_count() ? table.line_start(line + 1) : table.size();
    // This length still includes the line break. The first test keeps the unsigned subtraction
    // from wrapping.
    if (next < start || next - start >= kLayoutLineLimit) return nullptr;
    std::string& bytes = line_bytes_;
    bytes.clear();
    table.for_each_chunk(table.root(), start, next - start, [&](std::string_view chunk) {
        bytes.append(chunk);
        return true;
    });
    // The order matters: only once "\n" is gone can the "\r" of a "\r\n" pair be the last byte.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    // Needed besides the first limit because breaks differ in length: 8194 bytes ending in "\r\n"
    // leave 8192 and are shaped, while 8194 ending in "\n" alone leave 8193 and are not.
    if (bytes.size() >= kLayoutTextLimit) return nullptr;
    entry.layout = shape(bytes, spans, width, shaping);
    return entry.layout.get();
}

}  // namespace qel_app
