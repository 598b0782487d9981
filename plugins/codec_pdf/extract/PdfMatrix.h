#pragma once

namespace pdfimport {

// A PDF matrix: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

inline PdfMatrix identity_matrix() {
    return PdfMatrix{};
}

// first × second: apply first, then second.
inline PdfMatrix matrix_multiply(const PdfMatrix& m, const PdfMatrix& n) {
    return PdfMatrix{m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,
                     m.c * n.a + m.d * n.c,       m.c * n.b + m.d * n.d,
                     m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

struct PdfPoint {
    double x = 0, y = 0;
};

// Minimum x, minimum y, maximum x, maximum y.
struct PdfBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline PdfPoint transform_point(const PdfPoint& p, const PdfMatrix& m) {
    return PdfPoint{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// The smallest axis-aligned box holding the transformed corners.
inline PdfBox transform_box(const PdfBox& box, const PdfMatrix& m) {
    const PdfPoint corners[4] = {transform_point({box.x0, box.y0}, m),
                                 transform_point({box.x1, box.y0}, m),
                                 transform_point({box.x0, box.y1}, m),
                                 transform_point({box.x1, box.y1}, m)};
    PdfBox out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const PdfPoint& p : corners) {
        out.x0 = p.x < out.x0 ? p.x : out.x0;
        out.y0 = p.y < out.y0 ? p.y : out.y0;
        out.x1 = p.x > out.x1 ? p.x : out.x1;
        out.y1 = p.y > out.y1 ? p.y : out.y1;
    }
    return out;
}

}  // namespace pdfimport
