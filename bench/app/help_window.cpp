// The help window on the shipped articles, offscreen:
//   1. the first show_help of the process: the window built, shown and painted (budget: 150 ms),
//      timed once (only the first is a real first) and, as a steadier figure, the median of 11
//      windows built and painted the same way;
//   2. show_article of the longest article: Markdown import, styling, header and the full layout
//      (budget: 30 ms), the median of 21 renders;
//   3. run_search for a two-letter query that hits nearly every article, with the result list
//      filled (budget: 10 ms): the median of 21 runs, two such queries in turn, once the corpus
//      is built.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

#include "AppBenchSupport.h"
#include "HelpBenchSupport.h"
#include "app/frame/FontManager.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpSearch.h"
#include "app/settings/help/HelpWindow.h"

namespace {

using namespace qel_app::help;

// Runs the event loop until the window has been painted.
double show_and_paint_us(const std::function<QWidget*()>& show) {
    QElapsedTimer timer;
    timer.start();
    QWidget* window = show();
    qel_bench::PaintProbe probe;
    window->installEventFilter(&probe);
    while (!probe.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double us = double(timer.nsecsElapsed()) / 1000.0;
    window->removeEventFilter(&probe);
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::OffscreenRuntime runtime;
    const qel_bench::BenchApplication bench_app(argc, argv);
    // The program has both before any help is asked for.
    qel_app::ThemeManager::instance();
    qel_app::FontManager::instance();

    const double first_us = show_and_paint_us([] {
        show_help({});
        return HelpWindow::instance();
    });
    qel_bench::report_budget("first show_help (built, shown, painted)", first_us, 150000);
    const double again_us = qel_bench::median_us(11, 1, [] {
        auto window = std::make_unique<HelpWindow>(QStringLiteral("en"), nullptr);
        show_and_paint_us([&] {
            window->show();
            window->open_target({}, 0);
            return window.get();
        });
    });
    qel_bench::report_budget("a help window built and painted (median of 11)", again_us, 150000);

    // The longest body of all languages, shown in a window of its language.
    QString language, slug;
    qsizetype longest = -1;
    for (const char* code : {"en", "ru", "es"})
        for (const ContentsSection& section : contents(QString::fromLatin1(code)))
            for (const ContentsEntry& entry : section.entries)
                if (const auto article = load_article(QString::fromLatin1(code), entry.slug);
                    article && article->body.size() > longest) {
                    longest = article->body.size();
                    language = QString::fromLatin1(code);
                    slug = entry.slug;
                }
    HelpWindow window(language, nullptr);
    window.resize(960, 720);
    show_and_paint_us([&] {
        window.show();
        return &window;
    });
    std::printf("longest article: %s/%s, %lld characters of Markdown\n", qPrintable(language),
                qPrintable(slug), static_cast<long long>(longest));
    const double article_us = qel_bench::median_us(21, 1, [&] {
        window.show_article({slug, QString()}, 0);
    });
    qel_bench::report_budget("show_article of the longest article", article_us, 30000);

    // Two queries in turn, so that every run writes every row anew.
    const QStringList pairs = qel_bench::most_common_pairs(search_corpus(language), 2);
    const auto type = [&](const QString& query) {
        const QSignalBlocker blocker(window.search_edit());
        window.search_edit()->setText(query);
    };
    type(pairs[0]);
    window.run_search();
    std::printf("queries \"%s\" and \"%s\": %d result rows\n", qPrintable(pairs[0]),
                qPrintable(pairs[1]), window.results_list()->count());
    // The rows a search replaces are deleted by the event loop, as between two keystrokes.
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
        type(pairs[(i + 1) % 2]);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer timer;
        timer.start();
        window.run_search();
        runs.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(runs.begin(), runs.end());
    const double search_us = runs[runs.size() / 2];
    qel_bench::report_budget("run_search, two letters, list filled", search_us, 10000);
    delete HelpWindow::instance();
    return 0;
}
