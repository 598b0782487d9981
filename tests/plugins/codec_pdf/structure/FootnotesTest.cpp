/*
 * Checks which small lines at the foot of a page are taken out of the body as footnotes. The
 * helper turns specs into a model and layout lines, runs the extraction, and reports both what
 * stayed in the line list and which note blocks came back. Comparing both sides shows that a line
 * moved to a note has left the body, and that a rejected line is still there.
 */
#include "structure/Footnotes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

// Filled by position, with size before page.
struct FootnotesLineSpec {
    std::string text;
    float top;
    float size = 10;
    int32_t page = 0;
};

struct Result {
    std::string kept;
    std::string notes;
};

// The extraction removes note lines from the vector it is given, so the kept text is read from
// that vector afterwards. Runs stay in the model, which keeps the run indexes of the remaining
// lines valid.
Result run(const std::vector<FootnotesLineSpec>& specs, float body_size = 10) {
    ModelBuilder b(3);
    std::vector<LayoutLine> lines;
    for (const FootnotesLineSpec& s : specs) {
        b.run(s.page, s.text, 72, s.top, 300, s.top + s.size, s.size);
        LayoutLine line;
        line.runs = {static_cast<int32_t>(b.model().runs.size() - 1)};
        line.left = 72;
        line.right = 300;
        line.top = s.top;
        line.bottom = s.top + s.size;
        line.page = s.page;
        line.size = s.size;
        lines.push_back(line);
    }
    InlineStyleContext context;
    const std::vector<StructuredBlock> notes =
        extract_footnotes(lines, b.model(), body_size, context, StructureOptions{});
    Result r;
    for (const LayoutLine& line : lines)
        r.kept += b.model().runs[static_cast<size_t>(line.runs.front())].text + ";";
    // The block kind is printed as its enum number, so reordering BlockKind changes the expected
    // strings.
    for (const StructuredBlock& note : notes)
        r.notes += "k" + std::to_string(static_cast<int>(note.kind)) + " p" +
                   std::to_string(note.page) + " " + dump_runs(note.runs) + "\n";
    return r;
}

// A marker is digits, a star or a superscript digit, after optional spaces, and text must follow
// it: "7" alone is refused, as it could be a page number. A superscript needs no space before the
// text.
TEST(Footnotes, NoteMarkers) {
    const std::pair<const char*, bool> cases[] = {
        {"1 A note.", true},   {"12 A note.", true},
        {"* Starred.", true},  {"\u00b9 Superscript.", true},
        {"\u2074Four.", true}, {"  2\tTabbed.", true},
        {"7", false},          {"7  ", false},
        {"", false},           {"A letter.", false},
    };
    ModelBuilder b;
    for (const auto& [text, expected] : cases) {
        b.run(0, text, 72, 100, 200, 108, 8);
        LayoutLine line;
        line.runs = {static_cast<int32_t>(b.model().runs.size() - 1)};
        EXPECT_EQ(expected, starts_with_note_marker(line, b.model())) << text;
    }
}

TEST(Footnotes, ExtractsNotesBelowTheBody) {
    struct Case {
        const char* name;
        std::vector<FootnotesLineSpec> lines;
        float body;
        const char* kept;
        const char* notes;
    };
    // With body size 10 the limit is 9, so size 9 counts as small and 9.01 does not. A note must
    // lie below the lowest body line of its page: the small line at 300 stays because body text
    // follows at 600. An unmarked small line joins the note above it, but not across a page
    // change, so "stays." remains in the body. Rejected small lines do not block a marked one
    // further down. With body size 0, or with no body line at all, nothing is extracted.
    const Case cases[] = {
        {"two notes",
         {{"Body.", 100}, {"Last body.", 600}, {"1 First note.", 700, 8}, {"2 Second.", 712, 8}},
         10,
         "Body.;Last body.;",
         "k4 p0 []1 First note.\nk4 p0 []2 Second.\n"},
        {"continuation, then the next page without a marker",
         {{"Body.", 600},
          {"* A note", 700, 8},
          {"goes on.", 712, 8},
          {"Body two.", 600, 10, 1},
          {"stays.", 700, 8, 1}},
         10,
         "Body.;Body two.;stays.;",
         "k4 p0 []* A note goes on.\n"},
        {"letter first and a lone marker stay",
         {{"Body.", 600}, {"A small line.", 700, 8}, {"12", 712, 8}, {"\u00b9 Note.", 724, 8}},
         10,
         "Body.;A small line.;12;",
         "k4 p0 []\u00b9 Note.\n"},
        {"small line above the lowest body line",
         {{"Body.", 100}, {"1 Small caption.", 300, 8}, {"Last body.", 600}},
         10,
         "Body.;1 Small caption.;Last body.;",
         ""},
        {"exactly 0.9 x body size is small",
         {{"Body.", 600}, {"1 Note.", 700, 9}},
         10,
         "Body.;",
         "k4 p0 []1 Note.\n"},
        {"just above 0.9 x body size is body text",
         {{"Body.", 600}, {"1 Not a note.", 700, 9.01f}},
         10,
         "Body.;1 Not a note.;",
         ""},
        {"body size 0", {{"Body.", 600}, {"1 Note.", 700, 8}}, 0, "Body.;1 Note.;", ""},
        {"all small", {{"1 Note.", 700, 8}}, 10, "1 Note.;", ""},
    };
    for (const Case& c : cases) {
        const Result r = run(c.lines, c.body);
        EXPECT_EQ(c.kept, r.kept) << c.name;
        EXPECT_EQ(c.notes, r.notes) << c.name;
    }
}

}  // namespace
