// Structure recovery: build_structure plus write_html over the extracted models of the Debian
// PDFs, beside pdftotext on the same files (goal: at most a quarter of pdftotext's time), and
// lines per second on one synthetic two-column page of 10^3, 10^5 and 10^6 runs, and the
// tagged and layout paths on a generated 500-page document and its untagged twin.
// QEL_TEST_DATA_CACHE names the corpus folder (scripts/fetch-test-data.sh).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "extract/PdfExtractor.h"
#include "structure/ContentsEntries.h"
#include "structure/Figures.h"
#include "structure/Footnotes.h"
#include "structure/HeadingLevels.h"
#include "structure/Headings.h"
#include "structure/HtmlWriter.h"
#include "structure/InlineStyle.h"
#include "structure/LayoutBlock.h"
#include "structure/LineBuilder.h"
#include "structure/Lists.h"
#include "structure/StructureRecovery.h"

namespace {

using namespace pdfimport;

// Builds or extracts PDF models, runs structure recovery over them under a timer and prints the
// figures, with timings of an outside tool beside them where one is at hand. The synthetic models
// come from code here, while the corpus and the generated twins are read from disk and extracted
// before the clock starts. For the pass and heading figures the recovery is taken apart and its
// steps called one by one, so their order has to follow the real pipeline: each step works on what
// the previous one left. Environment variables choose which parts run, and HTML digests show
// whether a change altered the output.
const char* const kCorpus[] = {
    "r-doc-pdf/R-FAQ.pdf",
    "r-doc-pdf/R-intro.pdf",
    "r-doc-pdf/R-exts.pdf",
    "r-doc-pdf/refman.pdf",
    "texlive-latex-base-doc/source2e.pdf",
    "texlive-latex-base-doc/lamport-manual.pdf",
};

// Rows of five words, a space apart, in each of two columns; rows 12 points apart.
PdfModel two_column_page(int64_t runs) {
    // The count is rounded down to whole rows of ten runs, so 1000 runs give 100 rows on a page
    // 1300 points high. The page grows with the input, which keeps the row density the same at
    // each size.
    PdfModel model;
    const int64_t rows = runs / 10;
    model.pages.push_back({612, static_cast<float>(rows) * 12 + 100, 0, 0});
    for (int64_t r = 0; r < rows; ++r)
        for (int column = 0; column < 2; ++column)
            for (int w = 0; w < 5; ++w) {
                TextRun run;
                run.text = "wordwordw";
                run.font_name = "Serif";
                run.size = 10;
                // Words are 45 wide on a pitch of 47.5, leaving 2.5 points between them. The first
                // column ends at 50 + 4 * 47.5 + 45 = 285 and the second starts at 320, so the
                // gutter of 35 points is far wider than a word space.
                run.left = 50 + static_cast<float>(column) * 270 + static_cast<float>(w) * 47.5f;
                run.right = run.left + 45;
                // Even at 10^6 runs the last top is 99999 * 12 = 1199988, a whole number that a
                // float holds exactly, so rows do not drift together through rounding.
                run.top = static_cast<float>(r) * 12;
                run.bottom = run.top + 10;
                model.runs.push_back(run);
            }
    return model;
}

void lines_per_second() {
    for (const int64_t runs : {1000LL, 100000LL, 1000000LL}) {
        const PdfModel model = two_column_page(runs);
        size_t lines = 0;
        LineBuildStats stats;
        // The largest page is built once and the smaller ones three times, since a single short
        // run is more easily disturbed by other work on the machine.
        const double seconds = bench::best_seconds(runs > 100000 ? 1 : 3, [&] {
            // Cleared in each repeat so that the cuts printed belong to one build and are not a
            // sum over three.
            stats = {};
            lines = build_lines(model, 0, StructureOptions{}, {}, &stats).size();
        });
        std::printf(
            "one page, %8lld runs: %8zu lines in %7.3f s, %10.0f lines/s (%lld cuts, "
            "gutter budget %s)\n",
            static_cast<long long>(runs), lines, seconds, static_cast<double>(lines) / seconds,
            static_cast<long long>(stats.cuts), stats.pages_budget_spent ? "spent" : "kept");
    }
}

// Pages of a running head, 40 body rows, one image, one small note and a page number.
PdfModel paged_document(int32_t pages) {
    PdfModel model;
    // Appends one run whose width is half the font size per character: "Body" at size 10 is 20
    // wide, so from 72 it ends at 92. The right edge is worked out before the text is moved away,
    // because the moved string's length can no longer be relied on.
    const auto add = [&](int32_t page, std::string text, float left, float top, float size) {
        TextRun run;
        run.right = left + static_cast<float>(text.size()) * size * 0.5f;
        run.text = std::move(text);
        run.font_name = "Serif";
        run.size = size;
        run.left = left;
        run.top = top;
        run.bottom = top + size;
        run.page = page;
        model.runs.push_back(std::move(run));
    };
    for (int32_t p = 0; p < pages; ++p) {
        model.pages.push_back({612, 792, 0, 0});
        add(p, "A Running Title", 72, 30, 9);
        for (int32_t r = 0; r < 40; ++r) {
            // The second half of the rows is pushed down by 120 to make room for the image: row 19
            // ends at 318 and row 20 starts at 440, while the image spans 365 to 440.
            const float top = 80 + static_cast<float>(r) * 12 + (r >= 20 ? 120 : 0);
            float x = 72;
            for (const char* w : {"Body", "words", "of", "a", "sentence", "that", "goes", "on"}) {
                add(p, w, x, top, 10);
                // Relies on add having just appended the word, so the last run's right edge is
                // where the next word's space begins. After "Body" the next word starts at 94.5.
                x = model.runs.back().right + 2.5f;
            }
            // Only the last row closes the sentence; the other 39 break off in the middle of it,
            // as wrapped text does.
            if (r == 39) add(p, "end.", x, top, 10);
        }
        ImagePlacement image;
        image.page = p;
        image.left = 100;
        image.top = 365;
        image.right = 400;
        image.bottom = 440;
        model.images.push_back(image);
        add(p, "Figure", 100, 445, 8);
        // Below the last body row (bottom 678) and above the foot band (from 728.6).
        add(p, "1", 72, 700, 8);
        // The mark "1" ends at 76 and this text starts at 80 on the same top, so the two runs
        // share a row with a small gap between them.
        add(p, "A note at the foot.", 80, 700, 8);
        add(p, std::to_string(p + 1), 300, 770, 9);
    }
    return model;
}

// Trims the text and folds each stretch of blanks, tabs and line breaks into one space, so titles
// from different sources can be compared as strings. A space is held back until another character
// follows, which drops it at the end, and is not held while the output is empty, which drops it at
// the start: "  A \n B " becomes "A B".
std::string squeeze(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The share of running heads, notes, captions, contents entries and image placement in
// build_structure, each pass run again on its own input.
void pass_share(const char* name, const PdfModel& model) {
    const StructureOptions options;
    // The whole build is the denominator for every percentage below. The passes are then called
    // again outside it, so their times are not part of this figure.
    double total = bench::best_seconds(1, [&] { build_structure(model, options); });
    const float gap = measure_word_gap(model, options);
    std::vector<bool> eligible(model.runs.size());
    // Runs marked as artifacts are kept out of line grouping. The vector runs parallel to
    // model.runs, index for index.
    for (size_t i = 0; i < model.runs.size(); ++i) eligible[i] = !model.runs[i].artifact;
    const std::vector<LayoutLine> all = group_runs_into_lines(model, eligible, gap, options);
    std::vector<bool> drop;
    const double heads = bench::best_seconds(
        1, [&] { drop = find_running_headers_footers(all, model, gap, options); });
    std::vector<LayoutLine> lines;
    // The flags in drop are parallel to all, so both are walked with one index. Body size,
    // footnotes and blocks are worked out from the remaining lines, which is why this has to come
    // before them.
    for (size_t i = 0; i < all.size(); ++i)
        if (!drop[i]) lines.push_back(all[i]);
    const float body = estimate_body_font_size(lines, model);
    InlineStyleContext context = index_page_decorations(model, gap, options);
    // One repeat only, here and for the passes below that work on the live lines, blocks and
    // context: a second call would start from what the first one left, not from the pass's own
    // input.
    const double notes =
        bench::best_seconds(1, [&] { extract_footnotes(lines, model, body, context, options); });
    std::vector<LayoutBlock> blocks = group_lines_into_blocks(lines, model, context, options);
    const double captions = bench::best_seconds(
        1, [&] { split_caption_blocks(blocks, lines, model, context, options); });
    const double contents = bench::best_seconds(
        1, [&] { detect_contents_entries(blocks, lines, model, context, options); });
    // Lines in the head and foot bands that stay (per-chapter heads and the like), per page.
    size_t residue = 0;
    for (const LayoutLine& line : lines) {
        const float h = model.pages[static_cast<size_t>(line.page)].height;
        const float centre = (line.top + line.bottom) / 2;
        // A line counts when its centre lies in either band, edges included. With a band of 0.08
        // on a page 792 high, that means a centre at or above 63.36 or at or below 728.64.
        if (h * options.header_footer_band >= centre ||
            centre >= (1 - options.header_footer_band) * h)
            ++residue;
    }
    // Contents entries whose title is an outline title.
    std::set<std::string> titles;
    // Held in a std::function because the lambda calls itself by name, which it could not do if
    // declared with auto. It captures by reference, so the name is already bound when the first
    // call is made.
    const std::function<void(const std::vector<OutlineItem>&)> collect =
        [&](const std::vector<OutlineItem>& items) {
            for (const OutlineItem& item : items) {
                titles.insert(squeeze(item.title));
                collect(item.children);
            }
        };
    collect(model.outline);
    size_t entries = 0, matched = 0;
    for (const LayoutBlock& block : blocks) {
        // Contents entries are recognised here by their traces: paragraphs flagged to be kept
        // whole. The count is taken before place_images is run on the same blocks.
        if (!block.keep_whole || block.kind != pdfimport::BlockKind::paragraph) continue;
        std::string text;
        for (const InlineRun& run : block.runs) text += run.text;
        ++entries;
        // The titles are a set, so this adds 0 or 1 for each entry, even when the outline repeats
        // a title.
        matched += titles.count(squeeze(text));
    }
    std::printf(
        "%-44s head/foot band lines kept: %zu on %zu pages; contents entries %zu, "
        "%zu match outline titles (%.1f %%)\n",
        name, residue, model.pages.size(), entries, matched,
        entries ? 100.0 * static_cast<double>(matched) / static_cast<double>(entries) : 0.0);
    const double images =
        bench::best_seconds(1, [&] { place_images(blocks, lines, model, body, options); });
    // Only the five page passes are summed. Line grouping and block building are left out, and
    // headings, lists and levels get their own line of output against the same total.
    const double passes = heads + notes + captions + contents + images;
    std::printf(
        "%-44s passes %.3f s of %.3f s: %.1f %% (heads %.3f, notes %.3f, captions %.3f, "
        "contents %.3f, images %.3f; goal < 10 %%)\n",
        name, passes, total, 100 * passes / total, heads, notes, captions, contents, images);
    OutlineMatchStats stats;
    HeadingCandidates candidates;
    const double headings = bench::best_seconds(1, [&] {
        // Works on a copy so that blocks stays as it was for the call that follows. The copying
        // falls inside the timed part, so the headings figure includes it.
        std::vector<LayoutBlock> copy = blocks;
        candidates = detect_headings(copy, lines, model, body, gap, options, &stats);
    });
    std::vector<LayoutBlock> listed = blocks;
    // Repeated outside the timer on the blocks that are carried forward, so that list detection
    // starts from blocks with headings already detected and the candidates come from the same
    // vector that assign_heading_levels receives.
    candidates = detect_headings(listed, lines, model, body, gap, options);
    const double lists =
        bench::best_seconds(1, [&] {
            std::vector<LayoutBlock> copy = listed;
            detect_lists(copy, lines, model, context, options);
        });
    // The timed call worked on a throwaway copy, so the lists are detected once more here to give
    // the levels pass its proper input.
    detect_lists(listed, lines, model, context, options);
    const double levels =
        bench::best_seconds(1, [&] { assign_heading_levels(listed, candidates, options); });
    // What is left of the budget can fall below zero, so it is clamped and the share stops at 100
    // %: a start of 1000 with -5 left counts as 1000 spent. A start of zero is printed as 0.0
    // instead of being divided by.
    const double spent = static_cast<double>(stats.budget_start - std::max<int64_t>(0, stats.budget_left));
    std::printf(
        "%-44s headings %.3f s (%zu candidates, outline budget spent %.2f %%), lists %.3f s, "
        "levels %.3f s: %.1f %% of %.3f s\n",
        name, headings, candidates.candidates.size(),
        stats.budget_start > 0 ? 100 * spent / static_cast<double>(stats.budget_start) : 0.0,
        lists, levels, 100 * (headings + lists + levels) / total, total);
}

// Outline items on a page that a heading block of that page names (numbering stripped on
// both sides), with outline matching off and on.
void heading_recall(const char* name, const PdfModel& model) {
    std::vector<std::pair<int32_t, std::u32string>> items;
    const std::function<void(const std::vector<OutlineItem>&)> collect =
        [&](const std::vector<OutlineItem>& list) {
            for (const OutlineItem& item : list) {
                // Items without a usable page cannot be looked up among a page's headings, so they
                // are left out of the recall. Their children are still walked, since those may
                // have pages of their own.
                if (item.page >= 0 && static_cast<size_t>(item.page) < model.pages.size()) {
                    HeadingCandidate c;
                    c.text = item.title;
                    detect_heading_numbering(c, 6);
                    items.emplace_back(item.page, normalize_title(std::string_view(item.title).substr(
                                                      static_cast<size_t>(c.title_offset))));
                }
                collect(item.children);
            }
        };
    collect(model.outline);
    // The document is rebuilt for each setting while the items stay the same, so the two recall
    // figures share one denominator and can be compared directly.
    for (const bool outline : {false, true}) {
        StructureOptions options;
        options.use_outline_for_headings = outline;
        const StructuredDocument document = build_structure(model, options);
        std::map<int32_t, std::vector<std::u32string>> heads;
        size_t headings = 0;
        for (const StructuredBlock& block : document.blocks) {
            if (block.kind != BlockKind::heading) continue;
            ++headings;
            std::string text;
            for (const InlineRun& run : block.runs) text += run.text;
            HeadingCandidate c;
            c.text = text;
            detect_heading_numbering(c, 6);
            heads[block.page].push_back(
                normalize_title(std::string_view(text).substr(static_cast<size_t>(c.title_offset))));
        }
        size_t found = 0;
        for (const auto& [page, title] : items) {
            // Each item gets a fresh comparison budget, so a costly title cannot use up the
            // allowance of those after it. A page without headings yields an empty list and the
            // item counts as not found.
            int64_t budget = 1'000'000'000;
            for (const std::u32string& h : heads[page])
                if (text_similarity(h, title, 0.8f, budget) >= 0.8f) {
                    // An item is counted once, however many headings resemble it; three of four
                    // items found gives 0.750. Surplus headings do not lower recall, so the
                    // heading count is printed beside it to show them.
                    ++found;
                    break;
                }
        }
        std::printf("%-44s outline %s: %zu headings, recall of %zu located outline items %.3f\n",
                    name, outline ? "on " : "off", headings, items.size(),
                    items.empty() ? 0.0 : static_cast<double>(found) / static_cast<double>(items.size()));
    }
}

// Word-order LCS of our HTML body against pdftotext's text of the same file.
void agreement(const std::filesystem::path& file, const PdfModel& model,
               const std::vector<std::string>& names) {
    bench::ScratchDir scratch;
    const std::filesystem::path html = scratch.path() / "body.html";
    const std::filesystem::path text = scratch.path() / "pdftotext.txt";
    // The stream is a temporary that closes at the end of this statement. The file is therefore
    // flushed before the scoring script opens it; a named stream would have to be closed first.
    std::ofstream(html, std::ios::binary)
        << write_html(build_structure(model, StructureOptions{}), model, names);
    if (std::system(("pdftotext -q '" + file.string() + "' '" + text.string() + "'").c_str()) != 0)
        return;
    const std::string result =
        bench::shell("python3 '" QEL_SOURCE_DIR "/scripts/pdf-structure-score.py' --text '" +
                     text.string() + "' '" + html.string() + "'");
    std::printf("  LCS agreement with pdftotext: %s", result.c_str());
}

// The file's outline as qpdf reads it (extraction has no outline reader yet): one line per
// entry, "depth<TAB>page<TAB>y or -<TAB>title", entries before their children.
std::vector<OutlineItem> outline_from_qpdf(const std::filesystem::path& file, const PdfModel& model) {
    // The script joins each title's words with single spaces, so no tab or line break inside a
    // title can upset the fields. A destination it cannot resolve is printed as page -1, and the
    // height is taken from the fourth element of the destination array when that is a number.
    const std::string lines = bench::shell(
        "qpdf --json=2 --json-key=outlines --json-key=pages '" + file.string() +
        "' 2>/dev/null | python3 -c '\n"
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "pages={p[\"object\"]:i for i,p in enumerate(d[\"pages\"])}\n"
        "def walk(items,depth):\n"
        " for o in items:\n"
        "  dest=o.get(\"dest\")\n"
        "  if isinstance(dest,dict): dest=dest.get(\"/D\")\n"
        "  page,y=-1,\"-\"\n"
        "  if isinstance(dest,list) and dest:\n"
        "   page=pages.get(dest[0],-1)\n"
        "   if len(dest)>3 and isinstance(dest[3],(int,float)): y=str(dest[3])\n"
        "  print(\"%d\\t%d\\t%s\\t%s\"%(depth,page,y,\" \".join(o.get(\"title\",\"\").split())))\n"
        "  walk(o.get(\"kids\",[]),depth+1)\n"
        "walk(d.get(\"outlines\",[]),1)\n'");
    std::vector<OutlineItem> roots;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string depth, page, y, title;
        // A line with fewer than three tab-ended fields is skipped. The title is read separately
        // because it may be empty, and such an entry must still be kept as the parent of those
        // below it.
        if (!std::getline(fields, depth, '\t') || !std::getline(fields, page, '\t') ||
            !std::getline(fields, y, '\t'))
            continue;
        std::getline(fields, title);
        OutlineItem item;
        item.title = title;
        item.page = std::stoi(page);
        // PDF heights count up from the bottom of the page while the model's count down from the
        // top: y = 720 on a page 792 high becomes 72. Without a height or a valid page, top keeps
        // its default.
        if (y != "-" && item.page >= 0 && static_cast<size_t>(item.page) < model.pages.size())
            item.top = model.pages[static_cast<size_t>(item.page)].height - std::stof(y);
        std::vector<OutlineItem>* level = &roots;
        // Follows the last entry of each level down to the parent, so depth 3 ends in the children
        // of the last depth 2 entry. This works only because parents are listed before their
        // children. The pointer is found anew for each line, as push_back may move the entries. If
        // a level is empty the walk stops there and the entry is attached at that point.
        for (int d = 1; d < std::stoi(depth) && !level->empty(); ++d) level = &level->back().children;
        level->push_back(std::move(item));
    }
    return roots;
}

void corpus() {
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    const std::filesystem::path root =
        cache && *cache ? std::filesystem::path(cache)
                        : std::filesystem::path(std::getenv("HOME")) / ".cache/qel-test-data";
    const bool tool = bench::have_tool("pdftotext");
    double ours_total = 0, theirs_total = 0;
    // QEL_BENCH_ONLY=refman measures that file alone (and skips the synthetic runs).
    const char* only = std::getenv("QEL_BENCH_ONLY");
    for (const char* name : kCorpus) {
        // A plain substring test, so part of a folder name selects all the files under it.
        if (only && *only && std::string(name).find(only) == std::string::npos) continue;
        const std::filesystem::path file = root / name;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::printf("%-44s missing\n", name);
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        PdfExtractor extractor;
        ExtractOptions extract_options;
        extract_options.collect_images = true;
        // Extraction stays outside the timer, so our figure covers structure recovery and HTML
        // writing alone. The view points into bytes, which lives until the end of this file's
        // turn.
        const ExtractResult extracted = extractor.extract(
            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, extract_options);
        const PdfModel& model = extracted.model;
        // One placeholder name per image, since write_html is given the names beside a model that
        // holds that many images.
        std::vector<std::string> names(model.images.size(), "i");
        size_t html_bytes = 0;
        uint64_t digest = 14695981039346656037ull;  // FNV-1a of the HTML, to see it unchanged
        // The digest is seeded outside the lambda, which is right for a single repeat; with more,
        // each would continue from the last one's value. Hashing the HTML is part of the time
        // measured.
        const double ours = bench::best_seconds(1, [&] {
            const StructuredDocument document = build_structure(model, StructureOptions{});
            const std::string html = write_html(document, model, names);
            html_bytes = html.size();
            for (const char c : html) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        });
        // Without pdftotext the time is -1, which the sum at the end of the loop leaves out.
        const double theirs =
            tool ? bench::seconds_of_command("pdftotext -q '" + file.string() + "' /dev/null") : -1;
        std::printf("%-44s %5zu pages %8zu runs %9zu html bytes, html %016llx\n", name,
                    model.pages.size(), model.runs.size(), html_bytes,
                    static_cast<unsigned long long>(digest));
        bench::report_time_ratio("  build_structure + write_html", ours, "pdftotext", theirs);
        if (tool && std::string(name).rfind("r-doc-pdf/", 0) == 0) agreement(file, model, names);
        if (std::string(name).rfind("r-doc-pdf/", 0) == 0) {
            // The outline goes into a copy, so the timing and the agreement above are taken on the
            // model just as it was extracted. One that extraction already supplied is kept.
            PdfModel outlined = model;
            if (outlined.outline.empty() && bench::have_tool("qpdf"))
                outlined.outline = outline_from_qpdf(file, model);
            pass_share("  share of the page passes", outlined);
            heading_recall("  headings against the outline", outlined);
        }
        ours_total += ours;
        if (theirs > 0) theirs_total += theirs;
    }
    bench::report_time_ratio("corpus (goal: ratio <= 0.25)", ours_total, "pdftotext", theirs_total);
}

// A generated document of about 500 pages in both twins (scripts/pdf-structure-gen.py): the
// tagged path on the tagged one and the layout path on the untagged one, each beside pdftotext
// on the same file (goal: at most a quarter of pdftotext's time).
void tagged_twins() {
    if (!bench::have_tool("soffice") || !bench::have_tool("pdftotext")) {
        std::printf("tagged twins: soffice or pdftotext missing\n");
        return;
    }
    // QEL_BENCH_TWINS_DIR keeps the twins between runs (made there when missing), so that
    // repeated runs and profiles skip the slow conversion.
    bench::ScratchDir scratch;
    const char* kept = std::getenv("QEL_BENCH_TWINS_DIR");
    const std::filesystem::path dir = kept && *kept ? std::filesystem::path(kept) : scratch.path();
    // If either twin is missing the generator is run for both, so a half-filled folder is
    // completed. An unset or empty variable means the scratch folder, where they are made each
    // time.
    if (!std::filesystem::exists(dir / "known-7.tagged.pdf") ||
        !std::filesystem::exists(dir / "known-7.pdf"))
        bench::shell("python3 '" QEL_SOURCE_DIR "/scripts/pdf-structure-gen.py' '" + dir.string() +
                     "' --seeds 7 --chapters 500");
    // QEL_BENCH_TWIN=tagged or =layout measures one twin; QEL_BENCH_REPEAT sets the runs
    // (best of them), e.g. for a profile that should show the structure passes alone.
    const char* twin = std::getenv("QEL_BENCH_TWIN");
    const char* repeat_text = std::getenv("QEL_BENCH_REPEAT");
    // Text that is not a number reads as 0 and is raised to 1, so at least one run takes place and
    // the figures below are filled in. Unset or empty gives 3.
    const int repeat = repeat_text && *repeat_text ? std::max(1, std::atoi(repeat_text)) : 3;
    for (const char* suffix : {".tagged.pdf", ".pdf"}) {
        const bool is_tagged_twin = std::string(suffix) == ".tagged.pdf";
        // Only the word "tagged" selects the tagged twin; other non-empty values select the layout
        // one.
        if (twin && *twin && (std::string(twin) == "tagged") != is_tagged_twin) continue;
        const std::filesystem::path file = dir / (std::string("known-7") + suffix);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::printf("tagged twins: %s not made\n", file.string().c_str());
            return;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        PdfExtractor extractor;
        ExtractOptions extract_options;
        extract_options.collect_images = true;
        const ExtractResult extracted = extractor.extract(
            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, extract_options);
        const PdfModel& model = extracted.model;
        std::vector<std::string> names(model.images.size(), "i");
        bool tagged = false;
        size_t blocks = 0;
        uint64_t digest = 0;
        double cpu = 1e30;  // the thread's processor time too: steadier on a busy machine
        const double ours = bench::best_seconds(repeat, [&] {
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            const StructuredDocument document = build_structure(model, StructureOptions{});
            // The path label comes from what the build reports, not from the file name, so a
            // tagged file that was handled by layout is printed as such.
            tagged = document.used_struct_tree;
            blocks = document.blocks.size();
            // Seeded inside the lambda because it is repeated: each run hashes from the start, and
            // the value printed does not depend on the number of repeats.
            digest = 14695981039346656037ull;  // FNV-1a of the HTML, to see the output unchanged
            for (const char c : write_html(document, model, names))
                digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 2.1
            // s gives 1 - 0.8 = 0.2 s. This minimum is kept apart from the wall-clock one, so the
            // two may come from different repeats.
            cpu = std::min(cpu, static_cast<double>(c1.tv_sec - c0.tv_sec) +
                                    1e-9 * static_cast<double>(c1.tv_nsec - c0.tv_nsec));
        });
        const double theirs = bench::seconds_of_command("pdftotext -q '" + file.string() + "' /dev/null");
        std::printf(
            "generated%-12s %5zu pages %8zu runs %6zu elements: %s path, %zu blocks, html %016llx, "
            "processor time %.3f s\n",
            suffix, model.pages.size(), model.runs.size(), model.struct_elements.size(),
            tagged ? "tagged" : "layout", blocks, static_cast<unsigned long long>(digest), cpu);
        bench::report_time_ratio(tagged ? "  tagged path (goal: ratio <= 0.25)"
                                        : "  layout path (goal: ratio <= 0.25)",
                                 ours, "pdftotext", theirs);
    }
}

}  // namespace

int main() {
    const char* only = std::getenv("QEL_BENCH_ONLY");
    const bool everything = !only || !*only;
    if (everything) {
        lines_per_second();
        // Each generated page holds 326 runs, so this is a model of 652000 runs. It has no
        // outline, so no contents entry can match a title here.
        pass_share("generated, 2000 pages, an image and a note each", paged_document(2000));
    }
    // QEL_BENCH_ONLY=tagged measures the generated twins alone.
    if (everything || std::string(only) == "tagged") tagged_twins();
    // Testing everything first keeps a null pointer from reaching std::string. With "tagged" only
    // the twins run, with another value only the corpus, and with none all parts run.
    if (everything || std::string(only) != "tagged") corpus();
    return 0;
}
