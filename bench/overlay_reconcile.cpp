// Overlay reconciliation and flattening speed.
//
// Reconcile: a generated tree (default 200,000 files, ten per folder, three folder levels;
// QEL_BENCH_OVERLAY_FILES sets the file count) is scanned once; then 1, 100 and 10,000 files spread
// over the tree get new modification times and reconcile_root relists their folders. Each count is
// compared with a full rescan of the same tree (one worker, as reconciliation uses, and the
// default worker count). The goal: cost follows the changes, not the tree.
// Flatten: flatten_overlay on 10^6 rows (QEL_BENCH_FLATTEN_ROWS), once with an overlay replacing
// one folder in a hundred and once with every row held by the overlay.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/Reconcile.h"

namespace fs = std::filesystem;

namespace {

// Both make_tree and file_of divide by this, so a file number maps to the same folder in each;
// change the layout in one and bench_reconcile would touch paths that don't exist.
constexpr uint64_t kFilesPerFolder = 10;

// The leaf carries the whole folder number, so no two folders share a path. As 20 divides 400, a
// group falls under one top folder: folder 437 gives top17/group37/leaf437.
std::string folder_of(uint64_t d) {
    return "top" + std::to_string(d % 20) + "/group" + std::to_string(d % 400) + "/leaf" +
           std::to_string(d);
}

// File 4372 is number 2 of folder 437, so its path is top17/group37/leaf437/file2.txt, relative to
// the root.
std::string file_of(uint64_t i) {
    return folder_of(i / kFilesPerFolder) + "/file" + std::to_string(i % kFilesPerFolder) + ".txt";
}

// The count is rounded down to whole folders, with one folder as the least: 25 files asked for
// make 20, and 3 make 10.
void make_tree(const fs::path& root, uint64_t files) {
    const uint64_t folders = std::max<uint64_t>(1, files / kFilesPerFolder);
    for (uint64_t d = 0; d < folders; ++d) {
        fs::create_directories(root / folder_of(d));
        for (uint64_t f = 0; f < kFilesPerFolder; ++f)
            std::ofstream(root / file_of(d * kFilesPerFolder + f)) << "x";
    }
}

template <typename F>
double best_of(int runs, F&& f) {
    // The shortest run is kept because other load on the machine can only lengthen a run. The
    // callable runs several times, so it must do the same work each time.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, bench::seconds_of(f));
    return best;
}

void bench_reconcile(const fs::path& root) {
    const editor::RootRules rules{editor::RootRules::Inputs{}};
    std::atomic<uint64_t> counter{0};
    auto scanned = editor::scan_root(root, rules, nullptr, 0, &counter, nullptr);
    if (!scanned.table) {
        std::printf("scan failed: %s\n", scanned.message.c_str());
        return;
    }
    // All later runs share this one constant table. It is never replaced, so it keeps describing
    // the tree as it was before any time stamp changed.
    const auto table = std::make_shared<const editor::FileTable>(std::move(*scanned.table));
    const uint64_t total = table->file_count();
    // The rescans are timed before any file is touched, with one worker here and with 0, the
    // default count, below.
    const double rescan1 =
        best_of(3, [&] { editor::scan_root(root, rules, table.get(), 1, &counter, nullptr); });
    const double rescan =
        best_of(3, [&] { editor::scan_root(root, rules, table.get(), 0, &counter, nullptr); });
    std::printf("tree %llu files in %llu folders: rescan %.3f s (1 worker), %.3f s (default)\n",
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(table->folder_count()), rescan1, rescan);

    // The stamp rises before each run and is not reset between counts, so the nine runs use
    // 1,600,000,001 to 1,600,000,009 and a file never gets the same time twice.
    int64_t stamp = 1'600'000'000;
    for (uint64_t n : {uint64_t{1}, uint64_t{100}, uint64_t{10000}}) {
        // A small tree may hold fewer files than the count asks for; without the clamp the stride
        // would fall to zero before its lower bound and paths would repeat.
        n = std::min(n, total);
        std::vector<std::string> paths;
        // With 200,000 files, 100 changes lie 2,000 files apart, each in a folder of its own;
        // 10,000 changes lie 20 apart and touch every second folder.
        const uint64_t stride = std::max<uint64_t>(1, total / n);
        for (uint64_t i = 0; i < n; ++i) paths.push_back(file_of((i * stride) % total));
        double best = 1e30;
        uint64_t rows = 0;
        for (int run = 0; run < 3; ++run) {
            ++stamp;
            const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
            // Touching the files happens outside the timed part, so only the reconciliation is
            // measured.
            for (const auto& p : paths) ::utimensat(AT_FDCWD, (root / p).c_str(), times, 0);
            editor::ReconcileResult r;
            best = std::min(
                best, bench::seconds_of([&] {
                    // The null overlay makes each run start from the scanned table alone, not from
                    // the result of the run before.
                    r = editor::reconcile_root({table, nullptr}, rules, paths, {}, nullptr);
                }));
            rows = r.overlay ? r.overlay->row_count() : 0;
        }
        std::printf(
            "  reconcile %6llu changes: %.4f s (%.1f us per change), overlay %llu rows; "
            "rescan/reconcile %.1fx (1 worker), %.1fx (default)\n",
            static_cast<unsigned long long>(n), best, best * 1e6 / static_cast<double>(n),
            static_cast<unsigned long long>(rows), rescan1 / best, rescan / best);
    }
}

// A table of `rows` files in folders of 1000 under the root.
editor::FileTable make_table(uint64_t rows) {
    editor::FileTable::Columns c;
    // Row 0 is the root, with an empty name and itself as parent, so the named folders start at 1.
    c.folder_parent.push_back(0);
    c.folder_name_offset.push_back(0);
    c.folder_name_length.push_back(0);
    const uint64_t folders = std::max<uint64_t>(1, rows / 1000);
    // Folders sort by name in byte order, so the table takes the names sorted.
    std::vector<std::string> names;
    for (uint64_t d = 0; d < folders; ++d) names.push_back("folder" + std::to_string(d));
    // Byte order differs from number order: folder10 comes before folder2.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        c.folder_parent.push_back(0);
        // All names lie end to end in one string, so the offset has to be taken before the name is
        // appended.
        c.folder_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
        c.folder_name_length.push_back(static_cast<uint16_t>(name.size()));
        c.names += name;
    }
    // Rounding up keeps the last row inside the last folder: 2,001 rows make 2 folders of 1,001
    // and 1,000 files. Rounding down would give the last row a folder number that doesn't exist.
    const uint64_t per = (rows + folders - 1) / folders;
    for (uint64_t r = 0; r < rows; ++r) {
        // Starting at 100000 gives every number six digits, so byte order and number order agree
        // within a folder. The numbers restart in each folder.
        const std::string name = "file" + std::to_string(100000 + r % per) + ".txt";
        c.file_folder.push_back(static_cast<uint32_t>(1 + r / per));
        c.file_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
        c.file_name_length.push_back(static_cast<uint16_t>(name.size()));
        c.file_size.push_back(r);
        c.file_mtime.push_back(r * 7);
        c.verdicts.push_back(static_cast<uint8_t>(r % 3));
        c.names += name;
    }
    return editor::FileTable("/bench", std::move(c));
}

