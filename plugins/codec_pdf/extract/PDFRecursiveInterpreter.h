#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IPDFRecursiveInterpreterHandler.h"

namespace pdfimport {

class ContentReader;
class InterpreterContext;
class PDFParser;

// Walks a page: its Contents (an array read as one stream), every form that Do draws, with a
// guard against cycles and deep nesting, stepping over inline image data.
class PDFRecursiveInterpreter {
  public:
    static constexpr size_t kMaxPendingOperands = 1024;
    static constexpr size_t kMaxFormDepth = 16;

    PDFRecursiveInterpreter() = default;
    PDFRecursiveInterpreter(const PDFRecursiveInterpreter&) = delete;
    PDFRecursiveInterpreter& operator=(const PDFRecursiveInterpreter&) = delete;
    virtual ~PDFRecursiveInterpreter() = default;

    // True when the page has no Contents; false when the handler or a limit stopped the walk.
    bool interpret_page(PDFParser& parser, QPDFObjectHandle page,
                        IPDFRecursiveInterpreterHandler& handler);
    // Walks one opened stream to its end and destroys its reader; true at once without one.
    bool interpret_stream(PDFParser& parser, std::unique_ptr<ContentReader> object_parser,
                          InterpreterContext& context, IPDFRecursiveInterpreterHandler& handler);
    bool interpret_form(PDFParser& parser, QPDFObjectHandle form,
                        IPDFRecursiveInterpreterHandler& handler);

    static void skip_inline_image_data(ContentReader& object_parser);
    // The Subtype name of a stream's dictionary (no slash); empty when absent or not a name.
    static std::string stream_subtype(QPDFObjectHandle stream);

  private:
    // What one page walk shares with the walks of its forms.
    struct Walk {
        std::vector<uint32_t> guard;  // object numbers of the XObjects being drawn
        uint64_t held = 0;            // decoded bytes held by the open streams
        uint64_t budget = 0;          // at most this many at once; 0: no bound
    };

    std::unique_ptr<ContentReader> open_stream(PDFParser& parser, QPDFObjectHandle contents);
    bool draw_xobject(PDFParser& parser, InterpreterContext& context, const std::string& name,
                      IPDFRecursiveInterpreterHandler& handler);

    Walk* walk_ = nullptr;
};

}  // namespace pdfimport
