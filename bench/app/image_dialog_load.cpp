// The image dialog's load of a 24 Mpx JPEG (6000x4000, quality 90) beside libjpeg-turbo's djpeg
// of the same file in one run: the dialog reads the file, decodes it by the document's image rule
// and describes it; djpeg decodes it to nothing. Best of three each, and the ratio. The machine's
// load is printed with the figures.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

#include "AppBenchSupport.h"
#include "ImageBenchSupport.h"
#include "app/rich/ImageDialog.h"

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString jpeg = tmp.filePath("24mpx.jpg");
    {
        const QImage image = qel_bench::sample_image(6000, 4000);
        QImageWriter writer(jpeg, "jpeg");
        writer.setQuality(90);
        if (image.isNull() || !writer.write(image)) {
            std::fprintf(stderr, "cannot write the sample image\n");
            return 1;
        }
    }
    QString shown;
    const double ours = qel_bench::best_ms(3, [&] {
        qel_app::ImageDialog dialog(nullptr);
        dialog.load_file(jpeg);
        shown = dialog.file_field()->text();
        return !dialog.bytes().isEmpty();
    });
    const double djpeg = qel_bench::best_ms(3, [&] {
        return qel_bench::decoder_succeeds("djpeg", {"-outfile", "/dev/null", jpeg});
    });
    std::printf("24 Mpx JPEG, %.1f MB: image dialog %.1f ms, djpeg %.1f ms, ratio %.2fx (%s)\n",
                double(QFileInfo(jpeg).size()) / 1e6, ours, djpeg, djpeg > 0 ? ours / djpeg : 0.0,
                qPrintable(shown));
    QFile load("/proc/loadavg");
    if (load.open(QIODevice::ReadOnly)) std::printf("load average: %s", load.readAll().constData());
    return ours > 0 && djpeg > 0 ? 0 : 1;
}
