// The text tab's Markdown preview, offscreen:
//  - the fallback page (no web plug-ins) of a 3.9 MB Markdown file, from one edit to the page
//    painted again (its first part; budget 500 ms: it runs on the GUI thread) and to the whole
//    page painted, beside the whole text read at once on the GUI thread and cmark rendering the
//    same file, in the same run;
//  - a shown web preview (the stand-in Markdown provider of the tests over the real web engine),
//    from one edit to the page loaded again (budget 200 ms).
// Sizes: QEL_BENCH_MD_KIB (default 3808, just under the 4 MiB of Normal mode) and
// QEL_BENCH_WEB_MD_KIB (default 64). Runs: QEL_BENCH_RUNS (default 7).
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/MarkdownPreview.h"
#include "app/editor/WebPreviewHost.h"
#include "app/view/TextView.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "editor/PluginManager.h"

using namespace qel_app;

namespace {

// Sections of headings, paragraphs with inline marks and links, lists and code. No tables: Qt's
// Markdown import takes time quadratic in their number (9 s for 2 MiB with one per 20 sections).
void make_markdown(const std::filesystem::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    uint64_t written = 0;
    for (int i = 0; written < bytes; ++i) {
        std::string s = "## Section " + std::to_string(i) + "\n\n";
        s += "Some *emphasised* and **strong** text with `code`, a [link](https://example.org/" +
             std::to_string(i) + ") and ~~struck~~ words, long enough to wrap in the page.\n\n";
        s += "- first item\n- second item with _more_ text\n  - nested item\n\n";
        s += "```\nint x = " + std::to_string(i) + ";\n```\n\n";
        if (written + s.size() > bytes) s.resize(bytes - written);
        out << s;
        written += s.size();
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void type_at_end(EditorWidget& tab) {
    const uint64_t end = tab.document()->table().size();
    tab.view()->selections().set_primary(end, end);
    tab.controller()->type_text(QStringLiteral("x"));
}

void wait_complete(MarkdownPreview& page) {
    QSignalSpy complete(&page, &MarkdownPreview::pageComplete);
    while (page.building() && complete.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void fallback_bench(const std::filesystem::path& dir, uint64_t bytes, int runs) {
    const std::filesystem::path file = dir / "big.md";
    make_markdown(file, bytes);
    editor::PluginManager plugins;
    EditorWidget tab(plugins, nullptr, nullptr);
    tab.resize(1000, 700);
    tab.show();
    if (tab.load_file(file.wstring(), std::nullopt) != 0) {
        std::printf("fallback preview: cannot open %s\n", file.c_str());
        return;
    }
    QElapsedTimer first;
    first.start();
    tab.toggle_preview();
    tab.fallback_preview()->viewport()->repaint();
    const double first_ms = double(first.nsecsElapsed()) / 1e6;
    if (!tab.preview_active()) {
        std::printf("fallback preview: not shown (mode %d)\n", int(tab.document()->mode()));
        return;
    }
    MarkdownPreview* page = tab.fallback_preview();
    wait_complete(*page);
    std::vector<double> ms, whole_ms;
    for (int i = 0; i < runs; ++i) {
        QSignalSpy shown(&tab, &EditorWidget::previewModeChanged);
        QSignalSpy complete(page, &MarkdownPreview::pageComplete);
        QElapsedTimer timer;
        timer.start();
        type_at_end(tab);
        while (shown.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        page->viewport()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        while (complete.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        page->viewport()->repaint();
        whole_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // As the page was drawn before: the whole text read on the GUI thread, in the same load.
    std::vector<double> at_once;
    {
        QTextBrowser before;
        before.setFont(page->font());
        before.resize(1000, 700);
        before.show();
        const editor::PieceTable& table = tab.document()->table();
        const QString text = QString::fromStdString(table.text(0, table.size()));
        for (int i = 0; i < std::min(runs, 3); ++i) {
            QElapsedTimer timer;
            timer.start();
            auto* document = new QTextDocument(&before);
            document->setDefaultFont(before.font());
            document->setMarkdown(
                text, QTextDocument::MarkdownFeatures(MarkdownPreview::kMarkdownFeatures));
            const QPointer<QTextDocument> previous = before.document();
            before.setDocument(document);
            if (previous && previous->parent() == &before) delete previous.data();
            before.viewport()->repaint();
            at_once.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const double ours = median(ms);
    std::printf(
        "fallback preview, %.2f MB Markdown: first show %.1f ms; edit to page painted "
        "%.1f ms median of %d (budget 500 ms, ratio %.2f, goal <= 1)\n"
        "  edit to the whole page painted (read off the GUI thread) %.1f ms median; "
        "the whole text read at once on the GUI thread, as before, %.1f ms median of %d\n",
        double(bytes) / 1e6, first_ms, ours, runs, ours / 500.0, median(whole_ms), median(at_once),
        int(at_once.size()));
    if (bench::have_tool("cmark")) {
        std::vector<double> theirs;
        for (int i = 0; i < runs; ++i)
            theirs.push_back(
                bench::seconds_of_command("cmark '" + file.string() + "' > /dev/null") * 1000.0);
        std::printf("  cmark on the same file: %.1f ms median (ours / cmark %.2f)\n",
                    median(theirs), ours / median(theirs));
    } else {
        std::printf("  cmark unavailable\n");
    }
}

bool wait_loaded(QSignalSpy& spy, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        for (const QList<QVariant>& args : spy)
            if (args.value(0).toBool()) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void web_bench(const std::filesystem::path& dir, uint64_t bytes, int runs) {
    WebPreviewHost host;
    if (!host.load(QStringLiteral(QEL_TEST_WEBPLUGIN_DIR)) || host.markdown_provider == nullptr) {
        std::printf("web preview: the stand-in plug-ins are not built\n");
        return;
    }
    const std::filesystem::path file = dir / "page.md";
    make_markdown(file, bytes);
    editor::PluginManager plugins;
    EditorWidget tab(plugins, &host, nullptr);
    tab.resize(1000, 700);
    tab.show();
    tab.load_file(file.wstring(), std::nullopt);
    tab.toggle_preview();
    QWidget* view = tab.page_stack()->currentWidget();
    {
        QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
        if (!wait_loaded(loaded, 60000)) {
            std::printf("web preview: the page never loaded\n");
            return;
        }
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
        QElapsedTimer timer;
        timer.start();
        type_at_end(tab);
        if (!wait_loaded(loaded, 20000)) {
            std::printf("web preview: a refresh never loaded\n");
            return;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double ours = median(ms);
    std::printf(
        "web preview (stand-in provider), %.0f KiB Markdown: edit to page loaded %.1f ms "
        "median of %d (budget 200 ms, ratio %.2f, goal <= 1)\n",
        double(bytes) / 1024.0, ours, runs, ours / 200.0);
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    // The web engine comes from a plug-in.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    bench::ScratchDir dir;
    const int runs = int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_RUNS", 7)));
    fallback_bench(dir.path(), bench::env_size("QEL_BENCH_MD_KIB", 3808) * 1024, runs);
    web_bench(dir.path(), bench::env_size("QEL_BENCH_WEB_MD_KIB", 64) * 1024, runs);
    return 0;
}
