// The HTML preview over the real web engine, offscreen, through the build's plug-ins as the host
// loads them:
//  - first view to painted page (one frame rendered after the load), cold (the engine starts with
//    it; budget 1.5 s) and warm (a new view in a running engine; budget 150 ms);
//  - a 20 MiB document with 1,000 images of its folder, from show_html to loaded (budget 2 s),
//    with the longest stall of the GUI thread meanwhile (budget 16 ms), beside the same bytes
//    loaded from a file by a plain view of the engine;
//  - memory per view: the growth of this process and its engine processes, per view shown.
// Runs: QEL_BENCH_RUNS (default 7) for the warm view and the large document.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/WebPreviewHost.h"
#include "bench/app/AppBenchSupport.h"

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

// Resident KiB of a process.
long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// This process and every process below it.
long tree_rss_kib() {
    std::vector<int> pids{int(::getpid())};
    long total = 0;
    for (size_t i = 0; i < pids.size(); ++i) {
        total += rss_kib(pids[i]);
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string comm, state;
            int id = 0, parent = 0;
            stat >> id >> comm >> state >> parent;
            if (parent == pids[i]) pids.push_back(pid);
        }
        if (proc != nullptr) ::closedir(proc);
    }
    return total;
}

class Bench {
  public:
    Bench() : provider_(nullptr) {
        host_.load(QStringLiteral(QEL_WEBPLUGIN_DIR));
        provider_ = host_.html_provider;
        window_.resize(1000, 700);
        new QVBoxLayout(&window_);
        window_.show();
    }
    bool ready() const { return provider_ != nullptr; }

    // Milliseconds from a new view to its first frame after the page loaded; -1 when it never
    // loads.
    double first_paint(const QByteArray& html, const QString& path, QWidget** made) {
        QElapsedTimer clock;
        clock.start();
        QWidget* view = provider_->create_view(&window_);
        if (view == nullptr) return -1;
        window_.layout()->addWidget(view);
        provider_->show_html(view, html, path);
        view->show();
        auto* web = view->findChild<QWebEngineView*>();
        if (web == nullptr) return -1;
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        if (!loaded.wait(30000) || !loaded.first().first().toBool()) return -1;
        // The software scene graph offscreen reports no swapped frames: one grab renders it.
        if (auto* quick = qobject_cast<QQuickWidget*>(web->focusProxy())) quick->grabFramebuffer();
        *made = view;
        return double(clock.nsecsElapsed()) / 1e6;
    }

    // Milliseconds from show_html to loaded, and the longest stall of the GUI thread meanwhile.
    std::pair<double, double> load(QWidget* view, const QByteArray& html, const QString& path) {
        QSignalSpy loaded(view->findChild<QWebEngineView*>(), &QWebEngineView::loadFinished);
        return timed([&] { provider_->show_html(view, html, path); }, loaded);
    }

    // Milliseconds from `start` to the next finished load, and the longest stall of the GUI
    // thread meanwhile.
    static std::pair<double, double> timed(const std::function<void()>& start, QSignalSpy& loaded) {
        QElapsedTimer clock;
        qel_bench::GuiStallMeter stalls;
        clock.start();
        stalls.start();
        start();
        const bool ok = loaded.wait(60000) && loaded.first().first().toBool();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        stalls.stop();
        return {ok ? ms : -1, stalls.longest_ms()};
    }

  private:
    qel_app::WebPreviewHost host_;
    IHtmlViewProvider* provider_;
    QWidget window_;
};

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
    Bench bench;
    if (!bench.ready()) {
        std::printf("web preview: the plug-ins are not built in %s\n", QEL_WEBPLUGIN_DIR);
        return 1;
    }
    QTemporaryDir dir;
    const QString page = dir.filePath("page.html");
    const QByteArray small = "<!DOCTYPE html><h1>Preview</h1><p>A short page.</p>";

    QWidget* view = nullptr;
    const double cold = bench.first_paint(small, page, &view);
    std::vector<double> warm;
    std::vector<QWidget*> views{view};
    const long before = tree_rss_kib();
    for (int i = 0; i < runs; ++i) {
        QWidget* next = nullptr;
        warm.push_back(bench.first_paint(small, page, &next));
        views.push_back(next);
    }
    const long after = tree_rss_kib();
    std::printf("first view to painted page: cold %.0f ms (budget 1500), warm %.1f ms median of "
                "%d (budget 150)  [load %s]\n",
                cold, median(warm), runs, load_average().c_str());
    std::printf("memory per view: %.1f MiB (process and engine processes, %d views)  [load %s]\n",
                double(after - before) / 1024.0 / runs, runs, load_average().c_str());
    for (size_t i = 1; i < views.size(); ++i) delete views[i];

    // The large document: 1,000 images of ten files in its folder.
    QDir().mkpath(dir.filePath("img"));
    for (int i = 0; i < 10; ++i) {
        QImage image(40 + i, 30, QImage::Format_RGB32);
        image.fill(QColor(20 * i, 100, 150));
        image.save(dir.filePath(QStringLiteral("img/%1.png").arg(i)));
    }
    QByteArray big = "<!DOCTYPE html><title>big</title>";
    for (int i = 0; i < 1000; ++i)
        big += "<img src=\"img/" + QByteArray::number(i % 10) + ".png?n=" + QByteArray::number(i) +
               "\">";
    const QByteArray paragraph = "<p>" + QByteArray(1000, 'x') + "</p>\n";
    while (big.size() < 20 * 1024 * 1024) big += paragraph;
    std::vector<double> loads, stalls;
    for (int i = 0; i < runs; ++i) {
        const auto [ms, stall] = bench.load(view, big, page);
        loads.push_back(ms);
        stalls.push_back(stall);
    }
    // The yardstick: the same bytes from a file in a plain view of the engine.
    const QString file = dir.filePath("plain.html");
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(big);
    }
    std::vector<double> plain_loads, plain_stalls;
    {
        QWebEngineView plain;
        plain.resize(1000, 700);
        plain.show();
        for (int i = 0; i < runs; ++i) {
            QSignalSpy loaded(&plain, &QWebEngineView::loadFinished);
            const auto [ms, stall] = bench.timed([&] { plain.load(QUrl::fromLocalFile(file)); },
                                                 loaded);
            plain_loads.push_back(ms);
            plain_stalls.push_back(stall);
        }
    }
    std::printf("20 MiB document with 1,000 images loaded: %.0f ms median of %d (budget 2000; the "
                "same bytes from a file in a plain view: %.0f ms); longest GUI stall %.1f ms "
                "median, %.1f ms worst (budget 16; the plain view: %.1f ms median)  [load %s]\n",
                median(loads), runs, median(plain_loads), median(stalls),
                *std::max_element(stalls.begin(), stalls.end()), median(plain_stalls),
                load_average().c_str());
    delete view;
    return 0;
}
