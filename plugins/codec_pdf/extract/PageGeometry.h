#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "GraphicsState.h"
#include "PdfMatrix.h"
#include "PdfModel.h"

namespace pdfimport {

// A box in model coordinates: points from the top-left corner of the displayed page.
struct PageRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// A double as a model float: NaN when its magnitude passes the largest finite float.
float to_model_float(double v);
// A user-space box in model coordinates, the page's rotation applied.
PageRect to_page_rect(const PdfBox& box, const PageBox& page);
// Every invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);
// The fill colour of a snapshot as 0xAARRGGBB; 0 for a colour space other than the device ones.
uint32_t fill_color_argb(const GraphicsState& state);
// Whether the box meets the page's crop box; touching counts, NaN does not.
bool meets_crop_box(const PdfBox& box, const PageBox& page);

}  // namespace pdfimport
