#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <string>

namespace pdfimport {

// What a graphics-state parameter dictionary sets that matters here.
struct ExtGStateEntry {
    bool has_font = false;
    QPDFObjectHandle font;  // as stored
    double font_size = 0;
    bool has_line_width = false;
    double line_width = 0;
};

// What one content stream's resource dictionary provides; names without slash.
struct ResourceFrame {
    std::map<std::string, ExtGStateEntry> graphics_states;
    std::map<std::string, QPDFObjectHandle> fonts;  // as stored
    std::map<std::string, int32_t> marked_content;  // name -> MCID
};

}  // namespace pdfimport
