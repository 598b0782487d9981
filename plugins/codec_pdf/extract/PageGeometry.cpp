/*
 * Turns parsed PDF values into the model's form: boxes become float rectangles measured from the
 * top left, text becomes valid UTF-8 and fill colours become packed ARGB. The functions keep no
 * state and can be called in any order. Bad input raises no error but comes out as NaN, U+FFFD or
 * a clamped channel.
 */
#include "PageGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdfimport {

float to_model_float(double v) {
    // Written as a negation so that NaN takes this branch as well; casting a double beyond float's
    // range would be undefined.
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(v);
}

PageRect to_page_rect(const PdfBox& b, const PageBox& p) {
    double left, top, right, bottom;
    // On a page of 0 0 612 792, a box with x 100 to 200 and y 50 to 80 gives left 100, top 712,
    // right 200, bottom 742 unrotated, and 50, 100, 80, 200 at 90. A rotation not listed is taken
    // as 0.
    switch (p.rotation) {
        case 90:
            left = b.y0 - p.y0, top = b.x0 - p.x0, right = b.y1 - p.y0, bottom = b.x1 - p.x0;
            break;
        case 180:
            left = p.x1 - b.x1, top = b.y0 - p.y0, right = p.x1 - b.x0, bottom = b.y1 - p.y0;
            break;
        case 270:
            left = p.y1 - b.y1, top = p.x1 - b.x1, right = p.y1 - b.y0, bottom = p.x1 - b.x0;
            break;
        default:
            left = b.x0 - p.x0, top = p.y1 - b.y1, right = b.x1 - p.x0, bottom = p.y1 - b.y0;
            break;
    }
    return PageRect{to_model_float(left), to_model_float(top), to_model_float(right),
                    to_model_float(bottom)};
}

bool meets_crop_box(const PdfBox& b, const PageBox& p) {
    return p.x0 <= b.x1 && b.x0 <= p.x1 && p.y0 <= b.y1 && b.y0 <= p.y1;
}

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    while (i < n) {
        const uint8_t c = at(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t need = 0;
        uint8_t low = 0x80, high = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // E0 and F0 raise the low end against overlong forms; ED lowers the high end against
            // surrogates, F4 against values past U+10FFFF.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        if (need == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // The longest valid prefix of the sequence counts as one bad sequence.
        size_t k = 1;
        while (k <= need && i + k < n) {
            const uint8_t b = at(i + k);
            const uint8_t lo = k == 1 ? low : 0x80;
            const uint8_t hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) break;
            ++k;
        }
        // For E2 82 41 the loop ends with k at 2, not 3, so E2 82 becomes one U+FFFD and 41 is
        // read afresh.
        if (k == need + 1) {
            out.append(s.substr(i, k));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += k;
    }
    return out;
}

namespace {

uint32_t channel(double x) {
    if (!(x > 0)) return 0;  // NaN as 0
    if (x > 1) x = 1;
    return static_cast<uint32_t>(std::round(x * 255));
}

}  // namespace

uint32_t fill_color_argb(const GraphicsState& state) {
    double r, g, b;
    const double* f = state.fill;
    switch (state.fill_kind) {
        case 1:
            r = g = b = f[0];
            break;
        case 3:
            r = f[0], g = f[1], b = f[2];
            break;
        case 4:
            // Full magenta and yellow (0, 1, 1, 0) give red, 0xFFFF0000.
            r = (1 - f[0]) * (1 - f[3]), g = (1 - f[1]) * (1 - f[3]), b = (1 - f[2]) * (1 - f[3]);
            break;
        default:
            return 0;
    }
    // Alpha is full, so black is 0xFF000000 and differs from the 0 returned for other kinds.
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace pdfimport
