// Megapixels per second of the image decoder (its own parser, decoding and PNG encoding of every
// placed image) over the image-bearing files of the test corpus, against `pdfimages -png` on the
// same files, with the peak resident size of each (each run in its own child process).
// Goal: at least 0.5x pdfimages' megapixels per second.
// QEL_TEST_DATA_CACHE names the corpus cache (default ~/.cache/qel-test-data); QEL_BENCH_REPEAT
// the runs per file (default 5; the fastest counts).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "extract/PdfExtractor.h"
#include "image/ImageDecoder.h"

namespace {

const char* const kFiles[] = {
    "texlive-latex-base-doc/paper.pdf",
    "texlive-latex-base-doc/slides.pdf",
};

struct Measure {
    double seconds = -1;
    double peak_mib = -1;
    double megapixels = 0;
    int images = 0;
};

// In a child: the placements come from an untimed extraction; then every placement is decoded
// by one fresh decoder, as the image pass does it. The fastest of `repeat` runs counts.
Measure ours(const std::filesystem::path& file, int repeat) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        pdfimport::ExtractOptions options;
        options.collect_images = true;
        const auto model =
            pdfimport::make_pdf_extractor()->extract(std::span<const uint8_t>(data), options);
        double best = -1, pixels = 0;
        int images = 0;
        for (int run = 0; run < repeat; ++run) {
            pixels = 0;
            images = 0;
            const double s = bench::seconds_of([&] {
                pdfimport::ImageDecoder decoder(data, {});
                std::vector<std::string> warnings;
                std::set<std::pair<int32_t, uint32_t>> seen;
                for (const pdfimport::ImagePlacement& placement : model.model.images) {
                    const auto image = decoder.decode(placement, &warnings);
                    if (image.placeholder || !seen.insert({placement.object_number, 0}).second) {
                        continue;
                    }
                    pixels += static_cast<double>(image.width) * image.height;
                    ++images;
                }
            });
            if (best < 0 || s < best) best = s;
        }
        const double out[3] = {best, pixels / 1e6, static_cast<double>(images)};
        if (::write(fds[1], out, sizeof out) != sizeof out) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    double in[3] = {-1, 0, 0};
    if (::read(fds[0], in, sizeof in) != sizeof in) in[0] = -1;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return Measure{in[0], static_cast<double>(usage.ru_maxrss) / 1024.0, in[1],
                   static_cast<int>(in[2])};
}

// pdfimages -png of the whole file into a scratch folder, the fastest of `repeat` runs.
Measure pdfimages(const std::filesystem::path& file, int repeat) {
    bench::ScratchDir dir;
    const std::string prefix = (dir.path() / "img").string();
    Measure m;
    for (int run = 0; run < repeat; ++run) {
        const bench::ToolRun r = bench::run_tool({"pdfimages", "-q", "-png", file.string(), prefix});
        if (r.seconds < 0) return {};
        if (m.seconds < 0 || r.seconds < m.seconds) m.seconds = r.seconds;
        m.peak_mib = std::max(m.peak_mib, r.peak_mib);
    }
    return m;
}

}  // namespace

int main() {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    const std::filesystem::path cache =
        env && *env ? std::filesystem::path(env)
                    : std::filesystem::path(std::getenv("HOME")) / ".cache/qel-test-data";
    const int repeat = static_cast<int>(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_REPEAT", 5)));
    const bool tool = bench::have_tool("pdfimages");
    std::printf("(the machine may be loaded by other builds: run twice, take the median)\n");
    double our_total = 0, their_total = 0, megapixels = 0, our_peak = 0, their_peak = 0;
    for (const char* name : kFiles) {
        const auto file = cache / name;
        if (!std::filesystem::exists(file)) {
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh)\n", name);
            continue;
        }
        const Measure q = ours(file, repeat);
        const Measure p = tool ? pdfimages(file, repeat) : Measure{};
        if (q.seconds < 0) {
            std::printf("%s: decoding failed\n", name);
            continue;
        }
        std::printf("%-36s %3d images %6.2f MP  qel %7.4f s %6.0f MiB %7.1f MP/s   pdfimages "
                    "%7.4f s %6.0f MiB %7.1f MP/s\n",
                    name, q.images, q.megapixels, q.seconds, q.peak_mib,
                    q.megapixels / q.seconds, p.seconds, p.peak_mib,
                    p.seconds > 0 ? q.megapixels / p.seconds : 0.0);
        our_total += q.seconds;
        their_total += p.seconds;
        megapixels += q.megapixels;
        our_peak = std::max(our_peak, q.peak_mib);
        their_peak = std::max(their_peak, p.peak_mib);
    }
    if (our_total <= 0) return 0;
    const double our_rate = megapixels / our_total;
    const double their_rate = their_total > 0 ? megapixels / their_total : 0;
    std::printf("all: %.2f MP: qel %.1f MP/s, pdfimages -png %.1f MP/s, speed %.2fx (goal >= 0.5); "
                "peak qel %.0f MiB, pdfimages %.0f MiB\n",
                megapixels, our_rate, their_rate, their_rate > 0 ? our_rate / their_rate : 0.0,
                our_peak, their_peak);
    return 0;
}
