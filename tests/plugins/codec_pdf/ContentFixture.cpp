/*
 * Opens PDF bytes, assembles one-page documents with forms, and turns handler callbacks into lists
 * that a test can compare. The parse status is kept for the caller to check. WalkLog writes each
 * callback of a page walk as a string in order of arrival, and ops() filters that list afterwards,
 * while FactLog stores copies of the values it is handed.
 */
#include "ContentFixture.h"

using namespace pdfimport;

namespace pdftest {

std::unique_ptr<OpenPdf> open_pdf(const std::string& pdf, uint64_t cap) {
    auto p = std::make_unique<OpenPdf>();
    // The parser is given a pointer into these bytes, so they are stored beside it first and live
    // in the same object.
    p->data = bytes(pdf);
    PDFParser::ParsingOptions options;
    options.stream_cap = cap;
    p->status = p->parser.StartPDFParsing(p->data.data(), p->data.size(), options);
    return p;
}

PdfBuilder content_page(const std::string& content, const std::string& resources) {
    PdfBuilder pdf;
    pdf.simple_pages(1, "/Contents 10 0 R /Resources << " + resources + " >>");
    pdf.stream(10, "", content);
    return pdf;
}

void form(PdfBuilder& pdf, int number, const std::string& content, const std::string& resources,
          bool with_resources, const std::string& extra) {
    std::string dict = "/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra;
    if (with_resources) dict += " /Resources << " + resources + " >>";
    pdf.stream(number, dict, content);
}

bool WalkLog::on_operation(const std::string& op, const std::vector<ContentObject>& operands,
                           IInterpreterContext&) {
    calls.push_back(op + ":" + std::to_string(operands.size()));
    return true;
}

bool WalkLog::on_xobject_start(const std::string& name, int32_t, QPDFObjectHandle, PDFParser&) {
    calls.push_back("start:" + name);
    // With false the form's content is not walked, but its end is still logged.
    return draw_forms;
}

void WalkLog::on_xobject_end(const std::string& name, int32_t, QPDFObjectHandle, PDFParser&) {
    calls.push_back("end:" + name);
}

bool WalkLog::on_image_xobject(const std::string& name, int32_t, QPDFObjectHandle, PDFParser&) {
    calls.push_back("image:" + name);
    return true;
}

bool WalkLog::on_resources(IInterpreterContext&) {
    calls.push_back("resources");
    return true;
}

std::vector<std::string> WalkLog::ops() const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // rfind with position 0 is a prefix test; it drops the form, image and resource events and
        // leaves only operators.
        if (call.rfind("start:", 0) == 0 || call.rfind("end:", 0) == 0 ||
            call.rfind("image:", 0) == 0 || call == "resources") {
            continue;
        }
        out.push_back(call);
    }
    return out;
}

bool FactLog::on_text_elements(std::vector<TextElement>& elements) {
    texts.push_back(elements);
    return true;
}

bool FactLog::on_path(PaintedPath& path) {
    // Recorded before the answer is given, so a refused path is in the list too.
    paths.push_back(path);
    return !refuse_paths;
}

bool FactLog::on_image(ImageDraw& image) {
    images.push_back(image);
    return true;
}

bool FactLog::on_resources_read(const ResourceFrame&, IInterpreterContext&) {
    ++frames;
    return true;
}

std::vector<TextElement> FactLog::elements() const {
    std::vector<TextElement> out;
    for (const auto& list : texts) out.insert(out.end(), list.begin(), list.end());
    return out;
}

}  // namespace pdftest
