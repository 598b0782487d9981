// The program links the PDF extraction core for its link read, so two copies of the capped
// stream filters now live in one process, and qpdf keeps only the one registered last. Whichever
// that is, the plug-in's reads must still stop at their cap.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"
#include "extract/CappedStreamFilter.h"
#include "extract/PdfExtractor.h"

namespace qel_app::test {

namespace {

// A two-page PDF: a word on the first page; on the second, contents that draw a word and then,
// through Flate, run on in `spaces` spaces.
std::string flate_bomb_pdf(uint64_t spaces) {
    Pl_Buffer sink("bomb");
    Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
    const std::string text = "BT /F1 12 Tf 1 0 0 1 20 100 Tm (Hello) Tj ET\n";
    deflate.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const std::vector<unsigned char> chunk(1 << 20, ' ');
    for (uint64_t done = 0; done < spaces; done += chunk.size())
        deflate.write(chunk.data(), std::min<uint64_t>(chunk.size(), spaces - done));
    deflate.finish();
    std::shared_ptr<Buffer> buffer = sink.getBufferSharedPointer();
    const std::string data(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [6 0 R 3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 8\n0000000000 65535 f \n";
    char entry[32];
    for (size_t at : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        out += entry;
    }
    out += "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::vector<std::string> read_warnings(const EditorPluginInfo& info, const std::string& pdf) {
    EditorRichResult result{};
    const int32_t rc =
        info.rich_read(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(), &result);
    std::vector<std::string> warnings;
    if (rc == 0)
        for (uint64_t i = 0; i < result.warning_count; ++i) warnings.emplace_back(result.warnings[i]);
    if (result.release) result.release(&result);
    EXPECT_EQ(rc, 0) << pdf.size() << " bytes";
    return warnings;
}

TEST(PdfFilterCopies, ThePluginsReadsStopAtTheirCapWhenTheProgramsFiltersRegisteredLast) {
    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* pdf =
        plugins.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_pdf.so");
    ASSERT_NE(pdf, nullptr);
    ASSERT_NE(pdf->info->rich_read, nullptr);
    // The plug-in registers its own filters at its first read; the program's copy then takes
    // Flate over, as a link read started later would.
    read_warnings(*pdf->info, flate_bomb_pdf(1024));
    QPDF::registerStreamFilter("/FlateDecode", [] {
        return std::make_shared<pdfimport::CappedStreamFilter>(
            pdfimport::CappedStreamFilter::Kind::flate);
    });
    const std::vector<std::string> warnings = read_warnings(
        *pdf->info, flate_bomb_pdf(pdfimport::PdfExtractor::kDefaultStreamCap + (1 << 20)));
    bool cut = false;
    for (const std::string& w : warnings) cut |= w.rfind("stream_too_large", 0) == 0;
    EXPECT_TRUE(cut) << "the plug-in read the whole stream past its cap";
}

}  // namespace

}  // namespace qel_app::test
