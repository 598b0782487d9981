// The content index against ripgrep on one generated tree, in one run: loading the index, matching
// it to the file table, and an indexed search for a rare literal (goal: at least 10x faster than
// rg, warm); then the candidate ratio of common queries. Files: QEL_BENCH_INDEX_FILES (default
// 200000), about 1 KiB each, 100 to a folder.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/SearchSources.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/cidx/Manifest.h"
#include "editor/cidx/SearchIndex.h"
#include "editor/cidx/SegmentWriter.h"
#include "editor/cidx/SortPairs.h"
#include "editor/cidx/TrigramCollector.h"

namespace {

using namespace editor;

// Builds a tree of small text files and a content index over it, then times the index against
// ripgrep on the same tree. The scan yields a FileTable whose row order also decides how files are
// split into index segments. Loading needs the identity the index was built with, and matching
// ties the loaded index to the table's rows. A query then returns one candidate flag per row,
// which search_table takes as its row mask. The scratch tree must be complete before the scan, and
// the manifest is written after its segments.
const char* const kWords[] = {"the",    "include", "return", "value",  "static", "const",
                              "string", "vector",  "size_t", "buffer", "index",  "query",
                              "table",  "folder",  "file",   "search", "match",  "result",
                              "error",  "count",   "offset", "length", "begin",  "end"};

void make_tree(const std::filesystem::path& root, uint64_t files) {
    std::mt19937 rng(42);
    std::string text;
    for (uint64_t f = 0; f < files; ++f) {
        const auto folder = root / ("d" + std::to_string(f / 100));
        // The first file of each hundred creates the folder, so it exists before any of its files
        // is opened.
        if (f % 100 == 0) std::filesystem::create_directories(folder);
        text.clear();
        // The loop stops at the first word that reaches 1024 bytes; the longest word plus its
        // separator is 8 bytes, so a file has 1024 to 1031 bytes before any rare line.
        while (text.size() < 1024) {
            text += kWords[rng() % std::size(kWords)];
            text += rng() % 8 == 0 ? '\n' : ' ';
        }
        // Plants the literal in files 7, 50007, 100007 and so on: four files at the default count.
        // No word in kWords contains it, so no other file can match.
        if (f % 50000 == 7) text += "\nzqxjrarely\n";
        // The temporary stream closes at the end of this statement, so the file is flushed before
        // the next one starts.
        std::ofstream(folder / ("f" + std::to_string(f) + ".txt"), std::ios::binary) << text;
    }
}

void build_index(const std::filesystem::path& folder, const FileTable& table,
                 const cidx::IndexIdentity& identity) {
    std::filesystem::create_directories(folder);
    constexpr uint64_t kPerSegment = 50000;
    cidx::TrigramCollector collector;
    std::vector<uint32_t> ids;
    std::string rel;
    // Each pass covers one segment's rows; 120,000 files would make segments of 50,000, 50,000 and
    // 20,000.
    for (uint64_t first = 0; first < table.file_count(); first += kPerSegment) {
        std::vector<cidx::PendingFile> files;
        std::vector<uint64_t> pairs;
        const uint64_t end = std::min(table.file_count(), first + kPerSegment);
        for (uint64_t r = first; r < end; ++r) {
            std::ifstream in(table.path(r), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            for (const uint32_t key : collector.trigram_keys(content)) {
                // The trigram key fills the high 32 bits and the file's position within this
                // segment the low 32, so ordering by value groups files under their key.
                // files.size() is that position only because the file is appended after this loop:
                // key 5 in the third file gives 5 << 32 | 2.
                pairs.push_back(uint64_t{key} << 32 | files.size());
            }
            table.relative_path(r, rel);
            // Size and time come from the table rather than a new stat, so the index entry agrees
            // with the row it will be matched to.
            files.push_back({rel, table.columns.file_size[r], table.columns.file_mtime[r], {}});
        }
        std::vector<uint64_t> scratch;
        cidx::sort_pairs(pairs, scratch, nullptr);
        // Segment ids start at 1 and follow write order.
        const auto id = static_cast<uint32_t>(ids.size() + 1);
        if (!cidx::write_segment(cidx::segment_path(folder, id), pairs, files, nullptr, nullptr)) {
            std::fprintf(stderr, "segment write failed\n");
            std::exit(1);
        }
        ids.push_back(id);
    }
    // Written last, so the manifest names only segments that were written successfully.
    cidx::write_manifest(folder, cidx::Manifest{identity, ids});
}

}  // namespace

int main() {
    const char* env = std::getenv("QEL_BENCH_INDEX_FILES");
    const uint64_t files =
        env != nullptr && *env != '\0' ? std::strtoull(env, nullptr, 10) : 200000;
    bench::ScratchDir dir;
    const auto root = dir.path() / "tree";
    const auto index_dir = dir.path() / "idx";
    make_tree(root, files);
    const RootRules rules(RootRules::Inputs{});
    ScanResult scanned = scan_root(root, rules, nullptr, 0, nullptr, nullptr);
    if (scanned.status != ScanStatus::kDone) return 1;
    const auto table = std::make_shared<const FileTable>(std::move(*scanned.table));
    const cidx::IndexIdentity identity{"bench", 1, 0x400000};
    build_index(index_dir, *table, identity);
    std::printf("tree: %llu files\n", static_cast<unsigned long long>(table->file_count()));

    std::shared_ptr<const cidx::SearchIndex> index;
    // The last run's index stays in the variable and serves every measurement below.
    const double t_load = bench::best_seconds(3, [&] {
        index = std::make_shared<const cidx::SearchIndex>(cidx::load_index(index_dir, identity));
    });
    // Calls build_table_match directly because match_table caches its result per table, which
    // would hide the work in later runs.
    const double t_match =
        bench::best_seconds(3, [&] { cidx::build_table_match(index->loaded(), *table, nullptr); });
    const auto match = index->match_table(table, nullptr);
    std::printf("load index %.3f s, match table %.3f s\n", t_load, t_match);

    const std::string rare = "zqxjrarely";
    uint64_t ours_files = 0;
    auto indexed_search = [&] {
        // Match cached by table object, as every search after the first finds it.
        const auto m = index->match_table(table, nullptr);
        const cidx::QueryResult q = cidx::query(*index, m->rows, *table, rare, {}, nullptr);
        SearchOptions options;
        options.row_mask = std::make_shared<const std::vector<bool>>(q.candidates);
        // The lambda runs several times; without the reset the count would add up over the runs.
        ours_files = 0;
        search_table(
            TableSnapshot{table, nullptr}, SearchQuery{rare, {1, 0, 0}}, options,
            [&](const FileSearchResult&) {
                ++ours_files;
                return true;
            },
            {}, nullptr);
    };
    // One untimed run first, as rg gets below, so both sides are measured warm.
    indexed_search();
    const double t_ours = bench::best_seconds(5, indexed_search);
    // --no-config keeps a user's settings out, -F and -s ask for a case-sensitive literal, and -l
    // prints one line per matching file, which makes the newline count below a file count.
    const std::string rg = "rg --no-config -l -F -s -e " + rare + " '" + root.string() + "'";
    bench::shell(rg);
    std::string rg_out;
    const double t_rg = bench::best_seconds(5, [&] { rg_out = bench::shell(rg); });
    const uint64_t rg_files = static_cast<uint64_t>(std::count(rg_out.begin(), rg_out.end(), '\n'));
    char what[96];
    // Both file counts go into the label so a reader can see whether the two searches agree; the
    // default tree should show 4/4.
    std::snprintf(what, sizeof what, "indexed rare literal (%llu/%llu files)",
                  static_cast<unsigned long long>(ours_files),
                  static_cast<unsigned long long>(rg_files));
    bench::report_time_ratio(what, t_ours, "rg -l (goal ratio <= 0.1)", t_rg);

    // "zzz" is a single trigram that no generated file contains, while the others are made of
    // common words.
    for (const char* common : {"return value", "include", "size_t buffer", "zzz"}) {
        const cidx::QueryResult q = cidx::query(*index, match->rows, *table, common, {}, nullptr);
        uint64_t candidates = 0;
        for (const bool b : q.candidates) candidates += b ? 1 : 0;
        const double t_query = bench::best_seconds(
            3, [&] { cidx::query(*index, match->rows, *table, common, {}, nullptr); });
        // An empty table prints 0.0% instead of dividing by zero.
        std::printf("candidates for %-16s %llu of %llu (%.1f%%), query %.4f s\n", common,
                    static_cast<unsigned long long>(candidates),
                    static_cast<unsigned long long>(table->file_count()),
                    table->file_count() ? 100.0 * candidates / table->file_count() : 0.0, t_query);
    }
    return 0;
}
