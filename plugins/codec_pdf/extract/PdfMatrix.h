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

}  // namespace pdfimport
