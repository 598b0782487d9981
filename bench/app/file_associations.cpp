// Registering all eight supported types in a fresh pair of temporary XDG homes, the desktop tools
// included (desktop entry, icon, MIME package through xdg-mime, desktop database, the project
// default): budget 1 s, median of 7 runs, with removing them all beside it. Then the same
// registration from the dialog's "Register" button with the event loop running: the longest
// stall of the GUI thread from the click until the result is shown (budget 16 ms).

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "AppBenchSupport.h"
#include "app/settings/associations/FileAssociations.h"
#include "app/settings/associations/FileAssociationsDialog.h"

namespace {

qel_app::AssociationHomes homes_in(const QTemporaryDir& dir) {
    return {dir.path() + "/data", dir.path() + "/config"};
}

QStringList all_types() {
    QStringList out;
    for (const auto& type : qel_app::supported_file_types()) out.append(type.first);
    return out;
}

// This thread's processor time: a long pass that used little of it waited for a processor.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Time this thread has waited for a processor while ready to run (the scheduler's own count).
double thread_wait_ms() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    unsigned long long run = 0, wait = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) wait = 0;
        std::fclose(f);
    }
    return double(wait) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, double ms, double budget_ms, double worst) {
    std::printf("%-58s %8.1f ms   budget %6.1f ms   ratio %.2f (goal <= 1)   max %.1f ms\n", what,
                ms, budget_ms, ms / budget_ms, worst);
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    const QStringList types = all_types();
    std::vector<double> write_ms, remove_ms;
    for (int run = 0; run < 7; ++run) {
        QTemporaryDir dir;
        const qel_app::AssociationHomes homes = homes_in(dir);
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (!qel_app::write_file_associations(homes, types, &error)) {
            std::fprintf(stderr, "registering failed: %s\n", qPrintable(error));
            return 1;
        }
        write_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        if (!qel_app::remove_file_associations(homes, types, &error)) {
            std::fprintf(stderr, "removing failed: %s\n", qPrintable(error));
            return 1;
        }
        remove_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("register all 8 types, tools included", median(write_ms), 1000.0,
           *std::max_element(write_ms.begin(), write_ms.end()));
    report("remove all 8 types, tools included", median(remove_ms), 1000.0,
           *std::max_element(remove_ms.begin(), remove_ms.end()));

    // The dialog: every pass of the event loop, and the click itself, timed on the GUI thread.
    std::vector<double> stalls;
    std::vector<const char*> wheres;
    std::vector<double> stall_cpu, stall_wait;
    for (int run = 0; run < 7; ++run) {
        QTemporaryDir dir;
        qel_app::set_association_homes(homes_in(dir));
        qel_app::FileAssociationsDialog dialog;
        dialog.show();
        QApplication::processEvents();
        bool done = false;
        QObject::connect(&dialog, &qel_app::FileAssociationsDialog::workDone,
                         [&done](bool) { done = true; });
        double worst = 0;
        const char* where = "click";
        QElapsedTimer pass;
        pass.start();
        double cpu = thread_cpu_ms();
        double wait = thread_wait_ms();
        QTest::mouseClick(dialog.register_button(), Qt::LeftButton);
        worst = double(pass.nsecsElapsed()) / 1e6;
        double worst_cpu = thread_cpu_ms() - cpu;
        double worst_wait = thread_wait_ms() - wait;
        QElapsedTimer limit;
        limit.start();
        // One event-loop pass, kept when it is the longest so far.
        const auto timed_pass = [&](const char* repaint_label) {
            pass.restart();
            cpu = thread_cpu_ms();
            wait = thread_wait_ms();
            QApplication::processEvents();
            const double ms = double(pass.nsecsElapsed()) / 1e6;
            if (ms > worst) {
                worst = ms;
                worst_cpu = thread_cpu_ms() - cpu;
                worst_wait = thread_wait_ms() - wait;
                where = repaint_label != nullptr ? repaint_label : done ? "result" : "work";
            }
        };
        while (!done && limit.elapsed() < 30000) timed_pass(nullptr);
        // The result's repaint comes in the passes after it.
        for (int i = 0; i < 3; ++i) timed_pass("repaint");
        wheres.push_back(where);
        stall_cpu.push_back(worst_cpu);
        stall_wait.push_back(worst_wait);
        qel_app::set_association_homes(std::nullopt);
        if (!done) {
            std::fprintf(stderr, "the dialog's registration did not finish\n");
            return 1;
        }
        stalls.push_back(worst);
    }
    report("dialog: longest GUI stall from Register to the result", median(stalls), 16.0,
           *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  each run (ms):");
    for (size_t i = 0; i < stalls.size(); ++i)
        std::printf("\n    %5.1f  in the %s pass: %.1f on a processor, %.1f waiting for one", stalls[i],
                    wheres[i], stall_cpu[i], stall_wait[i]);
    std::printf("\n");
    return 0;
}
