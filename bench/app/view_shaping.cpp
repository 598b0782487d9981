// The text view's background work on one thread, in DejaVu Sans Mono at 14 px (offscreen):
//   1. count_rows and layout_line over a 2000-line batch of 120-character code lines at 400 and
//      800 px, every line wrapped (budget: the batch counted and laid out in 10 ms, so 10^7
//      lines count in seconds); the first batch of a fresh font and thread beside the median;
//      the same for DejaVu Sans, whose ligatures and kerning the per-pair advances cannot
//      express, and QTextLayout alone on that font for comparison;
//   2. reprioritize with 10^4 queued tasks (budget: 2 ms, since it runs on every tick);
//   3. measure of ASCII, CJK and emoji clusters (a fresh measurer per batch, then warm).
// Each figure is the median over several batches.

#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/view/BackgroundScheduler.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtLineShaper.h"
#include "app/view/QtWidthMeasurer.h"

namespace {

std::atomic<std::uint64_t> sink{0};

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median wall milliseconds of `batches` runs; the median thread CPU time goes to `cpu_ms`, the
// steadier figure on a loaded machine.
double median_ms(int batches, const std::function<void()>& batch, double* cpu_ms = nullptr) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < batches; ++i) {
        QElapsedTimer timer;
        const double cpu0 = thread_cpu_ms();
        timer.start();
        batch();
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(thread_cpu_ms() - cpu0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    if (cpu_ms != nullptr) *cpu_ms = cpu[cpu.size() / 2];
    return wall[wall.size() / 2];
}

// 120-character lines of code-like text: identifiers, operators, indentation, and numbers in
// every other line.
std::vector<std::string> code_lines(int count) {
    const char* words[] = {"auto", "result", "=", "compute_value(", "index,", "offset);",
                           "if",   "(count", ">", "limit)",         "return", "buffer[i]",
                           "+=",   "delta;"};
    const char* numbers[] = {"x[0]", "1024;", "0.5f", "(n", "-", "1)"};
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        std::string line(static_cast<std::size_t>(4 * (n % 3)), ' ');
        for (int w = n; line.size() < 120; ++w)
            line += std::string(n % 2 == 1 && w % 5 == 0 ? numbers[w % 6] : words[w % 14]) + " ";
        line.resize(120);
        lines.push_back(std::move(line));
    }
    return lines;
}

double batch_ms(const std::function<void()>& batch) {
    QElapsedTimer timer;
    timer.start();
    batch();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void bench_shaping(const QFont& font) {
    const auto lines = code_lines(2000);
    std::printf("%s:\n", font.family().toUtf8().constData());
    // The first shaper of a font shapes its advances once for the process; the first batch on
    // a thread fills that thread's word cache. Both run here on a fresh thread.
    double first_shaper = 0, first_count = 0, first_layout = 0;
    std::thread cold([&] {
        QElapsedTimer timer;
        timer.start();
        qel_app::QtLineShaper shaper(font, 4, false);
        first_shaper = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        first_count = batch_ms([&] {
            for (const auto& l : lines) sink += shaper.count_rows(l, 400, 1);
        });
        first_layout = batch_ms([&] {
            for (const auto& l : lines) sink += shaper.layout_line(l, 400, 1).rows.size();
        });
    });
    cold.join();
    std::printf(
        "first shaper of the font: %7.2f ms; first batch at 400 px: count_rows %.2f ms, "
        "layout_line %.2f ms\n",
        first_shaper, first_count, first_layout);
    for (const float width : {400.0f, 800.0f}) {
        qel_app::QtLineShaper shaper(font, 4, false);
        double count_cpu = 0, layout_cpu = 0;
        const double count = median_ms(
            7,
            [&] {
                for (const auto& l : lines) sink += shaper.count_rows(l, width, 1);
            },
            &count_cpu);
        const double layout = median_ms(
            7,
            [&] {
                for (const auto& l : lines) sink += shaper.layout_line(l, width, 1).rows.size();
            },
            &layout_cpu);
        std::printf("count_rows  2000 lines at %3.0f px: %7.2f ms wall, %7.2f ms CPU\n", width,
                    count, count_cpu);
        std::printf("layout_line 2000 lines at %3.0f px: %7.2f ms wall, %7.2f ms CPU\n", width,
                    layout, layout_cpu);
        std::printf(
            "counted and laid out at %3.0f px:    %7.2f ms wall, %7.2f ms CPU (budget 10 ms)\n",
            width, count + layout, count_cpu + layout_cpu);
    }
}

// 120-character lines of random lowercase words, nearly every one new to the word cache.
std::vector<std::string> fresh_word_lines(int count, std::uint32_t seed) {
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        std::string line;
        while (line.size() < 120) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t length = 3 + (seed >> 16) % 7;
            for (std::size_t i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                line += static_cast<char>('a' + (seed >> 16) % 26);
            }
            line += ' ';
        }
        line.resize(120);
        lines.push_back(std::move(line));
    }
    return lines;
}

