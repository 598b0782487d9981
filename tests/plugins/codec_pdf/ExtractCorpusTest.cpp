// Real PDFs from Debian packages against poppler: word boxes and words of pdftotext, fonts of
// pdffonts, image placements of pdfimages.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "CorpusPages.h"
#include "extract/FontStyle.h"
#include "extract/PdfExtractor.h"
#include "extract/RunCollector.h"

using namespace pdfimport;

namespace {

// Pages compared per file: enough for every kind of page, few enough to stay quick.
constexpr int kPages = 250;

// The recall of our words against pdftotext's, with our words made from the runs glued in stream
// order or in reading order per line band. rotex sets letters one by one along curves, which
// pdftotext cuts into pieces at points of its own (its letters are all found, by the letter
// recall): its word floor stays below the others.
struct CorpusFile {
    // Relative to QEL_TEST_DATA_CACHE. The stem also names the test, so no two entries may share
    // one.
    const char* path;
    // The least share of pdftotext's words, repeats counted, that our words must hold.
    double min_recall;
};

const CorpusFile kFiles[] = {
    {"r-doc-pdf/R-FAQ.pdf", 0.98},
    {"r-doc-pdf/R-intro.pdf", 0.98},
    {"r-doc-pdf/refman.pdf", 0.98},
    {"libtasn1-doc/libtasn1.pdf", 0.98},
    {"texlive-latex-base-doc/lscape.pdf", 0.98},
    {"texlive-latex-base-doc/rotex.pdf", 0.75},
    {"texlive-latex-base-doc/hyperref.pdf", 0.98},
    {"texlive-latex-base-doc/source2e.pdf", 0.98},
    {"texlive-latex-base-doc/ltnews18.pdf", 0.98},
    {"texlive-latex-base-doc/upref.pdf", 0.98},
    {"texlive-latex-base-doc/lamport-manual.pdf", 0.98},
    {"texlive-latex-base-doc/source3.pdf", 0.98},
    {"texlive-latex-base-doc/paper.pdf", 0.98},
    {"texlive-latex-base-doc/slides.pdf", 0.98},
};

// Decides whether a missing corpus file is a failure or just a skip. Only the exact value "true"
// counts.
bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Gives what the command writes to standard output. The exit status is dropped, so callers tell a
// missing tool by the empty result: the shell's complaint goes to standard error.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// For a shell command. Spaces are fine inside single quotes, a single quote in the path is not.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// One word of pdftotext: the 0-based page and the box, with y growing downwards as in the runs, so
// y0 is the top edge.
struct Word {
    int page = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

// Undoes the five named entities and turns others into "?". The scan goes on behind the semicolon,
// so "&amp;lt;" gives "&lt;" and is not decoded twice.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        const size_t end = s.find(';', i);
        const std::string entity = s.substr(i + 1, end - i - 1);
        out += entity == "amp" ? "&" : entity == "lt" ? "<" : entity == "gt" ? ">"
               : entity == "quot" ? "\"" : entity == "apos" ? "'" : "?";
        i = end;
    }
    return out;
}

// Finds name=" and reads the number behind it; the 2 steps over the equals sign and the quote, and
// atof stops at the closing quote. For xMin="72.5" the number starts 4 + 2 characters in. A
// missing attribute gives 0.
double attribute(const std::string& line, const std::string& name) {
    const size_t at = line.find(name + "=\"");
    return at == std::string::npos ? 0 : std::atof(line.c_str() + at + name.size() + 2);
}

// Reads the XHTML line by line and counts on pdftotext writing each word element on a line of its
// own. Pages have no number there, so they are counted by their opening tags.
std::vector<Word> pdftotext_words(const std::filesystem::path& file, int last) {
    const std::string html = command_output("pdftotext -q -bbox-layout -l " +
                                            std::to_string(last) + " " + quoted(file) + " -");
    std::vector<Word> words;
    std::istringstream in(html);
    std::string line;
    // One below the first page, as the first page tag raises it to 0 before any word is read.
    int page = -1;
    while (std::getline(in, line)) {
        if (line.find("<page ") != std::string::npos) ++page;
        const size_t start = line.find("<word ");
        if (start == std::string::npos) continue;
        Word w;
        w.page = page;
        w.x0 = attribute(line, "xMin");
        w.y0 = attribute(line, "yMin");
        w.x1 = attribute(line, "xMax");
        w.y1 = attribute(line, "yMax");
        // The search begins at the word tag, so this is that tag's own end. A ">" inside the text
        // is written as an entity and cannot be taken for it.
        const size_t open = line.find('>', start) + 1;
        w.text = unescape(line.substr(open, line.find("</word>") - open));
        words.push_back(std::move(w));
    }
    return words;
}

