/*
 * Measures a line once into words of whole columns, then counts its wrapped rows by replaying the
 * words instead of laying out the text. measure_line_bounded feeds grapheme clusters to a
 * WordMeter, to_stored packs the result into varints, and rows_from_words unpacks them through a
 * WordReader into one of two wrap simulations, picked by the kind of the words. Words marked not
 * usable, because columns could differ from real layout or the line is too long, give no row
 * count. Measuring and replaying need the same tab width.
 */
#include "editor/layout/LineMeasure.h"

#include <algorithm>
#include <vector>

#include "editor/layout/DisplayColumns.h"
#include "editor/layout/SegmentFeed.h"

namespace editor::layout {
namespace {

// Longest line measured into words; a longer one is counted by breaking it. An edited line is
// measured again on the GUI thread, so this stays well below a layout window.
constexpr std::uint64_t kMeasuredLineBytes = 0x40000;

// Runs longer than this without a break opportunity that hold a cluster of other than one column
// can break differently in the column simulation than in real layout; wrap widths are >= 40.
constexpr std::uint64_t kLongestSafeRun = 20;
// A line of at most this many columns keeps no words, and a width below it is answered only when
// the whole line fits.
constexpr std::uint32_t kShortLineColumns = 40;

std::uint32_t clamp32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); }

// A tab width of 0 or less makes a tab one column here, while line_indent takes it as 4.
std::uint64_t tab_step(std::int32_t tab_width) { return tab_width > 0 ? static_cast<std::uint64_t>(tab_width) : 1; }

// The result lies past column even when that is already a stop: with a tab of 4, column 5 goes to
// 8 and column 8 to 12.
std::uint64_t next_tab_stop(std::uint64_t column, std::int32_t tab_width) {
    const std::uint64_t t = tab_step(tab_width);
    return tab_width > 0 ? column + t - column % t : column + 1;
}

std::uint32_t leading_indent(std::string_view line, std::int32_t tab_width) {
    std::uint64_t cols = 0;
    for (char ch : line) {
        if (ch == ' ') {
            ++cols;
        } else if (ch == '\t') {
            cols = next_tab_stop(cols, tab_width);
        } else {
            break;
        }
    }
    return cols >= kColumnsTooLarge ? kColumnsTooLarge : static_cast<std::uint32_t>(cols);
}

// Cuts clusters, given in line order, into words at break opportunities and tabs. A word is stored
// as its width and its trailing spaces, so "ab cd" with a break after the space gives {2,1} and
// {2,0}. One meter serves one line, since finish moves the result out.
class WordMeter {
public:
    explicit WordMeter(std::int32_t tab_width) : tab_width_(tab_width) {}

    void add_cluster(std::string_view cluster, bool break_after) {
        if (cluster.size() == 1 && cluster[0] == '\t') {
            flush();
            // A tab's two numbers are flags: whether a break may come before it and after it.
            // wrap_cluster_words needs the first to tell whether the preceding word can be parted
            // from the tab.
            out_.words.push_back(WordRun{prev_break_ ? 1u : 0u, break_after ? 1u : 0u, true});
            tab_seen_ = true;
            column_ = next_tab_stop(column_, tab_width_);
            // Counts the widest advance a tab can have, because the real one depends on where its
            // row begins.
            run_ += tab_step(tab_width_);
        } else {
            const auto c = static_cast<std::uint64_t>(cluster_columns(cluster));
            if (c != 1) run_marked_ = true;
            if (cluster.size() == 1 && cluster[0] == ' ') {
                spaces_ += c;
            } else {
                width_ += spaces_ + c;
                spaces_ = 0;
            }
            column_ += c;
            run_ += c;
            in_word_ = true;
            if (break_after) flush();
        }
        if (break_after) judge_run();
        prev_break_ = break_after;
    }

