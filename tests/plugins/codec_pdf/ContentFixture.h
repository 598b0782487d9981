#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/GraphicContentInterpreter.h"
#include "extract/IInterpreterContext.h"
#include "extract/PDFParser.h"

// Pages with given content for the walker and interpreter tests, and handlers that record what
// they are told.
namespace pdftest {

struct OpenPdf {
    std::vector<uint8_t> data;
    pdfimport::PDFParser parser;
    int status = -1;
    QPDFObjectHandle page() const { return parser.ParsePage(0); }
};

std::unique_ptr<OpenPdf> open_pdf(const std::string& pdf, uint64_t cap = 268435456);

// One page (object 3) whose Contents is stream 10 holding `content`, with the given text inside
// its Resources dictionary.
PdfBuilder content_page(const std::string& content, const std::string& resources = "");
// A form XObject stream; `resources` is the text inside its Resources, or none at all when
// `with_resources` is false.
void form(PdfBuilder& pdf, int number, const std::string& content, const std::string& resources,
          bool with_resources = true, const std::string& extra = "");

// Logs every call of a page walk as text: "op:count", "start:name", "end:name", "image:name",
// "resources".
struct WalkLog : pdfimport::IPDFRecursiveInterpreterHandler {
    std::vector<std::string> calls;
    bool draw_forms = true;
    bool on_operation(const std::string& op, const std::vector<pdfimport::ContentObject>& operands,
                      pdfimport::IInterpreterContext&) override;
    bool on_xobject_start(const std::string& name, int32_t, QPDFObjectHandle,
                          pdfimport::PDFParser&) override;
    void on_xobject_end(const std::string& name, int32_t, QPDFObjectHandle,
                        pdfimport::PDFParser&) override;
    bool on_image_xobject(const std::string& name, int32_t, QPDFObjectHandle,
                          pdfimport::PDFParser&) override;
    bool on_resources(pdfimport::IInterpreterContext&) override;
    bool skip_inline_image() override { return true; }
    // The operators only, in order.
    std::vector<std::string> ops() const;
};

// Keeps every fact the graphics layer reports.
struct FactLog : pdfimport::IGraphicContentInterpreterHandler {
    std::vector<std::vector<pdfimport::TextElement>> texts;
    std::vector<pdfimport::PaintedPath> paths;
    std::vector<pdfimport::ImageDraw> images;
    int frames = 0;
    bool refuse_paths = false;
    bool on_text_elements(std::vector<pdfimport::TextElement>& elements) override;
    bool on_path(pdfimport::PaintedPath& path) override;
    bool on_image(pdfimport::ImageDraw& image) override;
    bool on_resources_read(const pdfimport::ResourceFrame&,
                           pdfimport::IInterpreterContext&) override;
    // All text elements of all closed text objects, in order.
    std::vector<pdfimport::TextElement> elements() const;
};

}  // namespace pdftest