// The word cache's worst case: each batch of new words on a fresh thread, beside QTextLayout.
void bench_fresh_words(const QFont& font) {
    double count = 0, layout = 0;
    std::thread cold([&] {
        qel_app::QtLineShaper shaper(font, 4, false);
        const auto counted = fresh_word_lines(2000, 7);
        const auto laid_out = fresh_word_lines(2000, 8);
        count = batch_ms([&] {
            for (const auto& l : counted) sink += shaper.count_rows(l, 400, 1);
        });
        layout = batch_ms([&] {
            for (const auto& l : laid_out) sink += shaper.layout_line(l, 400, 1).rows.size();
        });
    });
    cold.join();
    qel_app::QtLineShaper shaper(font, 4, false);
    const auto lines = fresh_word_lines(2000, 9);
    const double shaped_count = batch_ms([&] {
        for (const auto& l : lines) sink += shaper.count_rows_shaped(l, 400, 1);
    });
    const double shaped_layout = batch_ms([&] {
        for (const auto& l : lines) sink += shaper.layout_line_shaped(l, 400, 1).rows.size();
    });
    std::printf(
        "%s, 2000 lines of new words at 400 px: count_rows %.2f ms, layout_line %.2f ms; "
        "through QTextLayout %.2f ms, %.2f ms\n",
        font.family().toUtf8().constData(), count, layout, shaped_count, shaped_layout);
}

// QTextLayout on every line, the road a font takes when its advances cannot be reused.
void bench_qtextlayout(const QFont& font) {
    const auto lines = code_lines(2000);
    qel_app::QtLineShaper shaper(font, 4, false);
    const double count = median_ms(3, [&] {
        for (const auto& l : lines) sink += shaper.count_rows_shaped(l, 400, 1);
    });
    const double layout = median_ms(3, [&] {
        for (const auto& l : lines) sink += shaper.layout_line_shaped(l, 400, 1).rows.size();
    });
    std::printf("%s through QTextLayout at 400 px: count_rows %.2f ms, layout_line %.2f ms\n",
                font.family().toUtf8().constData(), count, layout);
}

void bench_reprioritize() {
    qel_app::BackgroundScheduler scheduler(1);
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    qel_app::BackgroundScheduler::TaskSpec hold;
    hold.kind = 0;
    hold.run = [&](const qel_app::BackgroundScheduler::CancelFlag&) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    };
    scheduler.submit(hold);
    for (int i = 0; i < 10000; ++i) {
        qel_app::BackgroundScheduler::TaskSpec t;
        t.kind = static_cast<std::uint8_t>(1 + i % 2);
        t.key = {1000, 0, 0};
        t.anchor = static_cast<std::uint64_t>(i * 7919 % 100000);
        t.run = [](const qel_app::BackgroundScheduler::CancelFlag&) {};
        scheduler.submit(t);
    }
    std::uint64_t top = 0;
    double cpu = 0;
    const double ms = median_ms(
        21,
        [&] {
            top = (top + 5000) % 100000;
            scheduler.reprioritize([&](const qel_app::BackgroundScheduler::TaskSpec& t) {
                const auto d = static_cast<std::int64_t>(t.anchor) - static_cast<std::int64_t>(top);
                const auto distance = static_cast<std::int32_t>(d < 0 ? -d : d);
                return qel_app::PriorityKey{distance < 400 ? 1000 : 3000, distance, 0};
            });
        },
        &cpu);
    std::printf("reprioritize 10^4 queued tasks:     %7.3f ms wall, %7.3f ms CPU (budget 2 ms)\n",
                ms, cpu);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    scheduler.cancel_all();
}

void bench_measure(const QFont& font) {
    struct Set {
        const char* name;
        std::vector<std::string> clusters;
    };
    std::vector<Set> sets(3);
    sets[0].name = "ASCII";
    for (int c = 32; c < 127; ++c) sets[0].clusters.emplace_back(1, static_cast<char>(c));
    sets[1].name = "CJK";
    sets[2].name = "emoji";
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 500; ++cp)
        sets[1].clusters.push_back(QString::fromUcs4(&cp, 1).toStdString());
    for (char32_t cp = 0x1F600; cp < 0x1F650; ++cp) {
        sets[2].clusters.push_back(QString::fromUcs4(&cp, 1).toStdString());
        sets[2].clusters.push_back(QString::fromUcs4(&cp, 1).toStdString() + "\xF0\x9F\x8F\xBD");
    }
    for (const Set& set : sets) {
        constexpr int kRounds = 100;
        double cold = 0;
        const double warm = median_ms(5, [&] {
            qel_app::QtWidthMeasurer m(font);
            QElapsedTimer first;
            first.start();
            for (const auto& c : set.clusters) sink += static_cast<std::uint64_t>(m.measure(c));
            cold = static_cast<double>(first.nsecsElapsed()) / set.clusters.size();
            for (int r = 1; r < kRounds; ++r)
                for (const auto& c : set.clusters) sink += static_cast<std::uint64_t>(m.measure(c));
        });
        const double per_warm = warm * 1e6 / (static_cast<double>(set.clusters.size()) * kRounds);
        std::printf("measure %-6s clusters: first %8.0f ns, over %d rounds %6.0f ns per cluster\n",
                    set.name, cold, kRounds, per_warm);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    bench_shaping(font);
    QFont sans("DejaVu Sans");
    sans.setPixelSize(font.pixelSize());
    bench_shaping(sans);
    bench_qtextlayout(sans);
    bench_fresh_words(sans);
    bench_reprioritize();
    bench_measure(font);
    return 0;
}
