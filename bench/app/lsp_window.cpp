// The window's language-server roads. find_repository_root from a folder 30 levels below the
// top of a repository, beside `git rev-parse --show-toplevel` there (goal at least 10 times
// faster); from loading the clangd plug-in and opening a file with an error to its first
// diagnostics in the tab, beside `clangd --check` of the same file, one run each (goal within
// 1.2 times); the GUI thread's time to deliver 1,000 diagnostics that came from another thread to
// the tab among 20 (budget 2 ms).
//
// Needs git, cmake and clangd for the first two. Run from the build folder's program: the plug-in
// is loaded from "plugins" beside it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "AppBenchSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/viewers/LspManager.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowLsp.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDepth = 30;
constexpr int kDiagnostics = 1000;
constexpr int kTabs = 20;

// Blocks until the program ends or 120 s pass, so a caller timing this call also counts starting
// the process and collecting its output. A program that cannot be started yields an empty text.
QString run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAll());
}

// Takes a copy, so the caller's runs keep their order. The list must not be empty. With 21 runs
// the result is index 10, the 11th smallest; an even count gives the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Creates the parent folders first, which is how the tabs folder of the delivery part comes to
// exist. An existing file is overwritten.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
}

// The window's files never reach the file-table service or the search page.
class QuietNeighbours : public qel_app::WindowNeighbours {
  public:
    void hand_search_rules(QWidget*, const void*, const qel_app::SearchRulesHandover&) override {}
    void hand_filter_sets(QWidget*, const qel_app::FilterSetsHandover&) override {}
    void release_owner(const void*) override {}
};

void bench_repository_root(const QString& scratch) {
    if (QStandardPaths::findExecutable("git").isEmpty()) {
        std::printf("find_repository_root: git missing, skipped\n");
        return;
    }
    const QString top = scratch + "/repo";
    QDir().mkpath(top);
    // Makes the top folder a repository, the one that both lookups below have to find.
    run("git", {"init", "-q"}, top);
    QString deep = top;
    // Builds top/d0/d1/.../d29, so the search starts 30 folders below the repository's top.
    for (int i = 0; i < kDepth; ++i) deep += QStringLiteral("/d%1").arg(i);
    QDir().mkpath(deep);
    // Converted once out here, so the timed lambda holds the lookup and not the conversion.
    const std::wstring folder = deep.toStdWString();
    const double ours_us = qel_bench::median_us(11, 200, [&] {
        // An empty result ends the program in every build type, so a failed lookup cannot be
        // reported as a fast one.
        if (qel_app::find_repository_root(folder).empty()) std::abort();
    });
    std::vector<double> git_us;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        run("git", {"rev-parse", "--show-toplevel"}, deep);
        git_us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const double theirs = median(git_us);
    // The factor is git's time over ours: 2000 us against 10 us prints 200x.
    std::printf("%-52s %8.2f us   git rev-parse %8.1f us   %.0fx faster (goal >= 10x)\n",
                "find_repository_root, 30 levels deep", ours_us, theirs, theirs / ours_us);
}