// Decodes UTF-8 without checking it. The lead byte gives the length n and, masked, the top bits;
// each following byte adds six. EF AC 81 has n = 3 and mask 0F: F, then 3EC, then FB01, the fi
// ligature. A sequence cut off by the end of the string gives what its bytes hold.
std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t p = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k) {
            p = p << 6 | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3F);
        }
        out.push_back(p);
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string expand_ligatures(std::string text);

// The run boxes over a word, by the letters they hold: whether the word lies inside their union.
bool word_inside_runs(const Word& w, const std::vector<const TextRun*>& page_runs) {
    // Two page units of play on every side, since two programs need not agree on the exact edges
    // of a glyph box.
    constexpr double slack = 2;
    const std::vector<uint32_t> letters = code_points(w.text);
    // One flag per letter of the word. A word may be spread over several runs, so each run ticks
    // off the letters it holds, and the order of letters is not looked at.
    std::vector<bool> seen(letters.size(), false);
    double left = 1e30, top = 1e30, right = -1e30, bottom = -1e30;
    bool any = false;
    for (const TextRun* r : page_runs) {
        if (r->right < w.x0 - slack || r->left > w.x1 + slack || r->bottom < w.y0 - slack ||
            r->top > w.y1 + slack) {
            continue;
        }
        // pdftotext writes a ligature as its letters, so the run's text has to be spelled out the
        // same way before the two are compared.
        const std::vector<uint32_t> held = code_points(expand_ligatures(r->text));
        bool holds = false;
        for (size_t i = 0; i < letters.size(); ++i) {
            if (std::find(held.begin(), held.end(), letters[i]) != held.end()) {
                seen[i] = true;
                holds = true;
            }
        }
        // A neighbouring run that shares no letter with the word must not widen the union, or the
        // box test would pass on foreign text.
        if (!holds) continue;
        any = true;
        left = std::min<double>(left, r->left);
        top = std::min<double>(top, r->top);
        right = std::max<double>(right, r->right);
        bottom = std::max<double>(bottom, r->bottom);
    }
    // Fails when a letter was found in no run near the word, even if the boxes would fit.
    if (!any || std::find(seen.begin(), seen.end(), false) != seen.end()) return false;
    return w.x0 >= left - slack && w.y0 >= top - slack && w.x1 <= right + slack &&
           w.y1 <= bottom + slack;
}

// Our words: runs glued where one ends where the next begins along a line (of either direction,
// so turned pages and landscape text glue too), then split at white space.
bool glued(const TextRun& a, const TextRun& b) {
    // Sizes must agree within five per cent: 9.6 glues to 10, a superscript of 7 does not and
    // starts a word of its own.
    if (a.page != b.page || !(b.size > 0.95f * a.size && b.size < 1.05f * a.size)) return false;
    // At size 10 a gap from -5 to 1.2 still counts as touching. The negative side allows for
    // kerning and for boxes that overlap.
    const float reach = 0.12f * b.size, back = -0.5f * b.size;
    // Whether two spans share at least 60 per cent of the shorter one. Spans 0 to 10 and 4 to 12
    // share 6, and 0.6 of 8 is 4.8, so they do; this puts two runs on one line.
    auto overlap = [](float lo1, float hi1, float lo2, float hi2) {
        const float common = std::min(hi1, hi2) - std::max(lo1, lo2);
        return common >= 0.6f * std::min(hi1 - lo1, hi2 - lo2);
    };
    auto near = [&](float gap) { return gap <= reach && gap >= back; };
    // Runs side by side on a horizontal line, with b after a or before it. The return below asks
    // the same with the axes exchanged, for text that runs up or down the page.
    if (overlap(a.top, a.bottom, b.top, b.bottom) &&
        (near(b.left - a.right) || near(a.left - b.right))) {
        return true;
    }
    return overlap(a.left, a.right, b.left, b.right) &&
           (near(b.top - a.bottom) || near(a.top - b.bottom));
}