    LineWords finish(std::string_view line) {
        flush();
        judge_run();
        if (tab_seen_ && tab_width_ > static_cast<std::int32_t>(kLongestSafeRun)) out_.usable = false;
        out_.indent = leading_indent(line, tab_width_);
        if (column_ < kColumnsTooLarge) {
            out_.columns = static_cast<std::uint32_t>(column_);
            if (out_.columns <= kShortLineColumns) {
                out_.words.clear();
                // A short line is answered by its column count alone, so the doubts raised above
                // no longer matter; this must stay after them.
                out_.usable = true;
            }
        } else {
            out_.columns = kColumnsTooLarge;
            out_.usable = false;
        }
        return std::move(out_);
    }

private:
    void flush() {
        if (!in_word_) return;
        out_.words.push_back(WordRun{clamp32(width_), clamp32(spaces_), false});
        width_ = 0;
        spaces_ = 0;
        in_word_ = false;
    }
    void judge_run() {
        // A run of 21 plain letters without a break stays usable, but 21 columns that include a
        // double-width cluster do not.
        if (run_marked_ && run_ > kLongestSafeRun) out_.usable = false;
        run_ = 0;
        run_marked_ = false;
    }

    LineWords out_;
    std::int32_t tab_width_;
    std::uint64_t column_ = 0;
    std::uint64_t width_ = 0;
    std::uint64_t spaces_ = 0;
    bool in_word_ = false;
    bool prev_break_ = false;
    bool tab_seen_ = false;
    std::uint64_t run_ = 0;
    bool run_marked_ = false;
};

