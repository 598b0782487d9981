/*
 * Turns editing commands into byte edits of the document, made at each caret of the shared
 * selection set and grouped into undo steps. A caret command checks can_edit, opens a step or
 * joins the last one, runs its edit through edit_each and ends in finish_command. The edits carry
 * group_, so begin_undo_step must run before the first of them. A counter fed by the document's
 * listener tells a step that changed text from an empty one, whose selection entry is taken back.
 * Undo and redo move the document first and then swap selections between the two histories.
 */
#include "app/editing/EditController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringEncoder>

#include <algorithm>
#include <limits>

#include "editor/LineEndings.h"

namespace qel_app {

namespace {

// Matches 10xxxxxx, the bytes 0x80 to 0xBF that follow a UTF-8 lead byte. Skipping them keeps
// deletions and column counts on whole code points.
bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}
bool is_blank(unsigned char b) {
    return b == ' ' || b == '\t';
}
// Punctuation, CR and the bytes of multi-byte characters count too, so the word commands take
// "foo.bar" as one word.
bool is_word_byte(unsigned char b) {
    return b != ' ' && b != '\t' && b != '\n';
}
bool is_ascii_word(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}
bool is_closing(char c) {
    return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}';
}

// The closing byte typed `c` pairs with after byte `before`, or 0.
char pair_for(char c, unsigned char before) {
    switch (c) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '"':
        case '\'':
            // A quote pairs only after an ASCII byte that is no word character, so the apostrophe
            // in "don't" stays single. The 0 passed at the start of the text lets it pair; a byte
            // from 0x80 up, part of a non-ASCII character, does not.
            return before < 0x80 && !is_ascii_word(before) ? c : 0;
        default:
            return 0;
    }
}

bool is_pair(unsigned char open, unsigned char close) {
    return (open == '(' && close == ')') || (open == '[' && close == ']') ||
           (open == '{' && close == '}') || (open == '"' && close == '"') ||
           (open == '\'' && close == '\'');
}

// Walks the code points in place: typing calls this for every key.
bool all_word_chars(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        // A surrogate pair is one code point in two units, hence the extra step. A lone surrogate
        // falls through and, being neither letter nor digit, makes the result false.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!(QChar::isLetterOrNumber(c) || c == U'_')) return false;
    }
    return true;
}

// UTF-8 of outside text with LF breaks, encoded straight into the string that is kept (no
// intermediate QByteArray) and normalised in place.
std::string lf_utf8(QStringView text) {
    QStringEncoder encoder(QStringConverter::Utf8);
    // requiredSpace is an upper bound, so the string is filled first and then cut at the end that
    // appendToBuffer returns; without the cut it would keep trailing zero bytes.
    std::string out(static_cast<size_t>(encoder.requiredSpace(text.size())), '\0');
    char* const end = encoder.appendToBuffer(out.data(), text);
    out.resize(static_cast<size_t>(end - out.data()));
    editor::normalize_line_endings(out);
    return out;
}

}  // namespace

EditController::EditController(editor::Document* document, SelectionSet* selections,
                               QObject* parent)
    : QObject(parent), document_(document), selections_(selections) {
    subscribe();
    detect_indent();
}

EditController::~EditController() = default;

void EditController::subscribe() {
    // Dropped before the null test, so a controller left without a document holds no subscription
    // to the former one.
    subscription_.reset();
    if (document_ != nullptr)
        subscription_ =
            document_->add_listener([this](const editor::Document::Change&) { ++changes_; });
}

// Both histories hold offsets into the old text and are emptied; last_kind_ is reset so the first
// key in the new document opens its own step. The selection set itself is left as it is.
void EditController::set_document(editor::Document* document) {
    document_ = document;
    subscribe();
    undo_selections_.clear();
    redo_selections_.clear();
    last_kind_ = EditKind::none;
    last_typed_word_ = false;
    group_ = 0;
    detect_indent();
}

