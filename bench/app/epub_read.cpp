// Rich read of EPUB books through the plug-in, against `unzip -p book.epub > /dev/null` on the
// same file in the same run (goal: within 2x):
//   1. the Ubuntu packaging guide (ubuntu-packaging-guide-epub, from scripts/fetch-test-data.sh);
//   2. a generated picture book of about 300 MB (QEL_BENCH_EPUB_MIB sets the size) of
//      incompressible pictures behind a few chapters.
// Each read is the plug-in's own call and release (the host's copy is reported apart), median of
// a few runs; the peak memory of one read is given per archive byte.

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
#include "editor/RichPluginCalls.h"

namespace {

// Sorts its own copy and takes the middle value, index 1 of the three samples used here. With an
// even count it is the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes a Python script next to the book and runs it; true only if Python exits with 0. Each
// picture is 1 MiB of random bytes stored uncompressed, so the archive is slightly larger than the
// size asked for. Chapters show ten pictures each: 300 pictures make 30 chapters, the last with
// pictures 290 to 299. Fewer than ten pictures still get one chapter.
bool make_picture_book(const std::string& path, uint64_t mib) {
    const std::string script =
        "import os, sys, zipfile\n"
        "n = int(sys.argv[2])\n"
        "manifest, spine = [], []\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('mimetype', 'application/epub+zip')\n"
        "    z.writestr('META-INF/container.xml', '<container><rootfiles><rootfile "
        "full-path=\"OEBPS/content.opf\"/></rootfiles></container>')\n"
        "    for i in range(n):\n"
        "        z.writestr('OEBPS/images/p%d.jpg' % i, os.urandom(1 << 20), zipfile.ZIP_STORED)\n"
        "        manifest.append('<item id=\"p%d\" href=\"images/p%d.jpg\" "
        "media-type=\"image/jpeg\"/>' % (i, i))\n"
        "    for c in range(max(1, n // 10)):\n"
        "        body = ''.join('<p>Picture %d</p><img src=\"../images/p%d.jpg\"/>' % (i, i)\n"
        "                       for i in range(c * 10, min(n, c * 10 + 10)))\n"
        "        z.writestr('OEBPS/text/c%d.xhtml' % c, '<html><body>' + body + '</body></html>',\n"
        "                   zipfile.ZIP_DEFLATED)\n"
        "        manifest.append('<item id=\"c%d\" href=\"text/c%d.xhtml\" "
        "media-type=\"application/xhtml+xml\"/>' % (c, c))\n"
        "        spine.append('<itemref idref=\"c%d\"/>' % c)\n"
        "    z.writestr('OEBPS/content.opf', '<package><metadata/><manifest>' + ''.join(manifest)"
        " + '</manifest><spine>' + ''.join(spine) + '</spine></package>')\n";
    const std::string script_path = path + ".py";
    // The temporary stream is destroyed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(script_path) << script;
    return std::system(
               ("python3 " + script_path + " " + path + " " + std::to_string(mib)).c_str()) == 0;
}

// Measures one book three ways and prints the medians. A book that cannot be opened is reported
// and skipped, so main goes on to the next one.
void run(const editor::PluginManager::LoadedPlugin& plugin, const std::string& path,
         const char* label) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("%s: cannot read %s\n", label, path.c_str());
        return;
    }
    // The plug-in reads from memory, so loading the file is outside its time. The data pointer
    // below points into this array, which has to outlive the reads.
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    std::vector<double> ours, host, unzip;
    uint64_t peak_kib = 0;
    int status = 0;
    // Each round takes one sample of all three ways, so that a change in machine load is spread
    // over them.
    for (int i = 0; i < 3; ++i) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // Writing 5 to clear_refs just before sets the peak, VmHWM, back to the current resident
        // size. The peak minus this reading is then what the one read added.
        const uint64_t before = bench::status_kib("VmRSS:");
        ours.push_back(bench::seconds_of([&] {
            // Zeroed so that release stays null unless the plug-in sets it.
            EditorRichResult result{};
            status = plugin.info->rich_read(data, size, &result);
            if (result.release != nullptr) result.release(&result);
        }));
        // Must be read before the host's copy runs, which could raise the peak further. The
        // largest of the three rounds is kept.
        peak_kib = std::max(peak_kib, bench::status_kib("VmHWM:") - before);
        host.push_back(bench::seconds_of([&] {
            // Lives inside the timed lambda, so freeing the copied content is counted too.
            editor::RichContent content;
            editor::gated_rich_read(plugin, editor::PluginGate::Kind::top,
                                    editor::Bytes(data, size), editor::RichReadRequest{}, content);
        }));
        unzip.push_back(bench::seconds_of_command("unzip -p '" + path + "' > /dev/null"));
    }
    const double o = median(ours), h = median(host), u = median(unzip);
    std::printf("%s: %.1f MB, status %d\n", label, double(size) / 1e6, status);
    std::printf("  rich read          %8.1f ms\n", o * 1e3);
    std::printf("  with host copy     %8.1f ms\n", h * 1e3);
    // The ratio uses the plug-in's own read and release, not the time with the host's copy.
    std::printf("  unzip -p           %8.1f ms   ratio %.2f (goal <= 2)\n", u * 1e3, o / u);
    // For a book of 314572800 bytes, a peak of 614400 KiB would print as 600.0 MiB and 2.00 bytes
    // per archive byte.
    std::printf("  peak memory        %8.1f MiB  %.2f bytes per archive byte\n",
                double(peak_kib) / 1024, double(peak_kib) * 1024 / double(size));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before any work, since unzip is needed for both books and python3 for the generated
    // one.
    if (!bench::have_tool("unzip") || !bench::have_tool("python3")) {
        std::printf("needs unzip and python3\n");
        return 1;
    }
    editor::PluginManager plugins;
    // The plug-in is looked for in the plugins directory beside the program's binary.
    const std::string dir = QFileInfo(QEL_BINARY).absolutePath().toStdString() + "/plugins";
    const editor::PluginManager::LoadedPlugin* plugin = plugins.load(dir + "/libcodec_epub.so");
    if (plugin == nullptr) return 1;
    std::printf("(machine shared with other builds: figures are noisy; medians of 3)\n");

    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    // An empty cache variable counts as unset and falls back to the directory under HOME.
    const std::string guide =
        std::string(cache != nullptr && *cache != '\0'
                        ? cache
                        : std::string(std::getenv("HOME")) + "/.cache/qel-test-data") +
        "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    run(*plugin, guide, "ubuntu-packaging-guide.epub");

    // Holds both the book and its script, and has to stay in scope until the last run is over.
    bench::ScratchDir scratch;
    const std::string book = (scratch.path() / "pictures.epub").string();
    if (!make_picture_book(book, bench::env_size("QEL_BENCH_EPUB_MIB", 300))) return 1;
    run(*plugin, book, "generated picture book");
    return 0;
}
