#pragma once

// What the match preview needs of the read-only editor that shows a plain file: load a file,
// move to a line, mark it, highlight byte ranges, and read one line's bytes from the document.

#include <QFont>
#include <QList>
#include <QPair>
#include <QWidget>
#include <string>

namespace editor {
class PluginManager;
}

namespace qel_app {

class FragmentEditor : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    ~FragmentEditor() override;

    virtual bool try_load_file(const QString& path) = 0;
    virtual void set_read_only(bool read_only) = 0;
    // Lines of the loaded document; approximate for a huge one until its index is complete.
    virtual int line_count() const = 0;
    virtual bool is_huge() const = 0;
    // Byte offset of the line's start in the document, and the line's length without its line
    // ending; -1 for a line the document does not have.
    virtual qint64 line_start(int line) const = 0;
    virtual qint64 line_length(int line) const = 0;
    // Bytes [from, to) of the line, clamped to it.
    virtual std::string line_bytes(int line, qint64 from, qint64 to) const = 0;
    virtual void goto_line_column(int line, int column, int rows_above) = 0;
    virtual void set_view_font(const QFont& font) = 0;
    // (start, end) byte offsets into the document; `current` is -1 for none.
    virtual void set_match_highlights(const QList<QPair<qint64, qint64>>& ranges, int current) = 0;
    virtual void set_marked_line(int line) = 0;
    virtual void copy() = 0;
    virtual void select_all() = 0;

  signals:
    void indexFinalized();
    void scrolledByUser();
};

// The editor of a preview: the program's text tab (EditorFragmentEditor). A factory that gives
// null leaves plain files unavailable.
FragmentEditor* make_default_fragment_editor(editor::PluginManager& plugins, QWidget* parent);

}  // namespace qel_app
