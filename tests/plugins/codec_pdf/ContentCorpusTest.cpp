// Every page of real PDFs from Debian packages: the operators and operand counts our walker
// reports equal those of qpdf's own content parser (inline image data aside).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "PdfCorpus.h"
#include "extract/PDFRecursiveInterpreter.h"

using namespace pdfimport;

namespace {

// The reference: qpdf's parser, operators with their operand counts; EI without its count
// (qpdf hands the image data over as an operand, we step over it).
class Reference : public QPDFObjectHandle::ParserCallbacks {
  public:
    std::vector<std::string> ops;
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            const std::string name = object.getOperatorValue();
            ops.push_back(name == "EI" ? name : name + ":" + std::to_string(pending_));
            pending_ = 0;
        } else {
            ++pending_;
        }
    }
    void handleEOF() override {}

  private:
    size_t pending_ = 0;
};

std::vector<std::string> ours(PDFParser& parser, QPDFObjectHandle page) {
    pdftest::WalkLog log;
    log.draw_forms = false;
    PDFRecursiveInterpreter walker;
    walker.interpret_page(parser, page, log);
    std::vector<std::string> ops = log.ops();
    for (std::string& op : ops) {
        if (op == "EI:0") op = "EI";
    }
    return ops;
}

}  // namespace

TEST(ContentCorpus, OperatorsMatchQpdfsParser) {
    const std::filesystem::path cache = QEL_TEST_DATA_CACHE;
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    int files = 0;
    int64_t operators = 0;
    for (const char* name : pdfcorpus::kWalkedFiles) {
        const auto file = cache / name;
        if (!std::filesystem::exists(file)) {
            if (ci) ADD_FAILURE() << file << " is missing: run scripts/fetch-test-data.sh";
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh)\n", name);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto open = pdftest::open_pdf(data);
        ASSERT_EQ(open->status, 0) << name;
        for (int i = 0; i < open->parser.GetPagesCount(); ++i) {
            QPDFObjectHandle page = open->parser.ParsePage(i);
            Reference reference;
            QPDFObjectHandle::parseContentStream(page.getKey("/Contents"), &reference);
            const std::vector<std::string> got = ours(open->parser, page);
            ASSERT_EQ(got, reference.ops) << name << " page " << i + 1;
            operators += static_cast<int64_t>(got.size());
            open->parser.drain_warnings();
        }
        ++files;
    }
    std::printf("%d files, %lld operators compared\n", files, static_cast<long long>(operators));
}