void EditController::set_indent_options(bool auto_detect, int kind, int width) {
    if (auto_detect == configured_auto_detect_ && kind == configured_kind_ &&
        width == configured_width_)
        return;
    configured_auto_detect_ = auto_detect;
    configured_kind_ = kind;
    configured_width_ = width;
    detect_indent();
}

// With detection on, kind and width come from the start of the text, otherwise from the configured
// values, where a width of 0 or less becomes 4. Detection without a document keeps the present
// values, and indentChanged goes out only when kind or width differs.
void EditController::detect_indent() {
    int kind = indent_kind_;
    int width = indent_width_;
    if (configured_auto_detect_) {
        if (document_ == nullptr) return;
        const editor::PieceTable& table = document_->table();
        std::string sample;
        // The cut at 8192 bytes may fall inside a line's leading spaces; such a line is not
        // counted, because detect_indentation skips lines of spaces alone.
        const uint64_t length = std::min<uint64_t>(table.size(), 8192);
        sample.reserve(length);
        table.for_each_chunk(table.root(), 0, length, [&](std::string_view chunk) {
            sample.append(chunk);
            return true;
        });
        std::tie(kind, width) = detect_indentation(sample, 100);
    } else {
        kind = configured_kind_;
        width = configured_width_ > 0 ? configured_width_ : 4;
    }
    if (kind == indent_kind_ && width == indent_width_) return;
    indent_kind_ = kind;
    indent_width_ = width;
    emit indentChanged();
}

bool EditController::can_edit() const {
    return !read_only_ && document_ != nullptr && !document_->read_only() && selections_ != nullptr;
}

// This and the next three helpers use document_ unchecked, so a caller must have passed can_edit
// or its own null test.
uint64_t EditController::size() const {
    return document_->table().size();
}

unsigned char EditController::byte_at(uint64_t offset) const {
    return document_->table().at(offset);
}

void EditController::insert_at(uint64_t offset, std::string_view bytes) {
    document_->insert(offset, bytes, group_);
}

void EditController::erase(uint64_t offset, uint64_t length) {
    document_->erase(offset, length, group_);
}

// The counter starts at 1, so the first step gets id 2 and the next 3. At the largest uint64_t it
// restarts at 1 and that one step gets id 0.
uint64_t EditController::begin_undo_step() {
    const uint64_t a = group_counter_;
    if (a == std::numeric_limits<uint64_t>::max()) {
        group_counter_ = 1;
        group_ = 0;
    } else {
        group_counter_ = a + 1;
        group_ = a + 1;
    }
    // Copied before the step's first edit, so undo can bring back the carets as they stood.
    // Without a selection set the step has no entry.
    if (selections_ != nullptr) undo_selections_.push_back(*selections_);
    redo_selections_.clear();
    last_kind_ = EditKind::none;  // edits made by the caller are never joined by typing
    return group_;
}

// The order matters: normalizing first puts the kept copy in the same form as the ranges being
// edited, and the redo history must be saved before begin_undo_step clears it.
void EditController::open_step() {
    selections_->normalize();
    step_open_ = true;
    changes_at_step_ = changes_;
    redo_before_step_ = redo_selections_;
    begin_undo_step();
}

void EditController::finish_command() {
    // A step that changed nothing keeps no selection entry, so the two histories stay in step.
    if (step_open_ && changes_ == changes_at_step_) {
        if (!undo_selections_.empty()) undo_selections_.pop_back();
        redo_selections_ = std::move(redo_before_step_);
        // The next key must not join a step whose selection entry has just been removed.
        last_kind_ = EditKind::none;
    }
    step_open_ = false;
    redo_before_step_.clear();
    selections_->normalize();
    emit edited();
}

void EditController::close_undo_group() {
    last_kind_ = EditKind::none;
}

// Expects LF breaks and converts them only when the document reports raw breaks and an ending
// other than LF; otherwise the text goes in unchanged.
std::string EditController::document_breaks(std::string text) const {
    if (!document_->raw_breaks() || document_->eol() == editor::EolKind::Lf ||
        text.find('\n') == std::string::npos)
        return text;
    return editor::apply_eol(text, document_->eol());
}

