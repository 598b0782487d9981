// Rich read of a LibreOffice-made RTF of about 10 MB with pictures through the plug-in, against
// `unrtf --html` on the same file in the same run (goal: faster). The file is the one the RTF
// tests make (tests/plugins/codec_rtf/make_rtf.sh; run codec_rtf_tests first) or QEL_BENCH_RTF.
// Medians of 3 runs; the peak memory of one read is given per input byte.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "editor/PluginManager.h"

namespace {

// Matches field as a prefix of the line, so it has to carry its colon, as in "VmRSS:". stoull
// skips the blanks after it and stops at the unit, so "VmRSS:   2048 kB" gives 2048. A field that
// isn't found gives 0.
uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

// Sorts its own copy, so the caller's run order stays. The list must not be empty; three values
// give the one at index 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string build = QFileInfo(QEL_BINARY).absolutePath().toStdString();
    const char* given = std::getenv("QEL_BENCH_RTF");
    // A variable that is set but empty counts as unset.
    const std::string path = given != nullptr && *given != '\0'
                                 ? std::string(given)
                                 : build + "/tests/plugins/codec_rtf/made/bench-10mb.rtf.in";
    // unrtf runs after a cd into the scratch folder, where a relative path would no longer
    // resolve.
    const std::string absolute =
        QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("cannot read %s (run codec_rtf_tests or set QEL_BENCH_RTF)\n", path.c_str());
        return 1;
    }
    const bool unrtf = bench::have_tool("unrtf");
    editor::PluginManager plugins;
    const editor::PluginManager::LoadedPlugin* plugin =
        plugins.load(build + "/plugins/libcodec_rtf.so");
    if (plugin == nullptr) return 1;
    std::printf("(machine shared with other builds: figures are noisy; medians of 3)\n");

    // Read once before the loop, so our timings hold no file reading, and the input's buffer is
    // already allocated when each run takes its memory baseline.
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    // unrtf writes the pictures it finds into its working folder.
    const bench::ScratchDir scratch;
    std::vector<double> ours, theirs;
    uint64_t peak_kib = 0;
    int status = 0;
    uint64_t pictures = 0;
    for (int i = 0; i < 3; ++i) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // Writing 5 to clear_refs has just set VmHWM back to the current resident size, so the
        // peak read after the call belongs to this run alone.
        const uint64_t before = status_kib("VmRSS:");
        ours.push_back(bench::seconds_of([&] {
            // Zeroed first, so release stays null unless the plug-in sets it. Giving the result
            // back is part of the timed work.
            EditorRichResult result{};
            status = plugin->info->rich_read(data, size, &result);
            pictures = result.resource_count;
            if (result.release != nullptr) result.release(&result);
        }));
        // Keeps the largest growth of the three runs, not their median.
        peak_kib = std::max(peak_kib, status_kib("VmHWM:") - before);
        if (unrtf)
            theirs.push_back(bench::seconds_of_command("cd '" + scratch.path().string() +
                                                       "' && unrtf --html '" + absolute +
                                                       "' > /dev/null 2>&1"));
    }
    const double o = median(ours);
    std::printf("%s: %.1f MB, status %d, %llu pictures\n", path.c_str(), double(size) / 1e6, status,
                static_cast<unsigned long long>(pictures));
    std::printf("  rich read          %8.1f ms\n", o * 1e3);
    if (unrtf) {
        const double t = median(theirs);
        std::printf("  unrtf --html       %8.1f ms   ratio %.2f (goal < 1)\n", t * 1e3, o / t);
    } else {
        std::printf("  unrtf not installed\n");
    }
    // KiB become MiB and bytes: 20480 KiB for an input of 10000000 bytes prints 20.0 MiB and 2.10
    // bytes per input byte.
    std::printf("  peak memory        %8.1f MiB  %.2f bytes per input byte\n",
                double(peak_kib) / 1024, double(peak_kib) * 1024 / double(size));
    return 0;
}
