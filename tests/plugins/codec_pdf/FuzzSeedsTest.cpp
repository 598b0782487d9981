// Writes the hostile fixtures as seeds of fuzz/pdf_extract into $QEL_PDF_FUZZ_SEEDS (the fuzz
// replay test sets it; without it there is nothing to do). Seeds stay generated, not committed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PdfBuilder.h"

using pdftest::PdfBuilder;

TEST(PdfFuzzSeeds, WriteHostileFixtures) {
    const char* dir = std::getenv("QEL_PDF_FUZZ_SEEDS");
    if (!dir || !*dir) GTEST_SKIP() << "QEL_PDF_FUZZ_SEEDS is not set";
    std::map<std::string, std::string> seeds;

    PdfBuilder plain;
    plain.simple_pages(2, "/Contents 20 0 R");
    plain.stream(20, "/Filter /FlateDecode", pdftest::flate("BT /F1 9 Tf (a) Tj ET"));
    seeds["plain"] = plain.build();

    PdfBuilder wrong = plain;
    wrong.startxref_shift = -9;
    seeds["wrong_startxref"] = wrong.build();

    PdfBuilder no_xref = plain;
    no_xref.write_xref = false;
    std::string midline = no_xref.build();
    midline.replace(midline.find("\n3 0 obj"), 1, " ");
    seeds["midline_header"] = midline;

    std::string twice = plain.build();
    twice +=
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>\nendobj\n"
        "trailer\n<< /Size 21 /Root 1 0 R >>\nstartxref\n5\n%%EOF\n";
    seeds["two_definitions"] = twice;

    seeds["xref_stream_only"] =
        "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n5 0 obj\n<< /Type /XRef /Size 6 /W "
        "[1 2 1] /Length 3 >>\nstream\nabc\nendstream\nendobj\nstartxref\n9999\n%%EOF\n";

    PdfBuilder foo;
    foo.simple_pages(1);
    foo.object(9, "<< /Filter /FooSec /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    foo.trailer_extra = "/Encrypt 9 0 R /ID [<00> <00>]";
    seeds["foosec"] = foo.build();

    const std::map<std::string, std::string> streams = {
        {"predictor_negative", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -5 >>"},
        {"predictor_huge",
         "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000000000 >>"},
        {"predictor_tiff",
         "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 4 /Columns "
         "5 >>"},
        {"lzw", "/Filter /LZWDecode"},
        {"run_length", "/Filter /RunLengthDecode"},
    };
    for (const auto& [name, dict] : streams) {
        PdfBuilder b;
        b.simple_pages(1, "/Contents 9 0 R");
        const std::string data =
            name == "run_length" ? std::string("\x02\x41\x42\x43\xFE\x44\x80\x00\x5A", 9)
            : name == "lzw"      ? std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9)
                                 : pdftest::flate(std::string(64, '\x01'));
        b.stream(9, dict, data);
        seeds[name] = b.build();
    }

    PdfBuilder bomb;
    bomb.simple_pages(1, "/Contents [9 0 R 9 0 R]");
    bomb.stream(9, "/Filter /FlateDecode", pdftest::zero_bomb(32 * 1048576));
    seeds["content_bomb"] = bomb.build();

    PdfBuilder cycle;
    cycle.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    cycle.object(2, "<< /Type /Pages /Kids [2 0 R 3 0 R] >>");
    cycle.object(3, "<< /Type /Page /Parent 4 0 R >>");
    cycle.object(4, "<< /Parent 3 0 R /Kids [2 0 R] >>");
    seeds["page_tree_cycle"] = cycle.build();

    PdfBuilder deep;
    deep.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 2; i < 2000; ++i) {
        deep.object(i, "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
    }
    deep.object(2000, "<< /Type /Page >>");
    seeds["deep_page_tree"] = deep.build();

    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << bytes;
    }
}