std::string EditController::outside_text(const QString& text) const {
    return document_breaks(lf_utf8(text));
}

// Calls edit once per range, from the highest caret down, so an edit does not move the text before
// it, where the remaining carets stand. The ranges must not overlap, which is why callers
// normalize first. The callback gets the range and its index in the set, and leaves the range as
// if its own edit were the only one; the shifts are added afterwards.
template <class Edit>
void EditController::edit_each(Edit&& edit) {
    std::vector<SelectionRange>& ranges = selections_->ranges;
    if (ranges.size() == 1) {
        // One caret moves by its own edit only: no order to find, nothing to shift.
        ranges[0].preferred_column = -1;
        edit(ranges[0], size_t{0});
        return;
    }
    std::vector<size_t> order(ranges.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return ranges[a].caret > ranges[b].caret; });
    std::vector<int64_t> delta(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const uint64_t before = size();
        SelectionRange& range = ranges[order[k]];
        range.preferred_column = -1;
        edit(range, order[k]);
        // For a shrinking text the unsigned difference wraps and the cast makes it negative: from
        // 10 bytes to 8 gives -2.
        delta[k] = int64_t(size() - before);
    }
    // Every range lies behind those handled after it: it moves by the sum of their changes.
    int64_t shift = 0;
    // Runs from the lowest caret up. With carets 2 and 5 in "abcdef" and "x" typed, the edits
    // leave 3 and 6; the lower keeps 3, the upper gains 1 and ends at 7 in "abxcdexf".
    for (size_t k = order.size(); k-- > 0;) {
        SelectionRange& range = ranges[order[k]];
        range.anchor = uint64_t(int64_t(range.anchor) + shift);
        range.caret = uint64_t(int64_t(range.caret) + shift);
        shift += delta[k];
    }
}

// A bare caret is left alone, so commands can call this without a test. Otherwise both ends
// collapse to the start, which is where a following insertion goes.
void EditController::erase_selection(SelectionRange& range) {
    if (range.empty()) return;
    const uint64_t start = range.start();
    erase(start, range.end() - start);
    range.anchor = range.caret = start;
}

// Joins the last step only while word characters follow word characters: "ab" is one undo step, a
// space after it opens a second and a "c" after that a third.
void EditController::type_text(const QString& text) {
    if (!can_edit() || text.isEmpty()) return;
    const bool word = all_word_chars(text);
    if (!(last_kind_ == EditKind::typing && last_typed_word_ && word)) open_step();
    last_kind_ = EditKind::typing;
    last_typed_word_ = word;
    selections_->normalize();
    const bool single = text.size() == 1;
    // toLatin1 gives 0 for a character outside Latin-1, which then matches no bracket or quote and
    // takes the plain insertion below.
    const char c = single ? text.at(0).toLatin1() : 0;
    const std::string bytes = outside_text(text);
    edit_each([&](SelectionRange& r, size_t) {
        // A closer typed in front of the same closer steps over it: with the caret inside "()",
        // typing ")" moves past it and changes no byte.
        if (single && r.empty() && is_closing(c) && r.caret < size() &&
            byte_at(r.caret) == static_cast<unsigned char>(c)) {
            r.anchor = r.caret = r.caret + 1;
            return;
        }
        if (single && c != 0) {
            const unsigned char before = r.caret > 0 ? byte_at(r.caret - 1) : 0;
            const char close = pair_for(c, before);
            if (close != 0) {
                if (r.empty()) {
                    const char pair[2] = {c, close};
                    insert_at(r.caret, std::string_view(pair, 2));
                    r.anchor = r.caret = r.caret + 1;
                } else {
                    const uint64_t lo = r.start();
                    const uint64_t hi = r.end();
                    // The closer goes in first because inserting at hi leaves lo valid. A
                    // selection from 2 to 5 then has its text at 3 to 6, hence the + 1 on both
                    // ends, and the wrapped text stays selected.
                    insert_at(hi, std::string_view(&close, 1));
                    insert_at(lo, std::string_view(&c, 1));
                    r.anchor = lo + 1;
                    r.caret = hi + 1;
                }
                return;
            }
        }
        erase_selection(r);
        insert_at(r.caret, bytes);
        r.anchor = r.caret = r.caret + bytes.size();
    });
    finish_command();
}

