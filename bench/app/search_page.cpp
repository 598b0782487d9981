// The Search page end to end on the GUI thread: from Return to the first result row painted and
// to the summary line, on /usr/include and on the linux-source-6.1 tree when
// scripts/fetch-test-data.sh has unpacked it, over the walked road, the live table of the
// file-table service and that table with a content index, against `rg --json -j N` read through
// a pipe with the same threads and rules. Then a common literal streaming 3 x 10^6 matches into
// the list, three times over: the longest event-loop stall a 5 ms probe timer sees, and Page
// Down in the list timed to the end of its repaint while matches stream in.
// Goals: first row no later than rg's first line + 250 ms; completion <= 1.25x rg without the
// index and 10x faster than rg with it for the rare literal; stall under 100 ms; a key's repaint
// within 16 ms between flushes.
// Scratch files go under $QEL_BENCH_SCRATCH (default /tmp) and are removed at the end.

#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "RipgrepTimes.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/RuleFileIo.h"
#include "app/search/SearchResultModel.h"
#include "app/services/FileTableService.h"
#include "editor/SearchOptions.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"

namespace {

using qel_app::FileTableService;
using qel_app::FindInFilesDock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Times {
    double first_ms = -1;
    double total_ms = 0;
};

void set_toggles(FindInFilesDock& page, bool match_case) {
    for (QObject* o : page.findChildren<QObject*>("findToggle")) {
        auto* t = qobject_cast<QAbstractButton*>(o);
        const QSignalBlocker block(t);
        t->setChecked(t->property("role").toString() == "matchCase" && match_case);
    }
}

// Notes the first paint of the list's viewport that shows a row.
class FirstRowPaint : public QObject {
  public:
    FirstRowPaint(const QAbstractItemModel* model, const QElapsedTimer* timer)
        : model_(model), timer_(timer) {}
    double first_ms = -1;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && first_ms < 0 && model_->rowCount() > 0)
            first_ms = double(timer_->nsecsElapsed()) / 1e6;
        return false;
    }

  private:
    const QAbstractItemModel* model_;
    const QElapsedTimer* timer_;
};

// Return to the first painted row and to the summary line.
Times run_page(FindInFilesDock& page, const QString& root, const QString& literal,
               bool ignore_case) {
    auto* edit = page.findChild<QLineEdit*>("searchEdit");
    auto* view = page.findChild<QTreeView*>("searchResults");
    page.set_workspace(root, {root}, {}, QString(), QString());
    set_toggles(page, !ignore_case);
    edit->setText(literal);
    Times t;
    QElapsedTimer timer;
    FirstRowPaint probe(page.model(), &timer);
    view->viewport()->installEventFilter(&probe);
    timer.start();
    emit edit->returnPressed();
    while (timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!page.running() && t.total_ms == 0) t.total_ms = double(timer.nsecsElapsed()) / 1e6;
        if (!page.running() && (probe.first_ms >= 0 || page.model()->rowCount() == 0 ||
                                timer.nsecsElapsed() / 1e6 > t.total_ms + 2000))
            break;  // no row, or no paint within 2 s of the summary
    }
    t.first_ms = probe.first_ms;
    if (t.total_ms == 0) t.total_ms = double(timer.nsecsElapsed()) / 1e6;
    view->viewport()->removeEventFilter(&probe);
    return t;
}

std::shared_ptr<const editor::RootRules> make_rules(bool gitignore) {
    editor::RootRules::Inputs inputs;
    for (const QString& line : qel_app::factory_exclude_lines())
        inputs.exclude_lines.push_back(line.toStdString());
    inputs.use_gitignore = gitignore;
    inputs.case_insensitive = true;
    return std::make_shared<const editor::RootRules>(std::move(inputs));
}