// Ligatures as pdftotext writes them.
std::string expand_ligatures(std::string text) {
    static const std::pair<const char*, const char*> ligatures[] = {
        {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"},
        {"\xEF\xAC\x83", "ffi"}, {"\xEF\xAC\x84", "ffl"}};
    for (const auto& [from, to] : ligatures) {
        // A ligature is three bytes long in UTF-8. The letters put in hold no ligature, so each
        // search finds one fewer and the loop ends.
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, 3, to);
    }
    return text;
}

// Counts the words of the runs in stream order. Runs that do not glue get a space between them,
// and spaces inside a run split as well. A page change separates too, because glued() refuses runs
// of different pages.
std::map<std::string, int64_t> our_words(const std::vector<TextRun>& runs, int pages) {
    std::map<std::string, int64_t> bag;
    std::string current;
    const TextRun* previous = nullptr;
    for (const TextRun& run : runs) {
        const TextRun* r = &run;
        // Runs come in page order, as extract_pages walks the pages upwards, so the first run past
        // the limit ends the walk.
        if (r->page >= pages) break;
        if (previous && !glued(*previous, *r)) current += ' ';
        current += expand_ligatures(r->text);
        previous = r;
    }
    std::istringstream in(current);
    for (std::string word; in >> word;) ++bag[word];
    return bag;
}

// Our words in reading order per line band: the page's runs cut into lines where their middles
// leave the band of the line so far, each line read left to right and glued where one run ends
// where the next begins. Stream order misses words whose pieces come out of order (a line's
// symbols drawn after its letters); bands miss text that is not horizontal. A gap above a tenth
// of the font size splits, as pdftotext splits "<function >" in source3's code lines (0.116).
std::map<std::string, int64_t> band_words(const std::vector<TextRun>& runs, int pages) {
    // Pointers into runs, which must stay unchanged while the lines are built.
    std::vector<std::vector<const TextRun*>> by_page(static_cast<size_t>(pages));
    for (const TextRun& run : runs) {
        if (run.page < pages) by_page[static_cast<size_t>(run.page)].push_back(&run);
    }
    std::map<std::string, int64_t> bag;
    for (std::vector<const TextRun*>& page : by_page) {
        // The sum of top and bottom is twice the middle, so this orders by middle without
        // dividing. Being stable, the sort keeps stream order where middles are equal.
        std::stable_sort(page.begin(), page.end(), [](const TextRun* a, const TextRun* b) {
            return a->top + a->bottom < b->top + b->bottom;
        });
        std::string text;
        size_t begin = 0;
        while (begin < page.size()) {
            float top = page[begin]->top, bottom = page[begin]->bottom;
            size_t end = begin + 1;
            while (end < page.size()) {
                const float middle = (page[end]->top + page[end]->bottom) / 2;
                // The band widens with each run taken in. With a band from 100 to 110, a run from
                // 104 to 116 has its middle at 110 and still joins, and the band then reaches down
                // to 116.
                if (middle < top || middle > bottom) break;
                top = std::min(top, page[end]->top);
                bottom = std::max(bottom, page[end]->bottom);
                ++end;
            }
            std::vector<const TextRun*> line(page.begin() + static_cast<std::ptrdiff_t>(begin),
                                             page.begin() + static_cast<std::ptrdiff_t>(end));
            std::stable_sort(line.begin(), line.end(),
                             [](const TextRun* a, const TextRun* b) { return a->left < b->left; });
            for (size_t i = 0; i < line.size(); ++i) {
                if (i > 0) {
                    const float size = std::max(line[i]->size, line[i - 1]->size);
                    const float gap = line[i]->left - line[i - 1]->right;
                    // Tighter than glued(): at size 10 a gap of 1.1 splits here and glues there. A
                    // run that starts more than half the font size before the last one's end
                    // counts as a new word too.
                    if (gap > 0.1f * size || gap < -0.5f * size) text += ' ';
                }
                text += expand_ligatures(line[i]->text);
            }
            // Keeps the last word of a line from joining the first of the next.
            text += '\n';
            begin = end;
        }
        std::istringstream in(text);
        for (std::string word; in >> word;) ++bag[word];
    }
    return bag;
}

