// The structure tree against `pdfinfo -struct-text`: nesting, roles after the role map, the text
// of each marked-content kid, and the Marked flag against pdfinfo's "Tagged:". Over a generated
// fixture, and over the tagged LibreOffice documents of scripts/pdf-structure-gen.py (made once
// per build tree). Without pdfinfo, python3 or soffice the tests skip, and fail under CI=true.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
namespace fs = std::filesystem;

namespace {

// True only when CI holds exactly "true". Unset, "1" or "TRUE" count as a local run, where a
// missing tool makes the tests skip instead of fail.
bool struct_tree_oracle_ci() {
    const char* v = std::getenv("CI");
    return v && std::string(v) == "true";
}

// The shell looks the tool up in PATH, and its exit status 0 means found. Both output streams are
// discarded so that the test log stays quiet.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects only the command's standard output. The exit status is dropped, so a failing command
// shows up as empty or short output, which the caller then sees as a difference in line counts.
std::string output_of_struct_tree_oracle(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// Both sides pass through here before they are compared, so differences in spacing or line breaks
// do not count: "First part" and "Firstpart" are equal.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// One line of the tree: an element's role, or the text of a marked-content kid.
struct Line {
    // Zero for the kids of the tree root, one more for each level below.
    int depth;
    bool text;
    // The role name, or the text after squeeze.
    std::string value;
    // The defaulted equality also gives the != that compare_with_pdfinfo uses to stop.
    bool operator==(const Line&) const = default;
};

// Lets gtest print a failed comparison legibly, for instance "0 role Document".
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.depth << (l.text ? " text " : " role ") << l.value;
}

// Turns the printed tree into lines, reading the depth from the indentation at two spaces a level:
// four leading spaces give depth 2.
std::vector<Line> pdfinfo_lines(const std::string& out) {
    std::vector<Line> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t spaces = line.find_first_not_of(' ');
        // A blank line has no first character to look at, and substr would throw on npos.
        if (spaces == std::string::npos) continue;
        std::string rest = line.substr(spaces);
        if (rest[0] == '/' || rest.rfind("Object ", 0) == 0) continue;  // attributes, OBJR
        const int depth = static_cast<int>(spaces / 2);
        if (rest[0] == '"') {
            // The last quote ends the text, so quotes inside it are kept. For "ab" with its
            // quotes, end is 3 and two characters are taken; a lone opening quote gives an empty
            // text.
            const size_t end = rest.rfind('"');
            lines.push_back({depth, true, squeeze(rest.substr(1, end > 0 ? end - 1 : 0))});
        } else if (rest == "(No content)") {
            // Stands for a marked-content kid without text. walk gives the same empty line when it
            // finds no run for a kid.
            lines.push_back({depth, true, ""});
        } else {
            // The role ends at the first space or colon, so "H1 (block)" becomes "H1". With
            // neither present the whole rest is taken.
            lines.push_back({depth, false, rest.substr(0, rest.find_first_of(" :"))});
        }
    }
    return lines;
}

using Texts = std::map<std::pair<int32_t, int32_t>, std::string>;

// Preorder, as pdfinfo prints: the element's own role first, then its kids one level deeper in
// their stored order. The index must lie within struct_elements.
void walk(const PdfModel& model, const Texts& texts, int32_t index, int depth,
          std::vector<Line>& out) {
    const StructElement& e = model.struct_elements[static_cast<size_t>(index)];
    out.push_back({depth, false, e.type});
    for (const StructKid& k : e.kids) {
        // A kid is either an element, with an index of zero or more, or marked content named by
        // page and MCID.
        if (k.element >= 0) {
            walk(model, texts, k.element, depth + 1, out);
        } else {
            const auto found = texts.find({k.page, k.mcid});
            out.push_back({depth + 1, true, found == texts.end() ? "" : squeeze(found->second)});
        }
    }
}

// Our tree printed as pdfinfo prints it: the root's kids at depth 0.
std::vector<Line> our_lines(const PdfModel& model) {
    // Runs that share a page and an MCID are joined in model order, since one marked-content
    // sequence can yield several runs. A negative mcid is left out.
    Texts texts;
    for (const TextRun& run : model.runs)
        if (run.mcid >= 0) texts[{run.page, run.mcid}] += run.text;
    std::vector<Line> lines;
    // Element 0 is the tree root, so an empty list has to be caught before it is indexed.
    if (model.struct_elements.empty()) return lines;
    for (const StructKid& k : model.struct_elements[0].kids)
        if (k.element >= 0) walk(model, texts, k.element, 0, lines);
    return lines;
}

// Counts of the leading lines that were equal on both sides. Callers check them because two empty
// trees would also compare equal.
struct Compared {
    size_t elements = 0;
    size_t texts = 0;
};

