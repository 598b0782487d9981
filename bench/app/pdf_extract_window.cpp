// The window's PDF extraction: the longest stall of the GUI thread while a scripted reader's
// extraction runs for 5 s with a progress report every 10 ms (budget 16 ms), and Extract to the
// painted rich tab on the R FAQ (scripts/fetch-test-data.sh, r-doc-pdf) beside pdftotext on the
// same file, one run each (the ratio is the figure).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include "AppBenchSupport.h"
#include "bench/BenchSupport.h"
#include "app/rich/RichEditorWidget.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowPrompts.h"
#include "editor/PluginManager.h"

namespace {

// Every box is answered at once: the run measures the work, not a user.
class AnsweringPrompts : public qel_app::WindowPrompts {
  public:
    // Ok comes back whatever buttons and default are offered, and no box opens, so no nested event
    // loop waits for a click while a run is timed.
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&,
                                        const QString&, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton detailed_message(QWidget*, QMessageBox::Icon, const QString&,
                                                 const QString&, const QString&,
                                                 QMessageBox::StandardButtons,
                                                 QMessageBox::StandardButton) override {
        return QMessageBox::Ok;
    }
};

// Notes the first paint of anything inside a rich tab.
class RichPaintProbe : public QObject {
  public:
    bool painted = false;

  protected:
    // Installed on the application, the filter sees a paint before the widget does. It returns
    // false on each path, so the tab is still drawn.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A paint goes to the widget being drawn, which may be a child deep inside the editor, so
        // the walk tries the watched object and then its parents. Once `painted` is set, later
        // paints skip the walk.
        if (event->type() != QEvent::Paint || painted) return false;
        for (QObject* o = watched; o != nullptr; o = o->parent())
            if (qobject_cast<qel_app::RichEditorWidget*>(o) != nullptr) {
                painted = true;
                break;
            }
        return false;
    }
};

void wait_for_events(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The window gets a plain pointer to `plugins`, so the manager must outlive it; both callers
// declare the manager first, and locals are destroyed in reverse order.
std::unique_ptr<qel_app::MainWindow> make_window(editor::PluginManager& plugins) {
    qel_app::MainWindow::set_seams_for_new_windows(
        {nullptr, std::make_shared<AnsweringPrompts>(), &plugins});
    auto window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->show();
    // The new window's first layout and paints get 300 ms to pass here, so that they fall outside
    // the callers' clocks.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return window;
}

int stall_run(const QString& scratch) {
    editor::PluginManager plugins;
    if (plugins.load(QEL_SCRIPT_PDF_READER) == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", QEL_SCRIPT_PDF_READER);
        return 1;
    }
    const QString pdf = scratch + "/five-seconds.pdf";
    QFile f(pdf);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    // 500 pages at 10 ms each give the 5,000 ms of work.
    f.write("RSCRIPT\npages 500 10\nbody 24\n<p>Five seconds of it.</p>\n");
    f.close();
    auto window = make_window(plugins);
    qel_bench::GuiStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    window->on_pdf_extract(pdf, false);
    // A null job marks the end. If the extraction never began, the wait ends at once, and the
    // printed time shows it by falling far short of 5,000 ms.
    wait_for_events([&] { return window->pdf_extract_job() == nullptr; });
    meter.stop();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("extraction in the window, %.0f ms of work with progress every 10 ms\n", ms);
    std::printf("%-52s %8.2f ms   budget   16.0 ms   %s\n", "longest GUI stall while it runs",
                meter.longest_ms(), meter.longest_ms() <= 16.0 ? "met" : "MISSED");
    // A missed budget is only printed; status 1 means the setup failed.
    return 0;
}

int r_faq_run(const QString& scratch) {
    const QByteArray cache_env = qgetenv("QEL_TEST_DATA_CACHE");
    const QString cache = cache_env.isEmpty() ? QDir::homePath() + "/.cache/qel-test-data"
                                              : QString::fromLocal8Bit(cache_env);
    const QString pdf = cache + "/r-doc-pdf/R-FAQ.pdf";
    if (!QFileInfo::exists(pdf)) {
        std::fprintf(stderr, "%s missing: run scripts/fetch-test-data.sh\n", qPrintable(pdf));
        return 1;
    }
    const std::string dir = QFileInfo(QString::fromUtf8(QEL_BINARY)).absolutePath().toStdString();
    editor::PluginManager plugins;
    if (plugins.load(dir + "/plugins/libcodec_pdf.so") == nullptr) return 1;
    auto window = make_window(plugins);
    RichPaintProbe probe;
    qApp->installEventFilter(&probe);
    QElapsedTimer clock;
    clock.start();
    window->on_pdf_extract(pdf, false);
    // Waits for the paint, not for the job's end: turning the result into a drawn tab is part of
    // the figure.
    wait_for_events([&] { return probe.painted; });
    const double ours = double(clock.nsecsElapsed()) / 1e6;
    qApp->removeEventFilter(&probe);

    // Starting the process counts in this time, whereas our plug-in is loaded and our window shown
    // before the clock starts.
    const double theirs =
        bench::seconds_of_command("pdftotext '" + pdf.toStdString() + "' '" +
                                  (scratch + "/R-FAQ.txt").toStdString() + "'") * 1000.0;
    std::printf("%-52s %8.1f ms\n", "Extract to painted tab, R-FAQ.pdf", ours);
    std::printf("%-52s %8.1f ms\n", "pdftotext, R-FAQ.pdf", theirs);
    if (theirs > 0) std::printf("%-52s %8.2f\n", "ratio (window / pdftotext)", ours / theirs);
    return theirs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    QTemporaryDir scratch;
    int status = stall_run(scratch.path());
    // Or-ed rather than returned early, so the second run takes place even when the first fails,
    // and either failure reaches the exit code.
    status |= r_faq_run(scratch.path());
    // The seams may still point at a manager local to one of the runs, destroyed by now, so they
    // are emptied.
    qel_app::MainWindow::set_seams_for_new_windows({});
    return status;
}
