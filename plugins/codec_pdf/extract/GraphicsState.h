#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>

#include "PdfMatrix.h"

namespace pdfimport {

// The text state, inside a text object or the one a text object starts from.
struct TextState {
    double char_spacing = 0;
    double word_spacing = 0;
    double horizontal_scaling = 100;  // percent
    double leading = 0;
    double rise = 0;
    PdfMatrix text_matrix;
    PdfMatrix line_matrix;
    // Set when an operator sets both matrices, cleared once a text element is recorded.
    bool position_reset = true;
    // The font as the resources store it (an indirect reference or a direct dictionary); an
    // uninitialized handle when none was selected.
    QPDFObjectHandle font;
    double font_size = 0;
    int32_t render_mode = 0;
};

// One entry of the q/Q stack. On the stack the marked-content fields stay unset; a snapshot
// carries those of the innermost open sequence.
struct GraphicsState {
    PdfMatrix matrix;
    double line_width = 1.0;
    // 1 DeviceGray, 3 DeviceRGB, 4 DeviceCMYK, 0 any other; also the number of components.
    int32_t fill_kind = 1;
    double fill[4] = {0, 0, 0, 0};
    int32_t marked_content_id = -1;
    bool artifact = false;
    TextState text;
};

}  // namespace pdfimport
