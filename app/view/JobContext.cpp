#include "view/JobContext.h"

#include "view/CellFitCache.h"

namespace qel_app {

QFont JobContext::job_font(const QFont& font, bool ligatures) {
    QFont copy = font;
    // A change detaches the copy from the view's font, so that this thread's font engines stay
    // in its own private data instead of replacing the GUI thread's at every use.
    const bool kerning = copy.kerning();
    copy.setKerning(!kerning);
    copy.setKerning(kerning);
    if (!ligatures) disable_ligatures(copy);
    return copy;
}

JobContext::JobContext(const QFont& font, bool ligatures, std::int32_t tab_width, bool cell_grid)
    : measurer(job_font(font, ligatures)),
      shaper(measurer.font(), tab_width, cell_grid),
      monospace(cell_grid && is_monospace(measurer.font())) {}

}  // namespace qel_app
