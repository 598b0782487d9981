/*
 * Finds the word at the caret elsewhere in the text, in chunks for the moves and around the view
 * for the marks. Caret moves and scrolling restart one timer, which ends in a fresh search for the
 * marks. Both moves start at the edge of the word, run to the end of the text in their direction,
 * wrap around and finish in jump_to. No match list is kept between calls, so an edit cannot leave
 * a stale one behind.
 */
#include "app/editor/EditorOccurrences.h"

#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/EditController.h"
#include "app/editor/EditorFindSession.h"
#include "app/editor/EditorWidget.h"
#include "editor/DocumentFind.h"

namespace qel_app {

using editor::MatchSpan;
using editor::QueryFlags;

EditorOccurrences::EditorOccurrences(EditorWidget& tab) : tab_(tab) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &EditorOccurrences::update_occurrence_highlight);
    // Starting a running timer restarts it, so the search comes 200 ms after the last move and not
    // once for each move.
    connect(tab_.view(), &TextView::caretMoved, timer_, qOverload<>(&QTimer::start));
    connect(tab_.view(), &TextView::viewportScrolled, timer_, qOverload<>(&QTimer::start));
}

// The floor keeps a move from crawling through the text: 40 visible lines of 50 bytes make 2000,
// which is raised to 4096. The anchor line is clamped to the last line, as it may lie past the end
// of a shortened text.
uint64_t EditorOccurrences::search_chunk_size() const {
    const editor::Document& document = *tab_.document();
    TextView* view = tab_.view();
    const editor::PieceTable& table = document.table();
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    const VisibleRun anchor = view->visible_anchor();
    const uint32_t first = std::min(anchor.line, n - 1);
    const uint64_t last = uint64_t(first) + anchor.rows;
    const uint64_t from = table.line_start(first);
    const uint64_t to = last + 1 < n ? table.line_start(uint32_t(last + 1)) : table.size();
    return std::max<uint64_t>(4096, to > from ? to - from : 0);
}

std::optional<EditorOccurrences::CaretWord> EditorOccurrences::caret_word() const {
    TextView* view = tab_.view();
    if (view->selections().ranges.empty()) return std::nullopt;
    // Only the first range counts when there are several carets.
    const auto word = view->word_range_at(view->selections().ranges[0].caret);
    if (!word || word->start >= word->end) return std::nullopt;
    return CaretWord{*word, tab_.document()->table().text(word->start, word->end - word->start)};
}

void EditorOccurrences::jump_to(uint64_t offset) {
    tab_.view()->selections().set_primary(offset, offset);
    tab_.controller()->close_undo_group();
    tab_.view()->scroll_to_primary();
}

void EditorOccurrences::next_occurrence() {
    const std::optional<CaretWord> at = caret_word();
    if (!at) return;
    const editor::Document& document = *tab_.document();
    const TextRange* word = &at->range;
    const std::string& needle = at->needle;
    const QueryFlags flags{1, 1, 0};
    const uint64_t chunk = search_chunk_size();
    const uint64_t size = document.table().size();
    std::optional<MatchSpan> found;
    // With the word ending at 3000, a chunk of 4096 and a text of 10000 bytes, this reads 3000 to
    // 7096 and then 7096 to 10000. It stops at the first hit, so a near match costs one small
    // read.
    for (uint64_t p = word->end; !found && p < size; p += chunk) {
        const auto hits = editor::find_all(document, needle, p, std::min(size, p + chunk), flags);
        if (!hits.empty()) found = hits.front();
    }
    // Wraps to the start of the text and stops before the word, so the word does not find itself.
    // Without a hit the caret stays where it is.
    for (uint64_t p = 0; !found && p < word->start; p += chunk) {
        const auto hits =
            editor::find_all(document, needle, p, std::min(word->start, p + chunk), flags);
        if (!hits.empty()) found = hits.front();
    }
    if (found) jump_to(found->begin);
}

