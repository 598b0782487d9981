// Rich write of a generated document of about 10 MB of text (paragraphs with inline flags, a
// heading every 200 paragraphs, lists, links and a few pictures) through the RTF plug-in (budget:
// under 1 s, whatever HTML parse it needs included; no outside tool writes RTF from a
// QTextDocument). Beside it the document road the writer takes for HTML it does not read itself
// (Qt's parse into the bridge's document, then the block walk), which must give the same bytes,
// the host's export that makes the record, and the write's peak memory growth against the
// document's text and pictures (budget: under 4x). Then the recovery channel on the written file
// with one paragraph edited: diff and apply times and the blob size for a small and a large edit,
// which follows the edit, not the file. QEL_BENCH_RTF_MB sets the text size. Medians of 3.

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RtfWriter.h"
#include "app/editing/RichDocumentHtml.h"
#include "app/editing/RichExport.h"
#include "common/RichDocumentBridge.h"
#include "editor/PluginManager.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void build_document(QTextDocument& document, uint64_t text_bytes) {
    QTextCursor cursor(&document);
    QTextCharFormat plain, bold, link;
    bold.setFontWeight(700);
    link.setAnchor(true);
    link.setAnchorHref("https://example.org/page");
    QTextBlockFormat body, heading;
    heading.setHeadingLevel(2);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    document.addResource(QTextDocument::ImageResource, QUrl("rtf:pic"), image);
    QTextImageFormat picture;
    picture.setName("rtf:pic");
    uint64_t written = 0;
    for (int i = 0; written < text_bytes; ++i) {
        if (i > 0) cursor.insertBlock(i % 200 == 0 ? heading : body, plain);
        if (i % 200 == 0) {
            cursor.insertText(QString("Chapter %1").arg(i / 200));
            continue;
        }
        if (i % 200 == 50) {
            QTextListFormat list;
            list.setStyle(i % 400 == 50 ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
            cursor.createList(list);
        }
        const QString number = QString::number(i);
        cursor.insertText("Paragraph " + number + " holds plain words, ", plain);
        cursor.insertText("some bold ones", bold);
        cursor.insertText(", a ", plain);
        cursor.insertText("link", link);
        cursor.insertText(" and accented letters: é à ü ж — to fill a line or two.", plain);
        if (i % 2000 == 7) cursor.insertImage(picture);
        written += 110 + uint64_t(number.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* plugin =
        plugins.load(std::string(QEL_PLUGIN_DIR) + "/libcodec_rtf.so");
    if (plugin == nullptr || plugin->info->rich_write == nullptr ||
        plugin->info->recovery_diff == nullptr)
        return 1;
    std::printf("(machine shared with other builds: figures are noisy; medians of 3)\n");

    QTextDocument generated;
    build_document(generated, bench::env_size("QEL_BENCH_RTF_MB", 10) << 20);
    qel_app::RichExportPayload first;
    qel_app::export_rich_document(generated, "rtf", "rtf", first);
    // The document as the editor holds it after one HTML hop, so that the edited copy below
    // differs from it by the edit alone.
    const auto load = [&first](QTextDocument& document) {
        document.setHtml(QString::fromUtf8(first.html));
        for (const qel_app::RichExportImage& image : first.images)
            document.addResource(QTextDocument::ImageResource,
                                 QUrl("rtf:" + QString::fromStdString(image.name)),
                                 QImage::fromData(image.data));
    };
    QTextDocument document;
    load(document);
    qel_app::RichExportPayload payload;
    const double export_seconds =
        bench::seconds_of([&] { qel_app::export_rich_document(document, "rtf", "rtf", payload); });
    uint64_t resource_bytes = 0;
    for (const qel_app::RichExportImage& image : payload.images)
        resource_bytes += image.data.size();
    const uint64_t text_bytes = uint64_t(document.toPlainText().toUtf8().size());

    // Peak growth of one write through the plug-in, the written block included.
    bench::reset_peak();
    const uint64_t before = bench::status_kib("VmRSS:");
    {
        EditorBuffer out{};
        plugin->info->rich_write(&payload.source, &out);
        if (out.release != nullptr) out.release(&out);
    }
    const uint64_t write_peak_kib = bench::status_kib("VmHWM:") - before;

    std::vector<double> write_times, parse_times, walk_times;
    QByteArray file, document_road;
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        write_times.push_back(bench::seconds_of([&] {
            EditorBuffer out{};
            status = plugin->info->rich_write(&payload.source, &out);
            file = QByteArray(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
            if (out.release != nullptr) out.release(&out);
        }));
        parse_times.push_back(bench::seconds_of([&] {
            QTextDocument parsed;
            parsed.setHtml(QString::fromUtf8(payload.html));
        }));
        QTextDocument bridged;
        qel_app::rich_source_to_document(payload.source, bridged);
        walk_times.push_back(
            bench::seconds_of([&] { document_road = qel_app::write_rtf(bridged); }));
    }
    std::printf("document: %.1f MB of text in %d blocks, HTML %.1f MB; write %d, RTF %.1f MB\n",
                double(document.characterCount()) / 1e6, document.blockCount(),
                double(payload.html.size()) / 1e6, status, double(file.size()) / 1e6);
    std::printf("  rich write            %8.1f ms (budget 1000)\n", median(write_times) * 1e3);
    std::printf("  document road: Qt setHtml %8.1f ms, then write_rtf %8.1f ms (%s bytes)\n",
                median(parse_times) * 1e3, median(walk_times) * 1e3,
                document_road == file ? "the same" : "DIFFERENT");
    bool walked = false;
    (void)qel_app::rich_document_html(document, &walked);
    std::printf("  host's export (HTML from %s, pictures) %8.1f ms, once\n",
                walked ? "the block walk" : "Qt's toHtml", export_seconds * 1e3);
    const double base_mib = double(text_bytes + resource_bytes) / (1 << 20);
    std::printf(
        "  peak memory added by the write %.1f MiB, %.2fx the text and pictures "
        "(%.1f MiB; budget under 4x)\n",
        double(write_peak_kib) / 1024, double(write_peak_kib) / 1024 / base_mib, base_mib);

    // The same record with a table first, which the writer leaves to Qt's parse in slices.
    {
        QByteArray html = payload.html;
        const qsizetype body = html.indexOf("<body");
        html.insert(html.indexOf('>', body) + 1, "\n<table><tr><td>cell</td></tr></table>");
        EditorRichSource tabled = payload.source;
        tabled.html = reinterpret_cast<const uint8_t*>(html.constData());
        tabled.html_size = uint64_t(html.size());
        bench::reset_peak();
        const uint64_t start = bench::status_kib("VmRSS:");
        EditorBuffer out{};
        const double seconds =
            bench::seconds_of([&] { status = plugin->info->rich_write(&tabled, &out); });
        const uint64_t peak = bench::status_kib("VmHWM:") - start;
        if (out.release != nullptr) out.release(&out);
        std::printf("  with a table first (sliced Qt parse): write %d, %8.1f ms, peak memory added "
                    "%.1f MiB, %.2fx the text and pictures\n",
                    status, seconds * 1e3, double(peak) / 1024, double(peak) / 1024 / base_mib);
    }

    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    for (const int edit : {12, 4000}) {
        QTextDocument edited;
        load(edited);
        QTextCursor cursor(edited.findBlockByNumber(edited.blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(QString(edit, QChar('x')));
        qel_app::RichExportPayload changed;
        qel_app::export_rich_document(edited, "rtf", "rtf", changed);
        std::vector<double> diff_times, apply_times;
        QByteArray blob;
        int diff_status = 0, apply_status = 0;
        for (int i = 0; i < 3; ++i) {
            diff_times.push_back(bench::seconds_of([&] {
                EditorBuffer out{};
                diff_status = plugin->info->recovery_diff(bytes, uint64_t(file.size()),
                                                          &changed.source, &out);
                blob = QByteArray(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
                if (out.release != nullptr) out.release(&out);
            }));
            apply_times.push_back(bench::seconds_of([&] {
                EditorRichResult result{};
                uint64_t conflicts = 0;
                apply_status = plugin->info->recovery_apply(
                    bytes, uint64_t(file.size()), reinterpret_cast<const uint8_t*>(blob.data()),
                    uint64_t(blob.size()), &result, &conflicts);
                if (result.release != nullptr) result.release(&result);
            }));
        }
        std::printf("edit of %d characters in one paragraph: diff %d, apply %d\n", edit,
                    diff_status, apply_status);
        std::printf("  recovery diff         %8.1f ms\n", median(diff_times) * 1e3);
        std::printf("  recovery apply        %8.1f ms\n", median(apply_times) * 1e3);
        std::printf("  blob                  %8lld bytes (file %lld bytes)\n",
                    static_cast<long long>(blob.size()), static_cast<long long>(file.size()));
    }
    return 0;
}
