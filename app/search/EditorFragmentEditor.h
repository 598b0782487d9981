#pragma once

// The preview's editor over the program's text tab, read-only, with word wrap off, the preview's
// font and the theme's match colours.

#include <cstdint>

#include "app/search/FragmentEditor.h"

namespace qel_app {

class EditorWidget;

class EditorFragmentEditor : public FragmentEditor {
  public:
    EditorFragmentEditor(editor::PluginManager& plugins, QWidget* parent);
    ~EditorFragmentEditor() override;

    bool try_load_file(const QString& path) override;
    void set_read_only(bool read_only) override;
    int line_count() const override;
    bool is_huge() const override;
    qint64 line_start(int line) const override;
    qint64 line_length(int line) const override;
    std::string line_bytes(int line, qint64 from, qint64 to) const override;
    void goto_line_column(int line, int column, int rows_above) override;
    void set_view_font(const QFont& font) override;
    void set_match_highlights(const QList<QPair<qint64, qint64>>& ranges, int current) override;
    void set_marked_line(int line) override;
    void copy() override;
    void select_all() override;

    EditorWidget* widget() const { return editor_; }

  private:
    // A load rebinds the tab's document and settings: the preview's read-only state goes back on.
    void apply_view_state();

    EditorWidget* editor_;
    bool read_only_ = false;
};

}  // namespace qel_app
