#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The extracted, positioned content of one PDF. Coordinates are points from the top-left corner
// of the displayed (rotated) page, y downwards; page indexes are 0-based. Plain values only, so
// the model outlives the parser that filled it.
namespace pdfimport {

// A page's normalised crop box in default user space and its rotation; kept beside the model.
struct PageBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    int32_t rotation = 0;
};

struct PageInfo {
    float width = 0;
    float height = 0;
    int32_t rotation = 0;
    int32_t inline_images = 0;
};

struct TextRun {
    std::string text;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float size = 0;
    std::string font_name;
    float space_width = 0;
    bool bold = false;
    bool italic = false;
    int32_t render_mode = 0;
    uint32_t color = 0xFF000000u;
    int32_t mcid = -1;
    bool artifact = false;
    int32_t page = 0;
};

// One drawn rule or small box.
struct PageDecoration {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float thickness = 0;
    bool filled = false;
    bool small_box = false;
    int32_t mcid = -1;
    bool artifact = false;
    int32_t page = 0;
};

// One drawn image XObject.
struct ImagePlacement {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    int32_t object_number = 0;
    std::string filter;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t color = 0xFF000000u;
    int32_t mcid = -1;
    bool artifact = false;
    int32_t page = 0;
};

// A web or mail link annotation.
struct LinkArea {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    std::string target;
    int32_t page = 0;
};

struct OutlineItem {
    std::string title;
    int32_t page = -1;
    float top = 0;
    std::vector<OutlineItem> children;
};

// A kid of a structure element: a child element (element >= 0) or marked content on a page.
struct StructKid {
    int32_t element = -1;
    int32_t page = -1;
    int32_t mcid = -1;
};

// One element of the tagged structure tree, stored in pre-order; element 0 is the root.
struct StructElement {
    std::string type;
    std::string list_numbering;
    std::vector<StructKid> kids;
};

struct PdfModel {
    std::vector<PageInfo> pages;
    std::vector<TextRun> runs;
    std::vector<PageDecoration> decorations;
    std::vector<ImagePlacement> images;
    std::vector<LinkArea> links;
    std::vector<OutlineItem> outline;
    std::vector<StructElement> struct_elements;
    bool marked = false;
    std::vector<std::string> warnings;
};

}  // namespace pdfimport
