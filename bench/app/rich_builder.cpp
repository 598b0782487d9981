// The rich document builder on a generated 20 MB record of 500 chapters: what the editor does at
// load (prepare plus two chunks) beside one setHtml of the whole body, and the longest step of
// four chunks that follows (budget 50 ms). Then decode_image_bytes over Adwaita's SVG icons beside
// rsvg-convert rendering the same icons at the same sizes. Figures are best of three.

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/rich/RichDocumentBuilder.h"
#include "app/rich/RichImages.h"

namespace {

// Each chapter's share is 20,971,520 / 500 = 41,943 bytes, rounded down.
constexpr int kChapters = 500;
constexpr size_t kBodyBytes = 20u << 20;

// Builds the same record on each call: HTML in one string, with a mark at the byte offset where
// each chapter begins. Chapters consist of whole paragraphs, so the body ends up somewhat larger
// than kBodyBytes.
editor::RichContent book() {
    editor::RichContent content;
    content.kind = EDITOR_RICH_HTML;
    content.image_scheme = "epub";
    const size_t per_chapter = kBodyBytes / kChapters;
    std::string& body = content.body;
    body.reserve(kBodyBytes + 4096);
    for (int c = 0; c < kChapters; ++c) {
        // Taken before the heading is appended, so the offset points at the chapter's <h2>; the
        // first mark is at 0.
        content.marks.push_back({body.size(), "chapter" + std::to_string(c) + ".xhtml"});
        // Counted from where this chapter begins, so an overrun by the chapter before does not
        // shorten this one. The loop stops only between paragraphs and never cuts a tag.
        const size_t end = body.size() + per_chapter;
        body += "<h2>Chapter " + std::to_string(c + 1) + "</h2>";
        for (int p = 0; body.size() < end; ++p)
            body += "<p>Paragraph " + std::to_string(p) +
                    " of a long book, with <b>bold</b>, <i>italic</i> and plain words that wrap "
                    "over the page as ordinary prose does in every chapter.</p>";
    }
    return content;
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// This thread's processor time: on a shared machine it tells the step's own work from waiting.
double thread_cpu_ms() {
    // Counts the calling thread only; work handed to other threads would not show in it.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Other load on the machine can only add time, so the smallest run is closest to the real cost.
// The callback runs three times in full, and whatever it collects outside itself adds up over all
// three.
double best_of_three(const std::function<double()>& run) {
    double best = run();
    for (int i = 1; i < 3; ++i) best = std::min(best, run());
    return best;
}

// The environment variable wins when it is set and not empty; otherwise the cache is looked for
// under the home folder.
QString cache_dir() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return env.isEmpty() ? QDir::homePath() + "/.cache/qel-test-data" : QString::fromLocal8Bit(env);
}

void run_builder() {
    const editor::RichContent content = book();
    std::printf("record: %.1f MB, %zu chapters\n", double(content.body.size()) / 1e6,
                content.marks.size());

    // Declared outside the callback, so they span all three runs: the longest step is the worst of
    // the three, while first_view is the best of them.
    double longest_step = 0, longest_cpu = 0;
    std::vector<double> steps;
    const double first_view = best_of_three([&] {
        QTextDocument document;
        QElapsedTimer timer;
        timer.start();
        // Declared after the document, so it is destroyed first and its pointer stays valid for
        // its whole life.
        qel_app::RichDocumentBuilder builder(content, &document);
        builder.prepare();
        // As the editor loads a book: no undo steps while chapters are appended.
        document.setUndoRedoEnabled(false);
        builder.append_chunks(2);
        // Read before the remaining chapters are appended. The loop below still runs inside the
        // callback, but its time is not part of the returned figure.
        const double ms = ms_since(timer);
        // append_chunks says whether content is left; the call that returns false is timed and
        // counted like the others.
        for (bool more = true; more;) {
            QElapsedTimer step;
            step.start();
            const double cpu = thread_cpu_ms();
            more = builder.append_chunks(4);
            steps.push_back(ms_since(step));
            longest_step = std::max(longest_step, steps.back());
            // Kept apart from the wall time, so the two maxima may come from different steps. A
            // long wall time beside a short processor time points to waiting rather than work.
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
        }
        return ms;
    });
    const double whole = best_of_three([&] {
        QTextDocument document;
        QElapsedTimer timer;
        timer.start();
        // The conversion from UTF-8 to QString is inside the timing.
        document.setHtml(QString::fromStdString(content.body));
        return ms_since(timer);
    });
    std::printf("prepare + two chunks (first view)            %9.1f ms\n", first_view);
    std::printf("one setHtml of the whole body                %9.1f ms\n", whole);
    std::printf("longest four-chunk step                      %9.1f ms   budget 50 ms   %s\n",
                longest_step, longest_step <= 50 ? "met" : "MISSED");
    std::printf("  longest step in processor time of this thread  %6.1f ms\n", longest_cpu);
    std::sort(steps.begin(), steps.end());
    // The loop runs at least once per run, so `steps` is not empty here. With 100 steps these read
    // index 50 and index 90.
    std::printf("  four-chunk steps: median %.1f ms, 90th percentile %.1f ms, of %zu\n",
                steps[steps.size() / 2], steps[steps.size() * 9 / 10], steps.size());
    // Output to a pipe or file is buffered; this brings the builder's figures out before the
    // slower image half starts.
    std::fflush(stdout);
}

void run_images() {
    QStringList icons;
    for (QDirIterator it(cache_dir() + "/adwaita-icon-theme/Adwaita", {"*.svg"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        icons << it.next();
    // The directory iterator promises no order, so sorting gives the runs the same sequence of
    // files.
    icons.sort();
    if (icons.isEmpty()) {
        std::printf("no Adwaita icons in the test-data cache: run scripts/fetch-test-data.sh\n");
        return;
    }
    std::vector<QByteArray> bytes;
    std::vector<QSize> sizes;
    for (const QString& icon : icons) {
        QFile f(icon);
        if (!f.open(QIODevice::ReadOnly)) continue;
        bytes.push_back(f.readAll());
        // The size our decoder chose is later passed to rsvg-convert, so both render the same
        // number of pixels. This decode is untimed and also takes any first-use setup out of the
        // timed runs.
        sizes.push_back(qel_app::decode_image_bytes(bytes.back()).size());
    }
    const double ours = best_of_three([&] {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& b : bytes) (void)qel_app::decode_image_bytes(b);
        return ms_since(timer);
    });
    QTemporaryDir out;
    const double rsvg = best_of_three([&] {
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < size_t(icons.size()); ++i) {
            QProcess tool;
            tool.start("rsvg-convert", {"-w", QString::number(sizes[i].width()), "-h",
                                        QString::number(sizes[i].height()), "-o",
                                        out.filePath("icon.png"), icons[int(i)]});
            // Waits without a time limit, since QProcess's destructor kills a process that is
            // still running. It also keeps the conversions strictly one after another, each
            // overwriting the same icon.png.
            tool.waitForFinished(-1);
        }
        return ms_since(timer);
    });
    // What starting the tool costs, so its rendering can be told apart from its start.
    const double starts = best_of_three([&] {
        QElapsedTimer timer;
        timer.start();
        // As many starts as there are icons, so the total can be subtracted from the rendering
        // total directly.
        for (qsizetype i = 0; i < icons.size(); ++i) {
            QProcess tool;
            tool.start("rsvg-convert", {"--version"});
            tool.waitForFinished(-1);
        }
        return ms_since(timer);
    });
    std::printf("decode_image_bytes over %lld Adwaita SVGs      %9.1f ms\n",
                static_cast<long long>(icons.size()), ours);
    std::printf("rsvg-convert at the same sizes (one process each) %6.1f ms\n", rsvg);
    std::printf("  of which starting the processes              %9.1f ms\n", starts);
    std::printf("ratio ours / rsvg-convert                    %9.2f\n", ours / rsvg);
    // If rendering took 900 ms and the starts 600 ms, ours is divided by 300. The floor of 1 ms
    // keeps the divisor positive when noise makes the starts look as long as the whole.
    std::printf("ratio ours / rsvg-convert without its starts %9.2f\n",
                ours / std::max(1.0, rsvg - starts));
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    // QEL_BENCH_ONLY=builder or =images runs that half alone.
    const QByteArray only = qgetenv("QEL_BENCH_ONLY");
    // Each test excludes only the other half's name, so an unset or unknown value runs both.
    if (only != "images") run_builder();
    if (only != "builder") run_images();
    return 0;
}
