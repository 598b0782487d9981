// The folders tree on one folder of 100,000 empty files (QEL_BENCH_FILES overrides), made in
// /dev/shm when it can be (else the temporary folder), all figures side by side in one run:
//   1. expanding it: the model's listing alone, and the panel's view expanding it up to its
//      first paint, against `ls -U -1 DIR | wc -l` on the same folder (goal within 2x);
//   2. refresh_folder after one new file, on the model alone and with the panel's view showing
//      the folder expanded (its relayout included), budget 150 ms (it runs on the GUI thread);
//   3. painting one full viewport of rows, at the top and in the middle of the folder, budget
//      4 ms, with the rows the delegate was asked about: only the visible ones may be.
// Each figure is the best of a few runs; the machine may be loaded.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFileSystemWatcher>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/frame/ThemeManager.h"
#include "app/workspace/MultiRootFileModel.h"
#include "app/workspace/ProjectTreePanel.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"

namespace {

// Forwards to the panel's delegate, counting what the view asks of it.
class CountingDelegate : public QAbstractItemDelegate {
  public:
    explicit CountingDelegate(QAbstractItemDelegate* inner) : inner_(inner) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++painted;
        inner_->paint(p, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++hinted;
        const auto t0 = std::chrono::steady_clock::now();
        const QSize size = inner_->sizeHint(option, index);
        hint_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return size;
    }
    void reset() const {
        painted = hinted = 0;
        hint_seconds = 0;
    }

    mutable long painted = 0;
    mutable long hinted = 0;
    mutable double hint_seconds = 0;  // inside the panel's delegate

  private:
    QAbstractItemDelegate* inner_;
};

// A scratch folder on tmpfs when there is one, so the disk does not dominate either side.
class BigFolder {
  public:
    explicit BigFolder(uint64_t files) {
        std::error_code ec;
        std::string base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/qel-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        top_ = tmpl;
        dir_ = top_ + "/big";
        std::filesystem::create_directory(dir_);
        for (uint64_t i = 0; i < files; ++i) touch("file_" + std::to_string(i) + ".txt");
    }
    ~BigFolder() {
        std::error_code ec;
        std::filesystem::remove_all(top_, ec);
    }
    void touch(const std::string& name) const {
        const int fd = ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    QString dir() const { return QString::fromStdString(dir_); }
    std::string where() const { return top_; }

  private:
    std::string top_;
    std::string dir_;
};

void budget_line(const char* what, double seconds, double budget_ms) {
    std::printf("%-50s qel %8.3f ms   budget %5.0f ms   ratio %.2f (goal <= 1)\n", what,
                seconds * 1000, budget_ms, seconds * 1000 / budget_ms);
}

void ls_line(const char* what, double ours, double ls) {
    std::printf("%-50s qel %8.3f ms   ls -U -1 | wc -l %8.3f ms   ratio %.2f (goal <= 2)\n", what,
                ours * 1000, ls * 1000, ours / ls);
}

// A shown panel with the folder as its one root, free or in a project (whose header and
// separator rows carry widgets the view places again after every layout), its delegate counted.
struct Panel {
    Panel(const QString& dir, bool in_project) {
        panel.resize(320, 1000);
        if (in_project)
            panel.set_projects({{"/nowhere/A.qelproject", "A", {{dir, false}}}});
        else
            panel.add_free_root(dir);
        panel.show();
        counter = new CountingDelegate(panel.view()->itemDelegate());
        counter->setParent(panel.view());
        panel.view()->setItemDelegate(counter);
        QApplication::processEvents();
        folder = panel.model()->index_of_path(dir);
    }
    void paint() {
        QPixmap target(panel.view()->viewport()->size());
        QPainter p(&target);
        panel.view()->viewport()->render(&p);
    }