// Fonts that carry no Unicode information of their own (no ToUnicode, the font program's built-in
// encoding): we decode their bytes as Latin-1 and do not read font programs, poppler reads the
// encoding out of the program. Their words are left out of the comparison.
std::set<std::string> builtin_only_fonts(const std::filesystem::path& file, int last) {
    // Filled from the table of pdffonts. A type such as "Type 1" takes two words, so the columns
    // behind it are counted from the end of the row.
    std::set<std::string> names;
    std::istringstream rows(command_output("pdffonts -l " + std::to_string(last) + " " +
                                           quoted(file) + " 2>/dev/null"));
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // A full row has at least name, type, encoding, emb, sub, uni, object number and
        // generation; shorter lines are no fonts.
        if (w.size() < 8) continue;
        const bool builtin = std::find(w.begin(), w.end(), "Builtin") != w.end();
        // In "ABCDEF+CMR10 Type 1 Builtin yes yes no 12 0" the third word from the end is the uni
        // column. The subset prefix is dropped because only_in looks the runs' font names up in
        // this set.
        if (builtin && w[w.size() - 3] == "no") names.insert(std::string(strip_subset_prefix(w[0])));
    }
    return names;
}

// A word is left out only when every run touching its box is in one of these fonts. A single run
// in another font keeps it, and so does no run at all, so that text we lost still counts against
// us.
bool only_in(const Word& w, const std::vector<const TextRun*>& page_runs,
             const std::set<std::string>& fonts) {
    bool any = false;
    for (const TextRun* r : page_runs) {
        if (r->right < w.x0 || r->left > w.x1 || r->bottom < w.y0 || r->top > w.y1) continue;
        if (!fonts.count(r->font_name)) return false;
        any = true;
    }
    return any;
}

// Compares one file with pdftotext in three ways: the share of words lying inside the runs that
// hold their letters, the share of words our joinings make, and the share of letters found per
// page. Words in fonts without Unicode data are taken out first. The assertion and the skip in
// here leave this function only, and the caller goes on after them.
void check_words(const std::filesystem::path& file, const std::string& name,
                 double min_recall = 0.98) {
    const pdftest::CorpusPages r = pdftest::extract_pages(file.string(), 1, 0, kPages, false);
    ASSERT_EQ(r.status, 0) << name;
    // A file shorter than the limit is compared whole. Both programs must look at the same pages,
    // or words of further pages would count as missing.
    const int pages = std::min<int>(kPages, r.page_count);
    const std::vector<Word> words = pdftotext_words(file, pages);
    if (words.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) gave nothing";
    std::vector<std::vector<const TextRun*>> by_page(static_cast<size_t>(pages));
    for (const TextRun& run : r.model.runs) {
        if (run.page < pages) by_page[static_cast<size_t>(run.page)].push_back(&run);
    }
    const std::set<std::string> builtin = builtin_only_fonts(file, pages);
    int64_t inside = 0, compared = 0, skipped = 0;
    // Letters per page, whatever the words they fall in: text set along curves is cut into
    // words at other points by pdftotext than by any joining of ours.
    std::map<std::pair<int, uint32_t>, int64_t> letters;
    std::vector<std::string> misses;
    // How often pdftotext gives each word over all pages; the recall is measured against these
    // counts.
    std::map<std::string, int64_t> reference;
    for (const Word& w : words) {
        if (w.page < pages && only_in(w, by_page[static_cast<size_t>(w.page)], builtin)) {
            ++skipped;
            continue;
        }
        ++compared;
        ++reference[w.text];
        if (w.page < pages) {
            for (uint32_t c : code_points(w.text)) ++letters[{w.page, c}];
        }
        if (w.page < pages && word_inside_runs(w, by_page[static_cast<size_t>(w.page)])) {
            ++inside;
        } else if (misses.size() < 5) {
            misses.push_back("page " + std::to_string(w.page + 1) + " '" + w.text + "' " +
                             std::to_string(w.x0) + "," + std::to_string(w.y0));
        }
    }
    // A word is ours when either joining of our runs makes it as often.
    const std::map<std::string, int64_t> ours = our_words(r.model.runs, pages);
    const std::map<std::string, int64_t> banded = band_words(r.model.runs, pages);
    auto count_of = [](const std::map<std::string, int64_t>& bag, const std::string& word) {
        auto it = bag.find(word);
        return it == bag.end() ? int64_t{0} : it->second;
    };
    int64_t matched = 0, total = 0;
    std::vector<std::pair<int64_t, std::string>> missing;
    for (const auto& [word, count] : reference) {
        total += count;
        // Capped at the reference, so making a word too often earns nothing. With 5 wanted, 3 from
        // the stream order and 4 from the bands, 4 are found and 1 is missing.
        const int64_t found =
            std::min(count, std::max(count_of(ours, word), count_of(banded, word)));
        matched += found;
        if (found < count) missing.emplace_back(count - found, word);
    }
    std::map<std::pair<int, uint32_t>, int64_t> our_letters;
    for (const TextRun& run : r.model.runs) {
        if (run.page >= pages) continue;
        for (uint32_t c : code_points(expand_ligatures(run.text))) {
            // The words of pdftotext hold no spaces, so ours are not counted either.
            if (c != ' ') ++our_letters[{run.page, c}];
        }
    }
    int64_t letters_found = 0, letters_total = 0;
    for (const auto& [key, count] : letters) {
        letters_total += count;
        auto it = our_letters.find(key);
        // Capped for each letter of each page, so a surplus on one page cannot hide a gap on
        // another.
        letters_found += it == our_letters.end() ? 0 : std::min(count, it->second);
    }
    // Sorting through reverse iterators puts the largest shortfall first, and the cut below keeps
    // the eight worst for the printout.
    std::sort(missing.rbegin(), missing.rend());
    if (missing.size() > 8) missing.resize(8);
    const double boxed = static_cast<double>(inside) / static_cast<double>(compared);
    const double recall = static_cast<double>(matched) / static_cast<double>(total);
    const double letter_recall =
        static_cast<double>(letters_found) / static_cast<double>(letters_total);
    std::printf("%s: %d pages, %lld words (%lld in fonts without Unicode data left out), "
                "%.4f inside their runs, recall %.4f, letter recall %.4f\n",
                name.c_str(), pages, static_cast<long long>(compared),
                static_cast<long long>(skipped), boxed, recall, letter_recall);
    for (const std::string& miss : misses) std::printf("  outside: %s\n", miss.c_str());
    for (const auto& [count, word] : missing) {
        std::printf("  missing %lld x '%s'\n", static_cast<long long>(count), word.c_str());
    }
    // With nothing compared the three ratios are 0/0, which is NaN, and no EXPECT_GE holds for
    // NaN.
    if (compared == 0) return;
    EXPECT_GE(boxed, 0.98) << name;
    EXPECT_GE(recall, min_recall) << name;
    // The floor is the same for every file, rotex included, as letters do not depend on where
    // words are cut.
    EXPECT_GE(letter_recall, 0.98) << name;
}

