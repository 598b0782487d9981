// What the text tab does for its view besides find: which window the highlighter sees and when,
// selection chains, breakpoint lines that follow edits, diagnostics, language-server opens, and
// the navigation commands the main window and the search fragments call.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>

#include <algorithm>
#include <iterator>
#include <string>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/view/SyntaxSession.h"
#include "app/view/TextView.h"
#include "editor/BreakpointLines.h"

namespace qel_app {

namespace {

// The window is kept while the view stays this many lines inside it.
constexpr uint32_t kHighlightMarginLines = 100;
// Lines added on each side of the view when a window is chosen. It exceeds the margin above, so a
// fresh window lasts for about 300 lines of scrolling either way.
constexpr uint32_t kHighlightWindowLines = 400;

}  // namespace

// ---- highlighting ----

void EditorWidget::request_highlighting(bool force) {
    auto clear = [this] {
        // A result still under way now has an old generation, and on_syntax_ready drops it instead
        // of painting spans for a state that is gone.
        ++syntax_generation_;
        highlight_requested_ = false;
        view_->set_syntax_spans({});
        view_->clear_fold_ranges();
    };
    if (syntax_session_ == nullptr) {
        clear();
        return;
    }
    const editor::PieceTable& table = document_->table();
    const uint64_t size = table.size();
    const uint64_t limit = document_->highlight_window();
    const uint32_t n = table.line_count();
    const VisibleRun anchor = view_->visible_anchor();
    const uint32_t first = anchor.line;
    // The sum is 64-bit so that it cannot wrap for line numbers near the 32-bit limit.
    const uint64_t last_visible = uint64_t(first) + anchor.rows;
    auto line_end = [&](uint32_t line) {
        return uint64_t(line) + 1 < n ? table.line_start(line + 1) : size;
    };
    // A document within the limit is sent whole; the range is narrowed only for a larger one.
    uint64_t d = 0;
    uint64_t b = size;
    if (limit < size) {
        std::pair<uint32_t, uint32_t> fresh{0, 0};
        if (n > 0) {
            fresh.first = first > kHighlightWindowLines ? first - kHighlightWindowLines : 0;
            fresh.second = uint32_t(
                std::min<uint64_t>(n - 1, last_visible + kHighlightWindowLines));
        }
        std::pair<uint32_t, uint32_t> window = fresh;
        // A held window that ends past the last line belongs to a longer text and is not reused.
        if (highlight_window_lines_ && n > 0 && n - 1 >= highlight_window_lines_->second) {
            const auto [held_first, held_last] = *highlight_window_lines_;
            const bool top = held_first == 0 || first >= uint64_t(held_first) + kHighlightMarginLines;
            const bool bottom = held_last >= n - 1 ||
                                (held_last >= kHighlightMarginLines &&
                                 held_last - kHighlightMarginLines >= last_visible);
            if (top && bottom) window = *highlight_window_lines_;
        }
        auto bytes_of = [&](const std::pair<uint32_t, uint32_t>& lines) {
            // The byte limit wins over the line range, so with long lines the window can end
            // before its last line does.
            d = table.line_start(lines.first);
            b = std::min({size, d + limit, line_end(lines.second)});
        };
        bytes_of(window);
        const uint64_t first_start = n > 0 ? table.line_start(std::min(first, n - 1)) : 0;
        // Because of that cut, a held window can stop short of the first visible line even though
        // its line numbers fit. The window is then chosen anew around the view.
        if (first_start < d || first_start >= b) {
            window = fresh;
            bytes_of(window);
        }
        highlight_window_lines_ = window;
    } else {
        // A window held from a larger text must not come back if the document grows past the limit
        // again.
        highlight_window_lines_.reset();
    }
    if (d >= b) {
        clear();
        return;
    }
    // Folds are asked for only with the whole text, since a part of it may lack the start or end
    // of a block.
    const bool want_folds = d == 0 && b == size && view_->folding_enabled();
    const HighlightKey key{document_.get(), syntax_session_.get(), view_->change_count(), d, b,
                           want_folds};
    // Scrolling inside a held window gives the same key and costs no new request. The change count
    // is part of the key, so an edit gets through.
    if (!force && highlight_requested_ && key == highlight_key_) return;
    // A new key earns its own retry after a timeout. A forced request with the same key keeps the
    // flag, which stops on_syntax_ready from retrying without end.
    if (!highlight_requested_ || !(key == highlight_key_)) highlight_rerequested_ = false;
    highlight_key_ = key;
    highlight_requested_ = true;
    SyntaxWorker::Request request;
    // The new number also retires the results of earlier requests.
    request.generation = ++syntax_generation_;
    request.session = syntax_session_.get();
    request.text = table.text(d, b - d);
    request.start = d;
    request.anchor = view_->first_visible_line();
    request.want_folds = want_folds;
    request.edit_serial = view_->change_count();
    ++highlight_request_count_;
    syntax_worker_.enqueue(std::move(request));
}

void EditorWidget::on_syntax_ready(const SyntaxWorker::Result& result) {
    // Only the newest request counts; an older result may describe another text or window.
    if (result.generation != syntax_generation_) return;
    std::vector<SyntaxSpan> spans;
    // Token offsets count from the start of the window: offset 12 in a window that starts at 5000
    // becomes 5012 in the document.
    spans.reserve(result.tokens.size());
    for (const EditorToken& token : result.tokens)
        spans.push_back({token.offset + result.start, token.length, int32_t(token.kind)});
    view_->set_syntax_spans(std::move(spans));
    // The edit serial goes along with the folds, so the view learns which text they were computed
    // for. Folds that were asked for but did not come leave the current ones in place.
    if (result.has_folds) {
        std::vector<TextView::FoldLines> folds(result.folds.begin(), result.folds.end());
        view_->set_fold_ranges(std::move(folds), result.edit_serial);
    } else if (!result.want_folds) {
        view_->clear_fold_ranges();
    }
    if (result.timed_out && !highlight_rerequested_) {
        highlight_rerequested_ = true;
        // Forced, because the key is unchanged and the request would otherwise be skipped as a
        // repeat.
        request_highlighting(true);
    }
}

void EditorWidget::on_chains_requested(uint64_t serial, std::vector<size_t> points,
                                       size_t max_depth) {
    if (syntax_session_ == nullptr || !syntax_session_->has_chains() || points.empty() ||
        max_depth == 0) {
        // Each request is answered under its serial, here with empty chains, so the view is not
        // left without a reply.
        view_->apply_selection_chains(serial, {}, {});
        return;
    }
    SyntaxWorker::ChainRequest request;
    request.serial = serial;
    // on_chains_ready compares this stamp with the tab's current one and answers with empty chains
    // when they differ.
    request.stamp = version_stamp_;
    request.session = syntax_session_.get();
    request.points.assign(points.begin(), points.end());
    request.max_depth = max_depth;
    request.anchor = view_->first_visible_line();
    syntax_worker_.request_chains(std::move(request));
}

void EditorWidget::on_chains_ready(const SyntaxWorker::ChainResult& result) {
    if (result.stamp != version_stamp_) {
        view_->apply_selection_chains(result.serial, {}, {});
        return;
    }
    const uint64_t size = document_->table().size();
    std::vector<std::vector<TextRange>> chains;
    chains.reserve(result.chains.size());
    for (const auto& chain : result.chains) {
        std::vector<TextRange>& out = chains.emplace_back();
        for (const auto& [start, end] : chain)
            out.push_back({std::min(start, size), std::min(end, size)});
    }
    view_->apply_selection_chains(result.serial, std::move(chains), result.points);
}

// ---- breakpoints ----

void EditorWidget::push_breakpoints() {
    view_->set_breakpoints(std::vector<uint32_t>(breakpoint_lines_.begin(), breakpoint_lines_.end()));
}

void EditorWidget::toggle_breakpoint(uint32_t line) {
    editor::toggle_breakpoint(breakpoint_lines_, line);
    push_breakpoints();
}

void EditorWidget::on_breakpoint_change(const editor::Document::Change& change) {
    using Change = editor::Document::Change;
    switch (change.kind) {
    case Change::Reindexed:
    // These kinds leave before the push, so both the marks and the view stay as they are.
    case Change::EncodingChanged:
        return;
    case Change::Replaced:
        // Undo and redo keep the marks that still have a line; a new text has no history.
        if (document_->undo_depth() == 0 && document_->redo_depth() == 0) {
            breakpoint_lines_.clear();
        } else {
            const uint32_t n = std::max<uint32_t>(1, document_->table().line_count());
            breakpoint_lines_.erase(breakpoint_lines_.lower_bound(n), breakpoint_lines_.end());
        }
        break;
    default: {
        const auto k = std::count(change.text.begin(), change.text.end(), '\n');
        if (k > 0) {
            // Text before the offset is not touched by the edit, so this line number holds for the
            // text before and after it.
            const uint32_t a = document_->table().line_of(change.offset);
            editor::shift_breakpoints(breakpoint_lines_, a,
                                      change.kind == Change::Inserted ? int32_t(k) : -int32_t(k));
        }
        break;
    }
    }
    push_breakpoints();
}

// ---- diagnostics and the language server ----

void EditorWidget::set_diagnostics(std::vector<EditorDiagnostic> diagnostics) {
    diagnostics_ = std::move(diagnostics);
    view_->set_diagnostics(diagnostics_);
}

void EditorWidget::sync_lsp_open() {
    // Whole texts go to the server only for documents small enough to hold as one string.
    if (document_->path().empty() || document_->mode() != editor::DocumentMode::Normal) return;
    // Set only when the text is really sent; a document without a path or in another mode leaves
    // it as it was.
    lsp_open_ = true;
    emit lspSync(0, QString::fromStdWString(document_->path().wstring()), whole_text());
}

// ---- navigation ----

void EditorWidget::goto_line_column(int line, int column, int rows_above) {
    const editor::PieceTable& table = document_->table();
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    // The line counts from 0 and is clamped, so a line past the end leads to the last one.
    const uint32_t target = uint32_t(std::clamp(line, 0, int(n - 1)));
    const uint64_t start = table.line_start(target);
    // The lower bound keeps the unsigned difference below from wrapping.
    const uint64_t end = target + 1 < n ? std::max(start, table.line_start(target + 1)) : table.size();
    // A UTF-16 unit takes at most three bytes (a pair four): a long line is read only as far as
    // the column can reach, so a huge line is never copied here.
    const uint64_t reach = std::min<uint64_t>(end - start, 3 * uint64_t(std::max(column, 0)) + 4);
    const QString text = QString::fromStdString(table.text(start, reach));
    qsizetype length = text.size();
    // Only a line read to its end can have its line break in the text. Trailing control characters
    // are dropped there, so the caret cannot land behind the break.
    if (reach == end - start) {
        while (length > 0 && text.at(length - 1).category() == QChar::Other_Control) --length;
    }
    qsizetype chars = std::clamp<qsizetype>(column, 0, length);
    // A column inside a surrogate pair would put the caret inside a UTF-8 sequence.
    if (chars > 0 && chars < length && text.at(chars - 1).isHighSurrogate()) --chars;
    // The column counts UTF-16 units and the caret counts bytes: column 2 in "éa" is 3 bytes from
    // the line start.
    const uint64_t caret = start + uint64_t(text.left(chars).toUtf8().size());
    view_->selections().set_primary(caret, caret);
    // Typing after the jump then becomes an undo step of its own.
    controller_->close_undo_group();
    view_->scroll_to_primary();
    // Comes after the scroll to the caret so that this placement is the one that stays.
    view_->scroll_line_to_top_offset(target, rows_above);
    pending_goto_.reset();
    // Positions may be provisional until the line index is complete. The request is kept with the
    // caret it led to, and indexing starts again from there.
    if (!table.line_index().is_complete()) {
        view_->restart_line_index_at(caret);
        pending_goto_ = PendingGoto{line, column, rows_above, caret};
    }
}

std::pair<int, int> EditorWidget::cursor_line_column() const {
    if (view_->selections().ranges.empty()) return {1, 1};
    const auto [line, column] = line_column_at(*document_, view_->selections().ranges[0].caret);
    return {int(line), int(column)};
}

int EditorWidget::line_count() const { return int(document_->table().line_count()); }

void EditorWidget::expand_selection() { view_->expand_selection(); }
void EditorWidget::shrink_selection() { view_->step_selection(-1); }
void EditorWidget::select_line() { view_->select_line(); }
void EditorWidget::goto_line() { view_->go_to_line(); }
void EditorWidget::goto_matching_bracket() { view_->goto_matching_bracket(); }
void EditorWidget::toggle_fold() { view_->toggle_fold(); }

void EditorWidget::set_view_font(const QFont& font) {
    // More than a font change: the tab becomes a fragment view with word wrap off, and nothing in
    // these functions turns that back.
    fragment_view_ = true;
    view_->set_font_override(font);
    view_->set_word_wrap(false);
    view_->set_theme_match_colors(true);
}

void EditorWidget::set_marked_line(int line) { view_->set_marked_line(line); }

void EditorWidget::set_read_only(bool read_only) {
    controller_->set_read_only(read_only);
    // Follows the controller call so that the input method is updated with the new state in place.
    update_input_method();
}

QString EditorWidget::encoding_display_name(int encoding) {
    switch (encoding) {
    // Only this name contains a word to translate. An unknown number falls through to plain UTF-8.
    case 1: return QCoreApplication::translate("EncodingNames", "UTF-8 with BOM");
    case 2: return QStringLiteral("UTF-16 LE");
    case 3: return QStringLiteral("UTF-16 BE");
    case 4: return QStringLiteral("Windows-1251");
    case 5: return QStringLiteral("CP866");
    case 6: return QStringLiteral("Windows-1252");
    default: return QStringLiteral("UTF-8");
    }
}

}  // namespace qel_app
