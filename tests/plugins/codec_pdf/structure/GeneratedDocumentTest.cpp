// Untagged LibreOffice PDFs of known structure through extraction and structure recovery: the
// words of the HTML body must follow the truth's order (LCS recall at least 0.99) and be at
// least as precise as pdftotext on the same file. The documents are generated here, once per
// build tree (scripts/pdf-structure-gen.py); LibreOffice, pdftotext and python3 come from
// scripts/deps.sh, so under CI=true their absence fails the test.

// GCC 12 with the sanitizers warns falsely inside <regex> (maybe-uninitialized std::function).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "extract/PdfExtractor.h"
#include "structure/HtmlWriter.h"
#include "structure/StructureRecovery.h"

namespace {

using namespace pdfimport;
namespace fs = std::filesystem;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

bool file_holds(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(needle) != std::string::npos;
}

double field(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9.eE+-]+)"))) return -1;
    return std::stod(m[1]);
}

// With image placements, as the plug-in's run asks for them; without, no figure is placed.
ExtractResult extract(const std::string& bytes) {
    PdfExtractor extractor;
    ExtractOptions options;
    options.collect_images = true;
    return extractor.extract({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                             options);
}

// Whether extraction turns a shown string into a text run: one page showing "x".
bool extraction_gives_runs() {
    const std::string content = "BT /F1 12 Tf 72 700 Td (x) Tj ET";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.7\n";
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (size_t i = 0; i < 4; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t at = pdf.size();
    pdf +=
        xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return !extract(pdf).model.runs.empty();
}

class GeneratedDocument : public testing::TestWithParam<int> {};

TEST_P(GeneratedDocument, ReadsInTruthOrder) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (const char* tool : {"soffice", "pdftotext", "python3"})
        if (!have(tool)) {
            if (ci) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    if (!extraction_gives_runs()) GTEST_SKIP() << "extraction gives no text runs yet";
    const fs::path dir = QEL_STRUCTURE_GENERATED_DIR;
    const std::string seed = std::to_string(GetParam());
    const fs::path base = dir / ("known-" + seed);
    const std::string scripts = std::string(QEL_SOURCE_DIR) + "/scripts/";
    if (!fs::exists(base.string() + ".pdf")) {
        const std::string command = "python3 '" + scripts + "pdf-structure-gen.py' '" +
                                    dir.string() + "' --untagged-only --seeds " + seed +
                                    " >/dev/null";
        ASSERT_EQ(0, std::system(command.c_str()));
    } else if (!file_holds(base.string() + ".json", "\"list_kind\"")) {
        // A truth from before list numbering was recorded: the same document, truth only.
        const std::string command = "python3 '" + scripts + "pdf-structure-gen.py' '" +
                                    dir.string() + "' --no-pdf --seeds " + seed + " >/dev/null";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    std::ifstream in(base.string() + ".pdf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ExtractResult extracted = extract(bytes);
    ASSERT_EQ(0, extracted.status);

    const StructuredDocument document = build_structure(extracted.model, StructureOptions{});
    const std::string html_path = base.string() + ".html";
    std::ofstream(html_path, std::ios::binary) << write_html(document, extracted.model, {});
    const std::string truth = base.string() + ".json";
    const std::string ours = output_of("python3 '" + scripts + "pdf-structure-score.py' '" + truth +
                                       "' '" + html_path + "'");
    const std::string theirs = output_of("python3 '" + scripts + "pdf-structure-score.py' '" +
                                         truth + "' --pdftotext '" + base.string() + ".pdf'");
    std::printf("qel       %s\npdftotext %s\n", ours.c_str(), theirs.c_str());
    // Headings and list items against the truth's (the outline is not used: these PDFs
    // have none, so the check is not circular).
    EXPECT_GE(field(ours, "heading_f1"), 0.95) << ours;
    EXPECT_GE(field(ours, "heading_exact_level"), 0.95) << ours;
    EXPECT_GE(field(ours, "list_kind"), 0.95) << ours;
    EXPECT_GE(field(ours, "list_number"), 0.95) << ours;
    EXPECT_GE(field(ours, "list_f1"), 0.95) << ours;
    EXPECT_GE(field(ours, "list_level"), 0.95) << ours;
    EXPECT_GE(field(ours, "recall"), 0.99) << ours;
    EXPECT_GE(field(ours, "precision"), field(theirs, "precision")) << ours << theirs;
}

std::string block_text(const StructuredBlock& block) {
    std::string text, out;
    for (const InlineRun& run : block.runs) text += run.text;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// A note block reads its marker first: "1 Note ...".
std::string without_marker(const std::string& text) {
    size_t at = 0;
    while (at < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '*'))
        ++at;
    while (at < text.size() && text[at] == ' ') ++at;
    return text.substr(at);
}

// Running heads and page numbers leave no block, notes come last in page order, contents
// entries stand alone with their titles only, and the figure is followed by its caption.
TEST_P(GeneratedDocument, HeadsNotesContentsAndFigure) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (const char* tool : {"soffice", "python3"})
        if (!have(tool)) {
            if (ci) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    if (!extraction_gives_runs()) GTEST_SKIP() << "extraction gives no text runs yet";
    const fs::path dir = QEL_STRUCTURE_GENERATED_DIR;
    const std::string seed = std::to_string(GetParam());
    const fs::path base = dir / ("known-" + seed);
    const std::string scripts = std::string(QEL_SOURCE_DIR) + "/scripts/";
    if (!fs::exists(base.string() + ".pdf")) {
        const std::string command = "python3 '" + scripts + "pdf-structure-gen.py' '" +
                                    dir.string() + "' --untagged-only --seeds " + seed +
                                    " >/dev/null";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    std::ifstream in(base.string() + ".pdf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ExtractResult extracted = extract(bytes);
    ASSERT_EQ(0, extracted.status);
    const StructuredDocument document = build_structure(extracted.model, StructureOptions{});

    // The truth as tagged lines: N note, T contents title, C caption.
    const std::string truth = output_of(
        "python3 -c 'import json,sys,re\n"
        "t=json.load(open(sys.argv[1]))\n"
        "for n in t[\"notes\"]: print(\"N\\t\"+\" \".join(n.split()))\n"
        "for b in t[\"blocks\"]:\n"
        " if b[\"kind\"]==\"toc\": print(\"T\\t\"+re.sub(r\" [0-9]+$\",\"\",\" "
        "\".join(b[\"text\"].split())))\n"
        " if b[\"kind\"]==\"caption\": print(\"C\\t\"+\" \".join(b[\"text\"].split()))\n' '" +
        base.string() + ".json'");
    std::vector<std::string> notes, titles, captions;
    std::istringstream lines(truth);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2) continue;
        (line[0] == 'N' ? notes : line[0] == 'T' ? titles : captions).push_back(line.substr(2));
    }

    const std::regex page_number("Page [0-9]+");
    const std::string head = "Known structure " + seed;
    size_t residue = 0, first_note = document.blocks.size();
    std::vector<std::string> ours;
    int32_t note_page = -1;
    for (size_t i = 0; i < document.blocks.size(); ++i) {
        const StructuredBlock& block = document.blocks[i];
        const std::string text = block_text(block);
        if (text == head || std::regex_match(text, page_number)) ++residue;
        if (block.kind == BlockKind::plain) {
            first_note = std::min(first_note, i);
            EXPECT_GE(block.page, note_page) << "notes out of page order";
            note_page = block.page;
            ours.push_back(without_marker(text));
        } else {
            EXPECT_EQ(document.blocks.size(), first_note) << "body block after a note: " << text;
        }
    }
    EXPECT_EQ(0u, residue);
    size_t found = 0;
    for (const std::string& note : notes) found += std::count(ours.begin(), ours.end(), note) > 0;
    std::printf("notes: %zu of %zu found, %zu blocks\n", found, notes.size(), ours.size());
    EXPECT_EQ(notes.size(), found);        // recall 1.0
    EXPECT_EQ(notes.size(), ours.size());  // precision 1.0
    for (const std::string& title : titles) {
        const bool whole =
            std::any_of(document.blocks.begin(), document.blocks.end(),
                        [&](const StructuredBlock& b) { return block_text(b) == title; });
        EXPECT_TRUE(whole) << "no block holds just the contents title " << title;
    }
    for (const std::string& caption : captions) {
        bool after_image = false;
        for (size_t i = 0; i + 1 < document.blocks.size(); ++i)
            after_image |= document.blocks[i].kind == BlockKind::image &&
                           block_text(document.blocks[i + 1]) == caption;
        EXPECT_TRUE(after_image) << "caption not right after its image: " << caption;
    }
}

// Both twins (NAME.pdf and NAME.tagged.pdf) and their truth, in a folder of their own, made
// once under a lock, since ctest runs the seeds' tests side by side.
bool prepare_twins(const fs::path& base, const std::string& seed, const std::string& extra = "") {
    const std::string scripts = std::string(QEL_SOURCE_DIR) + "/scripts/";
    const std::string dir = base.parent_path().string();
    fs::create_directories(dir);
    const std::string command = "flock '" + dir + "/.lock' sh -c \"[ -f '" + base.string() +
                                ".tagged.pdf' ] || python3 '" + scripts + "pdf-structure-gen.py' '" +
                                dir + "' --seeds " + seed + extra + " >/dev/null\"";
    return std::system(command.c_str()) == 0;
}

StructuredDocument recover(const std::string& pdf, PdfModel* model_out = nullptr) {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExtractResult extracted = extract(bytes);
    EXPECT_EQ(0, extracted.status) << pdf;
    StructuredDocument document = build_structure(extracted.model, StructureOptions{});
    if (model_out) *model_out = std::move(extracted.model);
    return document;
}

// The tree decides headings, lists and notes: every score of the truth is met exactly, and
// the words keep the truth's order (LCS recall at least 0.99, as on the untagged twin).
TEST_P(GeneratedDocument, TaggedTwinComesFromTheTree) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (const char* tool : {"soffice", "python3", "flock"})
        if (!have(tool)) {
            if (ci) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    if (!extraction_gives_runs()) GTEST_SKIP() << "extraction gives no text runs yet";
    const std::string seed = std::to_string(GetParam());
    const fs::path base = fs::path(QEL_STRUCTURE_GENERATED_DIR) / "twins" / ("known-" + seed);
    ASSERT_TRUE(prepare_twins(base, seed));
    PdfModel model;
    const StructuredDocument document = recover(base.string() + ".tagged.pdf", &model);
    EXPECT_TRUE(document.used_struct_tree);
    EXPECT_TRUE(document.warnings.empty()) << document.warnings.front();

    const std::string scripts = std::string(QEL_SOURCE_DIR) + "/scripts/";
    const std::string html_path = base.string() + ".tagged.html";
    std::ofstream(html_path, std::ios::binary) << write_html(document, model, {});
    const std::string ours = output_of("python3 '" + scripts + "pdf-structure-score.py' '" +
                                       base.string() + ".json' '" + html_path + "'");
    std::printf("tagged    %s\n", ours.c_str());
    for (const char* score : {"heading_f1", "heading_exact_level", "list_f1", "list_level",
                              "list_kind", "list_number", "list_rand"})
        EXPECT_EQ(1.0, field(ours, score)) << score << " " << ours;
    EXPECT_GE(field(ours, "recall"), 0.99) << ours;

    // Notes: all of the truth's, after every other block, in page order.
    const std::string truth_notes = output_of(
        "python3 -c 'import json,sys\n"
        "for n in json.load(open(sys.argv[1]))[\"notes\"]: print(\" \".join(n.split()))' '" +
        base.string() + ".json'");
    std::vector<std::string> notes, ours_notes;
    std::istringstream note_lines(truth_notes);
    for (std::string line; std::getline(note_lines, line);)
        if (!line.empty()) notes.push_back(line);
    int32_t note_page = -1;
    bool body_after_note = false;
    for (const StructuredBlock& block : document.blocks) {
        if (block.kind == BlockKind::plain) {
            EXPECT_GE(block.page, note_page) << "notes out of page order";
            note_page = block.page;
            ours_notes.push_back(without_marker(block_text(block)));
        } else {
            body_after_note |= !ours_notes.empty();
        }
    }
    EXPECT_FALSE(body_after_note);
    EXPECT_EQ(notes, ours_notes);
}

// Body paragraphs are justified in both twins. Those of the two-column section are left out:
// its three paragraphs give each other too few margin samples to learn the columns from.
TEST_P(GeneratedDocument, JustifiedParagraphsInBothTwins) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (const char* tool : {"soffice", "python3", "flock"})
        if (!have(tool)) {
            if (ci) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    if (!extraction_gives_runs()) GTEST_SKIP() << "extraction gives no text runs yet";
    const std::string seed = std::to_string(GetParam());
    const fs::path base = fs::path(QEL_STRUCTURE_GENERATED_DIR) / "twins" / ("known-" + seed);
    ASSERT_TRUE(prepare_twins(base, seed));
    // Paragraphs of at least 200 characters run over several lines: their first 40.
    const std::string truth = output_of(
        "python3 -c 'import json,sys\n"
        "for b in json.load(open(sys.argv[1]))[\"blocks\"]:\n"
        " t=\" \".join(b[\"text\"].split())\n"
        " if b[\"kind\"]==\"p\" and len(t)>=200 and b.get(\"columns\",1)==1: print(t[:40])' '" +
        base.string() + ".json'");
    std::vector<std::string> starts;
    std::istringstream lines(truth);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) starts.push_back(line);
    ASSERT_FALSE(starts.empty());
    for (const char* suffix : {".pdf", ".tagged.pdf"}) {
        const StructuredDocument document = recover(base.string() + suffix);
        for (const std::string& start : starts) {
            const auto block = std::find_if(
                document.blocks.begin(), document.blocks.end(), [&](const StructuredBlock& b) {
                    return b.kind == BlockKind::paragraph && block_text(b).rfind(start, 0) == 0;
                });
            ASSERT_NE(document.blocks.end(), block) << suffix << ": no paragraph " << start;
            EXPECT_EQ(BlockAlignment::justify, block->alignment) << suffix << ": " << start;
        }
    }
}

// The centred paragraphs that --centred adds (three lines of different lengths, one after
// the first paragraph of each chapter) come out centred in both twins, and the justified
// body paragraphs around them stay justified.
TEST(GeneratedCentred, CentredParagraphsInBothTwins) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (const char* tool : {"soffice", "python3", "flock"})
        if (!have(tool)) {
            if (ci) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    if (!extraction_gives_runs()) GTEST_SKIP() << "extraction gives no text runs yet";
    const fs::path base = fs::path(QEL_STRUCTURE_GENERATED_DIR) / "centred" / "known-2";
    ASSERT_TRUE(prepare_twins(base, "2", " --centred"));
    // "C" and the first 30 characters of each centred paragraph, "J" and the first 40 of each
    // long single-column body paragraph.
    const std::string truth = output_of(
        "python3 -c 'import json,sys\n"
        "for b in json.load(open(sys.argv[1]))[\"blocks\"]:\n"
        " t=\" \".join(b[\"text\"].split())\n"
        " if b.get(\"align\")==\"center\": print(\"C\"+t[:30])\n"
        " elif b[\"kind\"]==\"p\" and len(t)>=200 and b.get(\"columns\",1)==1: print(\"J\"+t[:40])' "
        "'" + base.string() + ".json'");
    std::vector<std::pair<BlockAlignment, std::string>> expected;
    std::istringstream lines(truth);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1)
            expected.emplace_back(line[0] == 'C' ? BlockAlignment::center : BlockAlignment::justify,
                                  line.substr(1));
    ASSERT_GE(std::count_if(expected.begin(), expected.end(),
                            [](const auto& e) { return e.first == BlockAlignment::center; }),
              2);
    for (const char* suffix : {".pdf", ".tagged.pdf"}) {
        const StructuredDocument document = recover(base.string() + suffix);
        for (const auto& [alignment, start] : expected) {
            const auto block = std::find_if(
                document.blocks.begin(), document.blocks.end(), [&](const StructuredBlock& b) {
                    return b.kind == BlockKind::paragraph && block_text(b).rfind(start, 0) == 0;
                });
            ASSERT_NE(document.blocks.end(), block) << suffix << ": no paragraph " << start;
            EXPECT_EQ(alignment, block->alignment) << suffix << ": " << start;
        }
    }
}

// Seed 3 has the two-column section, the contents and the figure.
INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedDocument, testing::Values(1, 2, 3));

}  // namespace