void bench_first_diagnostics(const QString& scratch) {
    if (QStandardPaths::findExecutable("clangd").isEmpty() ||
        QStandardPaths::findExecutable("cmake").isEmpty()) {
        std::printf("first diagnostics: clangd or cmake missing, skipped\n");
        return;
    }
    const QString root = scratch + "/proj";
    write(root + "/CMakeLists.txt",
          "cmake_minimum_required(VERSION 3.16)\nproject(two CXX)\n"
          "add_executable(two a.cpp b.cpp)\n");
    // missing_name is declared nowhere, which gives clangd an error to report; helper is declared
    // here and defined in b.cpp, so it is not one.
    write(root + "/a.cpp",
          "#include <string>\nint helper();\nint main() {\n"
          "    std::string s = \"x\";\n    return helper() + missing_name;\n}\n");
    write(root + "/b.cpp", "int helper() { return 1; }\n");
    // Configures without building: the aim is build/compile_commands.json, which clangd reads for
    // the compile flags.
    run("cmake", {"-S", ".", "-B", "build", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"}, root);
    const QString a = root + "/a.cpp";
    // A plug-in folder holding this one library keeps other plug-ins beside the program out of the
    // load time.
    QDir().mkpath(scratch + "/plugins");
    const QString plugin = QCoreApplication::applicationDirPath() + "/plugins/liblsp_cpp.so";
    if (!QFile::copy(plugin, scratch + "/plugins/liblsp_cpp.so")) {
        std::printf("first diagnostics: %s missing, skipped\n", qPrintable(plugin));
        return;
    }

    QElapsedTimer check;
    check.start();
    run("clangd", {"--check=" + a, "--compile-commands-dir=" + root + "/build"}, root);
    const double check_ms = double(check.nsecsElapsed()) / 1e6;

    // Switched on before the window exists and its plug-ins load; it is switched off again at the
    // end, before the delivery part makes its own window.
    qel_app::SettingsStore::instance().set_value("settings/lsp/enabled", true);
    auto window =
        std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    // Started after the window is built, so constructing it is not part of the ratio.
    QElapsedTimer open;
    open.start();
    window->load_plugins(fs::path((scratch + "/plugins").toStdString()));
    const double loaded_ms = double(open.nsecsElapsed()) / 1e6;
    window->open_path(a);
    const double opened_ms = double(open.nsecsElapsed()) / 1e6;
    auto* tab = qobject_cast<qel_app::EditorWidget*>(window->tabs()->currentWidget());
    // Keeps the GUI thread's events running while clangd works. Ends at the first diagnostics or
    // after 60 s; without an editor tab it is not entered at all.
    while (tab != nullptr && tab->diagnostics().empty() && open.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double window_ms = double(open.nsecsElapsed()) / 1e6;
    // Tells a real result from a timeout, where the printed time is merely how long the loop
    // waited.
    const bool got = tab != nullptr && !tab->diagnostics().empty();
    std::printf("%-52s %8.1f ms   clangd --check %8.1f ms   ratio %.2f (goal <= 1.2)%s\n",
                "load, open to first diagnostics in the window", window_ms, check_ms,
                window_ms / check_ms, got ? "" : "   NO DIAGNOSTICS");
    // Both marks count from the same start, so differences give the parts: marks of 120, 150 and
    // 900 ms print 120 loading, 30 opening and 750 waiting.
    std::printf("%-52s %8.1f ms loading, %.1f ms opening, %.1f ms waiting for clangd\n",
                "  of which", loaded_ms, opened_ms - loaded_ms, window_ms - opened_ms);
    window->stop_lsp();
    qel_app::SettingsStore::instance().set_value("settings/lsp/enabled", false);
}

// The plug-in's part, as small as it can be: remembers the callback and hands out a handle.
EditorDiagnosticsFn g_callback = nullptr;
void* g_user = nullptr;
// Its address serves as a non-null handle; the value is not used.
int g_handle = 0;
void* fake_start(const EditorLspConfig*, EditorDiagnosticsFn callback, void* user) {
    g_callback = callback;
    g_user = user;
    return &g_handle;
}
// Nothing to free, as the handle is a static variable.
void fake_stop(void*) {}

void bench_delivery(const QString& scratch) {
    auto window =
        std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->resize(1200, 800);
    window->show();
    std::string text;
    // One line of text for every diagnostic, so line numbers 0 to 999 all exist in the file.
    for (int i = 0; i < kDiagnostics; ++i) text += "int value" + std::to_string(i) + " = 0;\n";
    QString target;
    for (int t = 0; t < kTabs; ++t) {
        const QString path = scratch + QStringLiteral("/tabs/f%1.cpp").arg(t);
        write(path, QByteArray::fromStdString(text));
        window->open_path(path);
        // Picks f10.cpp, a tab from the middle and not the one opened last.
        if (t == kTabs / 2) target = path;
    }
    // The braces zero the fields that are not set below.
    EditorPluginInfo record{};
    record.api_version = EDITOR_PLUGIN_API_VERSION;
    record.capabilities = EDITOR_CAP_LSP;
    record.lsp_start = fake_start;
    record.lsp_stop = fake_stop;
    editor::PluginManager::LoadedPlugin plugin;
    plugin.info = &record;
    qel_app::LspManager* manager = window->lsp_manager();
    manager->start_plugin(&plugin, "server", "", "");
    std::vector<EditorDiagnostic> items;
    // Item 7 is {7, 4, 5, 1}: the first value runs from 0 to 999 and the last alternates between 0
    // and 1.
    for (uint64_t i = 0; i < kDiagnostics; ++i) items.push_back({i, 4, 5, i % 2});
    const QByteArray path = target.toUtf8();
    std::vector<double> runs;
    for (int r = 0; r < 21; ++r) {
        // The callback runs on a thread of its own, as the measured case requires. Joining it
        // before the clock starts leaves just the GUI thread's share to time.
        std::thread([&] {
            g_callback(g_user, path.constData(), items.data(), items.size());
        }).join();
        QElapsedTimer t;
        t.start();
        // Delivers the events posted to the manager alone, so other pending work of the window
        // stays out of the figure.
        QCoreApplication::sendPostedEvents(manager);
        runs.push_back(double(t.nsecsElapsed()) / 1000.0);
        // Drains what the delivery set off, such as repaints, untimed and before the next run.
        QCoreApplication::processEvents();
    }
    qel_bench::report_budget("deliver 1,000 diagnostics to 1 tab of 20", median(runs), 2000);
    // Stops while record and plugin, both locals that the manager was given by pointer, are still
    // alive.
    manager->stop();
}

}  // namespace

int main(int argc, char** argv) {
    // Declared first and so destroyed last, after the application object.
    QTemporaryDir scratch_dir;
    const QString scratch = scratch_dir.path();
    QDir().mkpath(scratch + "/home");
    // Set before the application object is made, so home-based paths looked up from then on lead
    // into the scratch folder.
    qputenv("HOME", (scratch + "/home").toLocal8Bit());
    const qel_bench::BenchApplication bench_app(argc, argv);
    // Windows come and go between the parts, and closing one must not ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Has to precede the first window, as it applies to windows made afterwards.
    qel_app::MainWindow::set_seams_for_new_windows(
        {std::make_shared<QuietNeighbours>(), std::make_shared<qel_app::WindowPrompts>()});
    bench_repository_root(scratch);
    bench_first_diagnostics(scratch);
    bench_delivery(scratch);
    return 0;
}
