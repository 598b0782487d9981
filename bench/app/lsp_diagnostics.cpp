// The clangd client plug-in: time from didOpen to the first diagnostics of a googletest source
// with the database cmake writes for googletest's own tests, against `clangd --check` of the same
// file in one run (both include clangd's start); and the client's memory with 100 open 1 MB
// documents, against the 100 MB of text it has to keep.
//
// Needs clangd, cmake and Debian's googletest sources (/usr/src/googletest). Run from the build
// folder's program: the plug-in is loaded from "plugins" beside it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/PluginManager.h"

namespace {

namespace fs = std::filesystem;

// Shared between the plug-in's callback and the waiting loops: its address goes to lsp_start as
// the user pointer, so each instance is declared before its server and is still alive when
// lsp_stop runs.
struct Received {
    int reports = 0;
};

// Counts calls, not diagnostics: an empty list also adds one, which is what lets the sink's empty
// answers mark a document as handled.
void on_diagnostics(void* user, const char*, const EditorDiagnostic*, uint64_t) {
    ++static_cast<Received*>(user)->reports;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// For a line such as "VmRSS:   2048 kB", substr(6) drops the label and stol skips the blanks and
// stops before the unit, giving 2048. Without such a line the result is 0. Only this process is
// measured, so the sink's Python process adds nothing.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Runs the event loop until `done` holds or `ms` have passed.
template <typename Done>
bool wait_until(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > ms) loop.quit();
    });
    // The condition is polled about once a millisecond, so a measured time can run over by roughly
    // that much.
    poll.start(1);
    // Checking first avoids entering the loop when the condition already holds. The last call
    // decides the result, so a timeout returns false unless the condition has come true by then.
    if (!done()) loop.exec();
    return done();
}

// Takes a copy, so the caller's order stays. Three values give index 1, the middle one; an even
// count gives the upper of the two middle ones. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Answers initialize and each didOpen (with no diagnostics); reads and drops everything else.
const char* const kSink = R"(import json, sys
inp, out = sys.stdin.buffer, sys.stdout.buffer
def send(m):
    b = json.dumps(m).encode()
    out.write(b"Content-Length: %d\r\n\r\n" % len(b) + b); out.flush()
