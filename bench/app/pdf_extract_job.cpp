// The extraction job on the R manuals (scripts/fetch-test-data.sh, r-doc-pdf) beside the PDF
// plug-in's own gated read of the same bytes in the same run (budget: the job within +5 %); how
// long deleting a job mid-read blocks the GUI thread (budget 100 ms); and how soon a cancel
// ends a job waiting at a held gate (goal 50 ms). Read times are the best of three runs.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "AppBenchSupport.h"
#include "app/viewers/PdfExtractJob.h"
#include "editor/PluginGate.h"
#include "editor/PluginManager.h"
#include "editor/RichPluginCalls.h"

namespace {

using LoadedPlugin = editor::PluginManager::LoadedPlugin;

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sleeps in the event loop until `done`, which only an event can make true: a spinning GUI
// thread would take a core from the job's thread and from the plug-in.
void wait_for_events(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One job from start to its finished signal; the rc, or 1 when none came.
int run_job(const LoadedPlugin* plugin, const QByteArray& bytes, int& images) {
    qel_app::PdfExtractJob job(plugin, bytes, true);
    int rc = 1;
    bool finished = false;
    QObject::connect(&job, &qel_app::PdfExtractJob::finished, &job,
                     [&](int code, qel_app::OwnedRichResultPtr, bool, qel_app::DecodedImagesPtr d) {
                         rc = code;
                         images = d ? int(d->size()) : -1;
                         finished = true;
                     });
    job.start();
    wait_for_events([&] { return finished; });
    return rc;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    const std::string dir = QFileInfo(QString::fromUtf8(QEL_BINARY)).absolutePath().toStdString();
    editor::PluginManager plugins;
    const LoadedPlugin* pdf = plugins.load(dir + "/plugins/libcodec_pdf.so");
    if (pdf == nullptr) {
        std::fprintf(stderr, "codec_pdf not found beside %s\n", dir.c_str());
        return 1;
    }
    const QByteArray cache_env = qgetenv("QEL_TEST_DATA_CACHE");
    const QString cache = cache_env.isEmpty() ? QDir::homePath() + "/.cache/qel-test-data"
                                              : QString::fromLocal8Bit(cache_env);
    const QString manuals = cache + "/r-doc-pdf";
    const QStringList names = {"R-FAQ.pdf", "R-intro.pdf", "refman.pdf"};
    QList<QByteArray> files;
    for (const QString& name : names) {
        QFile file(manuals + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s missing: run scripts/fetch-test-data.sh\n",
                         qPrintable(file.fileName()));
            return 1;
        }
        files << file.readAll();
    }

    std::printf("%-14s %10s %14s %14s %8s\n", "", "MB", "job ms", "gated ms", "ratio");
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray& bytes = files[i];
        int images = 0;
        int rc = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        // Interleaved, so that a change of the machine's load falls on both alike; the short
        // manuals more often, their best run being the one a busy machine disturbed least.
        double job = -1;
        double gated = -1;
        const int runs = bytes.size() < (2 << 20) ? 9 : 3;
        for (int run = 0; run < runs; ++run) {
            const double j = qel_bench::best_ms(1, [&] {
                rc = run_job(pdf, bytes, images);
                return rc == EDITOR_OK;
            });
            const double g = qel_bench::best_ms(1, [&] {
                editor::RichReadRequest request;
                request.flags = EDITOR_RICH_READ_IMAGES;
                request.cancel = [] { return false; };
                request.progress = [](int32_t, int32_t) {};
                editor::RichContent out;
                return editor::gated_rich_read(*pdf, editor::PluginGate::Kind::high,
                                               {data, size_t(bytes.size())}, request,
                                               out) == EDITOR_OK;
            });
            if (j >= 0 && (job < 0 || j < job)) job = j;
            if (g >= 0 && (gated < 0 || g < gated)) gated = g;
        }
        std::printf("%-14s %10.1f %14.1f %14.1f %7.3fx  (budget <= 1.050x; rc %d, %d images)\n",
                    qPrintable(names[i]), double(bytes.size()) / 1e6, job, gated,
                    gated > 0 ? job / gated : 0.0, rc, images);
    }

    // Deleting a job while the plug-in reads the longest manual.
    std::vector<double> deletes;
    for (int run = 0; run < 5; ++run) {
        auto* job = new qel_app::PdfExtractJob(pdf, files.last(), true);
        uint pages = 0;
        QObject::connect(job, &qel_app::PdfExtractJob::progress, job,
                         [&](uint done, uint) { pages = done; });
        job->start();
        const uint wanted = 20 + 100 * uint(run);
        wait_for_events([&] { return pages >= wanted; });
        QElapsedTimer timer;
        timer.start();
        delete job;
        deletes.push_back(ms_since(timer));
    }
    std::printf("delete mid-read (%s, 5 runs): median %.2f ms, worst %.2f ms  (budget 100 ms)\n",
                qPrintable(names.last()), median(deletes),
                *std::max_element(deletes.begin(), deletes.end()));

    // A cancel while the job waits at a gate someone else holds.
    std::vector<double> cancels;
    for (int run = 0; run < 10; ++run) {
        editor::PluginGate::Ticket viewer =
            editor::PluginGate::enter(*pdf, editor::PluginGate::Kind::top);
        qel_app::PdfExtractJob job(pdf, files.first(), false);
        bool finished = false;
        QObject::connect(&job, &qel_app::PdfExtractJob::finished, &job, [&] { finished = true; });
        job.start();
        while (!editor::PluginGate::priority_waiting(*pdf))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer timer;
        timer.start();
        job.cancel();
        wait_for_events([&] { return finished; });
        cancels.push_back(ms_since(timer));
        editor::PluginGate::leave(viewer);
    }
    std::printf(
        "cancel at the gate to finished (10 runs): median %.2f ms, worst %.2f ms  "
        "(goal 50 ms)\n",
        median(cancels), *std::max_element(cancels.begin(), cancels.end()));
    return 0;
}
