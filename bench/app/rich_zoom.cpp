// The rich page on a generated 5 MB book with 1,000 images: a Ctrl + wheel notch until the page
// is repainted (median and 99th percentile; budget 50 and 100 ms, guess), the same notch until the
// whole book is laid out again, a resize that keeps the column (no relayout: the layout reports
// no pass), and the resident memory of the book at 400 against 100 percent (images are scaled when
// painted, so the zoom adds no copies). The machine's load is printed with the figures.

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "bench/BenchSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/ZoomModel.h"

namespace {

constexpr int kImages = 1000;
constexpr int kDistinctImages = 50;
constexpr int kBodyBytes = 5 << 20;

QString book_html() {
    QString html;
    html.reserve(kBodyBytes + 65536);
    const int per_image = kBodyBytes / kImages;
    for (int i = 0; i < kImages; ++i) {
        const int end = html.size() + per_image;
        html += QStringLiteral("<h2>Part %1</h2><p><img src=\"img:i%1.png\"></p>").arg(i);
        for (int p = 0; html.size() < end; ++p)
            html += QStringLiteral(
                        "<p>Paragraph %1 of a long book, with <b>bold</b>, <i>italic</i> and "
                        "plain words that wrap over the page as ordinary prose does.</p>")
                        .arg(p);
    }
    return html;
}

long resident_kb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double ms_since(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void print_load() {
    QFile load("/proc/loadavg");
    if (load.open(QIODevice::ReadOnly)) std::printf("load average: %s", load.readAll().constData());
}

void wheel(qel_app::PaperTextEdit& page, int dy) {
    const QPointF at(300, 300);
    QWheelEvent event(at, page.viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.viewport(), &event);
}

// Paints the page at a few places through the book, so that images there are drawn.
void paint_through(qel_app::PaperTextEdit& page) {
    QScrollBar* bar = page.verticalScrollBar();
    for (int i = 0; i <= 8; ++i) {
        bar->setValue(bar->maximum() * i / 8);
        page.viewport()->repaint();
    }
    bar->setValue(0);
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    print_load();

    std::vector<QImage> pictures;
    for (int i = 0; i < kDistinctImages; ++i) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 160, 200));
        pictures.push_back(image);
    }
    const QString html = book_html();

    qel_app::PaperTextEdit page(nullptr);
    qel_app::ZoomModel model(nullptr);
    QObject::connect(&page, &qel_app::PaperTextEdit::ctrlWheelZoomed, &model,
                     &qel_app::ZoomModel::wheel);
    QObject::connect(&model, &qel_app::ZoomModel::changed, &page,
                     [&page](int zoom, qel_app::ZoomModel::FitMode) { page.set_zoom(zoom); });
    page.resize(1200, 900);
    page.show();
    QCoreApplication::processEvents();

    QElapsedTimer load;
    load.start();
    QTextDocument* doc = page.document();
    doc->setHtml(html);
    for (int i = 0; i < kImages; ++i)
        doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("img:i%1.png").arg(i)),
                         pictures[size_t(i % kDistinctImages)]);
    page.apply_page_margins();
    page.fit_images();
    doc->clearUndoRedoStacks();
    doc->setModified(false);
    (void)doc->documentLayout()->documentSize();
    std::printf("book: %.1f MB of HTML, %d characters, %d images; loaded and laid out in %.0f ms\n",
                html.toUtf8().size() / 1048576.0, doc->characterCount(), kImages, ms_since(load));

    // Notches up, then as many down, so the zoom stays in range. At the top of the book the
    // notches follow each other with one turn of the event loop between them; in the middle each
    // starts from a book laid out whole and scrolled to its middle, as a reader zooms once.
    QScrollBar* bar = page.verticalScrollBar();
    const QColor sheet = qel_app::ThemeManager::instance().sheet;
    const auto ink_rows = [&page, &sheet] {
        const QImage shot = page.viewport()->grab().toImage();
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) != sheet) {
                    ++rows;
                    break;
                }
        return rows;
    };
    for (const bool middle : {false, true}) {
        const char* where = middle ? "middle" : "top";
        const int notches = middle ? 40 : 100;
        std::vector<double> repainted;
        int kept = 0, blank = 0;
        bar->setValue(0);
        for (int i = 0; i < notches; ++i) {
            if (middle) {
                (void)doc->documentLayout()->documentSize();
                bar->setValue(bar->maximum() / 2);
                page.viewport()->repaint();
            }
            const double before = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
            const int dy = (i / 10) % 2 == 0 ? 120 : -120;
            QElapsedTimer t;
            t.start();
            wheel(page, dy);
            page.viewport()->repaint();
            repainted.push_back(ms_since(t));
            const double after = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
            kept += std::abs(after - before) < 0.02;
            blank += ink_rows() < 50;
            QCoreApplication::processEvents();
        }
        std::printf(
            "notch to repainted page (%s, %d notches): median %.1f ms, p99 %.1f ms   "
            "budget 50 / 100 ms\n",
            where, notches, bench::percentile(repainted, 0.5), bench::percentile(repainted, 0.99));
        std::printf(
            "  scroll position kept (within 2%%) after %d of %d notches; %d repaints "
            "showed almost no text\n",
            kept, notches, blank);
    }
    std::vector<double> settled;
    for (int i = 0; i < 10; ++i) {
        (void)doc->documentLayout()->documentSize();
        QElapsedTimer t;
        t.start();
        wheel(page, i % 2 == 0 ? 120 : -120);
        (void)doc->documentLayout()->documentSize();
        settled.push_back(ms_since(t));
    }
    std::printf(
        "notch to the whole book laid out again (10 notches): median %.0f ms, max %.0f ms\n",
        bench::percentile(settled, 0.5), bench::percentile(settled, 1.0));

    // A resize that keeps the column: the sheet moves, nothing is laid out again.
    model.set_zoom(100);
    (void)doc->documentLayout()->documentSize();
    QCoreApplication::processEvents();
    int layout_passes = 0;
    QObject::connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update,
                     [&layout_passes](const QRectF&) { ++layout_passes; });
    const int viewport_width = page.viewport()->width();
    QElapsedTimer t;
    t.start();
    page.resize(1400, 900);
    QCoreApplication::processEvents();
    page.viewport()->repaint();
    const double resize_ms = ms_since(t);
    std::printf("resize 1200 -> 1400 at 100%%: %.1f ms, layout passes %d, viewport %d -> %d\n",
                resize_ms, layout_passes, viewport_width, page.viewport()->width());

    // Memory: the book painted through at 100, then at 400 percent.
    paint_through(page);
    const long at_100 = resident_kb();
    model.set_zoom(400);
    (void)doc->documentLayout()->documentSize();
    paint_through(page);
    const long at_400 = resident_kb();
    std::printf(
        "resident memory: %.1f MB at 100%%, %.1f MB at 400%% (%+.1f MB); the images "
        "themselves %.1f MB\n",
        at_100 / 1024.0, at_400 / 1024.0, (at_400 - at_100) / 1024.0,
        kDistinctImages * 640.0 * 480 * 4 / 1048576.0);
    print_load();
    return 0;
}
