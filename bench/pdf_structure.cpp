// Structure recovery: build_structure plus write_html over the extracted models of the Debian
// PDFs, beside pdftotext on the same files (goal: at most a quarter of pdftotext's time), and
// lines per second on one synthetic two-column page of 10^3, 10^5 and 10^6 runs.
// QEL_TEST_DATA_CACHE names the corpus folder (scripts/fetch-test-data.sh).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "extract/PdfExtractor.h"
#include "structure/HtmlWriter.h"
#include "structure/LineBuilder.h"
#include "structure/StructureRecovery.h"

namespace {

using namespace pdfimport;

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
                run.left = 50 + static_cast<float>(column) * 270 + static_cast<float>(w) * 47.5f;
                run.right = run.left + 45;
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
        const double seconds = bench::best_seconds(runs > 100000 ? 1 : 3, [&] {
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

// Word-order LCS of our HTML body against pdftotext's text of the same file.
void agreement(const std::filesystem::path& file, const PdfModel& model,
               const std::vector<std::string>& names) {
    bench::ScratchDir scratch;
    const std::filesystem::path html = scratch.path() / "body.html";
    const std::filesystem::path text = scratch.path() / "pdftotext.txt";
    std::ofstream(html, std::ios::binary)
        << write_html(build_structure(model, StructureOptions{}), model, names);
    if (std::system(("pdftotext -q '" + file.string() + "' '" + text.string() + "'").c_str()) != 0)
        return;
    const std::string result =
        bench::shell("python3 '" QEL_SOURCE_DIR "/scripts/pdf-structure-score.py' --text '" +
                     text.string() + "' '" + html.string() + "'");
    std::printf("  LCS agreement with pdftotext: %s", result.c_str());
}

void corpus() {
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    const std::filesystem::path root =
        cache && *cache ? std::filesystem::path(cache)
                        : std::filesystem::path(std::getenv("HOME")) / ".cache/qel-test-data";
    const bool tool = bench::have_tool("pdftotext");
    double ours_total = 0, theirs_total = 0;
    for (const char* name : kCorpus) {
        const std::filesystem::path file = root / name;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::printf("%-44s missing\n", name);
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        PdfExtractor extractor;
        const ExtractResult extracted = extractor.extract(
            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ExtractOptions{});
        const PdfModel& model = extracted.model;
        std::vector<std::string> names(model.images.size(), "i");
        size_t html_bytes = 0;
        const double ours = bench::best_seconds(1, [&] {
            const StructuredDocument document = build_structure(model, StructureOptions{});
            html_bytes = write_html(document, model, names).size();
        });
        const double theirs =
            tool ? bench::seconds_of_command("pdftotext -q '" + file.string() + "' /dev/null") : -1;
        std::printf("%-44s %5zu pages %8zu runs %9zu html bytes\n", name, model.pages.size(),
                    model.runs.size(), html_bytes);
        bench::report_time_ratio("  build_structure + write_html", ours, "pdftotext", theirs);
        if (tool && std::string(name).rfind("r-doc-pdf/", 0) == 0) agreement(file, model, names);
        ours_total += ours;
        if (theirs > 0) theirs_total += theirs;
    }
    bench::report_time_ratio("corpus (goal: ratio <= 0.25)", ours_total, "pdftotext", theirs_total);
}

}  // namespace

int main() {
    lines_per_second();
    corpus();
    return 0;
}
