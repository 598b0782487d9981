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
        QElapsedTimer pass;
        pass.start();
        QTest::mouseClick(dialog.register_button(), Qt::LeftButton);
        worst = double(pass.nsecsElapsed()) / 1e6;
        QElapsedTimer limit;
        limit.start();
        while (!done && limit.elapsed() < 30000) {
            pass.restart();
            QApplication::processEvents();
            worst = std::max(worst, double(pass.nsecsElapsed()) / 1e6);
        }
        qel_app::set_association_homes(std::nullopt);
        if (!done) {
            std::fprintf(stderr, "the dialog's registration did not finish\n");
            return 1;
        }
        stalls.push_back(worst);
    }
    report("dialog: longest GUI stall from Register to the result", median(stalls), 16.0,
           *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  each run:");
    for (const double s : stalls) std::printf(" %.1f", s);
    std::printf(" ms\n");
    return 0;
}
