#pragma once

#include <QObject>
#include <QString>
#include <string_view>

#include "editor/Encoding.h"

namespace qel_app {

// Typed access to the editor, indentation and file preferences of the settings store. Nothing is
// cached: every getter asks the store again and applies its clamp or text-to-choice rule.
// changed() comes once for each change of a preference that alters an open editor.
class EditorSettings : public QObject {
    Q_OBJECT

  public:
    static EditorSettings& instance();

    int caret_width() const;  // 1..4
    bool cell_grid() const;
    bool current_line() const;
    bool eol_markers() const;
    bool fold_markers() const;
    bool ligatures() const;
    bool line_numbers() const;
    bool word_wrap() const;
    int whitespace() const;   // 0 none, 1 selection, 2 all
    int wrap_indent() const;  // 0 none, 1 same, 2 deep
    bool indent_auto_detect() const;
    bool indent_uses_spaces() const;
    int indent_width() const;  // 4 when the stored value is not positive
    bool index_cache() const;
    bool watch_external_changes() const;
    // UTF-8 with a logged warning when the stored name is unknown.
    editor::encoding::TextEncoding file_encoding() const;

    // The settings screen shows the choice of a text it holds; comparisons are exact.
    static int parse_whitespace(std::string_view text);
    static bool parse_indent_uses_spaces(std::string_view text);

    ~EditorSettings() override;

  signals:
    void changed();

  private:
    EditorSettings();
};

}  // namespace qel_app