void EditorOccurrences::prev_occurrence() {
    const std::optional<CaretWord> at = caret_word();
    if (!at) return;
    const editor::Document& document = *tab_.document();
    const editor::PieceTable& table = document.table();
    const TextRange* word = &at->range;
    const std::string& needle = at->needle;
    const QueryFlags flags{1, 1, 0};
    const uint64_t chunk = search_chunk_size();
    std::optional<MatchSpan> found;
    // Reads from high down to low, a chunk at a time, and takes the last hit of the first chunk
    // that has one. From 10000 to 0 with a chunk of 4096 it reads 5904 to 10000, 1808 to 5904 and
    // 0 to 1808.
    auto scan_down = [&](uint64_t high, uint64_t low) {
        for (uint64_t p = high; !found && p > low;) {
            // The distance is compared before subtracting, since p - chunk would wrap when fewer
            // bytes than a chunk are left.
            const uint64_t q = p - low > chunk ? p - chunk : low;
            auto hits = editor::find_all(document, needle, q, p, flags);
            EditorFindSession::drop_overlaps(hits);
            if (!hits.empty()) found = hits.back();
            p = q;
        }
    };
    scan_down(word->start, 0);
    // The second round covers the text after the word, again from its end downwards.
    if (!found) scan_down(table.size(), word->end);
    if (found) jump_to(found->begin);
}

void EditorOccurrences::update_occurrence_highlight() {
    const editor::Document& document = *tab_.document();
    TextView* view = tab_.view();
    const auto& ranges = view->selections().ranges;
    // A selection clears the marks; they are shown only for a bare caret.
    if (ranges.empty() || ranges[0].anchor != ranges[0].caret) {
        view->set_occurrence_highlights({});
        return;
    }
    const auto word = view->word_range_at(ranges[0].caret);
    if (!word || word->start >= word->end) {
        view->set_occurrence_highlights({});
        return;
    }
    const editor::PieceTable& table = document.table();
    const std::string needle = table.text(word->start, word->end - word->start);
    const QueryFlags flags{1, 1, 0};
    const auto [from, to] = EditorFindSession::lines_around_view(document, *view);
    std::vector<MatchSpan> found = editor::find_all(document, needle, from, to, flags);
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    const uint32_t caret_line = table.line_of(ranges[0].caret);
    const uint64_t caret_start = table.line_start(caret_line);
    // After scrolling away the caret's line lies outside the searched window, so up to 200 lines
    // on each side of it are searched too. With a window of bytes 50000 to 90000 and caret lines
    // from 45000 to 60000, only 45000 to 50000 is read.
    if (caret_start < from || caret_start >= to) {
        const uint32_t a = caret_line >= uint32_t(EditorFindSession::kFindMarginLines)
                               ? caret_line - EditorFindSession::kFindMarginLines
                               : 0;
        const uint64_t b =
            std::min<uint64_t>(n - 1, uint64_t(caret_line) + EditorFindSession::kFindMarginLines);
        uint64_t lo = table.line_start(a);
        uint64_t hi = b + 1 < n ? table.line_start(uint32_t(b + 1)) : table.size();
        // Without the lines already searched.
        if (caret_start < from)
            hi = std::min(hi, from);
        else
            lo = std::max(lo, to);
        if (lo < hi) {
            std::vector<MatchSpan> more = editor::find_all(document, needle, lo, hi, flags);
            // Placed before or after the first hits to keep the list in text order, which
            // drop_overlaps relies on when it compares a match with the one kept before it.
            found.insert(caret_start < from ? found.begin() : found.end(), more.begin(),
                         more.end());
        }
    }
    EditorFindSession::drop_overlaps(found);
    std::vector<TextRange> out;
    out.reserve(found.size());
    for (const MatchSpan& m : found) out.push_back({m.begin, m.end});
    view->set_occurrence_highlights(std::move(out));
}

}  // namespace qel_app
