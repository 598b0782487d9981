// The image plug-in beside libjpeg-turbo's djpeg and netpbm's pngtopnm on the same files in one
// run: a 24 Mpx JPEG decoded whole, and an 80 Mpx PNG read scaled to the host's 32 Mpx budget
// (the tools decode it whole; they are the reference, not a like-for-like race). Figures are the
// best of three runs.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>

#include "AppBenchSupport.h"
#include "ImageBenchSupport.h"
#include "editor/PluginManager.h"

namespace {

constexpr uint64_t kBudget = 32'000'000;

bool write_jpeg(const QString& path, int w, int h) {
    const QImage image = qel_bench::sample_image(w, h);
    if (image.isNull()) return false;
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    return writer.write(image);
}

// Held whole only here: Qt's allocation limit bounds its readers, not a frame built in memory.
bool write_png(const QString& path, int w, int h) {
    const QImage image = qel_bench::sample_image(w, h);
    if (image.isNull()) return false;
    QImageWriter writer(path, "png");
    writer.setQuality(80);  // deflate level 1: writing is not what is measured
    return writer.write(image);
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    QGuiApplication app(argc, argv);
    const std::string dir = QFileInfo(QString::fromUtf8(QEL_BINARY)).absolutePath().toStdString();
    editor::PluginManager plugins;
    const auto* plugin = plugins.load(dir + "/plugins/libcodec_image.so");
    if (plugin == nullptr) {
        std::fprintf(stderr, "codec_image not found beside %s\n", dir.c_str());
        return 1;
    }
    QTemporaryDir tmp;
    const QString jpeg = tmp.filePath("24mpx.jpg");
    const QString png = tmp.filePath("80mpx.png");
    if (!write_jpeg(jpeg, 6000, 4000) || !write_png(png, 10000, 8000)) {
        std::fprintf(stderr, "cannot write the sample images\n");
        return 1;
    }
    struct Case {
        const char* what;
        QString path;
        QString tool;
        QStringList args;
    };
    const Case cases[] = {
        {"24 Mpx JPEG (6000x4000), whole", jpeg, "djpeg", {"-outfile", "/dev/null", jpeg}},
        {"80 Mpx PNG (10000x8000) to 32 Mpx", png, "pngtopnm", {png}},
    };
    std::printf("%-36s %10s %12s %12s %8s\n", "", "file MB", "plug-in ms", "tool ms", "ratio");
    for (const Case& c : cases) {
        QFile file(c.path);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = file.readAll();
        uint32_t width = 0, height = 0;
        const double ours = qel_bench::best_ms(3, [&] {
            EditorImage image{};
            const int32_t status =
                plugin->info->image_decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<uint64_t>(bytes.size()), &kBudget, &image);
            width = image.width;
            height = image.height;
            if (image.release) image.release(&image);
            return status == EDITOR_OK;
        });
        const double theirs =
            qel_bench::best_ms(3, [&] { return qel_bench::decoder_succeeds(c.tool, c.args); });
        std::printf("%-36s %10.1f %12.1f %12.1f %7.2fx  (%ux%u; %s)\n", c.what,
                    double(bytes.size()) / 1e6, ours, theirs, theirs > 0 ? ours / theirs : 0.0,
                    width, height, qPrintable(c.tool));
    }
    return 0;
}
