// The PDF export's post-processing (outline, named destinations, link rewrite, whole new file in
// memory) of a printed generated book against `qpdf in.pdf out.pdf` rewriting the same printed
// file in one run. Goal: no slower than qpdf. The print time of the book is reported beside it.
// Then the whole rich write of the plug-in from the record the editor hands over (Qt's HTML of
// the book): its time and its peak memory growth against the book's text (budget: under 4x).
// QEL_BENCH_PAGES sets the book's length (default 300 pages); QEL_BENCH_REPEAT the runs (default
// 5; the fastest counts).

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../bench/BenchSupport.h"
#include "PdfExport.h"
#include "PdfOutline.h"

namespace {

// Chapters of sections of paragraphs, every chapter and section with an anchor, and links to
// them from each chapter's first paragraph; about 16 paragraphs make a page.
std::string book_html(int pages) {
    const int paragraphs = pages * 162 / 10;
    const int per_chapter = 60;
    std::string html;
    for (int p = 0, chapter = 0; p < paragraphs; ++p) {
        if (p % per_chapter == 0) {
            ++chapter;
            const std::string c = std::to_string(chapter);
            html += "<h1 id=\"ch" + c + "\">Chapter " + c + "</h1><p>Go to <a href=\"#ch" +
                    std::to_string(chapter > 1 ? chapter - 1 : 1) +
                    "\">the previous chapter</a> or <a href=\"#глава-" + c +
                    "-2\">section 2</a>, "
                    "or read <a href=\"https://example.com/книга/" +
                    c + "\">on the web</a>.</p>";
        }
        if (p % 12 == 0) {
            const std::string s =
                std::to_string(chapter) + "-" + std::to_string(p % per_chapter / 12 + 1);
            html += "<h2 id=\"глава-" + s + "\">Section " + s + "</h2>";
        }
        html += "<p>Paragraph " + std::to_string(p) +
                " of the generated book carries enough plain words to wrap over several lines "
                "of an A4 page, so that the print and its layout have real work to do: words, "
                "lines, fonts and glyphs, the same as a chapter of a real manuscript would "
                "give them when it is exported by the editor.</p>";
    }
    return html;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = int(bench::env_size("QEL_BENCH_PAGES", 300));
    const int repeat = int(bench::env_size("QEL_BENCH_REPEAT", 5));

    QTextDocument document;
    document.setHtml(QString::fromStdString(book_html(pages)));
    pdftext::encode_link_targets(document);
    pdftext::ExportedPdf exported;
    bool printed = false;
    const double print_seconds =
        bench::seconds_of([&] { printed = pdftext::print_to_pdf(document, exported); });
    if (!printed) {
        std::fprintf(stderr, "the print failed\n");
        return 1;
    }
    std::printf("book: %d pages, %lld headings, %lld anchors, %.1f KiB printed in %.3f s\n",
                exported.page_count, static_cast<long long>(exported.headings.size()),
                static_cast<long long>(exported.anchors.size()), exported.bytes.size() / 1024.0,
                print_seconds);

    qsizetype out_size = 0;
    const double ours = bench::best_seconds(repeat, [&] {
        const auto out = pdftext::write_outline(exported);
        out_size = out ? out->size() : -1;
    });
    std::printf("post-processed: %.1f KiB\n", out_size / 1024.0);

    const bench::ScratchDir scratch;
    const std::string in = (scratch.path() / "in.pdf").string();
    const std::string out = (scratch.path() / "out.pdf").string();
    {
        QFile file(QString::fromStdString(in));
        if (!file.open(QIODevice::WriteOnly) || file.write(exported.bytes) != exported.bytes.size())
            return 1;
    }
    double theirs = -1;
    if (bench::have_tool("qpdf")) {
        theirs = 1e30;
        for (int i = 0; i < repeat; ++i) {
            const bench::ToolRun run = bench::run_tool({"qpdf", in, out});
            if (run.seconds < 0) {
                theirs = -1;
                break;
            }
            theirs = std::min(theirs, run.seconds);
        }
    }
    bench::report_time_ratio("post-processing of the printed book", ours, "qpdf in.pdf out.pdf",
                             theirs);
    std::printf("%-44s qel %8.3f s\n", "print of the book (beside it)", print_seconds);

    // The plug-in's rich write from the editor's record of the same book.
    const QByteArray html = document.toHtml().toUtf8();
    const uint64_t text_bytes = uint64_t(document.toPlainText().toUtf8().size());
    EditorRichSource source{};
    source.html = reinterpret_cast<const uint8_t*>(html.constData());
    source.html_size = uint64_t(html.size());
    source.title = "Bench";
    source.image_scheme = "pdf";
    source.target_extension = "pdf";
    bench::reset_peak();
    const uint64_t before = bench::status_kib("VmRSS:");
    EditorBuffer written{};
    int32_t status = -1;
    const double write_seconds =
        bench::seconds_of([&] { status = richtext::rich_write(&source, &written); });
    const uint64_t peak_kib = bench::status_kib("VmHWM:") - before;
    std::printf("%-44s qel %8.3f s (status %d, %.1f KiB)\n", "rich write of the book", write_seconds,
                status, double(written.size) / 1024);
    std::printf("peak memory added by the rich write %.1f MiB, %.1fx the book's text (%.2f MiB, "
                "HTML %.2f MiB; budget under 4x)\n",
                double(peak_kib) / 1024, double(peak_kib) * 1024 / double(text_bytes),
                double(text_bytes) / (1 << 20), double(html.size()) / (1 << 20));
    if (written.release != nullptr) written.release(&written);
    return 0;
}