while True:
    h = b""
    while not h.endswith(b"\r\n\r\n"):
        c = inp.read(1)
        if not c: sys.exit(0)
        h += c
    body = inp.read(int(h.split(b"Content-Length:")[1].split(b"\r\n")[0]))
    head = body[:120]
    if b'"initialize"' in head:
        send({"jsonrpc": "2.0", "id": 1, "result": {}})
    elif b'"textDocument/didOpen"' in head:
        uri = json.loads(body)["params"]["textDocument"]["uri"]
        send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
              "params": {"uri": uri, "diagnostics": []}})
    elif b'"exit"' in head:
        sys.exit(0)
)";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    editor::PluginManager manager;
    const fs::path plugin = fs::path(QCoreApplication::applicationDirPath().toStdString()) /
                            "plugins" / "liblsp_cpp.so";
    const auto* loaded = manager.load(plugin);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s\n", plugin.c_str());
        return 1;
    }
    const EditorPluginInfo& info = *loaded->info;
    QTemporaryDir temp;
    const fs::path dir = temp.path().toStdString();

    // Memory: 100 documents of 1 MB each, all answered by the sink.
    {
        const fs::path sink = dir / "sink.py";
        // The temporary stream closes at the end of the statement, so the script is fully written
        // before the server starts.
        std::ofstream(sink) << kSink;
        const fs::path program = dir / "sink.sh";
        // The config names a program without arguments, so a wrapper supplies the script's path.
        // With exec, Python replaces the shell and keeps its stdin and stdout.
        std::ofstream(program) << "#!/bin/sh\nexec python3 '" << sink.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        std::string text;
        for (int line = 0; text.size() < 1024 * 1024; ++line) {
            text += "int value_" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
        }
        // The loop overshoots by part of a line; cutting to 1048576 bytes makes 100 documents
        // exactly the 100 MiB used in the ratio. A declaration cut in half doesn't matter, since
        // the sink never parses the text.
        text.resize(1024 * 1024);
        // Taken once the text exists, so the bench's own copy isn't counted as growth.
        const long before = rss_kib();
        Received received;
        const EditorLspConfig config{program.c_str(), "", ""};
        void* server = info.lsp_start(&config, on_diagnostics, &received);
        for (int i = 0; i < 100; ++i) {
            const std::string path = "/bench/doc" + std::to_string(i) + ".cpp";
            info.lsp_did_open(server, path.c_str(), "cpp", text.data(), text.size());
        }
        wait_until([&] { return received.reports >= 100; }, 300000);
        // Read before lsp_stop, while the documents are still open.
        const long after = rss_kib();
        info.lsp_stop(server);
        // Growth is in KiB: 112640 would print as 110.0 MiB and ratio 1.10. The report count shows
        // whether all 100 answers arrived before the timeout.
        std::printf(
            "memory: 100 open documents of 1 MiB: client RSS grew by %.1f MiB "
            "(texts: 100.0 MiB, ratio %.2f); %d reports\n",
            (after - before) / 1024.0, (after - before) / 1024.0 / 100.0, received.reports);
    }

    // Time to first diagnostics against clangd --check.
    const QString clangd = QStandardPaths::findExecutable("clangd");
    const QString cmake = QStandardPaths::findExecutable("cmake");
    // Missing tools count as a skip, not a failure, so the exit code stays 0.
    if (clangd.isEmpty() || cmake.isEmpty() || !fs::exists("/usr/src/googletest/CMakeLists.txt")) {
        std::printf("first diagnostics: skipped (clangd, cmake or googletest sources missing)\n");
        return 0;
    }
    const fs::path tree = dir / "googletest";
    fs::copy("/usr/src/googletest", tree, fs::copy_options::recursive);
    const QString build = QString::fromStdString((dir / "build").string());
    QProcess configure;
    // Only configures, builds nothing: the compile database is what's needed, and the two test
    // options bring the test sources into it.
    configure.start(
        cmake, {"-S", QString::fromStdString(tree.string()), "-B", build,
                "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DCMAKE_CXX_COMPILER=clang++",
                "-DCMAKE_C_COMPILER=clang", "-Dgtest_build_tests=ON", "-Dgmock_build_tests=ON"});
    configure.waitForFinished(300000);
    const fs::path file = tree / "googletest" / "test" / "gtest_prod_test.cc";
    const std::string text = read_all(file);
    const std::string build_dir = build.toStdString();
    const std::string root = tree.string();

    std::vector<double> client_ms, check_ms;
    for (int run = 0; run < 3; ++run) {
        // A fresh counter for each run, so a report from an earlier server can't end this wait.
        Received received;
        QElapsedTimer timer;
        timer.start();
        const QByteArray program = clangd.toUtf8();
        const EditorLspConfig config{program.constData(), build_dir.c_str(), root.c_str()};
        void* server = info.lsp_start(&config, on_diagnostics, &received);
        info.lsp_did_open(server, file.c_str(), "cpp", text.data(), text.size());
        wait_until([&] { return received.reports >= 1; }, 120000);
        // Recorded before lsp_stop, so the server's shutdown isn't part of the client's time.
        client_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        info.lsp_stop(server);

        timer.restart();
        QProcess check;
        // Discarding the output keeps QProcess from collecting clangd's log in memory during the
        // timed run.
        check.setStandardOutputFile(QProcess::nullDevice());
        check.setStandardErrorFile(QProcess::nullDevice());
        check.start(clangd, {"--check=" + QString::fromStdString(file.string()),
                             "--compile-commands-dir=" + build});
        check.waitForFinished(300000);
        check_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double client = median(client_ms), check = median(check_ms);
    // A ratio below 1 means the client was faster: 900 ms against 1200 ms gives 0.75.
    std::printf(
        "first diagnostics of googletest/test/gtest_prod_test.cc: client %.0f ms, "
        "clangd --check %.0f ms (median of 3), ratio %.2f\n",
        client, check, client / check);
    return 0;
}