// Reads encoded words one at a time; stops at the count or at damaged bytes.
class WordReader {
public:
    WordReader(std::string_view bytes, std::uint32_t count) : bytes_(bytes), left_(count) {}
    bool next(WordRun& w) {
        if (left_ == 0) return false;
        std::uint64_t ab = 0, b = 0;
        if (!read_varint(bytes_, pos_, ab) || !read_varint(bytes_, pos_, b)) {
            left_ = 0;
            return false;
        }
        --left_;
        w = WordRun{clamp32(ab >> 1), clamp32(b), (ab & 1u) != 0};
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::uint32_t left_;
};

// Part of the row since the last break opportunity, kept so that it can move down whole. A tab
// stores no width because its advance changes with its place on the new row.
struct CarryPiece {
    std::uint64_t width;
    bool tab;
};

// Fills rows column by column, with trailing spaces taking room like text. At 40 columns, {30,1}
// fills 31 and {12,0} gets 9 more; its last 3 do not fit, so the 9 move down with them and the
// second row ends at 12.
std::uint64_t wrap_cluster_words(WordReader reader, std::uint64_t first_width, std::uint64_t cont_width,
                                 std::int32_t tab_width) {
    thread_local std::vector<CarryPiece> carry;
    carry.clear();
    std::uint64_t x = 0, breaks = 0, limit = first_width;
    bool movable = false;
    auto carry_width = [&] {
        std::uint64_t w = 0;
        for (const CarryPiece& p : carry) w = p.tab ? next_tab_stop(w, tab_width) : w + p.width;
        return w;
    };
    auto new_row = [&] {
        ++breaks;
        limit = cont_width;
        if (movable) {
            // The new row begins at that opportunity, so a second overflow must cut the text where
            // it stands; otherwise the same pieces could move down forever.
            movable = false;
            x = carry_width();
        } else {
            carry.clear();
            x = 0;
        }
    };
    WordRun word{}, ahead{};
    bool has = reader.next(word);
    while (has) {
        const bool has_ahead = reader.next(ahead);
        bool opportunity = false;
        if (!word.tab) {
            std::uint64_t remaining = std::uint64_t{word.a} + word.b;
            while (remaining > 0) {
                std::uint64_t room = 0;
                if (x == 0) {
                    room = std::max<std::uint64_t>(1, limit);
                } else if (x < limit) {
                    room = limit - x;
                } else {
                    new_row();
                    continue;
                }
                const std::uint64_t take = std::min(room, remaining);
                x += take;
                remaining -= take;
                if (!carry.empty() && !carry.back().tab) {
                    carry.back().width += take;
                } else {
                    carry.push_back({take, false});
                }
            }
            // A word ends at a break opportunity unless the next entry is a tab with no break
            // before it, which is why one entry is read ahead.
            opportunity = !(has_ahead && ahead.tab && ahead.a == 0);
        } else {
            auto advance = [&] { return tab_width > 0 ? tab_step(tab_width) - x % tab_step(tab_width) : 1; };
            std::uint64_t adv = advance();
            while (x > 0 && x + adv > limit) {
                new_row();
                adv = advance();
            }
            x += adv;
            carry.push_back({0, true});
            opportunity = word.b != 0;
        }
        if (opportunity) {
            carry.clear();
            movable = true;
        }
        word = ahead;
        has = has_ahead;
    }
    return breaks + 1;
}

// Places words whole. Spaces wait in p and take room only when something follows on the same row,
// so trailing spaces add no row. used tells whether the row holds anything, and wrap_next that the
// next entry must begin a new row.
std::uint64_t wrap_plain_words(WordReader reader, std::int64_t first_width, std::int64_t cont_width,
                               std::int32_t tab_width) {
    std::int64_t x = 0, p = 0, limit = first_width;
    std::uint64_t breaks = 0;
    bool used = false, wrap_next = false;
    const std::int64_t t = tab_width > 0 ? tab_width : 1;
    auto new_row = [&] {
        ++breaks;
        x = 0;
        used = false;
        limit = cont_width;
    };
    WordRun w{};
    while (reader.next(w)) {
        if (w.tab) {
            if (wrap_next) {
                wrap_next = false;
                new_row();
                p = 0;
            } else if (!used || x + p <= limit) {
                x += p;
                if (p > 0) used = true;
            } else {
                new_row();
                p = 0;
            }
            const std::int64_t adv = tab_width > 0 ? t - x % t : 1;
            p = 0;
            if (used && x + adv > limit) {
                // The tab hangs at the end of its row without moving x; the break is counted only
                // if another entry comes.
                wrap_next = true;
            } else {
                x += adv;
                used = true;
            }
            continue;
        }
        if (wrap_next) {
            wrap_next = false;
            new_row();
            p = 0;
        }
        const std::int64_t a = w.a;
        if (a == 0) {
            p += w.b;
            continue;
        }
        bool check = false;
        if (p > limit || (used && x + p + a > limit)) {
            ++breaks;
            x = a;
            p = 0;
            limit = cont_width;
            check = true;
        } else {
            check = !used;
            x = x + p + a;
        }
        // Only the first word on a row can be split. With 100 columns and both limits at 40, the
        // first 40 stay, then 40 and 20 follow: two breaks, and x ends at 20.
        if (check && x > limit) {
            const std::int64_t first = std::max<std::int64_t>(1, limit - p);
            std::int64_t rest = a - first;
            while (rest > 0) {
                ++breaks;
                const std::int64_t step = std::min(std::max<std::int64_t>(1, cont_width), rest);
                x = step;
                rest -= step;
                limit = cont_width;
            }
        }
        used = true;
        p = w.b;
    }
    return breaks + 1;
}

}  // namespace

// Writes seven bits per byte, lowest first, with the high bit set on each byte but the last: 300
// becomes AC 02 in hexadecimal, and 0 takes one byte.
void append_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7Fu) | 0x80u));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

bool read_varint(std::string_view bytes, std::size_t& pos, std::uint64_t& value) {
    value = 0;
    // Fails at the end of the input or after ten bytes without a final one; pos has then moved and
    // value is partial.
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (pos >= bytes.size()) return false;
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
        if ((byte & 0x80u) == 0) return true;
    }
    return false;
}

std::string encode_words(const std::vector<WordRun>& words) {
    std::string out;
    for (const WordRun& w : words) {
        append_varint(out, std::uint64_t{w.a} * 2 + (w.tab ? 1 : 0));
        append_varint(out, w.b);
    }
    return out;
}