// Repeated calls share one step, as a new one opens only after a different kind of edit.
// delete_word_left leaves the same kind behind, so a backspace right after it joins that step.
void EditController::backspace() {
    if (!can_edit()) return;
    if (last_kind_ != EditKind::backspace) open_step();
    last_kind_ = EditKind::backspace;
    selections_->normalize();
    edit_each([&](SelectionRange& r, size_t) {
        if (!r.empty()) return erase_selection(r);
        const uint64_t caret = r.caret;
        if (caret == 0) return;
        // Between the halves of an empty pair both go: one byte before the caret and one after it.
        if (caret < size() && is_pair(byte_at(caret - 1), byte_at(caret))) {
            erase(caret - 1, 2);
            r.anchor = r.caret = caret - 1;
            return;
        }
        // Walks back to the lead byte. Before the caret in "é" (C3 A9), A9 is a continuation byte,
        // so n becomes 2 and C3 ends the loop. The test n < caret keeps the walk inside the text.
        uint64_t n = 1;
        while (n < caret && n <= 4 && is_continuation(byte_at(caret - n))) ++n;
        // Four continuation bytes in a row bring n to 5, which no valid character needs, so a
        // single byte is removed.
        if (n > 4) n = 1;
        erase(caret - n, n);
        r.anchor = r.caret = caret - n;
    });
    finish_command();
}

void EditController::delete_forward() {
    if (!can_edit()) return;
    if (last_kind_ != EditKind::delete_forward) open_step();
    last_kind_ = EditKind::delete_forward;
    selections_->normalize();
    edit_each([&](SelectionRange& r, size_t) {
        if (!r.empty()) return erase_selection(r);
        if (r.caret >= size()) return;
        const unsigned char b = byte_at(r.caret);
        // The high bits of the lead byte give the length: E2, the start of "€", means 3. A stray
        // continuation byte counts as 1, so malformed text can still be deleted.
        const uint64_t n = (b & 0x80) == 0      ? 1
                           : (b & 0xE0) == 0xC0 ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 1;
        // The range needs no update, since the removed text lies after the caret.
        erase(r.caret, n);
    });
    finish_command();
}

// Removes the blanks before the caret and then the run of word bytes before those: "one two  "
// with the caret at its end becomes "one ". An LF stops both loops, so at the start of a line
// nothing is removed.
void EditController::delete_word_left() {
    if (!can_edit()) return;
    open_step();
    last_kind_ = EditKind::backspace;
    selections_->normalize();
    edit_each([&](SelectionRange& r, size_t) {
        if (!r.empty()) return erase_selection(r);
        uint64_t p = r.caret;
        while (p > 0 && is_blank(byte_at(p - 1))) --p;
        if (p > 0)
            while (p > 0 && is_word_byte(byte_at(p - 1))) --p;
        if (p == r.caret) return;
        erase(p, r.caret - p);
        r.anchor = r.caret = p;
    });
    finish_command();
}

// Skips blanks first and then a run of word bytes, so with the caret after "one" in "one two
// three" it removes " two". An LF stops both loops.
void EditController::delete_word_right() {
    if (!can_edit()) return;
    open_step();
    last_kind_ = EditKind::delete_forward;
    selections_->normalize();
    edit_each([&](SelectionRange& r, size_t) {
        if (!r.empty()) return erase_selection(r);
        const uint64_t end = size();
        uint64_t p = r.caret;
        while (p < end && is_blank(byte_at(p))) ++p;
        while (p < end && is_word_byte(byte_at(p))) ++p;
        if (p > r.caret) erase(r.caret, p - r.caret);
    });
    finish_command();
}

