/*
 * Lays out or counts the rows of a line with measuring objects private to one job, sending lines
 * up to a byte limit to the shaper and longer ones to the windowed breaker.
 */
#include "app/view/JobContext.h"

#include "app/view/CellFitCache.h"
#include "editor/layout/RowBreaking.h"

namespace qel_app {

QFont JobContext::job_font(const QFont& font, bool ligatures) {
    QFont copy = font;
    // A change detaches the copy from the view's font, so that this thread's font engines stay
    // in its own private data instead of replacing the GUI thread's at every use.
    const bool kerning = copy.kerning();
    // Setting the value it already has could leave the data shared, so kerning is flipped and then
    // put back.
    copy.setKerning(!kerning);
    copy.setKerning(kerning);
    if (!ligatures) disable_ligatures(copy);
    return copy;
}

// The shaper and the monospace test read measurer.font(), so measurer must stay declared before
// them; members are initialised in declaration order.
JobContext::JobContext(const QFont& font, bool ligatures, std::int32_t tab_width, bool cell_grid)
    : measurer(job_font(font, ligatures)),
      shaper(measurer.font(), tab_width, cell_grid),
      monospace(cell_grid && is_monospace(measurer.font())),
      tab_width_(tab_width) {}

editor::layout::LineLayout JobContext::layout_line(std::string_view line, float wrap_width,
                                                   std::int32_t wrap_indent) {
    if (line.size() > QtLineShaper::kLongestShapedLine)
        return editor::layout::break_rows(line, wrap_width, measurer, segmenter, tab_width_,
                                          static_cast<editor::layout::WrapIndent>(wrap_indent),
                                          monospace);
    return shaper.layout_line(line, wrap_width, wrap_indent);
}

// Uses the same limit and arguments as layout_line, so both take the same path for a given line.
std::uint32_t JobContext::count_rows(std::string_view line, float wrap_width,
                                     std::int32_t wrap_indent) {
    if (line.size() > QtLineShaper::kLongestShapedLine)
        return editor::layout::count_rows(line, wrap_width, measurer, segmenter, tab_width_,
                                          static_cast<editor::layout::WrapIndent>(wrap_indent),
                                          monospace);
    return shaper.count_rows(line, wrap_width, wrap_indent);
}

}  // namespace qel_app
