#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PDFParser.h"
#include "extract/PdfExtractor.h"

// The filters registered with qpdf point into the module that registered them: a module with the
// extraction core must never be unloaded.
TEST(PdfCorePin, ModuleStaysLoadedAfterClose) {
    void* module = dlopen(QEL_PDF_PIN_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto probe = reinterpret_cast<int (*)()>(dlsym(module, "qel_pdf_pin_probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 1);
    dlclose(module);
    void* again = dlopen(QEL_PDF_PIN_PROBE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr) << "the module was unloaded";
    if (again) dlclose(again);
}

TEST(PdfCorePin, StreamCapCountedThroughAnotherCopysFilters) {
    // qpdf's filter registry is one per process: once the probe's copy has registered last, this
    // copy's readers decode through filters that cannot see their context. A stream 1 MiB past
    // the default cap must still count as cut, not arrive cut silently at exactly the cap.
    void* module = dlopen(QEL_PDF_PIN_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto take_flate = reinterpret_cast<int (*)()>(dlsym(module, "qel_pdf_pin_probe_take_flate"));
    ASSERT_NE(take_flate, nullptr);
    pdftest::PdfBuilder b;
    b.simple_pages(1, "/Contents 9 0 R");
    b.stream(9, "/Filter /FlateDecode",
             pdftest::zero_bomb(pdfimport::PdfExtractor::kDefaultStreamCap + 1048576));
    const std::vector<uint8_t> data = pdftest::bytes(b.build());
    // A clock that stands still: only the cap can end the page.
    pdfimport::PdfExtractor extractor([] { return int64_t{0}; });
    // This copy registers its filters with its first parser; the probe's Flate filter then
    // replaces its own, as a module loaded later does.
    pdfimport::PDFParser first;
    EXPECT_EQ(take_flate(), 1);
    const pdfimport::ExtractResult r =
        extractor.extract(std::span<const uint8_t>(data.data(), data.size()), {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"stream_too_large:0"}));
    dlclose(module);
}