void EditController::insert_newline() {
    if (!can_edit()) return;
    open_step();
    last_kind_ = EditKind::other;
    selections_->normalize();
    const std::string line_break = document_breaks("\n");
    edit_each([&](SelectionRange& r, size_t) {
        erase_selection(r);
        // Looked up after the selection is gone, because erasing may have moved the caret to an
        // earlier line.
        const editor::PieceTable& table = document_->table();
        const uint64_t start = table.line_start(table.line_of(r.caret));
        // Blanks are copied only up to the caret: at column 2 of a line indented by four spaces
        // the new line gets two.
        uint64_t p = start;
        while (p < r.caret && is_blank(byte_at(p))) ++p;
        const std::string text = line_break + table.text(start, p - start);
        insert_at(r.caret, text);
        r.anchor = r.caret = r.caret + text.size();
    });
    finish_command();
}

void EditController::insert_tab() {
    if (!can_edit()) return;
    open_step();
    last_kind_ = EditKind::other;
    selections_->normalize();
    // The column arithmetic takes remainders by width, so it must be at least 1.
    const uint64_t width = uint64_t(std::max(1, indent_width_));
    edit_each([&](SelectionRange& r, size_t) {
        erase_selection(r);
        std::string text = "\t";
        if (indent_kind_ == 1) {
            const editor::PieceTable& table = document_->table();
            const uint64_t start = table.line_start(table.line_of(r.caret));
            uint64_t column = 0;
            table.for_each_chunk(table.root(), start, r.caret - start, [&](std::string_view s) {
                for (unsigned char b : s) {
                    // A tab moves to the next stop: with width 4, column 5 becomes 8. Other
                    // characters count once, at their first byte.
                    if (b == '\t')
                        column += width - column % width;
                    else if (!is_continuation(b))
                        ++column;
                }
                return true;
            });
            // Fills up to the next stop: with width 4, column 6 gets two spaces and column 8 gets
            // four, so at least one space goes in.
            text.assign(size_t(width - column % width), ' ');
        }
        insert_at(r.caret, text);
        r.anchor = r.caret = r.caret + text.size();
    });
    finish_command();
}

// Joins the non-empty selections with LF, in the order of the set. It edits nothing and therefore
// works on a read-only document too.
void EditController::copy() {
    if (document_ == nullptr || selections_ == nullptr) return;
    const editor::PieceTable& table = document_->table();
    std::string joined;
    bool any = false;
    for (const SelectionRange& r : selections_->ranges) {
        if (r.empty()) continue;
        if (any) joined.push_back('\n');
        joined += table.text(r.start(), r.end() - r.start());
        any = true;
    }
    // With bare carets alone, the line of the first range is taken, up to the start of the next
    // line so that its break goes along.
    if (!any) {
        if (selections_->ranges.empty()) return;
        const uint32_t line = table.line_of(selections_->ranges.front().caret);
        const uint64_t start = table.line_start(line);
        joined = table.text(start, table.line_start(line + 1) - start);
    }
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(joined.data(), qsizetype(joined.size())));
}

void EditController::cut() {
    if (!can_edit()) return;
    // Must come before the erasing, which leaves the ranges empty.
    copy();
    open_step();
    last_kind_ = EditKind::other;
    selections_->normalize();
    edit_each([&](SelectionRange& r, size_t) { erase_selection(r); });
    finish_command();
}

