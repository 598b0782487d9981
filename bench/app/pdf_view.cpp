// The PDF page view (run headless: QT_QPA_PLATFORM=offscreen):
// - the link read of r-doc-pdf's refman.pdf (QEL_BENCH_PDF, else the test-data cache) beside
//   `pdfinfo -url` on it, one run each as its own process, goal within 1.5x, with the peak
//   resident size of each, and qpdf's own walk of the pages' annotations as the floor; then the
//   source's own open to links ready inside this running program, median of 5;
// - the tab's open of refman.pdf on the GUI thread;
// - the anchor map's longest slice on the GUI thread over a generated document of 1,000 pages of
//   text with a fragment link on each, budget 16 ms;
// - a scroll frame (a scroll step and a synchronous repaint) with overlays on 50 search hits in
//   view, budget 16 ms for the median of 60 frames.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfLinkSource.h"
#include "app/viewers/PdfViewerWidget.h"
#include "bench/BenchSupport.h"
#include "extract/PageTreeCheck.h"

#include <qpdf/QPDF.hh>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// qpdf's own walk of the pages and their annotation arrays, with its own filters: what our read,
// built on qpdf, cannot go below.
int qpdf_pages_only(const char* path) {
    QPDF q;
    q.processFile(path);
    size_t annots = 0;
    for (QPDFObjectHandle page : q.getAllPages()) {
        QPDFObjectHandle a = page.getKey("/Annots");
        if (a.isArray()) annots += size_t(a.getArrayNItems());
    }
    std::printf("  qpdf: %zu annotations\n", annots);
    return 0;
}

int links_only(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QByteArray data = f.readAll();
    const std::vector<uint8_t> bytes(data.begin(), data.end());
    std::atomic<bool> cancelled{false};
    const qel_app::PdfLinkSet set = qel_app::PdfLinkSource::read(bytes, {}, cancelled);
    std::printf("  our read: %lld links on %zu pages\n", static_cast<long long>(set.links),
                set.pages.size());
    return set.complete ? 0 : 1;
}

