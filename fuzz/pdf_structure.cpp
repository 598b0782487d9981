// Bytes as a compact extraction model (tests/plugins/codec_pdf/structure/ModelCodec.h) through
// structure recovery and the HTML writer. Nothing may crash, hang or read out of bounds, and
// the HTML must stay free of raw markup from the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/plugins/codec_pdf/structure/ModelCodec.h"
#include "structure/HtmlWriter.h"
#include "structure/StructureRecovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    structuretest::ModelReader reader(bytes);
    const pdfimport::PdfModel model = reader.decode();
    const pdfimport::StructureOptions options = reader.options();
    const pdfimport::StructuredDocument document = pdfimport::build_structure(model, options);
    std::vector<std::string> names;
    for (size_t i = 0; i < model.images.size(); ++i)
        names.push_back(i % 3 == 2 ? std::string() : "img" + std::to_string(i));
    const std::string html = pdfimport::write_html(document, model, names);
    if (html.find("<script") != std::string::npos) std::abort();
    return 0;
}