void EditController::paste() {
    if (!can_edit()) return;
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty()) return;
    open_step();
    last_kind_ = EditKind::other;
    selections_->normalize();
    // Kept with LF until the lines are counted. The parts of a spread contain no breaks, so only
    // the undivided text needs document_breaks.
    std::string text = lf_utf8(clip);
    // One line per caret when the counts match; the lines are views into the one copy.
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    const bool spread = lines > 1 && lines == selections_->ranges.size();
    std::vector<std::string_view> parts;
    if (spread) {
        parts.reserve(lines);
        const std::string_view all(text);
        for (size_t from = 0;;) {
            const size_t lf = all.find('\n', from);
            parts.push_back(all.substr(from, lf == std::string_view::npos ? lf : lf - from));
            if (lf == std::string_view::npos) break;
            from = lf + 1;
        }
    } else {
        // Replacing text is possible here because no views into it exist; in the other branch it
        // must stay untouched until edit_each is done.
        text = document_breaks(std::move(text));
    }
    // index is the range's place in the set, not its turn, so the first line goes to the first
    // range although the carets are handled from the back.
    edit_each([&](SelectionRange& r, size_t index) {
        const std::string_view piece = spread ? parts[index] : std::string_view(text);
        erase_selection(r);
        insert_at(r.caret, piece);
        r.anchor = r.caret = r.caret + piece.size();
    });
    finish_command();
}

// Works without a selection set, so it makes its own checks instead of calling can_edit and closes
// the step itself, as finish_command would use the missing set.
void EditController::drop_text(uint64_t offset, const QString& text) {
    if (read_only_ || document_ == nullptr || document_->read_only()) return;
    const bool has_set = selections_ != nullptr;
    if (has_set)
        open_step();
    else
        begin_undo_step();
    last_kind_ = EditKind::other;
    insert_at(offset, outside_text(text));
    if (has_set) {
        if (changes_ == changes_at_step_) {
            if (!undo_selections_.empty()) undo_selections_.pop_back();
            redo_selections_ = std::move(redo_before_step_);
            last_kind_ = EditKind::none;
        }
        step_open_ = false;
    }
    emit edited();
}

// Needs at least one edit, since edits.back() is read; the callers see to that. Working from the
// highest start down keeps the offsets of the remaining edits valid.
void EditController::replace_sorted(std::vector<std::pair<ByteRange, std::string>> edits) {
    // Overlapping ranges have no meaning as one edit: nothing is changed.
    std::sort(edits.begin(), edits.end(),
              [](const auto& a, const auto& b) { return a.first.first > b.first.first; });
    for (size_t i = 1; i < edits.size(); ++i) {
        const ByteRange& lower = edits[i].first;
        const uint64_t upper = edits[i - 1].first.first;
        // Touching ranges pass: [3,5) below [5,8) gives 5 > 5, which is false, while [3,6) is
        // refused. Equal starts are refused as well, even for two insertions, because their order
        // would be undefined.
        if (lower.first == upper || std::max(lower.first, lower.second) > upper) return;
    }
    open_step();
    last_kind_ = EditKind::other;
    for (const auto& [range, text] : edits) {
        if (range.first < range.second) erase(range.first, range.second - range.first);
        if (!text.empty()) insert_at(range.first, text);
    }
    // The lowest edit ran last and nothing before it moved, so its start still holds: "abcd" put
    // in at 3 leaves the caret at 7. The other carets are dropped.
    const auto& lowest = edits.back();
    const uint64_t caret = lowest.first.first + lowest.second.size();
    selections_->ranges.assign(1, SelectionRange{caret, caret});
    finish_command();
    emit view_jumped();
}

void EditController::replace_range(uint64_t first, uint64_t last, const QString& text) {
    if (!can_edit()) return;
    // A last below first is raised to first, which makes the call a plain insertion there.
    replace_sorted({{{first, std::max(first, last)}, outside_text(text)}});
}

void EditController::replace_ranges(const std::vector<ByteRange>& ranges, const QString& text) {
    if (!can_edit() || ranges.empty()) return;
    const std::string bytes = outside_text(text);
    std::vector<std::pair<ByteRange, std::string>> edits;
    edits.reserve(ranges.size());
    for (const ByteRange& r : ranges) edits.push_back({r, bytes});
    replace_sorted(std::move(edits));
}

