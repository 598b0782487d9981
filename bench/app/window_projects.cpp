// Projects, search rules and recent menus of the window. Refreshing the search rules of 4 windows
// of 20 roots in 5 projects each, less the rule compilation itself (budget 5 ms); opening a
// project of 20 folders (budget 20 ms); rebuilding a recent-files menu of 50 entries with their
// existence checks (budget 10 ms). The projects go under $QEL_BENCH_SCRATCH (default
// /work/benchscratch/s44), removed at the end.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/search/SearchRules.h"
#include "app/window/MainWindow.h"
#include "app/window/PluginLoading.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectTreePanel.h"

namespace {

// Each window gets 5 projects of 4 folders, the 20 roots named in the printed labels. Those labels
// are plain text and do not follow these constants.
constexpr int kWindows = 4;
constexpr int kProjects = 5;
constexpr int kFoldersEach = 4;
constexpr int kBigProjectFolders = 20;
constexpr int kRecentEntries = 50;

QString scratch_root() {
    const QString env = qEnvironmentVariable("QEL_BENCH_SCRATCH");
    return env.isEmpty() ? QStringLiteral("/work/benchscratch/s44") : env;
}

// The rules are computed as in the program, then dropped instead of starting file tables.
class QuietNeighbours : public qel_app::WindowNeighbours {
  public:
    void hand_search_rules(QWidget*, const void*, const qel_app::SearchRulesHandover&) override {}
    void hand_filter_sets(QWidget*, const qel_app::FilterSetsHandover&) override {}
    void release_owner(const void*) override {}
};

// Makes the folders and a project file listing them, and returns the file's path. Two folders give
// {"version": 1, "folders": [{"path": "f0"}, {"path": "f1"}]}. The folder made for f0 is home/f0,
// beside .qel and not inside it. The file is closed when the function returns, so its text is
// written out before a window opens it.
QString make_project(const QString& home, int folders) {
    QString json = QStringLiteral("{\"version\": 1, \"folders\": [");
    for (int f = 0; f < folders; ++f) {
        QDir().mkpath(home + QStringLiteral("/f%1").arg(f));
        json += QStringLiteral("%1{\"path\": \"f%2\"}").arg(f == 0 ? "" : ", ").arg(f);
    }
    json += QStringLiteral("]}\n");
    QDir().mkpath(home + "/.qel");
    const QString file = home + "/.qel/.qelproject";
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(json.toUtf8());
    return file;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; of 11
// values it returns the sixth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const QString scratch = scratch_root() + QStringLiteral("/window_projects");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + "/home");
    qputenv("HOME", (scratch + "/home").toLocal8Bit());
    const qel_bench::BenchApplication bench_app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The seams apply to windows made afterwards, so this has to come before the first MainWindow.
    qel_app::MainWindow::set_seams_for_new_windows(
        {std::make_shared<QuietNeighbours>(), std::make_shared<qel_app::WindowPrompts>()});

    QStringList projects;
    for (int p = 0; p < kProjects; ++p)
        projects.append(make_project(scratch + QStringLiteral("/p%1").arg(p), kFoldersEach));
    std::vector<std::unique_ptr<qel_app::MainWindow>> windows;
    for (int w = 0; w < kWindows; ++w) {
        windows.push_back(
            std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty));
        for (const QString& project : projects) windows.back()->open_project(project);
    }
    qel_app::plugins_loaded = true;

    // The compilation the refresh makes, alone: every root of every window with its projects.
    std::vector<QStringList> lists;
    // A root adds one single-project list for each project that holds it, and none if no project
    // does. The projects here share no folders, so 4 windows of 20 roots should give 80 lists, the
    // number of roots printed below.
    for (const auto& window : windows)
        for (const QString& root : window->project_panel()->roots()) {
            for (const QString& project : projects)
                if (window->project_panel()->project_folders(project).contains(root))
                    lists.push_back({project});
        }
    // The results are dropped, as only the time counts. Each list is compiled and described once
    // per pass, to be taken off the time of a full refresh.
    const double compile_us = qel_bench::median_us(11, 5, [&] {
        for (const QStringList& list : lists) {
            qel_app::SearchRules::compile(list);
            qel_app::SearchRules::describe(list);
        }
    });
    const double refresh_us =
        qel_bench::median_us(11, 5, [] { qel_app::refresh_search_rules_in_all_windows(); });
    std::printf("%-52s %8.2f us   (%zu roots; compile and describe %.2f us of it)\n",
                "refresh rules: 4 windows x 20 roots, 5 projects", refresh_us, lists.size(),
                compile_us);
    // The two medians come from separate runs, so noise can make the difference negative: 900 us
    // less 950 us is reported as 0, while 9000 less 6000 gives 3000 to hold against the budget.
    qel_bench::report_budget("refresh rules less compilation",
                             std::max(0.0, refresh_us - compile_us), 5000.0);

    const QString big = make_project(scratch + "/big", kBigProjectFolders);
    // This reference is valid only until windows is cleared at the end.
    qel_app::MainWindow& first = *windows.front();
    std::vector<double> open_runs;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        first.open_project(big);
        open_runs.push_back(timer.nsecsElapsed() / 1000.0);
        // Closing happens after the time is taken and puts the window back, so the next run opens
        // the project anew instead of finding it open.
        first.close_project(big);
    }
    qel_bench::report_budget("open a project of 20 folders (4 windows open)", median(open_runs),
                             20000.0);
    // Where an open goes: the folders panel's sections, the recent list's write, the rules.
    first.open_project(big);
    const double sections_us =
        qel_bench::median_us(11, 1, [&] { first.refresh_project_sections(); });
    const double recent_us =
        qel_bench::median_us(11, 1, [&] { qel_app::RecentFiles::projects().add(big); });
    const double rules_us =
        qel_bench::median_us(11, 1, [] { qel_app::refresh_search_rules_in_all_windows(); });
    first.close_project(big);
    std::printf("%-52s %8.2f us sections, %.2f us recent list, %.2f us rules of all windows\n",
                "  of which", sections_us, recent_us, rules_us);

    // The maximum is set to the number of entries before the first one is added.
    qel_app::SettingsStore::instance().set_value(QStringLiteral("settings/file/recentFilesMax"),
                                                 kRecentEntries);
    for (int i = 0; i < kRecentEntries; ++i) {
        // Every other entry exists, so both kinds of row are built.
        const QString path = scratch + QStringLiteral("/recent/r%1/notes%2.txt").arg(i % 7).arg(i);
        // Even numbers get a file, so 25 of the 50 exist. The paths share seven folders, r0 to r6,
        // and each of them receives at least one even entry (r1 gets number 8). The missing
        // entries are therefore missing files in folders that exist.
        if (i % 2 == 0) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write("x\n");
        }
        qel_app::RecentFiles::files().add(path);
    }
    const double menu_us = qel_bench::median_us(11, 5, [&] { first.rebuild_recent_files_menu(); });
    qel_bench::report_budget("rebuild a recent-files menu of 50 entries", menu_us, 10000.0);

    // The windows go first, while the project folders they have open are still there; the scratch
    // folder, which also holds HOME, goes last.
    windows.clear();
    qel_app::RecentFiles::files().clear();
    QDir(scratch).removeRecursively();
    return 0;
}
