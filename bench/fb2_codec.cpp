// The FictionBook plug-in on a generated 100 MB book with binaries: the rich read against
// `xmllint --noout --stream` of the same file (goal: within 2x), the write back from the host's
// record (sliced, goal: peak memory growth under 4x the book) against the whole-document path
// (the writers' document bridge, then the walk), and the memory each step adds.
// QEL_BENCH_FB2_MB sets the size; QEL_BENCH_FB2_READS=N reads N times (best of them) and skips
// the write, for profiles of the read; QEL_BENCH_FB2_QT_HTML=1 writes from the HTML Qt makes of
// the read document, as the editor hands it over, instead of the reader's own.

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "Fb2RichRead.h"
#include "Fb2RichWrite.h"
#include "common/RichDocumentBridge.h"

namespace {

// Makes a PNG whose pixels are scattered by multiplication and XOR, with the seed mixed in so that
// pictures differ.
QByteArray picture(int seed) {
    QImage image(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // RGB32 keeps each pixel in 32 bits, so a row can be filled as uint32_t. The pointer is
        // fetched per row because rows are addressed by the image's own stride.
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // The unsigned factors turn the products into unsigned arithmetic, which wraps instead of
        // overflowing.
        for (int x = 0; x < image.width(); ++x)
            row[x] = uint32_t((x * 2654435761u) ^ (y * 40503u) ^ uint32_t(seed * 97));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return out;
}

// About `megabytes` of book: a third in Base64 binaries (in 76-column lines), the rest sections
// of styled paragraphs that show them.
QByteArray make_book(uint64_t megabytes) {
    // Sizes are in MiB. Both loops below test the total before adding a whole picture or section,
    // so the book can pass the target by part of one, plus the XML header and closing tags.
    const uint64_t target = megabytes << 20;
    QByteArray body, binaries;
    int pictures = 0;
    // Binaries come first because the section loop needs their final size and the number of
    // pictures it may refer to. A target of 0 gives neither pictures nor sections, but still a
    // complete document.
    while (uint64_t(binaries.size()) < target / 3) {
        const QByteArray b64 = picture(pictures).toBase64();
        binaries += "<binary id=\"pic" + QByteArray::number(pictures) +
                    ".png\" content-type=\"image/png\">\n";
        // mid() stops at the end of the data, so the last line may be shorter than 76 characters.
        for (qsizetype i = 0; i < b64.size(); i += 76) binaries += b64.mid(i, 76) + '\n';
        binaries += "</binary>\n";
        ++pictures;
    }
    int section = 0;
    while (uint64_t(body.size() + binaries.size()) < target) {
        body += "<section><title><p>Chapter " + QByteArray::number(section) + "</p></title>\n";
        for (int p = 0; p < 200; ++p)
            body += "<p>Some <emphasis>plain</emphasis> text of paragraph " +
                    QByteArray::number(p) +
                    " with <strong>strong</strong> words, a <a l:href=\"#n1\">note</a> and "
                    "enough words to make the line as long as a book's usual paragraph is.</p>\n";
        body += "<cite><p>A quotation &amp; its author.</p></cite><empty-line/>\n";
        // Section N shows picture N, matching the ids given above. Sections beyond the last
        // picture have no image.
        if (section < pictures)
            body += "<image l:href=\"#pic" + QByteArray::number(section) + ".png\"/>\n";
        body += "</section>\n";
        ++section;
    }
    // The l prefix used by the links and images above is bound on the root element here. The
    // binaries follow the body although they were built before it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
           "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>Bench"
           "</book-title></title-info></description>\n<body>\n" +
           body + "</body>\n" + binaries + "</FictionBook>\n";
}

}  // namespace

int main(int argc, char** argv) {
    // QTextDocument needs the application object for its fonts, so this must exist before any
    // document is laid out or converted.
    QGuiApplication app(argc, argv);
    const uint64_t megabytes = bench::env_size("QEL_BENCH_FB2_MB", 100);
    const QByteArray book = make_book(megabytes);
    bench::ScratchDir scratch;
    const std::string path = (scratch.path() / "book.fb2").string();
    // The temporary stream closes at the end of the statement, so xmllint finds a complete file.
    // The timed read takes the same bytes from memory and does no file access.
    std::ofstream(path, std::ios::binary).write(book.constData(), book.size());

    EditorRichResult result{};
    // The peak is reset before the baseline is taken, so VmHWM minus the earlier VmRSS is what the
    // step added. With 400 MiB resident and a peak of 900 MiB, the step added 500 MiB; the book
    // itself is in the baseline.
    bench::reset_peak();
    uint64_t before = bench::status_kib("VmRSS:");
    int32_t status = 0;
    const double read_s = bench::seconds_of([&] {
        status = qel_app::rich_read_fb2(reinterpret_cast<const uint8_t*>(book.constData()),
                                        uint64_t(book.size()), &result);
    });
    const uint64_t read_peak = bench::status_kib("VmHWM:") - before;
    if (status != 0) {
        std::fprintf(stderr, "read failed: %d\n", status);
        return 1;
    }
    // Without xmllint the time is -1, which stands for no measurement.
    const double lint_s = bench::have_tool("xmllint")
                              ? bench::seconds_of_command("xmllint --noout --stream '" + path + "'")
                              : -1.0;
    // The read above counts as the first, so the loop starts at 1: a value of 3 adds two more
    // reads, and 1 adds none.
    if (const uint64_t reads = bench::env_size("QEL_BENCH_FB2_READS", 0); reads > 0) {
        double best = read_s;
        for (uint64_t i = 1; i < reads; ++i) {
            // Every repeat fills its own result and releases it outside the timed part. The first
            // result stays alive for the sizes printed below.
            EditorRichResult again{};
            best = std::min(best, bench::seconds_of([&] {
                                qel_app::rich_read_fb2(
                                    reinterpret_cast<const uint8_t*>(book.constData()),
                                    uint64_t(book.size()), &again);
                            }));
            again.release(&again);
        }
        std::printf("book %.1f MiB, %llu pictures, body %.1f MiB\n",
                    double(book.size()) / (1 << 20), (unsigned long long)result.resource_count,
                    double(result.body_size) / (1 << 20));
        bench::report_time_ratio("rich read (goal: within 2x)", best, "xmllint --noout --stream",
                                 lint_s);
        // This peak belongs to the first read; the repeats are timed but not measured for memory.
        std::printf("peak memory added: read %.1f MiB\n", double(read_peak) / 1024);
        result.release(&result);
        return 0;
    }

    // Declared outside the block below because source.html may point into it until the last write
    // is done.
    QByteArray qt_html;
    // The document is gone before the write's baseline is taken, so just its HTML carries over.
    if (bench::env_size("QEL_BENCH_FB2_QT_HTML", 0) != 0) {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(reinterpret_cast<const char*>(result.body),
                                           qsizetype(result.body_size)));
        qt_html = document.toHtml().toUtf8();
    }
    // The source holds pointers into result and qt_html and copies nothing, so neither may be
    // released or changed while a writer uses it. Both write paths get this same source.
    EditorRichSource source{};
    source.html =
        qt_html.isEmpty() ? result.body : reinterpret_cast<const uint8_t*>(qt_html.data());
    source.html_size = qt_html.isEmpty() ? result.body_size : uint64_t(qt_html.size());
    source.title = "Bench";
    source.metadata = result.metadata;
    source.metadata_size = result.metadata_size;
    source.image_scheme = "fb2";
    source.resources = result.resources;
    source.resource_count = result.resource_count;
    EditorBuffer written{};
    // Same order as for the read: reset, baseline, step, peak. The book, the read result and any
    // Qt HTML are already resident and so are not charged to the write.
    bench::reset_peak();
    before = bench::status_kib("VmRSS:");
    const double write_s =
        bench::seconds_of([&] { status = qel_app::rich_write_fb2(&source, &written); });
    const uint64_t write_peak = bench::status_kib("VmHWM:") - before;
    if (status != 0) {
        std::fprintf(stderr, "write failed: %d\n", status);
        return 1;
    }