void bench_flatten(uint64_t rows) {
    auto table = std::make_shared<const editor::FileTable>(make_table(rows));
    auto rows_of = [&](uint32_t folder) {
        std::vector<editor::ListingRow> out;
        // The files of a folder are the half-open range between its first file and that of the
        // next folder. Each size grows by one, so overlay rows differ from the rows they replace.
        for (uint64_t r = table->folder_first_file[folder];
             r < table->folder_first_file[folder + 1]; ++r)
            out.push_back({std::string(table->name(r)), table->columns.file_size[r] + 1,
                           table->columns.file_mtime[r]});
        return out;
    };
    // With the default million rows there are 1,000 folders; a step of 100 picks folders 1, 101
    // and so on to 901, ten folders with 10,000 rows.
    for (const uint32_t every : {100u, 1u}) {
        std::vector<uint32_t> removed;
        std::vector<editor::FileTableOverlay::Folder> folders;
        // Starts at 1 because the root holds no files in this table.
        for (uint32_t d = 1; d < table->folder_count(); d += every) {
            // The folder goes into both lists, taken out of the base and supplied again by the
            // overlay, so the flattened table should keep its row count.
            removed.push_back(d);
            folders.push_back({table->folder_paths[d], rows_of(d)});
        }
        // Counted before the folders are moved away, since the overlay is given one verdict for
        // each of its rows.
        uint64_t overlay_rows = 0;
        for (const auto& f : folders) overlay_rows += f.rows.size();
        auto overlay = std::make_shared<const editor::FileTableOverlay>(
            std::move(removed), std::move(folders),
            std::vector<editor::FileVerdict>(overlay_rows, editor::FileVerdict::kVerdictText));
        uint64_t out_rows = 0;
        const double s = best_of(3, [&] {
            auto flat = editor::flatten_overlay({table, overlay});
            out_rows = flat ? flat->file_count() : 0;
        });
        std::printf("flatten %llu rows, %llu of them in the overlay: %.3f s (%.1f M rows/s)\n",
                    static_cast<unsigned long long>(out_rows),
                    static_cast<unsigned long long>(overlay_rows), s,
                    static_cast<double>(out_rows) / s / 1e6);
    }
}

}  // namespace

int main() {
    bench::ScratchDir dir;
    const uint64_t files = bench::env_size("QEL_BENCH_OVERLAY_FILES", 200000);
    make_tree(dir.path() / "tree", files);
    bench_reconcile(dir.path() / "tree");
    bench_flatten(bench::env_size("QEL_BENCH_FLATTEN_ROWS", 1000000));
    return 0;
}
