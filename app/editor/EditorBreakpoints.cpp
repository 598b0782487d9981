/*
 * Keeps a sorted set of breakpoint lines, counted from 0, in step with the document and hands the
 * whole set to the view after a toggle or an edit. Toggles come through a signal connected once at
 * construction, edits through a subscription to one document. Changing the text therefore means
 * detach, then the new document, then attach.
 */
#include "app/editor/EditorBreakpoints.h"

#include <algorithm>
#include <vector>

#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "editor/BreakpointLines.h"

namespace qel_app {

EditorBreakpoints::EditorBreakpoints(EditorWidget& tab) : tab_(tab) {
    connect(tab_.view(), &TextView::breakpointToggleRequested, this,
            &EditorBreakpoints::toggle_breakpoint);
}

void EditorBreakpoints::detach() {
    subscription_.reset();
    lines_.clear();
    tab_.view()->set_breakpoints({});
}

void EditorBreakpoints::attach() {
    // A subscription already held is kept, so calling this without detach first does not move it
    // to a new document.
    if (subscription_.id() != 0) return;
    subscription_ = tab_.document()->add_listener(
        [this](const editor::Document::Change& change) { on_change(change); });
}

void EditorBreakpoints::push() {
    tab_.view()->set_breakpoints(std::vector<uint32_t>(lines_.begin(), lines_.end()));
}

void EditorBreakpoints::toggle_breakpoint(uint32_t line) {
    editor::toggle_breakpoint(lines_, line);
    push();
}

void EditorBreakpoints::on_change(const editor::Document::Change& change) {
    using Change = editor::Document::Change;
    switch (change.kind) {
        case Change::Reindexed:
        case Change::EncodingChanged:
            return;
        case Change::Replaced:
            // Undo and redo keep the marks that still have a line; a new text has no history.
            if (tab_.document()->undo_depth() == 0 && tab_.document()->redo_depth() == 0) {
                lines_.clear();
            } else {
                const uint32_t n = std::max<uint32_t>(1, tab_.document()->table().line_count());
                lines_.erase(lines_.lower_bound(n), lines_.end());
            }
            break;
        default: {
            const uint64_t k = change.kind == Change::Inserted ? change.newlines_inserted
                                                               : change.newlines_removed;
            if (k > 0) {
                // Capped before the cast: a larger count would turn negative and move the marks
                // the wrong way.
                const auto shift = int32_t(std::min<uint64_t>(k, INT32_MAX));
                editor::shift_breakpoints(lines_, change.first_line,
                                          change.kind == Change::Inserted ? shift : -shift);
            }
            break;
        }
    }
    push();
}

}  // namespace qel_app
