// Bytes as the content stream of a page, walked by the graphics interpreter with a counting
// handler (fonts, graphics states, marked-content properties and a form that draws itself are
// at hand), then as a CMap through both CMap readers. Nothing may crash, hang or grow unbounded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/CharacterMaps.h"
#include "extract/CodeSpaceReader.h"
#include "extract/ContentReader.h"
#include "extract/GraphicContentInterpreter.h"
#include "extract/PDFInterpreter.h"
#include "extract/PDFParser.h"
#include "extract/UnicodeMapReader.h"

namespace {

using namespace pdfimport;

// Wraps the input as the page content of a small PDF built in memory, parses that and interprets
// its page twice with one Counter as the receiver. The raw input is then read two more times,
// first to collect code space ranges and then to fill a Unicode map. Those two results meet in the
// last loop, where the ranges cut the input into codes and the map looks each one up. A trap means
// that the wrapper did not parse as one page or that the map grew past its bound.
struct Counter : IGraphicContentInterpreterHandler {
    uint64_t facts = 0;
    bool on_text_elements(std::vector<TextElement>& elements) override {
        // The 1 counts the element itself, so an element without items still adds to the total:
        // two elements with 3 and 0 items add 5.
        for (const TextElement& element : elements) facts += element.items.size() + 1;
        return true;
    }
    bool on_path(PaintedPath& path) override {
        facts += path.subpaths.size();
        return true;
    }
    bool on_image(ImageDraw&) override {
        ++facts;
        return true;
    }
    bool on_resources_read(const ResourceFrame&, IInterpreterContext&) override { return true; }
};

// A one-page document whose page content is the input.
std::string page_around(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    // The form invokes /X1, which its own resources map back to the form, so the interpreter has
    // to end the recursion itself. It also names /P1, which those resources lack, and has one EMC
    // more than BDC.
    const std::string form = "q /F1 9 Tf BT (x) Tj ET /X1 Do /P1 BDC EMC EMC Q";
    // Position gives the object number: the first string becomes object 1, the fourth the content
    // stream that the page names as 4 0 R. A new object belongs at the end, or the references must
    // be renumbered.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> "
        "/XObject << /X1 6 0 R /Im 7 0 R >> /ExtGState << /G << /LW 2 /Font [5 0 R 9] >> >> "
        "/Properties << /P1 << /MCID 1 >> >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Matrix [1 0 0 1 5 5] /Resources << "
        "/XObject << /X1 6 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 >> >> >> /Length " +
            std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray /Length 1 >>\nstream\nx\nendstream",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number; the first is
        // 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count includes the free entry 0, so seven objects give "0 8".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes long, hence the padded digits and the
        // space before the line feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::unique_ptr<ContentReader> reader_of(const uint8_t* data, size_t size) {
    ChunkedBytes bytes;
    bytes.append(data, size);
    return std::make_unique<ContentReader>(std::move(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pdf = page_around(data, size);
    PDFParser parser;
    PDFParser::ParsingOptions options;
    options.stream_cap = 16 * 1048576;
    // The input sits inside a stream whose /Length is its exact size, so the parse is expected to
    // succeed whatever the bytes are.
    if (parser.StartPDFParsing(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(), options) !=
            0 ||
        parser.GetPagesCount() != 1) {
        __builtin_trap();
    }
    GraphicContentInterpreter interpreter;
    Counter counter;
    interpreter.interpret_page(parser, parser.ParsePage(0), &counter);
    // A second page run starts from a clean state whatever the first left.
    interpreter.interpret_page(parser, parser.ParsePage(0), &counter);

    std::vector<CodespaceRange> ranges;
    CodeSpaceReader codespace(ranges);
    PDFInterpreter().interpret(reader_of(data, size), codespace);
    UnicodeMap map;
    UnicodeMapReader unicode(map);
    PDFInterpreter().interpret(reader_of(data, size), unicode);
    // One full range span is allowed above the cap, for a range that begins below it and ends
    // beyond it.
    if (map.covered() > UnicodeMapReader::kMaxCovered + UnicodeMapReader::kMaxRangeSpan) {
        __builtin_trap();
    }
    std::string_view rest(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    std::vector<uint32_t> points;
    while (!rest.empty()) {
        const uint64_t n = match_codespace(ranges, rest);
        // A match of length 0 would remove nothing and repeat forever.
        if (n == 0) break;
        map.lookup(bytes_to_code(rest.substr(0, n)), points);
        rest.remove_prefix(n);
    }
    map.find_code(0x20);
    return 0;
}
