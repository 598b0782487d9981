#pragma once

#include <QFont>
#include <cstdint>
#include <string_view>

#include "editor/layout/LineLayout.h"

#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtLineShaper.h"
#include "app/view/QtWidthMeasurer.h"

namespace qel_app {

// The private measuring objects of one background batch, made from the request's font copy.
class JobContext {
  public:
    JobContext(const QFont& font, bool ligatures, std::int32_t tab_width, bool cell_grid);

    QtWidthMeasurer measurer;
    QtGraphemeSegmenter segmenter;
    QtLineShaper shaper;
    bool monospace = false;  // cell grid on and the font monospaced

    // Lines longer than the shaper takes go through the core's windowed breaker instead.
    editor::layout::LineLayout layout_line(std::string_view line, float wrap_width,
                                           std::int32_t wrap_indent);
    std::uint32_t count_rows(std::string_view line, float wrap_width, std::int32_t wrap_indent);

  private:
    std::int32_t tab_width_;

    static QFont job_font(const QFont& font, bool ligatures);
};

}  // namespace qel_app
