// Folder scan and table file speed.
//
// Scan: files per second of scan_root with 1, 2, 4 and 8 workers on a generated tree (default
// 200,000 files in 20,000 folders; QEL_BENCH_SCAN_FILES sets the file count, folders being a tenth)
// and on /usr/include, against `rg --files -j N` and `find -printf` on the same tree in the same
// run. Both outside tools are told to read every file (no ignore files, hidden files included),
// like the scan with empty rules. Table: saving and reading a table of 10^6 rows
// (QEL_BENCH_TABLE_ROWS).
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/FileTable.h"
#include "editor/FolderScan.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The fallback applies when the variable is unset. One that is set but doesn't start with a number
// gives 0.
uint64_t env_or(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

// Keeps the shortest run, which drops delays from a cold cache or other processes. With no runs it
// returns the starting 1e30.
template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Integer division sets the layout: 200000 files give 20000 folders of 10. A remainder is dropped,
// so 25 files give 2 folders of 12, 24 in all; fewer than 10 share one folder.
void make_tree(const fs::path& root, uint64_t files) {
    const uint64_t folders = std::max<uint64_t>(1, files / 10);
    for (uint64_t d = 0; d < folders; ++d) {
        // Three levels: 20 top folders, then groups, then leaves holding the files.
        const fs::path folder = root / ("top" + std::to_string(d % 20)) /
                                ("group" + std::to_string(d % 400)) / ("leaf" + std::to_string(d));
        // 400 is a multiple of 20, so a group number falls under one top folder: leaf421 goes to
        // top1/group21.
        fs::create_directories(folder);
        for (uint64_t f = 0; f < files / folders; ++f) {
            // The temporary stream closes at once, so open files don't pile up.
            std::ofstream(folder / ("file" + std::to_string(f) + ".txt")) << "x";
        }
    }
}

// The shell's exit status tells whether the tool is found; its output is discarded.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The time includes starting the shell. A failing command is reported on stderr, but its time is
// still returned.
double run_tool(const std::string& command) {
    return best_seconds(3, [&] {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

void bench_tree(const fs::path& root) {
    editor::RootRules rules{editor::RootRules::Inputs{}};
    uint64_t count = 0;
    std::printf("tree %s\n", root.c_str());
    // The find command takes no worker count, so it is timed once and compared with each row
    // below.
    const double find_s = run_tool("find '" + root.string() + "' -printf '%P\\t%s\\t%T@\\n'");
    for (unsigned workers : {1u, 2u, 4u, 8u}) {
        // The counter and stop flag are new for each worker count but shared by its three runs, so
        // the file count is taken from the table instead. Nothing here sets stop.
        std::atomic<uint64_t> files{0};
        std::atomic<bool> stop{false};
        const double ours = best_seconds(3, [&] {
            auto r = editor::scan_root(root, rules, nullptr, workers, &files, &stop);
            count = r.table ? r.table->file_count() : 0;
        });
        std::printf("  workers %u: %llu files, scan %.3f s (%.0f files/s)", workers,
                    static_cast<unsigned long long>(count), ours, count / ours);
        if (have("rg")) {
            const double rg = run_tool("rg --files --no-ignore --hidden -j " +
                                       std::to_string(workers) + " '" + root.string() + "'");
            // A ratio below 1 means the scan was faster: 0.2 s against 0.4 s prints 0.50.
            std::printf(", rg --files %.3f s (ours/rg time %.2f)", rg, ours / rg);
        }
        std::printf(", find -printf %.3f s (ours/find time %.2f)\n", find_s, ours / find_s);
    }
}

// Builds the table column by column, without a scan. Columns of one kind must grow together, since
// an index stands for the same folder or file in all of them.
void bench_table(uint64_t rows, const fs::path& dir) {
    editor::FileTable::Columns c;
    // Folder 0 is the root: it has an empty name and is its own parent.
    c.folder_parent.push_back(0);
    c.folder_name_offset.push_back(0);
    c.folder_name_length.push_back(0);
    const uint64_t folders = std::max<uint64_t>(1, rows / 1000);
    for (uint64_t d = 0; d < folders; ++d) {
        const std::string name = "folder" + std::to_string(d);
        c.folder_parent.push_back(0);
        // The offset is taken before the name is appended, so it marks where that name starts in
        // the shared string.
        c.folder_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
        c.folder_name_length.push_back(static_cast<uint16_t>(name.size()));
        c.names += name;
    }
    for (uint64_t r = 0; r < rows; ++r) {
        const std::string name = "file" + std::to_string(r) + ".txt";
        // Spreads files evenly over folders 1 to folders, skipping the root. With 1000000 rows and
        // 1000 folders, rows 0 to 999 go to folder 1 and row 999999 to folder 1000.
        c.file_folder.push_back(static_cast<uint32_t>(1 + r * folders / rows));
        c.file_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
        c.file_name_length.push_back(static_cast<uint16_t>(name.size()));
        c.file_size.push_back(r);
        c.file_mtime.push_back(r * 7);
        c.verdicts.push_back(static_cast<uint8_t>(r % 3));
        c.names += name;
    }
    editor::FileTable table("/bench", std::move(c));
    const fs::path file = dir / "bench.qelftab";
    // Each run saves to the same path, and the last save is what the read below opens with the
    // same key values.
    const double save = best_seconds(3, [&] { table.save("bench", 1, file); });
    uint64_t read_rows = 0;
    const double read = best_seconds(3, [&] {
        auto t = editor::read_file_table(file, "bench", 1, "/bench");
        // A failed read shows up as 0 rows in the printed line.
        read_rows = t ? t->file_count() : 0;
    });
    std::printf("table %llu rows, %llu bytes: save %.3f s, read %.3f s (read back %llu rows)\n",
                static_cast<unsigned long long>(rows),
                static_cast<unsigned long long>(fs::file_size(file)), save, read,
                static_cast<unsigned long long>(read_rows));
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "qel-bench-scan-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in tmpl, so dir must be set after it.
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    const fs::path dir = tmpl;
    const uint64_t files = env_or("QEL_BENCH_SCAN_FILES", 200000);
    make_tree(dir / "tree", files);
    bench_tree(dir / "tree");
    if (fs::is_directory("/usr/include")) bench_tree("/usr/include");
    bench_table(env_or("QEL_BENCH_TABLE_ROWS", 1000000), dir);
    std::error_code ec;
    // Removes the tree and the table file together; the error code keeps a failed removal from
    // throwing.
    fs::remove_all(dir, ec);
    return 0;
}
