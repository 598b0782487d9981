// The tree_highlight stand-in on 1 MiB windows (joined C++ headers, one comment, one string,
// 10^4 nested brackets) and selection chains for 64 carets at depth 64. Goals: a window under
// 100 ms, chains under 5 ms. Each figure is the best of five runs.

#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/PluginManager.h"
#include "view/SyntaxSession.h"

namespace {

constexpr std::size_t kWindow = 1u << 20;

std::string joined_headers() {
    std::string text;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/include/c++/12", ec)) {
        if (text.size() >= kWindow) break;
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    while (!text.empty() && text.size() < kWindow) text += text;
    text.resize(kWindow);
    return text;
}

template <typename F>
double best_ms(F f) {
    double best = 1e18;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string dir = QFileInfo(QString::fromUtf8(QEL_BINARY)).absolutePath().toStdString();
    editor::PluginManager plugins;
    if (plugins.load(dir + "/plugins/libtree_highlight.so") == nullptr) {
        std::fprintf(stderr, "tree_highlight not found beside %s\n", dir.c_str());
        return 1;
    }
    const auto* plugin = plugins.highlighter_for("cpp");
    auto session = qel_app::SyntaxSession::create(plugin, "cpp");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"C++ headers", joined_headers()},
        {"one comment", "/*" + std::string(kWindow - 4, 'c') + "*/"},
        {"one string", "\"" + std::string(kWindow - 2, 's') + "\""},
        {"10^4 nested",
         std::string(10000, '(') + std::string(kWindow - 20000, 'x') + std::string(10000, ')')},
    };
    for (const auto& [name, text] : cases) {
        std::size_t n = 0;
        const double ms = best_ms([&] { n = session->highlight(text, 0, {}).size(); });
        std::printf("%-12s %8.2f ms  %zu tokens\n", name, ms, n);
    }
    session->highlight(cases[3].second, 0, {});
    std::vector<std::uint64_t> points;
    for (std::uint64_t i = 0; i < 64; ++i) points.push_back(10000 + i * 1000);
    const double ms = best_ms([&] { session->selection_chains(points, 64); });
    std::printf("chains 64x64 %8.2f ms\n", ms);
    return 0;
}