void bench_tree(const std::string& root, const std::vector<std::pair<std::string, bool>>& literals,
                unsigned threads, bool gitignore, const QString& scratch) {
    if (!std::filesystem::is_directory(root)) return;
    std::printf("\n== %s (threads %u) ==\n", root.c_str(), threads);
    const std::string ignore = (scratch + "/excludes.gitignore").toStdString();
    {
        std::ofstream out(ignore);
        for (const QString& line : qel_app::factory_exclude_lines())
            out << line.toStdString() << "\n";
    }
    const auto rules = make_rules(gitignore);
    const QString qroot = QString::fromStdString(root);

    FileTableService idle;  // no root: the page walks the folder
    FileTableService tables;
    int owner = 0;
    tables.set_roots(&owner, {{qroot, "", rules}});
    QElapsedTimer wait;
    wait.start();
    while ((!tables.snapshot(qroot).table || !tables.is_watched(qroot) ||
            tables.is_being_checked(qroot)) &&
           wait.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("table of %zu files ready in %.1f s%s\n",
                size_t(tables.snapshot(qroot).table ? tables.snapshot(qroot).table->file_count() : 0),
                double(wait.elapsed()) / 1000.0, tables.is_watched(qroot) ? "" : " (not watched)");
    editor::cidx::BuildSettings settings;
    settings.index_dir = (scratch + "/index").toStdString();
    settings.identity = {"bench", 1, 4 * 1024 * 1024};
    settings.disk_reserve = 0;
    editor::cidx::build(tables.snapshot(qroot), settings);
    auto index = std::make_shared<const editor::cidx::SearchIndex>(
        editor::cidx::load_index(settings.index_dir, settings.identity));

    editor::PluginManager plugins;
    const char* names[] = {"walked", "table", "indexed"};
    std::vector<std::unique_ptr<FindInFilesDock>> pages;
    pages.push_back(std::make_unique<FindInFilesDock>(plugins, nullptr,
                                                      FindInFilesDock::Services{&idle, {}}));
    pages.push_back(std::make_unique<FindInFilesDock>(
        plugins, nullptr, FindInFilesDock::Services{&tables, [](const QString&) {
                                                         return std::shared_ptr<
                                                             const editor::cidx::SearchIndex>();
                                                     }}));
    pages.push_back(std::make_unique<FindInFilesDock>(
        plugins, nullptr,
        FindInFilesDock::Services{&tables, [index](const QString&) { return index; }}));
    for (auto& page : pages) {
        page->set_root_rules({{qroot, rules}});
        page->resize(360, 900);
        page->show();
    }
    for (const auto& [literal, ignore_case] : literals) {
        std::vector<double> rg_first, rg_total;
        for (int i = 0; i < 3; ++i) {
            const qel_bench::RgTimes t = qel_bench::time_rg(root, ignore, literal, ignore_case, threads, gitignore);
            rg_first.push_back(t.first_ms);
            rg_total.push_back(t.total_ms);
        }
        const double rf = median(rg_first), rt = median(rg_total);
        std::printf("'%s'%s: rg --json first line %.1f ms, done %.1f ms\n", literal.c_str(),
                    ignore_case ? " -i" : "", rf, rt);
        for (size_t road = 0; road < pages.size(); ++road) {
            std::vector<double> first, total;
            for (int i = 0; i < 3; ++i) {
                const Times t = run_page(*pages[road], qroot, QString::fromStdString(literal),
                                         ignore_case);
                first.push_back(t.first_ms);
                total.push_back(t.total_ms);
            }
            const QString summary = pages[road]->findChild<QLabel*>("searchMeta")->text();
            std::printf("  %-8s first row painted %8.1f ms (rg + %.1f)  summary %8.1f ms  "
                        "ratio to rg %.2f  [%s]\n",
                        names[road], median(first), median(first) - rf, median(total),
                        median(total) / rt, summary.toUtf8().constData());
        }
    }
    pages.clear();
    tables.shutdown();
    idle.shutdown();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Files x 1000 matches stream into the list, `rounds` searches one after the other: a 5 ms
// timer's longest gap with the GUI thread's own CPU time in it (the rest is waiting for a core on
// a busy machine), and Page Down in the list every 20 ms timed to the end of its repaint, keys
// during which no flush came told apart.
void bench_stream(const QString& scratch, int files, int rounds) {
    const QString root = scratch + "/stream";
    for (int f = 0; f < files; ++f) {
        const std::string dir = (root + "/d" + QString::number(f / 100)).toStdString();
        std::filesystem::create_directories(dir);
        std::ofstream out(dir + "/f" + std::to_string(f) + ".txt");
        for (int l = 0; l < 1000; ++l) out << "a needle in line " << l << "\n";
    }
    editor::PluginManager plugins;
    FileTableService idle;
    FindInFilesDock page(plugins, nullptr, FindInFilesDock::Services{&idle, {}});
    page.resize(360, 900);
    page.show();
    page.set_workspace(root, {root}, {}, QString(), QString());
    auto* edit = page.findChild<QLineEdit*>("searchEdit");
    auto* view = page.findChild<QTreeView*>("searchResults");
    qel_bench::PaintProbe probe;
    view->viewport()->installEventFilter(&probe);
    edit->setText("needle");

    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0, longest = 0, longest_at = 0;
    double last_cpu = 0, longest_cpu = 0;
    int longest_rows = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = thread_cpu_ms();
        if (last_tick && now - last_tick > longest) {
            longest = now - last_tick;
            longest_at = now;
            longest_cpu = cpu - last_cpu;
            longest_rows = page.model()->rowCount();
        }
        last_tick = now;
        last_cpu = cpu;
    });
    std::vector<double> key_ms, key_cpu, between_ms, seconds;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer total;
        total.start();
        last_tick = 0;
        tick.start();
        emit edit->returnPressed();
        qint64 next_key = 20;
        while (page.running() && total.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (total.elapsed() >= next_key && page.model()->rowCount() > 100) {
                next_key = total.elapsed() + 20;
                view->setFocus();
                probe.painted = false;
                const int rows_before = page.model()->rowCount();
                QElapsedTimer key;
                key.start();
                const double cpu_start = thread_cpu_ms();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(view, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(view, &release);
                while (!probe.painted && key.elapsed() < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                key_ms.push_back(double(key.nsecsElapsed()) / 1e6);
                key_cpu.push_back(thread_cpu_ms() - cpu_start);
                if (page.model()->rowCount() == rows_before) between_ms.push_back(key_ms.back());
            }
        }
        tick.stop();
        seconds.push_back(double(total.elapsed()) / 1000.0);
    }
    const auto p99 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    };
    std::printf(
        "\nstream: %s, %d rounds of median %.1f s; longest stall of a 5 ms timer %.1f ms (GUI "
        "thread CPU %.1f ms of it) at %.2f s, %d rows (goal < 100); Page Down repaint median "
        "%.1f ms, p99 %.1f ms over %zu keys (GUI thread CPU median %.1f ms, p99 %.1f ms); between "
        "flushes median %.1f ms, p99 %.1f ms, max %.1f ms over %zu keys (goal 16)\n",
        page.findChild<QLabel*>("searchMeta")->text().toUtf8().constData(), rounds,
        median(seconds), double(longest) / 1e6, longest_cpu, double(longest_at) / 1e9,
        longest_rows, median(key_ms), p99(key_ms), key_ms.size(), median(key_cpu), p99(key_cpu),
        median(between_ms),
        p99(between_ms),
        between_ms.empty() ? 0.0 : *std::max_element(between_ms.begin(), between_ms.end()),
        between_ms.size());
    view->viewport()->removeEventFilter(&probe);
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString base = qEnvironmentVariableIsEmpty("QEL_BENCH_SCRATCH")
                             ? QStringLiteral("/tmp")
                             : qEnvironmentVariable("QEL_BENCH_SCRATCH");
    QTemporaryDir scratch(base + "/search-page-XXXXXX");
    // --stream-only skips the trees; --stream-files N streams N x 1000 matches (default 3000,
    // under the worker's cap of 5 x 10^6), --stream-rounds N times (default 3).
    bool stream_only = false;
    int stream_files = 3000;
    int stream_rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--stream-only") stream_only = true;
        if (QByteArray(argv[i]) == "--stream-files" && i + 1 < argc)
            stream_files = std::max(1, std::atoi(argv[++i]));
        if (QByteArray(argv[i]) == "--stream-rounds" && i + 1 < argc)
            stream_rounds = std::max(1, std::atoi(argv[++i]));
    }
    if (stream_only) {
        bench_stream(scratch.path(), stream_files, stream_rounds);
        return 0;
    }
    editor::SearchOptions defaults;
    const unsigned threads = editor::search_worker_count(defaults);
    std::printf("Search page: Return to first painted row and summary vs rg --json -j %u\n",
                threads);
    {
        QTemporaryDir dir(scratch.path() + "/inc-XXXXXX");
        bench_tree("/usr/include", {{"__GLIBC_USE_DEPRECATED_GETS", false}, {"int", true}},
                   threads, true, dir.path());
    }
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    const std::string data = cache ? cache : std::string(std::getenv("HOME")) + "/.cache/qel-test-data";
    {
        QTemporaryDir dir(scratch.path() + "/linux-XXXXXX");
        bench_tree(data + "/linux-source-6.1/tree/linux-source-6.1",
                   {{"kvm_vcpu_ioctl", false}, {"mutex", true}}, threads, false, dir.path());
    }
    bench_stream(scratch.path(), stream_files, stream_rounds);
    return 0;
}
