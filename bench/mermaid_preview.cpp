// The Markdown preview over the real web engine, offscreen, through the build's plug-ins as the
// host loads them, with the npm libraries beside the program:
//  - show_markdown of a 1 MiB Markdown file (the Markdown files under /usr/share/doc, joined) to
//    the rendered page, beside node rendering the same text with the same markdown-it (goal:
//    within 3x, page load included);
//  - 50 diagrams to all their SVGs (budget 5 s) and render_to_pdf of that text (budget 5 s), each
//    run with diagrams the view has not drawn before, and again with the ones it drew last;
//  - refresh after an edit: show_markdown of a README with a diagram, one word changed, to the
//    changed text rendered (budget 200 ms), and to its diagram drawn again; and with a word of the
//    diagram changed, to that diagram drawn.
// The PDF figure is split into drawing and printing by printing the drawn print page again.
// Runs: QEL_BENCH_RUNS (default 7), medians.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/WebPreviewHost.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double ms_since(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds or `ms` pass, as the program's GUI thread would: QTest's
// waits sleep between their passes over the events, and this thread answers the page's asset
// requests, so a sleeping wait slowed every module Mermaid imports.
bool spin_until(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= ms) loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

QVariant run_js(QWebEngineView* web, const QString& script) {
    // Shared with the callback, which may come after a time-out.
    auto result = std::make_shared<std::optional<QVariant>>();
    web->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    if (!spin_until([&] { return result->has_value(); }, 30000)) return {};
    return result->value_or(QVariant());
}

// Polls the page every few milliseconds until the condition holds; false after 60 s.
bool wait_for(QWebEngineView* web, const QString& condition) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (run_js(web, condition).toBool()) return true;
        spin_until([] { return false; }, 2);
    }
    return false;
}

// The Markdown files of the installed documentation, joined to `size` bytes at a line end.
QByteArray markdown_corpus(qsizetype size, int* files) {
    QStringList names;
    QDirIterator it(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.md")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next();
    names.sort();
    QByteArray text;
    *files = 0;
    for (int round = 0; text.size() < size && !names.isEmpty() && round < 100; ++round) {
        for (const QString& name : names) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) continue;
            text += file.readAll() + "\n\n";
            ++*files;
            if (text.size() >= size) break;
        }
    }
    text.truncate(size);
    text.truncate(text.lastIndexOf('\n') + 1);
    return text;
}

