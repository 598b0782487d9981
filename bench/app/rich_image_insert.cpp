// Inserting an image into a rich tab whose EPUB book already holds 5,000 images, the walk that
// numbers the new one included: milliseconds per insertion over 30 insertions (median, 99th
// percentile and worst; budget 50 ms, guess), and the numbering walk alone. The book is built in
// memory with the names the EPUB reader gives; the tab's codec is a stand-in that only names the
// image scheme, so no plug-in is read. The machine's load is printed with the figures.

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "AppBenchSupport.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "bench/BenchSupport.h"
#include "editor/PluginManager.h"

namespace {

constexpr int kImages = 5000;
constexpr int kInserts = 30;
constexpr double kBudgetMs = 50;

class EpubScheme : public richtext::IRichFormatCodec {
  public:
    QStringList extensions() const override { return {QStringLiteral("epub")}; }
    richtext::ReadTraits read_traits() const override { return {}; }
    richtext::WriteTraits write_traits() const override { return {}; }
    QString image_scheme() const override { return QStringLiteral("epub"); }
    bool read_into(const QByteArray&, QTextDocument*) override { return false; }
    std::unique_ptr<qel_app::RichDocumentBuilder> read(const QByteArray&, QTextDocument*) override {
        return nullptr;
    }
};

QByteArray png_bytes() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void print_load() {
    QFile load("/proc/loadavg");
    if (load.open(QIODevice::ReadOnly)) std::printf("load average: %s", load.readAll().constData());
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    editor::PluginManager plugins;
    EpubScheme codec;
    qel_app::RichEditorWidget tab(&codec, plugins, nullptr);
    tab.resize(1000, 800);
    tab.show();

    // A paragraph of text around every image; a tenth of them were inserted in earlier sessions.
    QTextDocument* doc = tab.document();
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QString html;
    for (int i = 0; i < kImages; ++i) {
        const QString name = i % 10 == 0
                                 ? QStringLiteral("epub:OEBPS/images/inserted-%1.png").arg(i / 10)
                                 : QStringLiteral("epub:OEBPS/images/figure-%1.png").arg(i);
        html += QStringLiteral(
                    "<p>Figure %1 shows a part of the build as it runs.</p>"
                    "<p><img src=\"%2\"></p>")
                    .arg(QString::number(i), name);
        doc->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
    doc->setHtml(html);
    doc->clearUndoRedoStacks();
    doc->setModified(false);
    tab.page()->fit_images();
    QCoreApplication::processEvents();

    const QByteArray png = png_bytes();
    std::vector<double> inserts;
    for (int i = 0; i < kInserts; ++i) {
        QTextCursor cursor(doc);
        cursor.setPosition(doc->characterCount() * (i + 1) / (kInserts + 2));
        tab.page()->setTextCursor(cursor);
        QElapsedTimer timer;
        timer.start();
        tab.insert_image(png, QStringLiteral("image/png"), QStringLiteral("Caption"));
        inserts.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const int next = tab.next_inserted_image_number();
    const double walk_us =
        qel_bench::median_us(5, 20, [&] { (void)tab.next_inserted_image_number(); });

    std::printf("book: %d images, %d paragraphs; next number %d\n", kImages, doc->blockCount(),
                next);
    const double median = bench::percentile(inserts, 0.5);
    std::printf(
        "insert one image (numbering walk included): median %.2f ms, p99 %.2f ms, "
        "worst %.2f ms   budget %.0f ms   %s\n",
        median, bench::percentile(inserts, 0.99), *std::max_element(inserts.begin(), inserts.end()),
        kBudgetMs, median <= kBudgetMs ? "met" : "MISSED");
    std::printf("numbering walk alone: %.1f us\n", walk_us);
    print_load();
    return next == kImages / 10 + kInserts ? 0 : 1;
}
