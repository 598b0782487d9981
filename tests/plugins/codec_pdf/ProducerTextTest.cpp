// The text the rich read gives (extraction, then structure recovery) against pdftotext's text of
// the same pages, for PDFs of many producers: the corpus files, groff's own PDF writer and groff
// through PostScript and Ghostscript (both made here from base-files' GPL-3), an old pdfTeX
// manual, an Apache FOP manual and a pdfTeX manual of Ghostscript's. Word F1 compares the words
// as bags, word order is the longest common subsequence of the two word lists over the mean of
// their lengths; the floors hold the order with the page-foot notes at their pages (the document
// gives them after the body). QEL_PDF_TEXT_SCORES=1 prints every file's figures; QEL_PDF_TEXT_DUMP names a
// folder that receives both texts of every file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorpusPages.h"
#include "structure/StructureRecovery.h"

using namespace pdfimport;

namespace {

// Pages read per file: all of the producer files, the head of the long corpus manuals.
constexpr int kProducerTextPages = 50;

struct Input {
    const char* name;  // in the data cache, or made by the test
    const char* made_by = nullptr;  // shell command writing the file given as $OUT
    double min_f1;
    double min_order;
};

// The floors of the corpus files stand a little under their figures when these inputs were
// first measured (landscape pages and letters set along curves read apart from pdftotext's
// order); the producer files carry the goals of their own.
const Input kInputs[] = {
    {"r-doc-pdf/R-FAQ.pdf", nullptr, 0.98, 0.97},
    {"r-doc-pdf/R-intro.pdf", nullptr, 0.98, 0.97},
    {"r-doc-pdf/refman.pdf", nullptr, 0.98, 0.98},
    {"libtasn1-doc/libtasn1.pdf", nullptr, 0.98, 0.97},
    {"texlive-latex-base-doc/lscape.pdf", nullptr, 0.70, 0.18},
    {"texlive-latex-base-doc/rotex.pdf", nullptr, 0.78, 0.58},
    {"texlive-latex-base-doc/hyperref.pdf", nullptr, 0.97, 0.88},
    {"texlive-latex-base-doc/source2e.pdf", nullptr, 0.98, 0.94},
    {"texlive-latex-base-doc/ltnews18.pdf", nullptr, 0.98, 0.98},
    {"texlive-latex-base-doc/upref.pdf", nullptr, 0.98, 0.98},
    {"texlive-latex-base-doc/lamport-manual.pdf", nullptr, 0.97, 0.97},
    {"texlive-latex-base-doc/source3.pdf", nullptr, 0.98, 0.95},
    {"texlive-latex-base-doc/paper.pdf", nullptr, 0.96, 0.95},
    {"texlive-latex-base-doc/slides.pdf", nullptr, 0.97, 0.95},
    {"groff-gpl-3.pdf", "groff -Tpdf -ms /usr/share/common-licenses/GPL-3 > \"$OUT\"", 0.97, 0.95},
    {"groff-ps2pdf-gpl-3.pdf",
     "groff -Tps -ms /usr/share/common-licenses/GPL-3 | ps2pdf - \"$OUT\"", 0.97, 0.95},
    {"camlidl-doc/camlidl-1.04.doc.pdf", nullptr, 0.97, 0.95},
    {"debian-policy/fhs-3.0.pdf.gz", nullptr, 0.97, 0.95},
    {"ghostscript-doc/GS9_Color_Management.pdf", nullptr, 0.97, 0.95},
};

bool on_ci_producer_text() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string command_output_producer_text(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string quoted_producer_text(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// The cached file; a gzip copy is unpacked beside the generated files.
std::filesystem::path unpacked(const std::filesystem::path& file) {
    if (file.extension() != ".gz") return file;
    const std::filesystem::path out =
        std::filesystem::path(QEL_PDF_GENERATED_DIR) / file.stem().filename();
    std::filesystem::create_directories(out.parent_path());
    gzFile in = gzopen(file.c_str(), "rb");
    if (!in) return {};
    std::ofstream to(out, std::ios::binary);
    char buffer[65536];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) to.write(buffer, n);
    gzclose(in);
    return out;
}

// Words as the figures count them: letters and digits, folded to lower case, the Latin
// ligatures spelt out; punctuation, symbols and spaces part words.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t p = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + static_cast<size_t>(k) < text.size(); ++k)
            p = p << 6 | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
        const std::string bytes = text.substr(i, static_cast<size_t>(n));
        i += static_cast<size_t>(n);
        static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        if (p >= 0xFB00 && p <= 0xFB06) {
            word += kLigatures[p - 0xFB00];
        } else if (p < 0x80) {
            if (std::isalnum(static_cast<int>(p)))
                word.push_back(static_cast<char>(std::tolower(static_cast<int>(p))));
            else
                flush();
        } else if (p < 0xC0 || p == 0xD7 || p == 0xF7 || (p >= 0x2000 && p < 0x2C00) ||
                   (p >= 0x3000 && p < 0x3040) || (p >= 0xE000 && p < 0xF900) || p >= 0xFFF0 ||
                   p == 0xFEFF) {
            flush();
        } else {
            word += bytes;
        }
    }
    flush();
    return words;
}