// Milliseconds node takes for md.render of the text with the pinned markdown-it: its first run
// (as a new page does, before the engine has compiled the library well) and the best of `runs`;
// the process start and the library's loading are left out.
std::pair<double, double> node_render_ms(const QByteArray& text, int runs) {
    QTemporaryDir dir;
    QFile file(dir.filePath("in.md"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return {-1, -1};
    file.close();
    QProcess node;
    node.start(QStringLiteral("node"),
               {"-e",
                "const md = require(process.argv[1])({ html: false, linkify: true });"
                "const text = require('fs').readFileSync(process.argv[2], 'utf8');"
                "let best = 1e9, first = 0;"
                "for (let i = 0; i < +process.argv[3]; ++i) {"
                "  const t = process.hrtime.bigint(); md.render(text);"
                "  const ms = Number(process.hrtime.bigint() - t) / 1e6;"
                "  if (i === 0) first = ms;"
                "  best = Math.min(best, ms); }"
                "process.stdout.write(first + ' ' + best);",
                QStringLiteral(QEL_SOURCE_DIR "/webplugins/node_modules/markdown-it"),
                file.fileName(), QString::number(runs)});
    if (!node.waitForFinished(120000)) return {-1, -1};
    const QList<QByteArray> both = node.readAllStandardOutput().split(' ');
    if (both.size() != 2) return {-1, -1};
    return {both[0].toDouble(), both[1].toDouble()};
}

// `round` makes every diagram one the view has not drawn before.
QString diagrams(int count, int round) {
    QString text = QStringLiteral("# Fifty diagrams\n\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral(
                    "## Step %1\n\n```mermaid\ngraph LR\n  A%1[Input %1.%2] --> B%1{Check %1}\n"
                    "  B%1 -->|yes| C%1[Output %1]\n  B%1 -->|no| D%1[Retry %1]\n```\n\n")
                    .arg(i)
                    .arg(round);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = std::max(1, qEnvironmentVariableIntValue("QEL_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("QEL_BENCH_RUNS")
                                     : 7);
    qel_app::WebPreviewHost host;
    host.load(QStringLiteral(QEL_WEBPLUGIN_DIR));
    IMarkdownPreviewProvider* provider = host.markdown_provider;
    if (provider == nullptr) {
        std::printf("markdown preview: the plug-ins are not built in %s\n", QEL_WEBPLUGIN_DIR);
        return 1;
    }
    QWidget window;
    window.resize(1000, 700);
    new QVBoxLayout(&window);
    QWidget* view = provider->create_view(&window);
    if (view == nullptr) return 1;
    window.layout()->addWidget(view);
    window.show();
    provider->show_markdown(view, QStringLiteral("warm up"), 0);
    auto* web = view->findChild<QWebEngineView*>();
    if (web == nullptr || !QSignalSpy(web, &QWebEngineView::loadFinished).wait(30000)) return 1;

    // One show to its rendered page: the load, the page's script, one frame drawn.
    const auto show = [&](const QString& text, const QString& done) {
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        provider->show_markdown(view, text, 0);
        if (!loaded.wait(60000) || !loaded.first().first().toBool()) return -1.0;
        if (!wait_for(web, done)) return -1.0;
        if (auto* quick = qobject_cast<QQuickWidget*>(web->focusProxy())) quick->grabFramebuffer();
        return ms_since(clock);
    };

    int files = 0;
    const QByteArray big = markdown_corpus(1024 * 1024, &files);
    std::vector<double> pages;
    for (int i = 0; i < runs; ++i)
        pages.push_back(show(QString::fromUtf8(big) + QString(i % 2 ? " " : ""),
                             "document.getElementById('content').childElementCount > 0"));
    const auto [node_first, node] = node_render_ms(big, runs);
    const int blocks = run_js(web, "document.getElementById('content').childElementCount").toInt();
    std::printf(
        "show_markdown of %lld bytes (%d files, %d blocks) to the rendered page: %.0f ms "
        "median of %d; node's markdown-it render: first %.0f ms, best %.0f ms; ratio %.1fx "
        "to the first, %.1fx to the best (goal 3x)  [load %s]\n",
        static_cast<long long>(big.size()), files, blocks, median(pages), runs, node_first, node,
        node_first > 0 ? median(pages) / node_first : 0.0, node > 0 ? median(pages) / node : 0.0,
        load_average().c_str());

    const QString all_drawn =
        "document.querySelectorAll('div.mermaid > svg').length === 50 && "
        "[...document.querySelectorAll('div.mermaid > svg')].every("
        "s => s.textContent.indexOf('Retry') >= 0)";
    std::vector<double> svgs, again;
    for (int i = 0; i < runs; ++i) {
        svgs.push_back(show(diagrams(50, i), all_drawn));
        again.push_back(show("Edited.\n\n" + diagrams(50, i), all_drawn));
    }
    std::printf(
        "50 diagrams to all SVGs: %.0f ms median of %d (budget 5000); shown again with a "
        "word changed before them: %.0f ms  [load %s]\n",
        median(svgs), runs, median(again), load_average().c_str());

    // The print's own time, past the 10 s the renderer waits for the page by default.
    view->setProperty("pdf_timeout_ms", 120000);
    const auto print = [&](const QString& text, const QString& name) {
        std::optional<bool> outcome;
        QElapsedTimer clock;
        clock.start();
        provider->export_pdf(view, text, home.filePath(name), 0, [&](bool ok) { outcome = ok; });
        if (!spin_until([&] { return outcome.has_value(); }, 60000)) outcome = false;
        return outcome.value_or(false) ? ms_since(clock) : -1;
    };
    std::vector<double> prints, reprints;
    for (int i = 0; i < runs; ++i) {
        const QString fifty = diagrams(50, runs + i);
        prints.push_back(print(fifty, QStringLiteral("fifty-%1.pdf").arg(i)));
        reprints.push_back(print(fifty, QStringLiteral("again-%1.pdf").arg(i)));
    }
    std::printf(
        "render_to_pdf of the 50 diagrams: %.0f ms median of %d (budget 5000); the same "
        "text printed again: %.0f ms  [load %s]\n",
        median(prints), runs, median(reprints), load_average().c_str());

    // What the print alone costs: the print page, still shown and drawn, printed again.
    QList<QJsonObject> plugins;
    IWebPainter* painter = qel_app::WebPreviewHost::load_renderer(
        QDir(QStringLiteral(QEL_WEBPLUGIN_DIR)), QStringLiteral("webpaint"), plugins);
    std::optional<bool> printed;
    QElapsedTimer print_clock;
    print_clock.start();
    painter->export_pdf(view, home.filePath(QStringLiteral("drawn.pdf")),
                        [&](bool ok) { printed = ok; });
    if (!spin_until([&] { return printed.has_value(); }, 120000)) printed = false;
    std::printf("  of which the print: export_pdf of the drawn page %.0f ms%s  [load %s]\n",
                ms_since(print_clock), *printed ? "" : " (failed)", load_average().c_str());

    QString readme = QStringLiteral("# Notes\n\n");
    QFile file(QStringLiteral(QEL_TEST_DATA_CACHE "/python3-httplib2/README.md"));
    if (file.open(QIODevice::ReadOnly)) readme = QString::fromUtf8(file.readAll());
    readme +=
        QStringLiteral("\n```mermaid\ngraph LR\n  C[Client cache] --> S[Origin server]\n```\n");
    show(readme, "document.querySelector('div.mermaid > svg') !== null");
    std::vector<double> texts, drawn;
    for (int i = 0; i < runs; ++i) {
        const QString word = QStringLiteral("edit%1").arg(i);
        const QString edited = word + QStringLiteral(" ") + readme;
        texts.push_back(show(
            edited, "document.getElementById('content').textContent.indexOf('" + word + "') >= 0"));
        QElapsedTimer clock;
        clock.start();
        wait_for(web,
                 "(s => s !== null && s.textContent.indexOf('Origin server') >= 0)("
                 "document.querySelector('div.mermaid > svg'))");
        drawn.push_back(texts.back() + ms_since(clock));
    }
    std::printf(
        "refresh after an edit (%lld characters, one diagram): text rendered %.0f ms, "
        "diagram drawn %.0f ms, medians of %d (budget 200)  [load %s]\n",
        static_cast<long long>(readme.size()), median(texts), median(drawn), runs,
        load_average().c_str());
    std::vector<double> redrawn;
    for (int i = 0; i < runs; ++i) {
        const QString label = QStringLiteral("Origin %1").arg(i);
        redrawn.push_back(show(QString(readme).replace("Origin server", label),
                               "(s => s !== null && s.textContent.indexOf('" + label +
                                   "') >= 0)(document.querySelector('div.mermaid > svg'))"));
    }
    std::printf(
        "refresh after an edit of the diagram: diagram drawn %.0f ms, median of %d  "
        "[load %s]\n",
        median(redrawn), runs, load_average().c_str());
    delete view;
    return 0;
}
