// The folders tree on a folder of 100,000 files (QEL_BENCH_FILES overrides):
//   1. expanding it (one folder read) against `ls -U -1 DIR | wc -l` (goal within 2x);
//   2. refresh_folder after one new file, on the GUI thread (budget 150 ms);
//   3. painting a full viewport of rows (budget 4 ms).
// Each figure is the best of a few runs; the machine may be loaded.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTreeView>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "workspace/MultiRootFileModel.h"
#include "workspace/ProjectTreePanel.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const uint64_t files = bench::env_size("QEL_BENCH_FILES", 100000);
    bench::ScratchDir scratch;
    const QString dir = QString::fromStdString(scratch.path().string()) + "/big";
    QDir().mkpath(dir);
    for (uint64_t i = 0; i < files; ++i) {
        QFile f(QStringLiteral("%1/file_%2.txt").arg(dir).arg(i));
        if (!f.open(QIODevice::WriteOnly)) return 1;
    }

    const double ours = bench::best_seconds(3, [&] {
        qel_app::MultiRootFileModel model;
        model.add_free_root(dir);
        model.fetchMore(model.index(0, 0));
        if (model.rowCount(model.index(0, 0)) != static_cast<int>(files)) std::abort();
    });
    const double ls = bench::best_seconds(
        3, [&] { bench::shell("ls -U -1 '" + dir.toStdString() + "' | wc -l"); });
    bench::report_time_ratio("expand a folder of files", ours, "ls -U -1 | wc -l", ls);

    qel_app::MultiRootFileModel model;
    model.add_free_root(dir);
    model.fetchMore(model.index(0, 0));
    int n = 0;
    const double refresh = bench::best_seconds(3, [&] {
        QFile f(QStringLiteral("%1/new_%2.txt").arg(dir).arg(n++));
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        f.close();
        model.refresh_folder(dir);
    });
    std::printf("%-44s qel %8.3f ms   budget 150 ms   ratio %.2f (goal <= 1)\n",
                "refresh_folder after one new file", refresh * 1000, refresh * 1000 / 150);

    qel_app::ProjectTreePanel panel;
    panel.resize(320, 1000);
    panel.add_free_root(dir);
    panel.show();
    panel.view()->expand(panel.model()->index(0, 0));
    QPixmap target(panel.view()->viewport()->size());
    const double paint = bench::best_seconds(20, [&] {
        QPainter p(&target);
        panel.view()->viewport()->render(&p);
    });
    std::printf("%-44s qel %8.3f ms   budget 4 ms     ratio %.2f (goal <= 1)\n",
                "paint a full viewport of rows", paint * 1000, paint * 1000 / 4);
    return 0;
}