// Range and text are paired by index before the sort, so ranges may come in any order. Differing
// counts change nothing. The texts are already UTF-8 and need only their breaks adjusted.
void EditController::replace_ranges_each(const std::vector<ByteRange>& ranges,
                                         const std::vector<std::string>& texts) {
    if (!can_edit() || ranges.empty() || ranges.size() != texts.size()) return;
    std::vector<std::pair<ByteRange, std::string>> edits;
    edits.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        std::string text = texts[i];
        editor::normalize_line_endings(text);
        edits.push_back({ranges[i], document_breaks(std::move(text))});
    }
    replace_sorted(std::move(edits));
}

void EditController::select_all() {
    if (document_ == nullptr || selections_ == nullptr) return;
    selections_->ranges.assign(1, SelectionRange{0, size()});
    // The next key then opens its own step, whose kept copy includes the full selection.
    last_kind_ = EditKind::none;
}

void EditController::undo() {
    step_history(true);
}

void EditController::redo() {
    step_history(false);
}

// Undo and redo mirror each other: the selections leaving go to the other history.
void EditController::step_history(bool backwards) {
    if (read_only_ || document_ == nullptr || document_->read_only()) return;
    // The document moves first; if it has nothing to undo or redo, the selection histories stay
    // untouched.
    if (!(backwards ? document_->undo() : document_->redo())) return;
    auto& from = backwards ? undo_selections_ : redo_selections_;
    auto& to = backwards ? redo_selections_ : undo_selections_;
    // A step begun without a selection set has no entry, so from may be empty; the present
    // selections then stay.
    if (selections_ != nullptr && !from.empty()) {
        to.push_back(*selections_);
        *selections_ = std::move(from.back());
        from.pop_back();
        selections_->normalize();
    }
    // Typing after undo or redo must open a new step rather than join the one just left.
    last_kind_ = EditKind::none;
    last_typed_word_ = false;
    group_ = 0;
    emit edited();
    emit view_jumped();
}

std::pair<int, int> detect_indentation(std::string_view sample, int max_lines) {
    int tabs = 0;
    int spaces = 0;
    uint64_t smallest = std::numeric_limits<uint64_t>::max();
    size_t from = 0;
    for (int line = 0; line < max_lines && from <= sample.size(); ++line) {
        size_t lf = sample.find('\n', from);
        if (lf == std::string_view::npos) lf = sample.size();
        const std::string_view text = sample.substr(from, lf - from);
        if (!text.empty() && text[0] == '\t') {
            ++tabs;
        } else if (!text.empty() && text[0] == ' ') {
            const size_t run = text.find_first_not_of(' ');
            // Lines of spaces alone, or of spaces followed by a tab, say nothing clear about the
            // indent and are not counted.
            if (run != std::string_view::npos && text[run] != '\t') {
                ++spaces;
                smallest = std::min<uint64_t>(smallest, run);
            }
        }
        if (lf == sample.size()) break;
        from = lf + 1;
    }
    // Five tab lines and five space lines give 50 < 60 and pick spaces; six and four give 60 < 60
    // and pick tabs. The test can pass only with a space line present, so smallest has been set by
    // then.
    if (tabs + spaces > 0 && 10 * tabs < 6 * (tabs + spaces)) return {1, smallest <= 2 ? 2 : 4};
    return {0, 4};
}

std::pair<uint64_t, uint64_t> line_column_at(const editor::Document& document, uint64_t offset) {
    const editor::PieceTable& table = document.table();
    offset = std::min(offset, table.size());
    const uint32_t line = table.line_of(offset);
    const uint64_t start = table.line_start(line);
    uint64_t column = 0;
    // Counts the bytes that start a character: after "aé", offset 3, a and C3 count and A9 does
    // not, giving column 3. A tab counts as one here, unlike in insert_tab.
    table.for_each_chunk(table.root(), start, offset - start, [&](std::string_view chunk) {
        for (unsigned char b : chunk)
            if (!is_continuation(b)) ++column;
        return true;
    });
    return {uint64_t(line) + 1, column + 1};
}

}  // namespace qel_app