    // The whole-document path in its two steps: the bridge's document, then the walk.
    bench::reset_peak();
    // The first write's output is still held for the comparison below, so it is part of this
    // baseline.
    before = bench::status_kib("VmRSS:");
    double bridge_s = 0, walk_s = 0;
    qsizetype whole_size = 0;
    bool same = false;
    {
        // The document and the file are freed at the end of this block, yet the peak read
        // afterwards still covers them, since VmHWM keeps the highest value since the reset.
        QTextDocument document;
        bridge_s = bench::seconds_of([&] { qel_app::rich_source_to_document(source, document); });
        QByteArray file;
        walk_s = bench::seconds_of([&] { file = qel_app::write_fb2(document); });
        whole_size = file.size();
        // Compares length and content through views, so the check adds no copy of either file to
        // the peak.
        same = QByteArrayView(file) ==
               QByteArrayView(reinterpret_cast<const char*>(written.data), qsizetype(written.size));
    }
    const uint64_t whole_peak = bench::status_kib("VmHWM:") - before;

    // The peaks are in KiB, hence the division by 1024 before dividing by the book's MiB: 256000
    // KiB is 250 MiB, or 2.50x a 100 MiB book.
    const double book_mib = double(book.size()) / (1 << 20);
    std::printf(
        "book %.1f MiB, %llu pictures, body %.1f MiB, HTML written from %.1f MiB%s, "
        "written %.1f MiB\n",
        book_mib, (unsigned long long)result.resource_count, double(result.body_size) / (1 << 20),
        double(source.html_size) / (1 << 20), qt_html.isEmpty() ? "" : " (Qt's)",
        double(written.size) / (1 << 20));
    bench::report_time_ratio("rich read (goal: within 2x)", read_s, "xmllint --noout --stream",
                             lint_s);
    std::printf("%-44s qel %8.3f s\n", "rich write (sliced, from the record)", write_s);
    std::printf("%-44s qel %8.3f s\n", "whole-document path: the bridge's document", bridge_s);
    // A mismatch between the two paths is reported here and does not change the exit status.
    std::printf("%-44s qel %8.3f s (%.1f MiB, %s bytes)\n", "whole-document path: the walk", walk_s,
                double(whole_size) / (1 << 20), same ? "the same" : "DIFFERENT");
    std::printf("peak memory added: read %.1f MiB (%.2fx the book)\n", double(read_peak) / 1024,
                double(read_peak) / 1024 / book_mib);
    std::printf("peak memory added: write %.1f MiB (%.2fx the book, goal under 4x)\n",
                double(write_peak) / 1024, double(write_peak) / 1024 / book_mib);
    std::printf("peak memory added: whole-document path %.1f MiB (%.2fx the book)\n",
                double(whole_peak) / 1024, double(whole_peak) / 1024 / book_mib);
    // Released last, because source borrowed from result and the figures above read the sizes of
    // both.
    written.release(&written);
    result.release(&result);
    return 0;
}
