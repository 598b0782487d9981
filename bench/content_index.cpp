// Content-index storage speed and size.
//
// Over real source text (QEL_BENCH_CIDX_TREE, default /usr/include, read up to
// QEL_BENCH_CIDX_MB MiB, default 64): trigram collection in MiB/s; sorting the file's
// (key, file) pairs with sort_pairs against std::sort; writing them as one segment in MiB/s;
// the segment's size as a fraction of the text it indexes (goal: at most 25%); validating the
// mapped segment. Then sort_pairs against std::sort on QEL_BENCH_SORT_PAIRS random pairs
// (default 10^7; ask for the full 10^8 with QEL_BENCH_SORT_PAIRS=100000000).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/MappedView.h"
#include "editor/cidx/PendingFile.h"
#include "editor/cidx/SegmentView.h"
#include "editor/cidx/SegmentWriter.h"
#include "editor/cidx/SortPairs.h"
#include "editor/cidx/TrigramCollector.h"

namespace fs = std::filesystem;
using editor::cidx::PendingFile;

namespace {

// Takes source text through the storage steps of the index in order: collect pairs, sort them,
// write a segment, map it and validate it. read_tree loads the texts into memory first, so reading
// the sources is in none of the timings. A pair is one 64-bit number with the trigram key in the
// upper half and the file number in the lower, so plain integer order is key order and then file
// order. That file number is the position in both vectors of the corpus, which must therefore stay
// in step. With no text found, only the random sort runs.
struct Corpus {
    std::vector<PendingFile> files;
    std::vector<std::string> texts;
    uint64_t bytes = 0;
};

// The limit is checked before a file is opened and files are taken whole, so the last one can pass
// it: at 63 of 64 MiB, a 5 MiB file still goes in and the corpus ends at 68.
Corpus read_tree(const fs::path& root, uint64_t limit) {
    Corpus c;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator() && c.bytes < limit; it.increment(ec)) {
        // The regular-file test follows links, so links need a test of their own; without it a
        // linked file would be counted again under a second name.
        if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find('\0') != std::string::npos) continue;  // binary
        PendingFile f;
        f.path = fs::relative(it->path(), root).generic_string();
        f.size = text.size();
        c.bytes += text.size();
        c.files.push_back(std::move(f));
        // Both vectors grow together, and only for files that passed the tests above, so file
        // numbers have no gaps. The size had to be read before this move.
        c.texts.push_back(std::move(text));
    }
    return c;
}

double mib(uint64_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

// Each sort gets its own copy and the caller's input stays unsorted. The scratch vector starts
// empty, so its growth counts in our time. The ratio is std::sort over ours: 2.0 s against 0.5 s
// prints 4.00x. Equal pairs are indistinguishable, so two correct sorts must give identical
// vectors, and any difference prints MISMATCH.
void compare_sorts(const char* what, const std::vector<uint64_t>& input) {
    std::vector<uint64_t> ours = input;
    std::vector<uint64_t> theirs = input;
    std::vector<uint64_t> scratch;
    const double t_ours =
        bench::seconds_of([&] { editor::cidx::sort_pairs(ours, scratch, nullptr); });
    const double t_std = bench::seconds_of([&] { std::sort(theirs.begin(), theirs.end()); });
    std::printf("%-34s %11zu pairs  sort_pairs %7.3f s  std::sort %7.3f s  ratio %.2fx%s\n", what,
                input.size(), t_ours, t_std, t_std / t_ours, ours == theirs ? "" : "  MISMATCH");
}

}  // namespace

int main() {
    const char* tree_env = std::getenv("QEL_BENCH_CIDX_TREE");
    const fs::path tree = tree_env != nullptr && *tree_env != '\0' ? tree_env : "/usr/include";
    const uint64_t limit = bench::env_size("QEL_BENCH_CIDX_MB", 64) << 20;
    const uint64_t sort_count = bench::env_size("QEL_BENCH_SORT_PAIRS", 10'000'000);

    const Corpus corpus = read_tree(tree, limit);
    std::printf("corpus %s: %zu text files, %.1f MiB\n", tree.c_str(), corpus.files.size(),
                mib(corpus.bytes));
    if (!corpus.files.empty()) {
        editor::cidx::TrigramCollector collector;
        std::vector<uint64_t> pairs;
        const double t_collect = bench::seconds_of([&] {
            for (size_t f = 0; f < corpus.texts.size(); ++f) {
                // The key is widened before the shift, since shifting a 32-bit value by 32 is
                // undefined. Key 0x616263 in file 5 becomes 0x0061626300000005.
                for (const uint32_t key : collector.trigram_keys(corpus.texts[f]))
                    pairs.push_back(uint64_t{key} << 32 | f);
            }
        });
        std::printf("%-34s %7.3f s  %8.1f MiB/s\n", "trigram collection (with pairs)", t_collect,
                    mib(corpus.bytes) / t_collect);
        compare_sorts("sort of the corpus pairs", pairs);

        std::vector<uint64_t> scratch;
        // compare_sorts worked on copies, so the pairs are still in collection order and have to
        // be sorted here before the segment is written.
        editor::cidx::sort_pairs(pairs, scratch, nullptr);
        bench::ScratchDir dir;
        const fs::path target = dir.path() / "1.seg";
        editor::cidx::SegmentSizes sizes;
        bool ok = false;
        const double t_write = bench::seconds_of([&] {
            // The file numbers inside the pairs refer to positions in this file list, so it must
            // be the one the pairs were collected from, in the same order.
            ok = editor::cidx::write_segment(target, pairs, corpus.files, nullptr, &sizes);
        });
        if (!ok) {
            std::printf("segment write failed\n");
            return 1;
        }
        std::printf("%-34s %7.3f s  %8.1f MiB/s of text, %8.1f MiB/s of segment\n", "segment write",
                    t_write, mib(corpus.bytes) / t_write, mib(sizes.file_size) / t_write);
        std::printf(
            "%-34s %.1f MiB for %.1f MiB of text = %.1f%% (goal <= 25%%); keys %.1f MiB, "
            "postings %.1f MiB, files %.1f MiB; %zu pairs\n",
            "index size", mib(sizes.file_size), mib(corpus.bytes),
            100.0 * static_cast<double>(sizes.file_size) / static_cast<double>(corpus.bytes),
            mib(sizes.key_bytes), mib(sizes.posting_bytes), mib(sizes.file_bytes), pairs.size());
        // Mapped before the clock starts and kept until the end of the block, because the view is
        // made from the mapped bytes.
        auto mapped = editor::map_file(target);
        std::optional<editor::cidx::SegmentView> view;
        const double t_read = bench::seconds_of([&] {
            for (int i = 0; i < 100; ++i)
                view = editor::cidx::read_segment(mapped->data, mapped->size);
        });
        // The seconds cover 100 rounds, so times 1e6 and divided by 100 is times 1e4: 0.005 s
        // prints 50.0 us.
        std::printf("%-34s %7.1f us per segment%s\n", "segment validation", t_read * 1e4,
                    view ? "" : "  FAILED");
    }

    std::mt19937_64 rng(1);
    std::vector<uint64_t> random_pairs(sort_count);
    // Same layout as the corpus pairs, with 24 random key bits and 16 random file bits; bits 16 to
    // 31 are zero in every pair. Repeats can occur.
    for (auto& p : random_pairs) p = (rng() & 0xFFFFFF) << 32 | (rng() & 0xFFFF);
    compare_sorts("sort of random pairs (16-bit files)", random_pairs);
    return 0;
}
