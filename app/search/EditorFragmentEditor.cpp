/*
 * Adapts the program's EditorWidget to the FragmentEditor interface. Commands and signals are
 * passed through, while line queries read the document's table directly and convert between signed
 * and unsigned offsets. A missing document or line is answered with 0, -1 or an empty string. The
 * requested read-only state is remembered here and applied again after loads and settings changes.
 */
#include "app/search/EditorFragmentEditor.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/EditorSettings.h"
#include "app/view/TextView.h"
#include "editor/Document.h"

namespace qel_app {

EditorFragmentEditor::EditorFragmentEditor(editor::PluginManager& plugins, QWidget* parent)
    : FragmentEditor(parent), editor_(new EditorWidget(plugins, nullptr, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    // Focus given to this wrapper goes to the text editor inside it.
    setFocusProxy(editor_);
    connect(editor_, &EditorWidget::indexFinalized, this, &FragmentEditor::indexFinalized);
    connect(editor_, &EditorWidget::scrolledByUser, this, &FragmentEditor::scrolledByUser);
    // After the tab's own handler, which turns wrapping back on from the settings.
    connect(&EditorSettings::instance(), &EditorSettings::changed, this,
            &EditorFragmentEditor::apply_view_state);
}

EditorFragmentEditor::~EditorFragmentEditor() = default;

bool EditorFragmentEditor::try_load_file(const QString& path) {
    const bool loaded = editor_->try_load_file(path.toStdWString());
    // Runs after a failed load as well, so the read-only state does not depend on the result.
    apply_view_state();
    return loaded;
}

void EditorFragmentEditor::apply_view_state() {
    editor_->set_read_only(read_only_);
}

void EditorFragmentEditor::set_read_only(bool read_only) {
    read_only_ = read_only;
    editor_->set_read_only(read_only);
}

int EditorFragmentEditor::line_count() const {
    const editor::Document* document = editor_->document();
    return document ? int(document->table().line_count()) : 0;
}

bool EditorFragmentEditor::is_huge() const {
    const editor::Document* document = editor_->document();
    return document && document->table().huge_mode();
}

// Returns -1 without a document or for a line out of range. line_length and goto_line_column rely
// on this as their check, so it must come before they use the table.
qint64 EditorFragmentEditor::line_start(int line) const {
    const editor::Document* document = editor_->document();
    if (!document || line < 0 || line >= int(document->table().line_count())) return -1;
    return qint64(document->table().line_start(uint32_t(line)));
}

// Counts bytes without the line break. For "ab\r\n" starting at 10 the next line starts at 14, the
// loop moves the end back to 12, and the length is 2. The last line has no successor and ends at
// the table's size.
qint64 EditorFragmentEditor::line_length(int line) const {
    const qint64 start = line_start(line);
    if (start < 0) return -1;
    const auto& table = editor_->document()->table();
    // A huge document's later line starts are estimates until its index is complete.
    const qint64 next = line + 1 < int(table.line_count())
                            ? std::max(start, qint64(table.line_start(uint32_t(line + 1))))
                            : qint64(table.size());
    qint64 end = next;
    // Stopping at start keeps an empty line at length 0 and off the break of the line before.
    while (end > start && (table.at(uint64_t(end - 1)) == '\n' || table.at(uint64_t(end - 1)) == '\r'))
        --end;
    return end - start;
}

std::string EditorFragmentEditor::line_bytes(int line, qint64 from, qint64 to) const {
    const qint64 length = line_length(line);
    if (length <= 0) return {};
    // The order matters: from is brought into the line first and then serves as the lower bound
    // for to. In a line of 10 bytes, 8 to 3 becomes 8 to 8 and gives an empty string.
    from = std::clamp<qint64>(from, 0, length);
    to = std::clamp<qint64>(to, from, length);
    return editor_->document()->table().text(uint64_t(line_start(line) + from), uint64_t(to - from));
}

void EditorFragmentEditor::goto_line_column(int line, int column, int rows_above) {
    if (editor_->document() == nullptr || line_start(line) < 0) return;
    editor_->goto_line_column(line, column, rows_above);
}

void EditorFragmentEditor::set_view_font(const QFont& font) { editor_->set_view_font(font); }

void EditorFragmentEditor::set_match_highlights(const QList<QPair<qint64, qint64>>& ranges,
                                                int current) {
    std::vector<TextRange> matches;
    matches.reserve(size_t(ranges.size()));
    // An end before its start is raised to the start, so (20, 15) becomes the empty range at 20.
    // Entries are kept one for one, because current is an index into this list.
    for (const auto& [start, end] : ranges)
        matches.push_back({uint64_t(std::max<qint64>(start, 0)), uint64_t(std::max(start, end))});
    // A negative current means that no match is the current one.
    editor_->set_match_highlights(std::move(matches),
                                  current < 0 ? std::nullopt : std::optional<size_t>(current));
}

void EditorFragmentEditor::set_marked_line(int line) { editor_->set_marked_line(line); }
void EditorFragmentEditor::copy() { editor_->copy(); }
void EditorFragmentEditor::select_all() { editor_->select_all(); }

// The parent owns the new editor; with a null parent the caller has to delete it.
FragmentEditor* make_default_fragment_editor(editor::PluginManager& plugins, QWidget* parent) {
    return new EditorFragmentEditor(plugins, parent);
}

}  // namespace qel_app
