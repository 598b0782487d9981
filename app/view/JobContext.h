#pragma once

#include <QFont>
#include <cstdint>

#include "view/QtGraphemeSegmenter.h"
#include "view/QtLineShaper.h"
#include "view/QtWidthMeasurer.h"

namespace qel_app {

// The private measuring objects of one background batch, made from the request's font copy.
class JobContext {
  public:
    JobContext(const QFont& font, bool ligatures, std::int32_t tab_width, bool cell_grid);

    QtWidthMeasurer measurer;
    QtGraphemeSegmenter segmenter;
    QtLineShaper shaper;
    bool monospace = false;  // cell grid on and the font monospaced

  private:
    static QFont job_font(const QFont& font, bool ligatures);
};

}  // namespace qel_app
