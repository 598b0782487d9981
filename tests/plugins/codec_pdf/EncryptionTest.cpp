/*
 * Checks what extraction gives for encrypted files. The fixture writes a small two-page PDF to a
 * directory of its own before each test, encrypt() makes locked copies of it there with the qpdf
 * command, and run() extracts them from memory. An empty user password must give the same pages as
 * the plain file, and a real one must give a status of its own and no pages. The unknown security
 * handler needs no qpdf, as its dictionary is written by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

ExtractResult run(const std::string& pdf) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    return make_pdf_extractor()->extract(std::span<const uint8_t>(data.data(), data.size()), {});
}

// The pages differ in box and in rotation, so swapped or defaulted pages show up in the
// comparison. Both draw the same compressed stream 5.
std::string plain_file() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Contents 5 0 R >>");
    b.object(4,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Contents 5 0 R >>");
    b.stream(5, "/Filter /FlateDecode", pdftest::flate("BT /F1 12 Tf (secret) Tj ET"));
    return b.build();
}

class Encrypted : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test runs that go on side by side out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("qel-pdf-enc-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before qpdf reads it.
        std::ofstream(dir_ / "plain.pdf", std::ios::binary) << plain_file();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Encrypts the plain file with qpdf; empty when qpdf is missing or failed.
    std::string encrypt(const std::string& user, int bits, const std::string& extra = "") {
        // Key length and password go into the name, as in out-256user.pdf, so copies of one test
        // do not overwrite each other. The password stands between single quotes in the command
        // and must not hold one.
        const auto out = dir_ / ("out-" + std::to_string(bits) + user + ".pdf");
        const std::string command = "qpdf --encrypt '" + user + "' owner " + std::to_string(bits) +
                                    " " + extra + " -- '" + (dir_ / "plain.pdf").string() + "' '" +
                                    out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(Encrypted, EmptyUserPasswordReadsAsThePlainFile) {
    const ExtractResult plain = run(plain_file());
    ASSERT_EQ(plain.status, 0);
    struct Case {
        int bits;
        std::string extra;
    };
    // At 256 bits qpdf uses AES unasked, at 128 bits only with the option.
    for (const Case& c : {Case{128, "--use-aes=y"}, Case{256, ""}}) {
        const std::string locked = encrypt("", c.bits, c.extra);
        if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
        // Makes sure the copy really is encrypted; otherwise the plain file would be compared with
        // itself.
        ASSERT_NE(locked.find("/Encrypt"), std::string::npos);
        const ExtractResult r = run(locked);
        ASSERT_EQ(r.status, 0) << c.bits;
        ASSERT_EQ(r.model.pages.size(), plain.model.pages.size());
        for (size_t i = 0; i < r.model.pages.size(); ++i) {
            EXPECT_EQ(r.model.pages[i].width, plain.model.pages[i].width);
            EXPECT_EQ(r.model.pages[i].height, plain.model.pages[i].height);
            EXPECT_EQ(r.model.pages[i].rotation, plain.model.pages[i].rotation);
        }
        EXPECT_EQ(r.model.warnings, plain.model.warnings) << c.bits;
    }
}

TEST_F(Encrypted, UserPasswordGivesEncrypted) {
    for (int bits : {128, 256}) {
        const std::string locked = encrypt("user", bits, bits == 128 ? "--use-aes=y" : "");
        if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
        const ExtractResult r = run(locked);
        // Status 2 tells a file that wants a password from one that fails with 1, as below.
        EXPECT_EQ(r.status, 2) << bits;
        EXPECT_TRUE(r.model.pages.empty());
    }
}

TEST(Encryption, UnknownSecurityHandlerFails) {
    PdfBuilder b;
    b.simple_pages(1);
    // 64 hex digits make 32 bytes, the length /O and /U have at revision 2, so the handler's name
    // is what must fail.
    b.object(9, "<< /Filter /FooSec /V 1 /R 2 /O <" + std::string(64, '0') + "> /U <" +
                    std::string(64, '0') + "> /P -4 >>");
    b.trailer_extra =
        "/Encrypt 9 0 R /ID [<0123456789abcdef0123456789abcdef> "
        "<0123456789abcdef0123456789abcdef>]";
    const ExtractResult r = run(b.build());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.model.pages.empty());
}
