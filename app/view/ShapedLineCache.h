#pragma once

// The QTextLayouts of the lines the view paints, shaped on demand and kept while they match
// the row map's layout, the font metrics, the wrap width and indent and the highlighting.
// The cache hears the document itself: an edit drops the lines it touches, and the layouts of
// the lines after it move to their new line numbers when it adds or removes line breaks.

#include <QFont>
#include <QList>
#include <QPalette>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/view/CellFitCache.h"
#include "app/view/ViewTypes.h"
#include "editor/Document.h"
#include "editor/layout/RowMap.h"

namespace qel_app {

class ShapedLineCache {
  public:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        std::uint64_t layout_generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        std::uint64_t wrap_indent_key = 0;
        std::uint64_t highlight_generation = 0;
    };
    using Map = std::unordered_map<std::uint32_t, Entry>;

    // What a line is shaped with, besides its text and spans.
    struct Shaping {
        QFont font;
        QPalette palette;
        bool ligatures = true;
        bool cell_grid = false;
        std::int32_t tab_width = 4;
        std::int32_t wrap_indent = 0;
    };

    // Subscribes to the document's changes; nullptr unsubscribes. Drops every entry.
    void set_document(editor::Document* document);

    // The line's layout, shaped now when the entry is stale; nullptr for a line too long to
    // shape, whose entry stays so that it is not read again for this key.
    QTextLayout* layout(std::uint32_t line, const editor::layout::RowMap& rows,
                        std::uint64_t metrics_key, const std::vector<SyntaxSpan>* spans,
                        const Shaping& shaping);

    void clear() { entries_.clear(); }
    // New syntax spans: every layout is shaped again when next painted.
    void new_highlight() { ++highlight_generation_; }
    std::uint64_t highlight_generation() const { return highlight_generation_; }
    // Drops the layouts more than a margin of lines away from the painted lines [low, high].
    void keep_near(std::uint32_t low, std::uint32_t high);

    std::size_t size() const { return entries_.size(); }
    std::size_t count(std::uint32_t line) const { return entries_.count(line); }
    Map::const_iterator find(std::uint32_t line) const { return entries_.find(line); }
    Map::const_iterator end() const { return entries_.end(); }

  private:
    void on_change(const editor::Document::Change& change);
    // Drops the lines [first, first + dropped] and renumbers every later one by `delta`.
    void shift_lines(std::uint32_t first, std::uint32_t dropped, std::int64_t delta);
    std::unique_ptr<QTextLayout> shape(const std::string& text,
                                       const std::vector<SyntaxSpan>* spans, float wrap_width,
                                       const Shaping& shaping);

    editor::Document* document_ = nullptr;
    editor::Document::Subscription subscription_;
    Map entries_;
    // Reused by shift_lines, so renumbering allocates nothing once they have grown.
    std::vector<Map::node_type> moving_;
    // The bytes of the line being shaped, reused from line to line.
    std::string line_bytes_;
    std::uint64_t highlight_generation_ = 0;
    CellFitCache cell_grid_cache_;
};

}  // namespace qel_app
