// Resident memory of one find-in-files search with 5 million matches whose sink keeps positions
// only, as the Search page keeps them for plain files: one file of 5,000,000 matching lines, and
// 1,000 files of 5,000 lines. Prints the peak (VmHWM, reset before the search) and the end
// (VmRSS) above the resident size before the search. Inputs go to QEL_BENCH_DIR, else /dev/shm
// (kept for later runs).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/SearchOptions.h"
#include "editor/SearchSources.h"

namespace {

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

void write_lines(const std::filesystem::path& path, uint64_t lines) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (uint64_t i = 0; i < lines; ++i) {
        block += "line " + std::to_string(i) + " has a needle in it\n";
        if (block.size() > (1 << 20)) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
}

struct Kept {
    uint64_t line;
    uint64_t column;
    uint64_t length;
};

void measure(const char* what, const std::vector<std::filesystem::path>& paths) {
    std::vector<Kept> kept;
    editor::SearchOptions options;
    options.plain_texts = false;
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);  // VmHWM back to the current resident size
        std::fclose(reset);
    }
    const long base = status_kib("VmRSS:");
    editor::search_listed(
        paths, editor::SearchQuery{"needle", {}}, options,
        [&](const editor::FileSearchResult& r) {
            for (const auto& m : r.matches) kept.push_back({m.line, m.column, m.length});
            return true;
        },
        {}, nullptr);
    const long peak = status_kib("VmHWM:");
    const long end = status_kib("VmRSS:");
    std::printf("%-28s matches %zu  peak +%.1f MiB  end +%.1f MiB (positions kept: %.1f MiB)\n",
                what, kept.size(), double(peak - base) / 1024.0, double(end - base) / 1024.0,
                double(kept.size() * sizeof(Kept)) / (1 << 20));
}

}  // namespace

int main() {
    const char* dir_env = std::getenv("QEL_BENCH_DIR");
    const std::filesystem::path dir = std::filesystem::path(
        dir_env != nullptr && *dir_env != '\0' ? dir_env : "/dev/shm/qel-bench-search-memory");
    std::filesystem::create_directories(dir / "many");
    const std::filesystem::path one = dir / "one.txt";
    if (!std::filesystem::exists(one)) write_lines(one, 5'000'000);
    std::vector<std::filesystem::path> many;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        many.push_back(dir / "many" / name);
        if (!std::filesystem::exists(many.back())) write_lines(many.back(), 5000);
    }
    measure("one file, 5,000,000 lines", {one});
    measure("1,000 files of 5,000 lines", many);
    return 0;
}