// Compares one file; the counts of what was compared.
Compared compare_with_pdfinfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The callback returns 0 on each call, so nothing that depends on it can vary between runs.
    PdfExtractor extractor([] { return int64_t{0}; });
    const ExtractResult r = extractor.extract({data.data(), data.size()}, ExtractOptions{});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(0, r.status) << path;
    const std::vector<Line> theirs =
        pdfinfo_lines(output_of_struct_tree_oracle("pdfinfo -struct-text '" + path + "'"));
    const std::vector<Line> ours = our_lines(r.model);
    EXPECT_EQ(theirs.size(), ours.size()) << path;
    Compared c;
    for (size_t i = 0; i < std::min(theirs.size(), ours.size()); ++i) {
        EXPECT_EQ(theirs[i], ours[i]) << path << " line " << i;
        // One extra or missing line shifts all that follow, so only the first difference is
        // reported.
        if (theirs[i] != ours[i]) break;
        // The conditional yields the counter itself, so exactly one of the two goes up.
        ++(ours[i].text ? c.texts : c.elements);
    }
    const std::string info = output_of_struct_tree_oracle("pdfinfo '" + path + "'");
    // The match includes pdfinfo's column padding and the "yes"; the label alone would also match
    // an untagged file.
    const bool tagged = info.find("Tagged:          yes") != std::string::npos;
    EXPECT_EQ(tagged, r.model.marked) << path;
    return c;
}

}  // namespace

// FAIL and GTEST_SKIP both return from the test, so the skip is reached only outside CI.
TEST(PdfStructTreeOracle, GeneratedFixture) {
    if (!have("pdfinfo")) {
        if (struct_tree_oracle_ci()) FAIL() << "pdfinfo is missing";
        GTEST_SKIP() << "pdfinfo is missing";
    }
    // A role-mapped heading, a paragraph of two marked-content kids (one through an MCR), a
    // list with its label and body, and an object reference that both sides leave out.
    pdftest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true "
                ">> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 "
                "0 R >> >> /Contents 4 0 R /StructParents 0 >>");
    b.stream(4, "",
             "/H1 <</MCID 0>> BDC BT /F1 18 Tf 72 700 Td (Title here) Tj ET EMC "
             "/P <</MCID 1>> BDC BT /F1 12 Tf 72 650 Td (First part) Tj ET EMC "
             "/P <</MCID 2>> BDC BT /F1 12 Tf 72 630 Td (second part) Tj ET EMC "
             "/Lbl <</MCID 3>> BDC BT /F1 12 Tf 72 600 Td (1.) Tj ET EMC "
             "/LBody <</MCID 4>> BDC BT /F1 12 Tf 90 600 Td (An item) Tj ET EMC");
    b.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The role map turns Heading into H1 and Item into LI, which is what both sides have to show.
    b.object(10, "<< /Type /StructTreeRoot /K 11 0 R /RoleMap << /Heading /H1 /Item /LI >> "
                 "/ParentTree 20 0 R >>");
    b.object(11, "<< /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R] >>");
    b.object(12, "<< /S /Heading /P 11 0 R /Pg 3 0 R /K 0 >>");
    // The bare 1 and the MCR both take their page from this element's Pg. The OBJR gives no line.
    b.object(13, "<< /S /P /P 11 0 R /Pg 3 0 R /K [1 << /Type /MCR /MCID 2 >> << /Type /OBJR /Obj "
                 "9 0 R >>] >>");
    b.object(14, "<< /S /L /P 11 0 R /K 15 0 R >>");
    b.object(15, "<< /S /Item /P 14 0 R /K [16 0 R 17 0 R] >>");
    b.object(16, "<< /S /Lbl /P 15 0 R /Pg 3 0 R /K 3 >>");
    b.object(17, "<< /S /LBody /P 15 0 R /Pg 3 0 R /K 4 >>");
    // Key 0 matches the page's StructParents, and the position in the array is the MCID: 0 belongs
    // to object 12, 1 and 2 to 13, 3 to 16 and 4 to 17.
    b.object(20, "<< /Nums [0 [12 0 R 13 0 R 13 0 R 16 0 R 17 0 R]] >>");
    // The process id keeps test processes that run at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("qel-struct-" + std::to_string(::getpid()) + ".pdf");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // pdfinfo reads it.
    std::ofstream(path, std::ios::binary) << b.build();
    const Compared c = compare_with_pdfinfo(path.string());
    // Document, H1, P, L, LI, Lbl and LBody; the texts are MCIDs 0 to 4.
    EXPECT_EQ(7u, c.elements);
    EXPECT_EQ(5u, c.texts);
    fs::remove(path);
}

TEST(PdfStructTreeOracle, TaggedLibreOfficeDocuments) {
    for (const char* tool : {"soffice", "pdfinfo", "python3"})
        if (!have(tool)) {
            if (struct_tree_oracle_ci()) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    const fs::path dir = QEL_PDF_GENERATED_DIR;
    for (const char* seed : {"1"}) {
        const fs::path pdf = dir / (std::string("known-") + seed + ".tagged.pdf");
        // An existing file is used again as it is, so after a change to the generator script the
        // old one must be deleted to be made anew.
        if (!fs::exists(pdf)) {
            const std::string command = "python3 '" + std::string(QEL_SOURCE_DIR) +
                                        "/scripts/pdf-structure-gen.py' '" + dir.string() +
                                        "' --seeds " + seed + " >/dev/null 2>&1";
            // ASSERT leaves the test here, before a file that was not made is compared.
            ASSERT_EQ(0, std::system(command.c_str())) << "LibreOffice did not convert seed " << seed;
        }
        const Compared c = compare_with_pdfinfo(pdf.string());
        std::printf("%s: %zu elements and %zu texts equal pdfinfo\n", pdf.filename().c_str(),
                    c.elements, c.texts);
        // A floor against a hollow pass: counting stops at the first difference, and a document
        // that lost its tags would give almost nothing to compare.
        EXPECT_GT(c.elements, 20u);
        EXPECT_GT(c.texts, 20u);
    }
}