// Pages of 50 lines of text; page k opens with "Topic k" and links to "#topic-(k+1)"; every
// other line holds the word "alpha" once.
std::string make_text_pdf(int pages) {
    std::vector<std::string> objects(3);
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    std::string kids;
    for (int k = 0; k < pages; ++k) {
        const int page = 4 + 3 * k;
        std::string text = "BT /F1 16 Tf 1 0 0 1 50 750 Tm (Topic " + std::to_string(k) + ") Tj";
        for (int line = 0; line < 50; ++line)
            text += " /F1 10 Tf 1 0 0 1 50 " + std::to_string(720 - 13 * line) +
                    " Tm (line " + std::to_string(line) +
                    (line % 2 == 0 ? " of some running text with alpha in it and more words) Tj"
                                   : " of some running text with beta in it and more words) Tj");
        text += " ET";
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> "
                          ">> /Annots [" + std::to_string(page + 2) + " 0 R] >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [50 745 150 770] /A << /S /URI "
                          "/URI (#topic-" + std::to_string(k + 1) + ") >> >>");
    }
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t at : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Runs the event loop until `done` holds or `ms` have passed.
template <typename F>
bool spin_until(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// bench::run_tool with the tool's output thrown away.
bench::ToolRun quiet_run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return {};
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {double(t.nsecsElapsed()) / 1e9, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::string load() {
    return bench::shell("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--links") return links_only(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--qpdf-pages") return qpdf_pages_only(argv[2]);
    QApplication app(argc, argv);

    std::string refman;
    if (const char* env = std::getenv("QEL_BENCH_PDF")) {
        refman = env;
    } else {
        const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
        refman = (cache ? std::string(cache) : std::string(std::getenv("HOME")) +
                                                   "/.cache/qel-test-data") +
                 "/r-doc-pdf/refman.pdf";
    }
    if (fs::exists(refman)) {
        bench::shell("cat " + bench::quoted(refman) + " > /dev/null");
        const bench::ToolRun ours = bench::run_tool({argv[0], "--links", refman});
        const bench::ToolRun theirs = quiet_run({"pdfinfo", "-url", refman});
        const bench::ToolRun floor = bench::run_tool({argv[0], "--qpdf-pages", refman});
        std::printf("link read of %s (%.1f MB), load %s:\n", refman.c_str(),
                    double(fs::file_size(refman)) / 1e6, load().c_str());
        std::printf("  ours %.3f s, peak %.1f MiB; pdfinfo -url %.3f s, peak %.1f MiB; "
                    "ratio %.2f (goal <= 1.5)\n",
                    ours.seconds, ours.peak_mib, theirs.seconds, theirs.peak_mib,
                    theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0);
        std::printf("  qpdf's own page and annotation walk %.3f s, peak %.1f MiB (the floor)\n",
                    floor.seconds, floor.peak_mib);
        // What a tab waits for: the source's open to its links delivered on the GUI thread, in
        // a running program (the processes above also pay start-up and the teardown at exit).
        {
            std::vector<double> runs;
            for (int run = 0; run < 5; ++run) {
                // The last run's objects are freed on a thread of their own: let that end first.
                if (run > 0) QThread::sleep(2);
                qel_app::PdfLinkSource source;
                bool ready = false;
                QObject::connect(&source, &qel_app::PdfLinkSource::ready_changed,
                                 [&ready] { ready = true; });
                QElapsedTimer t;
                t.start();
                source.open(fs::path(refman).wstring(), {});
                while (!ready) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                runs.push_back(double(t.nsecsElapsed()) / 1e9);
            }
            std::sort(runs.begin(), runs.end());
            const double median = runs[runs.size() / 2];
            std::printf("  PdfLinkSource open to links ready: median %.3f s (best %.3f, worst %.3f "
                        "of 5); ratio to pdfinfo -url %.2f (goal <= 1.5)\n",
                        median, runs.front(), runs.back(),
                        theirs.seconds > 0 ? median / theirs.seconds : 0.0);
        }
        // The open on the GUI thread (the page-tree check before Qt PDF included), beside the
        // check and Qt PDF's load alone.
        QFile file(QString::fromStdString(refman));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QElapsedTimer t;
        t.start();
        pdfimport::check_page_tree(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        const double check_ms = double(t.nsecsElapsed()) / 1e6;
        QPdfDocument alone;
        t.restart();
        alone.load(QString::fromStdString(refman));
        const double load_ms = double(t.nsecsElapsed()) / 1e6;
        qel_app::PdfViewerWidget tab;
        t.restart();
        const bool opened = tab.open(fs::path(refman).wstring());
        const double open_ms = double(t.nsecsElapsed()) / 1e6;
        tab.view()->link_source().wait();
        std::printf("  open of the tab %s in %.0f ms (page-tree check alone %.0f ms, Qt PDF's load "
                    "alone %.0f ms), load %s\n",
                    opened ? "done" : "FAILED", open_ms, check_ms, load_ms, load().c_str());
    } else {
        std::printf("refman.pdf not found (%s): link read skipped\n", refman.c_str());
    }

    bench::ScratchDir scratch;
    const fs::path text_pdf = scratch.path() / "topics.pdf";
    {
        const std::string bytes = make_text_pdf(1000);
        QFile out(QString::fromStdString(text_pdf.string()));
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(bytes.data(), qint64(bytes.size()));
    }
    qel_app::PdfViewerWidget tab;
    tab.resize(1200, 900);
    tab.show();
    spin_until([&] { return tab.isVisible(); }, 2000);
    if (!tab.open(text_pdf.wstring())) return 1;
    qel_app::LinkedPdfView* view = tab.view();
    view->link_source().wait();
    QElapsedTimer whole;
    whole.start();
    view->build_anchor_map();
    while (view->anchors_building()) QApplication::processEvents();
    const double whole_ms = double(whole.nsecsElapsed()) / 1e6;
    std::printf("anchor map of 1000 pages: %d names in %.0f ms; longest GUI slice %.2f ms "
                "(budget 16 ms; slowest single page read %.2f ms), load %s\n",
                int(view->anchors().size()), whole_ms,
                double(view->longest_anchor_slice_ns()) / 1e6,
                double(view->slowest_anchor_page_ns()) / 1e6, load().c_str());

    // About two pages in view: 50 lines with "alpha".
    view->setZoomMode(QPdfView::ZoomMode::Custom);
    view->setZoomFactor(0.8);
    tab.search_model()->setSearchString(QStringLiteral("alpha"));
    spin_until([&] { return tab.search_model()->resultsOnPage(1).size() >= 25; }, 30'000);
    view->set_current_result(0);
    // Let the pages in reach render once.
    spin_until([] { return false; }, 800);
    QScrollBar* v = view->verticalScrollBar();
    std::vector<double> frames;
    int hits_in_view = 0;
    for (int frame = 0; frame < 60; ++frame) {
        QElapsedTimer t;
        t.start();
        v->setValue(v->value() + (frame % 2 == 0 ? 40 : -40));
        view->viewport()->repaint();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    {
        const QRect visible(QPoint(view->horizontalScrollBar()->value(), v->value()),
                            view->viewport()->size());
        const auto layout = view->compute_layout();
        for (auto it = layout.cbegin(); it != layout.cend(); ++it)
            if (it.value().rect.intersects(visible))
                hits_in_view += int(tab.search_model()->resultsOnPage(it.key()).size());
    }
    std::printf("scroll frame with overlays on %d hits: median %.2f ms, worst %.2f ms "
                "(budget 16 ms median), load %s\n",
                hits_in_view, bench::median(frames),
                *std::max_element(frames.begin(), frames.end()), load().c_str());
    return 0;
}