StoredLineWords to_stored(const LineWords& words) {
    return StoredLineWords{words.columns, words.indent, words.kind, words.usable,
                           static_cast<std::uint32_t>(words.words.size()), encode_words(words.words)};
}

LineWords measure_line(std::string_view line, const IGraphemeSegmenter& segmenter, std::int32_t tab_width) {
    return measure_line_bounded(line, segmenter, tab_width, kMeasuredLineBytes);
}

LineWords measure_line_bounded(std::string_view line, const IGraphemeSegmenter& segmenter, std::int32_t tab_width,
                               std::uint64_t window_bytes) {
    if (line.size() > window_bytes) {
        LineWords too_long;
        too_long.columns = kColumnsTooLarge;
        too_long.indent = leading_indent(line.substr(0, window_bytes), tab_width);
        too_long.usable = false;
        return too_long;
    }
    WordMeter meter(tab_width);
    std::vector<GraphemeCluster> clusters;
    std::uint64_t pos = 0;
    while (pos < line.size()) {
        const std::uint64_t stop = code_point_boundary(line, std::min<std::uint64_t>(line.size(), pos + kSegmentChunkBytes));
        clusters.clear();
        segmenter.segment(line.substr(pos, stop - pos), clusters);
        // Cluster offsets count from the chunk, so pos is added. A chunk's last cluster reports no
        // break and the meter lives on, so a word cut by a chunk edge continues.
        for (const GraphemeCluster& c : clusters) meter.add_cluster(line.substr(pos + c.offset, c.length), c.break_after);
        pos = stop;
    }
    return meter.finish(line);
}

bool rows_known(const StoredLineWords& words, std::uint32_t column_width) {
    return column_width >= narrowest_known_width(words);
}

// Follows the early returns of rows_from_words and must change with them. A usable line of 100
// columns with words is known from width 40, one of 30 columns without words from 30.
std::uint64_t narrowest_known_width(const StoredLineWords& words) {
    if (!words.usable) return kNeverKnown;
    if (words.word_count > 0) return std::min(words.columns, kShortLineColumns);
    return words.columns;
}

std::uint64_t narrowest_known_width(const LineWords& words) {
    if (!words.usable) return kNeverKnown;
    if (!words.words.empty()) return std::min(words.columns, kShortLineColumns);
    return words.columns;
}

std::optional<std::uint32_t> rows_from_words(const StoredLineWords& words, std::uint32_t column_width,
                                             WrapIndent indent_mode, std::int32_t tab_width) {
    if (!words.usable) return std::nullopt;
    if (column_width >= words.columns) return 1u;
    if (column_width < kShortLineColumns || words.word_count == 0) return std::nullopt;
    std::int64_t ind = 0;
    if (indent_mode == WrapIndent::Deeper) ind = std::int64_t{words.indent} + tab_width;
    if (indent_mode == WrapIndent::Same) ind = words.indent;
    ind = std::max<std::int64_t>(ind, 0);
    const std::int64_t w = column_width;
    // Continuation rows lose the indent but keep about half the width at least: at 40, an indent
    // of 8 leaves 32 and one of 24 leaves 20.
    const std::int64_t cont = w < 2 * ind ? w / 2 : w - ind;
    const WordReader reader(words.word_bytes, words.word_count);
    const std::uint64_t rows = words.kind == LineWordsKind::kMeasureLine
                                   ? wrap_cluster_words(reader, static_cast<std::uint64_t>(w),
                                                        static_cast<std::uint64_t>(cont), tab_width)
                                   : wrap_plain_words(reader, w, cont, tab_width);
    return clamp32(rows);
}

std::optional<std::uint32_t> rows_from_words(const LineWords& words, std::uint32_t column_width,
                                             WrapIndent indent_mode, std::int32_t tab_width) {
    return rows_from_words(to_stored(words), column_width, indent_mode, tab_width);
}

}  // namespace editor::layout
