#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "GraphicsState.h"

namespace pdfimport {

// The facts the graphics layer reports; coordinates as the content stream writes them.

struct TextItem {
    int32_t kind = 1;  // 1 string, 0 number
    std::string bytes;
    double number = 0;
};

// One text-showing operator.
struct TextElement {
    std::vector<TextItem> items;
    GraphicsState state;  // snapshot; its text state is not kept current inside a text object
    TextState text;       // the text state that applied
};

struct PathPoint {
    double x = 0, y = 0;
    int32_t kind = 0;  // 0 start or straight segment, 1 cubic Bézier
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Subpath {
    std::vector<PathPoint> points;
    bool closed = false;
};

struct PaintedPath {
    std::vector<Subpath> subpaths;
    GraphicsState state;
    bool stroke = false;
    bool fill = false;
    bool even_odd = false;
};

struct ImageDraw {
    int32_t object_number = 0;
    QPDFObjectHandle stream;  // valid during the call
    GraphicsState state;
};

}  // namespace pdfimport