// The document's text block by block. The notes of the page feet stand after the body, as the
// document gives them; with `notes_in_place` each is taken back to the end of its page, where
// pdftotext reads it, so that the order measures the lines of the body and of the notes alone.
std::string our_text(const StructuredDocument& document, bool notes_in_place) {
    std::vector<const StructuredBlock*> blocks;
    for (const StructuredBlock& block : document.blocks) {
        if (notes_in_place && block.kind == BlockKind::plain) {
            auto at = blocks.end();
            while (at != blocks.begin() && (*(at - 1))->page > block.page) --at;
            blocks.insert(at, &block);
        } else {
            blocks.push_back(&block);
        }
    }
    std::string text;
    const auto add = [&](const std::vector<InlineRun>& runs) {
        for (const InlineRun& run : runs) text += run.text;
        text += '\n';
    };
    for (const StructuredBlock* block : blocks) {
        add(block->runs);
        for (const StructuredListItem& item : block->items) add(item.runs);
    }
    return text;
}

double bag_f1(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    std::unordered_map<std::string, int64_t> count;
    for (const std::string& w : theirs) ++count[w];
    int64_t common = 0;
    for (const std::string& w : ours) {
        auto it = count.find(w);
        if (it != count.end() && it->second > 0) {
            --it->second;
            ++common;
        }
    }
    if (ours.empty() || theirs.empty()) return ours.empty() && theirs.empty() ? 1 : 0;
    const double p = static_cast<double>(common) / static_cast<double>(ours.size());
    const double r = static_cast<double>(common) / static_cast<double>(theirs.size());
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

// Bit-parallel LCS (a bit per word of b, one pass over a).
int64_t lcs_length(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<uint32_t> bi;
    for (const std::string& w : b) bi.push_back(ids.emplace(w, ids.size()).first->second);
    const size_t words = (b.size() + 63) / 64;
    std::vector<std::vector<uint64_t>> masks(ids.size(), std::vector<uint64_t>());
    for (size_t j = 0; j < bi.size(); ++j) {
        auto& m = masks[bi[j]];
        if (m.empty()) m.assign(words, 0);
        m[j / 64] |= uint64_t{1} << (j % 64);
    }
    std::vector<uint64_t> v(words, ~uint64_t{0});
    for (const std::string& w : a) {
        auto it = ids.find(w);
        if (it == ids.end()) continue;
        const std::vector<uint64_t>& m = masks[it->second];
        // v = (v + (v & m)) | (v & ~m), the sum carried across machine words
        uint64_t carry = 0;
        for (size_t k = 0; k < words; ++k) {
            const uint64_t u = v[k] & m[k];
            const uint64_t sum = v[k] + u + carry;
            carry = (sum < v[k] || (carry && sum == v[k])) ? 1 : 0;
            v[k] = sum | (v[k] & ~m[k]);
        }
    }
    int64_t zeros = 0;
    for (size_t k = 0; k < words; ++k) {
        const uint64_t live = k + 1 < words || b.size() % 64 == 0
                                  ? ~uint64_t{0}
                                  : (uint64_t{1} << (b.size() % 64)) - 1;
        zeros += __builtin_popcountll(~v[k] & live);
    }
    return zeros;
}

struct Scores {
    double f1 = 0, order = 0;
    size_t ours = 0, theirs = 0;
};

Scores score(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    Scores s;
    s.ours = ours.size();
    s.theirs = theirs.size();
    s.f1 = bag_f1(ours, theirs);
    const double mean = (static_cast<double>(ours.size()) + static_cast<double>(theirs.size())) / 2;
    s.order = mean > 0 ? static_cast<double>(lcs_length(ours, theirs)) / mean : 1;
    return s;
}

TEST(ProducerTextScores, CountWordsAndOrder) {
    const auto s = score(words_of("The ﬁrst, the second-hand word."),
                         words_of("the first the second hand word"));
    EXPECT_EQ(s.ours, 6u);
    EXPECT_DOUBLE_EQ(s.f1, 1);
    EXPECT_DOUBLE_EQ(s.order, 1);
    // One word moved: every word is found, one falls out of the common order.
    const auto moved = score(words_of("b c d a"), words_of("a b c d"));
    EXPECT_DOUBLE_EQ(moved.f1, 1);
    EXPECT_DOUBLE_EQ(moved.order, 0.75);
    // The bit-parallel LCS over more than one machine word.
    std::vector<std::string> a, b;
    for (int i = 0; i < 200; ++i) {
        a.push_back(std::to_string(i % 7));
        b.push_back(std::to_string((i * 3) % 7));
    }
    std::vector<std::vector<int64_t>> table(a.size() + 1, std::vector<int64_t>(b.size() + 1));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                               : std::max(table[i - 1][j], table[i][j - 1]);
    EXPECT_EQ(lcs_length(a, b), table[a.size()][b.size()]);
}

TEST(ProducerText, WordsAndOrderAgainstPdftotext) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        if (on_ci_producer_text())
            FAIL() << "pdftotext is missing (poppler-utils, scripts/deps.sh)";
        GTEST_SKIP() << "pdftotext missing";
    }
    const bool print = std::getenv("QEL_PDF_TEXT_SCORES") != nullptr;
    const std::filesystem::path generated(QEL_PDF_GENERATED_DIR);
    std::filesystem::create_directories(generated);
    int measured = 0;
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        std::filesystem::path file;
        if (input.made_by) {
            file = generated / input.name;
            const std::string command =
                "OUT=" + quoted_producer_text(file) + "; " + input.made_by + " 2>/dev/null";
            if (std::system(command.c_str()) != 0 || !std::filesystem::exists(file) ||
                std::filesystem::file_size(file) == 0) {
                if (on_ci_producer_text())
                    ADD_FAILURE() << "could not make it (groff, ghostscript: scripts/deps.sh)";
                continue;
            }
        } else {
            const std::filesystem::path cached = std::filesystem::path(QEL_TEST_DATA_CACHE) / input.name;
            if (!std::filesystem::exists(cached)) {
                if (on_ci_producer_text())
                    ADD_FAILURE() << "not fetched (scripts/fetch-test-data.sh)";
                continue;
            }
            file = unpacked(cached);
            ASSERT_FALSE(file.empty());
        }
        pdftest::CorpusPages pages =
            pdftest::extract_pages(file.string(), 1, 0, kProducerTextPages, false);
        ASSERT_EQ(pages.status, 0);
        // The document as the pages read: running heads are found among them.
        if (pages.model.pages.size() > static_cast<size_t>(kProducerTextPages))
            pages.model.pages.resize(kProducerTextPages);
        const StructuredDocument document = build_structure(pages.model, StructureOptions{});
        const std::string theirs =
            command_output_producer_text("pdftotext -q -l " + std::to_string(kProducerTextPages) +
                                         " " + quoted_producer_text(file) + " -");
        const std::string ours = our_text(document, false);
        if (const char* dump = std::getenv("QEL_PDF_TEXT_DUMP")) {
            const std::string stem = std::filesystem::path(input.name).filename().string();
            std::ofstream(std::filesystem::path(dump) / (stem + ".ours.txt")) << ours;
            std::ofstream(std::filesystem::path(dump) / (stem + ".pdftotext.txt")) << theirs;
        }
        const std::vector<std::string> their_words = words_of(theirs);
        const Scores s = score(words_of(ours), their_words);
        const Scores in_place = score(words_of(our_text(document, true)), their_words);
        if (print)
            std::printf(
                "%-44s %3d pages %7zu words (pdftotext %7zu)  F1 %.3f  order %.3f, "
                "notes in place %.3f\n",
                input.name, std::min(kProducerTextPages, pages.page_count), s.ours, s.theirs, s.f1,
                s.order, in_place.order);
        EXPECT_GE(s.f1, input.min_f1);
        EXPECT_GE(in_place.order, input.min_order);
        ++measured;
    }
    if (measured == 0) GTEST_SKIP() << "no input could be read";
}

}  // namespace
