#pragma once

// The one place where a text tab's text changes on the user's behalf: every command works on all
// carets at once, on UTF-8 bytes, as one undo step whose selections undo and redo bring back.

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/editing/SelectionSet.h"
#include "editor/Document.h"

namespace qel_app {

enum class EditKind : int { none = 0, typing = 1, backspace = 2, delete_forward = 3, other = 4 };

class EditController : public QObject {
    Q_OBJECT

  public:
    using ByteRange = std::pair<uint64_t, uint64_t>;  // [first, last)

    EditController(editor::Document* document, SelectionSet* selections, QObject* parent = nullptr);
    ~EditController() override;

    void set_document(editor::Document* document);
    void set_indent_options(bool auto_detect, int kind, int width);
    int indent_kind() const { return indent_kind_; }  // 1 spaces, 0 tabs
    int indent_width() const { return indent_width_; }
    bool read_only() const { return read_only_; }
    void set_read_only(bool read_only) { read_only_ = read_only; }
    // False when a command would change nothing and emit no `edited`: read-only, or no document.
    bool can_edit() const;
    EditKind last_edit_kind() const { return last_kind_; }

    // Opens an undo step as the commands do (the selections are kept for undo) and returns the
    // group id its edits must carry; edits made outside the controller take their id here.
    uint64_t begin_undo_step();
    void close_undo_group();

    void type_text(const QString& text);
    void backspace();
    void delete_forward();
    void delete_word_left();
    void delete_word_right();
    void insert_newline();
    void insert_tab();
    void copy();
    void cut();
    void paste();
    void drop_text(uint64_t offset, const QString& text);
    void replace_range(uint64_t first, uint64_t last, const QString& text);
    void replace_ranges(const std::vector<ByteRange>& ranges, const QString& text);
    void replace_ranges_each(const std::vector<ByteRange>& ranges,
                             const std::vector<std::string>& texts);
    void select_all();
    void undo();
    void redo();

    size_t undo_selection_depth() const { return undo_selections_.size(); }
    size_t redo_selection_depth() const { return redo_selections_.size(); }

  signals:
    void edited();
    void view_jumped();
    void indentChanged();

  private:
    void step_history(bool backwards);
    void detect_indent();
    void subscribe();
    // Opens a step and remembers what to put back if the command ends up changing nothing.
    void open_step();
    void finish_command();
    // Line breaks of outside text in the document's form.
    std::string outside_text(const QString& text) const;
    std::string document_breaks(std::string text) const;
    template <class Edit>
    void edit_each(Edit&& edit);
    void erase_selection(SelectionRange& range);
    void insert_at(uint64_t offset, std::string_view bytes);
    void erase(uint64_t offset, uint64_t length);
    unsigned char byte_at(uint64_t offset) const;
    uint64_t size() const;
    void replace_sorted(std::vector<std::pair<ByteRange, std::string>> edits);

    editor::Document* document_ = nullptr;
    bool read_only_ = false;
    SelectionSet* selections_ = nullptr;
    EditKind last_kind_ = EditKind::none;
    bool last_typed_word_ = false;
    uint64_t group_counter_ = 1;
    uint64_t group_ = 0;
    int indent_kind_ = 0;
    int indent_width_ = 4;
    bool configured_auto_detect_ = true;
    int configured_kind_ = 1;
    int configured_width_ = 4;
    std::vector<SelectionSet> undo_selections_;
    std::vector<SelectionSet> redo_selections_;

    editor::Document::Subscription subscription_;
    uint64_t changes_ = 0;
    bool step_open_ = false;
    uint64_t changes_at_step_ = 0;
    std::vector<SelectionSet> redo_before_step_;
};

// (kind, width) of a text's indentation: spaces (1) when fewer than 60 % of the indented lines
// start with a tab, width 2 for a smallest space indent of 1 or 2, else 4; tabs (0) of 4 otherwise.
std::pair<int, int> detect_indentation(std::string_view sample, int max_lines);

// The 1-based line and column (in code points) of a byte offset, clamped to the text.
std::pair<uint64_t, uint64_t> line_column_at(const editor::Document& document, uint64_t offset);

}  // namespace qel_app
