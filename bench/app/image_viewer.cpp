// The image tab's load_file through the image plug-in up to the first paint of its view, for a
// 24 Mpx JPEG and a 32 Mpx PNG, beside libjpeg-turbo's djpeg and netpbm's pngtopnm decoding the
// same files in the same run (goal: within 1.5x of the tool). Both the wall time and the GUI
// thread's CPU time are given, with load_file alone and the plug-in's decode alone beside them;
// figures are the best of three runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <time.h>

#include <cstdio>
#include <functional>

#include "AppBenchSupport.h"
#include "ImageBenchSupport.h"
#include "app/viewers/ImageViewerWidget.h"
#include "editor/PluginManager.h"

namespace {

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Times {
    double wall_ms = -1;
    double cpu_ms = -1;
    double load_ms = -1;  // of the wall time, load_file alone
};

Times best_of(int runs, const std::function<bool()>& run) {
    Times best;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = thread_cpu_ms();
        if (!run()) return {};
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        const double used = thread_cpu_ms() - cpu;
        if (best.wall_ms < 0 || wall < best.wall_ms) best = {wall, used};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    const std::string dir = QFileInfo(QString::fromUtf8(QEL_BINARY)).absolutePath().toStdString();
    editor::PluginManager plugins;
    const auto* plugin = plugins.load(dir + "/plugins/libcodec_image.so");
    if (plugin == nullptr) {
        std::fprintf(stderr, "codec_image not found beside %s\n", dir.c_str());
        return 1;
    }
    QTemporaryDir tmp;
    const QString jpeg = tmp.filePath("24mpx.jpg");
    const QString png = tmp.filePath("32mpx.png");
    {
        QImageWriter jpeg_writer(jpeg, "jpeg");
        jpeg_writer.setQuality(90);
        QImageWriter png_writer(png, "png");
        png_writer.setQuality(80);  // deflate level 1: writing is not what is measured
        if (!jpeg_writer.write(qel_bench::sample_image(6000, 4000)) ||
            !png_writer.write(qel_bench::sample_image(8000, 4000))) {
            std::fprintf(stderr, "cannot write the sample images\n");
            return 1;
        }
    }
    struct Case {
        const char* what;
        QString path;
        QString tool;
        QStringList args;
    };
    const Case cases[] = {
        {"24 Mpx JPEG (6000x4000)", jpeg, "djpeg", {"-outfile", "/dev/null", jpeg}},
        {"32 Mpx PNG (8000x4000)", png, "pngtopnm", {png}},
    };
    std::printf("%-26s %10s %12s %10s %10s %10s %8s\n", "load_file to first paint", "wall ms",
                "GUI CPU ms", "load ms", "decode ms", "tool ms", "ratio");
    for (const Case& c : cases) {
        Times ours;
        for (int run = 0; run < 3; ++run) {
            qel_app::ImageViewerWidget tab;
            tab.resize(1200, 800);
            tab.show();
            QApplication::processEvents();
            qel_bench::PaintProbe probe;
            tab.view()->viewport()->installEventFilter(&probe);
            double load_ms = -1;
            Times one = best_of(1, [&] {
                QElapsedTimer load;
                load.start();
                if (!tab.load_file(plugin, c.path.toStdWString())) return false;
                load_ms = double(load.nsecsElapsed()) / 1e6;
                while (!probe.painted) QApplication::processEvents(QEventLoop::AllEvents, 10);
                return true;
            });
            one.load_ms = load_ms;
            tab.view()->viewport()->removeEventFilter(&probe);
            if (one.wall_ms < 0) return 1;
            if (ours.wall_ms < 0 || one.wall_ms < ours.wall_ms) ours = one;
        }
        // The plug-in's decode alone, at the tab's pixel budget: what bounds load_file.
        QFile file(c.path);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = file.readAll();
        const uint64_t budget = qel_app::ImageViewerWidget::kMaxPixels;
        const Times decode = best_of(3, [&] {
            EditorImage image{};
            const int32_t status =
                plugin->info->image_decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           uint64_t(bytes.size()), &budget, &image);
            if (image.release) image.release(&image);
            return status == EDITOR_OK;
        });
        const Times theirs =
            best_of(3, [&] { return qel_bench::decoder_succeeds(c.tool, c.args); });
        std::printf(
            "%-26s %10.1f %12.1f %10.1f %10.1f %10.1f %7.2fx  (goal <= 1.50x, wall "
            "against %s)\n",
            c.what, ours.wall_ms, ours.cpu_ms, ours.load_ms, decode.wall_ms, theirs.wall_ms,
            theirs.wall_ms > 0 ? ours.wall_ms / theirs.wall_ms : 0.0, qPrintable(c.tool));
    }
    return 0;
}
