// CSV highlighting through the CSV plug-in: game.csv of the csv crate's samples as a whole, and the
// 1 MiB window the editor highlights at a time (budget 4 ms). The plug-in is loaded from the
// "plugins" folder beside this program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchSupport.h"
#include "editor/PluginManager.h"

int main(int argc, char** argv) {
    // game.csv as scripts/fetch-test-data.sh leaves it, unless a file is named.
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    const char* home = std::getenv("HOME");
    const std::string file =
        argc > 1 ? argv[1]
                 : (cache != nullptr && *cache != '\0'
                        ? std::string(cache)
                        : std::string(home != nullptr ? home : "") + "/.cache/qel-test-data") +
                       "/librust-csv-dev/data/bench/game.csv";
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.empty()) {
        std::fprintf(stderr, "cannot read %s (run scripts/fetch-test-data.sh)\n", file.c_str());
        return 1;
    }
    editor::PluginManager manager;
    const auto plugin = manager.load(std::filesystem::canonical("/proc/self/exe").parent_path() /
                                     "plugins" / "libcodec_csv.so");
    if (!plugin) return 1;
    const EditorPluginInfo& info = *plugin->info;
    void* session = info.highlight_create("csv");
    uint64_t tokens_seen = 0;
    const auto run = [&](size_t length) {
        EditorToken* tokens = nullptr;
        uint64_t count = 0;
        info.highlight(session, text.data(), length, 0, nullptr, nullptr, &tokens, &count);
        tokens_seen = count;
        info.highlight_free(tokens);
    };
    const double whole = bench::best_seconds(5, [&] { run(text.size()); });
    const uint64_t whole_tokens = tokens_seen;
    const size_t window = std::min<size_t>(text.size(), 1 << 20);
    const double part = bench::best_seconds(20, [&] { run(window); });
    info.highlight_destroy(session);
    std::printf("csv highlight %s: %.1f MB/s (%.3f s, %llu tokens)\n", file.c_str(),
                static_cast<double>(text.size()) / 1e6 / whole, whole,
                static_cast<unsigned long long>(whole_tokens));
    std::printf("1 MiB window: %.2f ms (budget 4 ms)\n", part * 1e3);
    return 0;
}
