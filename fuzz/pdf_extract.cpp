// Bytes into the page-tree check and the PDF extraction entry with a short budget and a small
// stream cap: nothing may crash, hang or allocate past the caps, and a failed document carries no
// model.

#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/PageTreeCheck.h"
#include "extract/PdfExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pdfimport::PageTreeVerdict verdict =
        pdfimport::check_page_tree(std::span<const uint8_t>(data, size));
    if (verdict < pdfimport::PageTreeVerdict::ok || verdict > pdfimport::PageTreeVerdict::too_large)
        __builtin_trap();
    pdfimport::ExtractOptions options;
    options.budget_ms = 2000;
    options.max_stream_bytes = 16 * 1048576;
    options.collect_images = true;
    auto extractor = pdfimport::make_pdf_extractor();
    const pdfimport::ExtractResult result =
        extractor->extract(std::span<const uint8_t>(data, size), options);
    if (result.status != 0 && !result.model.pages.empty()) __builtin_trap();
    if (result.status < 0 || result.status > 3) __builtin_trap();
    return 0;
}