class ExtractCorpus : public testing::TestWithParam<CorpusFile> {
  protected:
    // The file of this case, or an empty path when it was not fetched, on which the test skips. On
    // CI the failure added here stands in spite of the skip.
    std::filesystem::path file() {
        const std::filesystem::path path = std::filesystem::path(QEL_TEST_DATA_CACHE) / GetParam().path;
        if (!std::filesystem::exists(path)) {
            if (on_ci()) ADD_FAILURE() << path << " is missing: run scripts/fetch-test-data.sh";
            return {};
        }
        return path;
    }
};

// GoogleTest takes only letters, digits and underscores in a case name, so lamport-manual becomes
// lamport_manual.
std::string test_name(const testing::TestParamInfo<CorpusFile>& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace

TEST_P(ExtractCorpus, WordsOfPdftotextLieInTheirRuns) {
    const auto path = file();
    if (path.empty()) GTEST_SKIP() << "not fetched (scripts/fetch-test-data.sh)";
    check_words(path, GetParam().path, GetParam().min_recall);
}

TEST_P(ExtractCorpus, FontsAgreeWithPdffonts) {
    const auto path = file();
    if (path.empty()) GTEST_SKIP() << "not fetched (scripts/fetch-test-data.sh)";
    // name type encoding emb sub uni object-number generation, per row.
    const std::string listing = command_output("pdffonts -l " + std::to_string(kPages) + " " +
                                               quoted(path) + " 2>/dev/null");
    if (listing.empty()) GTEST_SKIP() << "pdffonts (poppler-utils) is not installed";
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = pdftest::open_pdf(data);
    ASSERT_EQ(open->status, 0);
    std::vector<TextRun> runs;
    std::vector<PageDecoration> decorations;
    // One collector for all pages, as its text layer has to gather the fonts of the whole range.
    // Images are not collected.
    RunCollector collector(open->parser, runs, decorations, nullptr);
    const int pages = std::min(kPages, open->parser.GetPagesCount());
    for (int i = 0; i < pages; ++i) {
        // The fonts matter here and not where text lands, so every page gets the same box of a
        // million units instead of its own.
        collector.start_page(i, PageBox{0, 0, 1e6, 1e6, 0}, 1e6, 1e6, nullptr);
        GraphicContentInterpreter interpreter;
        interpreter.interpret_page(open->parser, open->parser.ParsePage(i), &collector);
        collector.end_page();
        open->parser.drain_warnings();
    }
    // Keyed by object number, the one thing that names a font alike in our tables and in the
    // listing.
    const auto& loaded = collector.text_layer().fonts_by_number();
    std::istringstream rows(listing);
    std::string row;
    int compared = 0;
    while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // The last six columns are emb sub uni, the object number and generation; the name first.
        if (w.size() < 7 || w[0] == "name" || w[0].rfind("---", 0) == 0) continue;
        // Counted from the end, because the type column may be one word or several.
        const uint32_t number = static_cast<uint32_t>(std::atoi(w[w.size() - 2].c_str()));
        const bool uni = w[w.size() - 3] == "yes";
        auto it = loaded.find(number);
        // A font that pdffonts lists and our pages did not load ends the test here, before the
        // iterator is used.
        ASSERT_NE(it, loaded.end()) << GetParam().path << " font object " << number;
        const PdfFont& font = *it->second;
        // pdffonts prints [none] for a font without a name, which leaves nothing to compare.
        if (w[0] != "[none]") {
            EXPECT_EQ(std::string(strip_subset_prefix(font.font_name)),
                      std::string(strip_subset_prefix(w[0])))
                << GetParam().path << " font object " << number;
        }
        EXPECT_EQ(font.has_to_unicode, uni) << GetParam().path << " font object " << number;
        ++compared;
    }
    std::printf("%s: %d fonts compared\n", GetParam().path, compared);
}

