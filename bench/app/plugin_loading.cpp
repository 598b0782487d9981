// Loading the plug-in folder at start: the scan, the sidecar checks and the loading of 30
// libraries (copies of the build's plug-ins, each with a sidecar naming the running Qt) into a
// fresh host, budget 50 ms. Copies of one plug-in share its id, so the host refuses all but the
// first after loading them, as it would refuse a duplicate in a real folder.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AppBenchSupport.h"
#include "app/window/PluginLoading.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path built = fs::path(QEL_BINARY).parent_path() / "plugins";
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".so") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no plug-ins in %s\n", built.string().c_str());
        return 1;
    }
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const QVersionNumber running = QLibraryInfo::version();
    const std::string sidecar = "{\"qt\":{\"version\":\"" + running.toString().toStdString() + "\"}}";
    constexpr int kLibraries = 30;
    for (int i = 0; i < kLibraries; ++i) {
        const fs::path to = folder / ("lib" + sources[i % sources.size()].stem().string() + "_" +
                                      std::to_string(i) + ".so");
        fs::copy_file(sources[i % sources.size()], to);
        std::ofstream(qel_app::plugin_sidecar_path(to)) << sidecar;
    }
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        {
            editor::PluginManager host;
            qel_app::scan_plugin_folder(host, folder, running);
            if (run == 0) std::printf("plug-ins held after the scan: %zu\n", host.plugins().size());
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-52s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n",
                "load_plugins scan over 30 libraries", median, 50.0, median / 50.0);
    return 0;
}
