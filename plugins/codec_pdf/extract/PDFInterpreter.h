#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <memory>

#include "IPDFInterpreterHandler.h"

namespace pdfimport {

class ContentReader;
class PDFParser;

// Walks one stream flat, without resources or XObjects: the reader of CMaps.
class PDFInterpreter {
  public:
    static constexpr size_t kMaxPendingOperands = 196608;

    PDFInterpreter() = default;
    PDFInterpreter(const PDFInterpreter&) = delete;
    PDFInterpreter& operator=(const PDFInterpreter&) = delete;
    virtual ~PDFInterpreter() = default;

    void interpret_stream(PDFParser& parser, QPDFObjectHandle stream,
                          IPDFInterpreterHandler& handler);
    // Owns and destroys the reader; nothing happens without one.
    void interpret(std::unique_ptr<ContentReader> object_parser, IPDFInterpreterHandler& handler);
};

}  // namespace pdfimport
