// The PDF tab (run headless: QT_QPA_PLATFORM=offscreen):
// - the open of r-doc-pdf's refman.pdf (QEL_BENCH_PDF, else the test-data cache) to its first
//   rendered page, beside `pdftoppm -r 96 -f 1 -l 1` of it in the same run, goal within 1.5x;
// - a Page Down step and its repaint with the pages cached, budget 16 ms median and 50 ms p99;
// - a search for a common word to the model's end, beside `pdftotext` piped to `grep -c`, and the
//   longest stall of the GUI thread meanwhile, budget 16 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfPageList.h"
#include "app/viewers/PdfSearchModel.h"
#include "app/viewers/PdfViewerWidget.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "extract/PageTreeCheck.h"

namespace {

namespace fs = std::filesystem;

std::string load() {
    return bench::shell("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'");
}

std::string data_file(const char* name) {
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    return (cache ? std::string(cache)
                  : std::string(std::getenv("HOME")) + "/.cache/qel-test-data") +
           "/r-doc-pdf/" + name;
}

// True once page 1 shows ink: a pixel well away from the page's white.
bool first_page_drawn(qel_app::LinkedPdfView* view) {
    const auto layout = view->compute_layout();
    const auto it = layout.constFind(0);
    if (it == layout.cend()) return false;
    // The layout is in the coordinates of the whole column; taking off the scroll offsets gives
    // viewport ones: a page at y 900 with the bar at 500 starts 400 pixels down. The cut with the
    // viewport leaves only what is on screen.
    const QRect shown = it->rect.translated(-view->horizontalScrollBar()->value(),
                                            -view->verticalScrollBar()->value()) &
                        view->viewport()->rect();
    if (shown.isEmpty()) return false;
    // grab() has the viewport paint itself into the image, so each poll costs a paint and sees
    // what the view would draw now. Every second pixel each way is enough to find ink, and the
    // first one darker than mid-grey ends the scan; a page without such a pixel does not pass.
    const QImage image = view->viewport()->grab(shown).toImage();
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

void open_to_first_page(const std::string& path) {
    // Reads the file once so that it sits in the system's cache; otherwise pdftoppm, which runs
    // first, would pay for the disk reads alone.
    bench::shell("cat " + bench::quoted(path) + " > /dev/null");
    bench::ScratchDir scratch;
    const bench::ToolRun theirs = bench::run_tool({"pdftoppm", "-r", "96", "-f", "1", "-l", "1",
                                                   "-png", path, (scratch.path() / "p").string()});
    qel_app::PdfViewerWidget tab;
    tab.resize(1200, 900);
    tab.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    const bool opened = tab.open(fs::path(path).wstring());
    const double open_ms = double(t.nsecsElapsed()) / 1e6;
    // The 30 s limit ends the wait for a page that shows no ink, and a failed open skips the wait.
    // The short sleep leaves the processor to other threads between polls, at a cost of half a
    // millisecond or more in precision.
    while (opened && !first_page_drawn(tab.view()) && t.elapsed() < 30'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    const double ours_ms = double(t.nsecsElapsed()) / 1e6;
    // The other pages join the first once their sizes are read, off the GUI thread; the longest
    // stall of the GUI thread meanwhile includes Qt's own layout of the whole column.
    qel_bench::GuiStallMeter stalls;
    stalls.start();
    while (opened && tab.view()->sizes_pending() && t.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    stalls.stop();
    const double longest_ms = stalls.longest_ms();
    const double laid_out_ms = double(t.nsecsElapsed()) / 1e6;
    std::printf(
        "open of %s to its first rendered page: %.0f ms (open() %.0f ms, all %d pages laid out "
        "at %.0f ms, longest GUI stall after the first page %.1f ms); pdftoppm -r 96 -f 1 -l 1 "
        "%.0f ms (a process of its own); ratio %.2f (goal <= 1.5), load %s\n",
        fs::path(path).filename().c_str(), ours_ms, open_ms, tab.page_count(), laid_out_ms,
        longest_ms, theirs.seconds * 1000,
        theirs.seconds > 0 ? ours_ms / (theirs.seconds * 1000) : 0.0, load().c_str());
    // The link read must end before the parts are timed one by one, or its work would run beside
    // them.
    tab.view()->link_source().wait();

    // Where open() spends its time.
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    auto ms = [](QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; };
    // Each part is run afresh on its own, so the figures need not add up to open()'s. The check
    // gets bytes already in memory, while Qt PDF's load gets the path and its time includes
    // reading the file.
    t.restart();
    pdfimport::check_page_tree(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    const double check_ms = ms(t);
    QPdfDocument alone;
    t.restart();
    alone.load(QString::fromStdString(path));
    const double load_ms = ms(t);
    t.restart();
    // Eight pages at most: a 3-page document has 3 read, and one that failed to load has no pages
    // and none read.
    for (int page = 0; page < std::min(alone.pageCount(), 8); ++page) alone.getAllText(page);
    const double text_ms = ms(t);
    qel_app::PdfPageList list;
    t.restart();
    list.set_page_count(alone.pageCount());
    const double list_ms = ms(t);
    t.restart();
    qel_app::PdfViewerWidget::document_properties(alone, fs::path(path).wstring(), true);
    const double props_ms = ms(t);
    std::printf(
        "  of which: page-tree check %.0f ms, Qt PDF's load %.0f ms, text-layer test "
        "%.0f ms, page list of %d rows %.0f ms, properties %.0f ms\n",
        check_ms, load_ms, text_ms, alone.pageCount(), list_ms, props_ms);
}

void page_down(const std::string& path) {
    qel_app::PdfViewerWidget tab;
    tab.resize(1200, 900);
    tab.show();
    if (!tab.open(fs::path(path).wstring())) return;
    while (tab.view()->sizes_pending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    qel_app::LinkedPdfView* view = tab.view();
    QScrollBar* v = view->verticalScrollBar();
    // sendEvent() hands the key straight to the view and returns when it is handled, so the step
    // needs no focus and waits in no queue.
    auto key = [&](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    };
    // Shared by both loops: the timed passes start from the top and take the same number of steps,
    // so they reach only pages the first pass went through.
    constexpr int kSteps = 20;
    // A first pass renders the pages the steps reach; the view keeps them.
    for (int i = 0; i < kSteps; ++i) {
        key(Qt::Key_PageDown);
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::vector<double> frames;
    for (int pass = 0; pass < 10; ++pass) {
        v->setValue(0);
        QApplication::processEvents();
        for (int i = 0; i < kSteps; ++i) {
            QElapsedTimer t;
            t.start();
            key(Qt::Key_PageDown);
            // repaint() draws before it returns, where update() would only queue the paint and
            // leave it outside the time.
            view->viewport()->repaint();
            frames.push_back(double(t.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
        }
    }
    std::printf(
        "Page Down and repaint, pages cached (%zu steps of %d pages' reach): median %.2f ms "
        "(budget 16), p99 %.2f ms (budget 50), worst %.2f ms, load %s\n",
        frames.size(), kSteps, bench::median(frames), bench::percentile(frames, 0.99),
        *std::max_element(frames.begin(), frames.end()), load().c_str());
}

void search(const std::string& path, const char* word) {
    qel_app::PdfViewerWidget tab;
    tab.resize(1200, 900);
    tab.show();
    if (!tab.open(fs::path(path).wstring())) return;
    // The search, not the open, is measured: the pages are laid out first.
    while (tab.view()->sizes_pending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    qel_bench::GuiStallMeter stalls;
    QElapsedTimer t;
    t.start();
    stalls.start();
    // The needle is set before it is applied. Both calls lie inside the clock's and the meter's
    // span, so the start of the search counts as well.
    tab.on_needle_changed(QString::fromLatin1(word));
    tab.apply_needle();
    // The limit is 15 minutes (900,000 ms); if it is reached, the hit count below covers only what
    // was found so far.
    while (tab.searching() && t.elapsed() < 900'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    stalls.stop();
    const double longest_ms = stalls.longest_ms();
    const double ours_s = double(t.nsecsElapsed()) / 1e9;
    const int hits = tab.search_model()->rowCount({});
    const std::string q = bench::quoted(path);
    QElapsedTimer their;
    their.start();
    // grep -c counts lines, not matches, and -i without -w takes the word inside others: "the
    // other" is one line here but two occurrences in the untimed run below, the figure to hold
    // against our hits. `word` goes into the command unquoted, so it must be a single plain word.
    const std::string lines =
        bench::shell("pdftotext " + q + " - | grep -c -i " + word + " | tr -d '\\n'");
    const double theirs_s = double(their.nsecsElapsed()) / 1e9;
    const std::string occurrences =
        bench::shell("pdftotext " + q + " - | grep -o -i " + word + " | wc -l | tr -d '\\n'");
    std::printf(
        "search of \"%s\" in %s (%d pages) to the model's end: %.1f s, %d hits; "
        "pdftotext | grep -c -i %.2f s (%s lines, %s occurrences); longest GUI stall "
        "%.2f ms (budget 16), load %s\n",
        word, fs::path(path).filename().c_str(), tab.page_count(), ours_s, hits, theirs_s,
        lines.c_str(), occurrences.c_str(), longest_ms, load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* env = std::getenv("QEL_BENCH_PDF");
    const std::string refman = env ? std::string(env) : data_file("refman.pdf");
    if (!fs::exists(refman)) {
        std::printf("%s not found: run scripts/fetch-test-data.sh (r-doc-pdf)\n", refman.c_str());
        return 1;
    }
    open_to_first_page(refman);
    page_down(refman);
    const char* which = std::getenv("QEL_BENCH_PDF_SEARCH");
    // The search has a file of its own. A missing one is skipped without a message, since only the
    // first file is required.
    const std::string searched = which ? std::string(which) : data_file("R-intro.pdf");
    if (fs::exists(searched)) search(searched, "the");
    // Set to any value, even 0, the variable adds a search of the first file, which is
    // QEL_BENCH_PDF's when that is given.
    if (std::getenv("QEL_BENCH_PDF_SEARCH_REFMAN")) search(refman, "the");
    return 0;
}