    qel_app::ProjectTreePanel panel;
    CountingDelegate* counter = nullptr;
    QPersistentModelIndex folder;
};

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    // The window's style, palette and sheets, as the panel is painted in the program.
    qel_app::ThemeManager::instance().load_settings();
    const uint64_t files = bench::env_size("QEL_BENCH_FILES", 100000);
    const BigFolder big(files);
    const QString dir = big.dir();
    const auto rows = static_cast<int>(files);
    std::printf("%llu files in %s\n", static_cast<unsigned long long>(files), big.where().c_str());

    const std::string ls_command = "ls -U -1 '" + dir.toStdString() + "' | wc -l";
    const double ls = bench::best_seconds(5, [&] {
        if (std::stoll(bench::shell(ls_command)) != rows) std::abort();
    });
    const double listing = bench::best_seconds(5, [&] {
        qel_app::MultiRootFileModel model;
        model.add_free_root(dir);
        model.fetchMore(model.index(0, 0));
        if (model.rowCount(model.index(0, 0)) != rows) std::abort();
    });
    ls_line("list the folder (model)", listing, ls);

    long expand_hints = 0;
    const double expand = bench::best_seconds(3, [&] {
        Panel p(dir, false);
        p.counter->reset();
        p.panel.view()->expand(p.folder);
        p.paint();
        if (p.panel.model()->rowCount(p.folder) != rows) std::abort();
        expand_hints = p.counter->hinted;
    });
    ls_line("expand it in the panel, first paint included", expand, ls);
    std::printf("%-50s size hints %ld\n", "", expand_hints);

    int n = 0;
    const auto add_file = [&] { big.touch("new_" + std::to_string(n++) + ".txt"); };
    {
        qel_app::MultiRootFileModel model;
        model.add_free_root(dir);
        model.fetchMore(model.index(0, 0));
        const double refresh = bench::best_seconds(5, [&] {
            add_file();
            model.refresh_folder(dir);
        });
        budget_line("refresh_folder after one new file (model)", refresh, 150);
    }

    for (const bool in_project : {false, true}) {
        const char* where = in_project ? "project folder" : "free folder";
        Panel p(dir, in_project);
        p.panel.view()->expand(p.folder);
        p.paint();
        // Refreshed here by hand only, not once more by the watcher's notice.
        if (!p.panel.watcher()->directories().isEmpty())
            p.panel.watcher()->removePaths(p.panel.watcher()->directories());
        long refresh_hints = 0;
        double refresh_hint_ms = 0;
        const double refresh_shown = bench::best_seconds(5, [&] {
            add_file();
            p.counter->reset();
            p.panel.model()->refresh_folder(dir);
            // The view lays the rows out again on the next turn of the event loop.
            QApplication::processEvents();
            p.paint();
            refresh_hints = p.counter->hinted;
            refresh_hint_ms = p.counter->hint_seconds * 1000;
        });
        const std::string refresh_what = std::string("refresh_folder, panel showing it, ") + where;
        budget_line(refresh_what.c_str(), refresh_shown, 150);
        std::printf("%-50s size hints %ld (%.1f ms in the delegate)\n", "", refresh_hints,
                    refresh_hint_ms);

        const auto paint_line = [&](const char* at) {
            p.counter->reset();
            const double paint = bench::best_seconds(20, [&] { p.paint(); });
            const std::string what = std::string("paint a full viewport of rows, ") + at;
            budget_line(what.c_str(), paint, 4);
            std::printf("%-50s rows painted %ld, size hints %ld per paint\n", "",
                        p.counter->painted / 20, p.counter->hinted / 20);
        };
        paint_line(in_project ? "top, project" : "top, free");
        p.counter->reset();
        p.panel.view()->scrollTo(p.panel.model()->index(rows / 2, 0, p.folder),
                                 QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        std::printf("%-50s size hints %ld scrolling to the middle\n", "", p.counter->hinted);
        paint_line(in_project ? "middle, project" : "middle, free");
    }
    return 0;
}
