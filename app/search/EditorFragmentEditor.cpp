#include "search/EditorFragmentEditor.h"

#ifdef QEL_FRAGMENT_EDITOR_WIDGET

#include <QVBoxLayout>

#include "editor/Document.h"
#include "editor/EditorWidget.h"

namespace qel_app {

EditorFragmentEditor::EditorFragmentEditor(editor::PluginManager& plugins, QWidget* parent)
    : FragmentEditor(parent), editor_(new EditorWidget(plugins, nullptr, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    connect(editor_, &EditorWidget::indexFinalized, this, &FragmentEditor::indexFinalized);
    connect(editor_, &EditorWidget::scrolledByUser, this, &FragmentEditor::scrolledByUser);
}

EditorFragmentEditor::~EditorFragmentEditor() = default;

bool EditorFragmentEditor::try_load_file(const QString& path) { return editor_->try_load_file(path); }
void EditorFragmentEditor::set_read_only(bool read_only) { editor_->set_read_only(read_only); }
int EditorFragmentEditor::line_count() const { return editor_->line_count(); }

bool EditorFragmentEditor::is_huge() const {
    const editor::Document* document = editor_->document();
    return document && document->table().huge_mode();
}

qint64 EditorFragmentEditor::line_start(int line) const {
    const editor::Document* document = editor_->document();
    if (!document || line < 0 || line >= int(document->table().line_count())) return -1;
    return qint64(document->table().line_start(uint32_t(line)));
}

qint64 EditorFragmentEditor::line_length(int line) const {
    const qint64 start = line_start(line);
    if (start < 0) return -1;
    const auto& table = editor_->document()->table();
    const qint64 next = line + 1 < int(table.line_count())
                            ? qint64(table.line_start(uint32_t(line + 1)))
                            : qint64(table.size());
    qint64 end = next;
    while (end > start && (table.at(uint64_t(end - 1)) == '\n' || table.at(uint64_t(end - 1)) == '\r'))
        --end;
    return end - start;
}

std::string EditorFragmentEditor::line_bytes(int line, qint64 from, qint64 to) const {
    const qint64 length = line_length(line);
    if (length <= 0) return {};
    from = std::clamp<qint64>(from, 0, length);
    to = std::clamp<qint64>(to, from, length);
    return editor_->document()->table().text(uint64_t(line_start(line) + from), uint64_t(to - from));
}

void EditorFragmentEditor::goto_line_column(int line, int column, int rows_above) {
    editor_->goto_line_column(line, column, rows_above);
}
void EditorFragmentEditor::set_view_font(const QFont& font) { editor_->set_view_font(font); }

void EditorFragmentEditor::set_match_highlights(const QList<QPair<qint64, qint64>>& ranges,
                                                int current) {
    editor_->set_match_highlights(ranges, current);
}

void EditorFragmentEditor::set_marked_line(int line) { editor_->set_marked_line(line); }
void EditorFragmentEditor::copy() { editor_->copy(); }
void EditorFragmentEditor::select_all() { editor_->select_all(); }

FragmentEditor* make_default_fragment_editor(editor::PluginManager& plugins, QWidget* parent) {
    return new EditorFragmentEditor(plugins, parent);
}

}  // namespace qel_app

#endif