TEST_P(ExtractCorpus, ImagePlacementsAgreeWithPdfimages) {
    const auto path = file();
    if (path.empty()) GTEST_SKIP() << "not fetched (scripts/fetch-test-data.sh)";
    const std::string listing = command_output("pdfimages -list " + quoted(path) + " 2>/dev/null");
    if (listing.empty()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    std::map<int, int> want;  // 0-based page -> drawn image XObjects
    std::istringstream rows(listing);
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // Drops the header and the rule of dashes, which do not begin with a digit. From the left,
        // column 0 is the page, 2 the type and 10 the object number.
        if (w.size() < 12 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        // Soft masks are not drawn; inline images have no object.
        if (w[2] == "smask" || w[10] == "0") continue;
        // The listing counts pages from 1, the model from 0.
        ++want[std::atoi(w[0].c_str()) - 1];
    }
    // pdfimages was run without a page limit, so the whole file is extracted here; 1 << 30 lies
    // above any page count to be met.
    const pdftest::CorpusPages r = pdftest::extract_pages(path.string(), 1, 0, 1 << 30, true);
    ASSERT_EQ(r.status, 0);
    std::map<int, int> got;
    for (const ImagePlacement& image : r.model.images) ++got[image.page];
    // A page without images has an entry in neither map, so equality covers the pages as well as
    // the counts.
    EXPECT_EQ(got, want) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Files, ExtractCorpus, testing::ValuesIn(kFiles), test_name);

// Runs the word comparison on a copy with turned pages, where lines run up, down or backwards and
// stream order has to glue along the vertical axis too.
TEST(ExtractCorpusTurned, WordsOfATurnedCopyLieInTheirRuns) {
    const std::filesystem::path source =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "libtasn1-doc/libtasn1.pdf";
    if (!std::filesystem::exists(source)) {
        if (on_ci()) ADD_FAILURE() << source << " is missing: run scripts/fetch-test-data.sh";
        GTEST_SKIP() << "not fetched: scripts/fetch-test-data.sh";
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("qel-pdf-turned-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto turned = dir / "turned.pdf";
    // Turns pages 1 to 3 by 90 degrees, 5 by 180 and 7 by -90. The others stay upright, so one
    // file holds all four directions.
    const std::string command = "qpdf --rotate=+90:1-3 --rotate=180:5 --rotate=-90:7 " +
                                quoted(source) + " " + quoted(turned) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        // GTEST_SKIP returns at once, so the directory has to go first.
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "qpdf is not installed";
    }
    check_words(turned, "turned libtasn1.pdf");
    std::filesystem::remove_all(dir);
}
