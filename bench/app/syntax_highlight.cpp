// The tree_highlight stand-in on 1 MiB windows (joined C++ headers, one comment, one string,
// 10^4 nested brackets) beside Pygments' C++ lexer on the same texts, on 1 MiB windows of other
// languages (minified JSON, HTML without entities, Markdown fences and links that never close
// once cost time per token), the latency from cancel_older to the end of a running syntax job, and
// selection chains for 64 carets at depth 64.
// Goals: a window under 100 ms and at least 10x faster than Pygments, a cancel within 5 ms, chains
// under 5 ms. Each highlight figure is the best of five runs (Pygments: of three).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/view/BackgroundScheduler.h"
#include "app/view/SyntaxSession.h"
#include "app/view/SyntaxWorker.h"
#include "editor/PluginManager.h"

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

// Milliseconds Pygments' C++ lexer takes on each file, best of three; empty when it cannot run.
std::vector<double> pygments_ms(const QStringList& files) {
    static const char* const kScript = R"(
import sys, time
from pygments.lexers import CppLexer
for path in sys.argv[1:]:
    text = open(path, encoding="latin-1").read()
    best = 1e18
    for _ in range(3):
        t0 = time.perf_counter()
        for _ in CppLexer().get_tokens_unprocessed(text):
            pass
        best = min(best, time.perf_counter() - t0)
    print(best * 1000)
)";
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", kScript} + files);
    std::vector<double> out;
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "pygments: %s\n", python.readAllStandardError().constData());
        return out;
    }
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.push_back(line.toDouble());
    return out;
}

// From cancel_older to the end of a highlight job that is running, over `trials` jobs cancelled
// at different points of their text. Returns the sorted latencies in ms.
std::vector<double> cancel_latencies(qel_app::SyntaxSession* session, const std::string& text,
                                     int trials) {
    using Clock = std::chrono::steady_clock;
    qel_app::BackgroundScheduler scheduler(2);
    qel_app::SyntaxWorker worker;
    worker.set_scheduler(&scheduler);
    std::atomic<std::int64_t> ended_ns{0};
    QObject::connect(
        &worker, &qel_app::SyntaxWorker::ready, &worker,
        [&](const qel_app::SyntaxWorker::Result&) {
            ended_ns.store(Clock::now().time_since_epoch().count());
        },
        Qt::DirectConnection);
    std::vector<double> out;
    for (int k = 0; k < trials; ++k) {
        ended_ns.store(0);
        const std::uint64_t runs = worker.highlight_runs();
        qel_app::SyntaxWorker::Request request;
        request.generation = static_cast<std::uint64_t>(2 * k + 1);
        request.session = session;
        request.text = text;
        worker.enqueue(std::move(request));
        while (worker.highlight_runs() == runs) {
        }
        // Into the text by 0 to 7 ms, so the cancel lands between polls at many points.
        const auto into = Clock::now() + std::chrono::microseconds(250 * (k % 29));
        while (Clock::now() < into) {
        }
        const std::int64_t cancelled = Clock::now().time_since_epoch().count();
        scheduler.cancel_older(qel_app::SyntaxWorker::kKind, static_cast<std::uint64_t>(2 * k + 2));
        while (ended_ns.load() == 0) {
        }
        out.push_back(static_cast<double>(ended_ns.load() - cancelled) / 1e6);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    QTemporaryDir dir_for_pygments;
    QStringList files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString path = QDir(dir_for_pygments.path()).filePath(QString::number(i));
        std::ofstream(path.toStdString(), std::ios::binary) << cases[i].second;
        files << path;
    }
    const std::vector<double> pygments = pygments_ms(files);
    std::printf("%-12s %10s %12s %12s %8s\n", "1 MiB window", "stand-in", "tokens", "Pygments",
                "ratio");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, text] = cases[i];
        std::size_t n = 0;
        const double ms = best_ms([&] { n = session->highlight(text, 0, {}).size(); });
        const double py = i < pygments.size() ? pygments[i] : 0.0;
        std::printf("%-12s %7.2f ms %12zu %9.1f ms %7.1fx  (goal < 100 ms, >= 10x)\n", name, ms, n,
                    py, py / ms);
    }
    // Text made of one piece repeated up to the window.
    auto repeated = [](const std::string& piece) {
        std::string text;
        while (text.size() < kWindow) text += piece;
        text.resize(kWindow);
        return text;
    };
    const std::vector<std::tuple<const char*, const char*, std::string>> shapes = {
        {"minified JSON", "json", "[" + repeated("{\"key\":\"value value\",\"n\":-1.5e3},") + "]"},
        {"open fences", "md", repeated("```c\nline *a* `b`\n")},
        {"HTML", "html", repeated("<p class=\"a\">b <i>c</i></p>\n")},
        {"open links", "md", repeated("[a ")},
        {"YAML", "yaml", repeated("key: 'value' # c\n  - [1, 2]\n")},
        {"shell", "sh", repeated("if [ -n \"$(f ${x:-y})\" ]; then echo $a; fi\n")},
    };
    for (const auto& [name, language, text] : shapes) {
        const auto* serving = plugins.highlighter_for(language);
        if (serving == nullptr) {
            std::printf("%-13s not served\n", name);
            continue;
        }
        auto other = qel_app::SyntaxSession::create(serving, language);
        std::size_t n = 0;
        const double ms = best_ms([&] { n = other->highlight(text, 0, {}).size(); });
        std::printf("%-13s %6.2f ms %12zu  (goal < 100 ms)\n", name, ms, n);
    }
    const std::vector<double> latencies = cancel_latencies(session.get(), cases[0].second, 58);
    // The part of the latency the plug-in sets: the longest time between two of its polls.
    double widest_gap = 0;
    for (const auto& entry : cases) {
        auto last = std::chrono::steady_clock::now();
        session->highlight(entry.second, 0, [&] {
            const auto now = std::chrono::steady_clock::now();
            widest_gap =
                std::max(widest_gap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return false;
        });
    }
    std::printf("widest gap between cancel polls: %.3f ms\n", widest_gap);
    std::printf(
        "cancel_older to job end over %zu jobs: median %.3f ms, 90%% %.3f ms, worst %.3f ms "
        "(budget 5 ms)\n",
        latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
        latencies.back());
    session->highlight(cases[3].second, 0, {});
    std::vector<std::uint64_t> points;
    for (std::uint64_t i = 0; i < 64; ++i) points.push_back(10000 + i * 1000);
    const double ms = best_ms([&] { session->selection_chains(points, 64); });
    std::printf("chains 64x64 %8.2f ms\n", ms);
    return 0;
}
