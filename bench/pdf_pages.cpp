// Pages per second of extraction (images off) over the PDF corpus of the tests against
// `pdftotext` on the same files, with the peak resident size of each beside the other (each run
// in its own child process). Goals: at least 0.75x pdftotext's pages per second, peak memory
// within 4x of pdftotext's on every file.
// QEL_TEST_DATA_CACHE names the corpus cache (default ~/.cache/qel-test-data).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "PdfCorpus.h"
#include "extract/PdfExtractor.h"

namespace {

struct Measure {
    double seconds = -1;
    double peak_mib = -1;
    int pages = 0;
};

// Reads the file and extracts it in a forked child: the time covers reading and extraction.
Measure ours(const std::filesystem::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int pages = -1;
        const double s = bench::seconds_of([&] {
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            const auto r =
                pdfimport::make_pdf_extractor()->extract(std::span<const uint8_t>(data), {});
            pages = r.status == 0 ? static_cast<int>(r.model.pages.size()) : -1;
        });
        const double out[2] = {s, static_cast<double>(pages)};
        if (::write(fds[1], out, sizeof out) != sizeof out) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    double in[2] = {-1, -1};
    if (::read(fds[0], in, sizeof in) != sizeof in) in[0] = -1;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return Measure{in[0], static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<int>(in[1])};
}

// pdftotext of the whole file into /dev/null (it writes as it goes), timed in a child.
Measure pdftotext(const std::filesystem::path& file) {
    const bench::ToolRun r = bench::run_tool({"pdftotext", "-q", file.string(), "/dev/null"});
    if (r.seconds < 0) return {};
    return Measure{r.seconds, r.peak_mib, 0};
}

}  // namespace

int main() {
    const std::filesystem::path cache = pdfcorpus::cache_from_environment();
    const bool tool = bench::have_tool("pdftotext");
    std::printf("(the machine may be loaded by other builds: run twice, take the median)\n");
    double our_total = 0, their_total = 0, our_peak = 0, their_peak = 0, worst_ratio = 0;
    std::string worst_file;
    int pages = 0, files = 0;
    for (const char* name : pdfcorpus::kFiles) {
        const auto file = cache / name;
        if (!std::filesystem::exists(file)) {
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh)\n", name);
            continue;
        }
        const Measure q = ours(file);
        const Measure p = tool ? pdftotext(file) : Measure{};
        if (q.pages < 0) {
            std::printf("%s: extraction failed\n", name);
            continue;
        }
        const double ratio = p.peak_mib > 0 ? q.peak_mib / p.peak_mib : 0;
        std::printf("%-44s %5d pages  qel %7.3f s %6.0f MiB   pdftotext %7.3f s %6.0f MiB  %.2fx\n",
                    name, q.pages, q.seconds, q.peak_mib, p.seconds, p.peak_mib, ratio);
        if (ratio > worst_ratio) {
            worst_ratio = ratio;
            worst_file = name;
        }
        our_total += q.seconds;
        their_total += p.seconds;
        our_peak = std::max(our_peak, q.peak_mib);
        their_peak = std::max(their_peak, p.peak_mib);
        pages += q.pages;
        ++files;
    }
    if (files == 0 || our_total <= 0) return 0;
    const double our_rate = pages / our_total;
    const double their_rate = their_total > 0 ? pages / their_total : 0;
    std::printf("%d files, %d pages: qel %.0f pages/s, pdftotext %.0f pages/s, speed %.2fx "
                "(goal >= 0.75)\n",
                files, pages, our_rate, their_rate, their_rate > 0 ? our_rate / their_rate : 0.0);
    std::printf("largest peak: qel %.0f MiB, pdftotext %.0f MiB; worst file %s at %.2fx "
                "pdftotext's peak (goal <= 4)\n",
                our_peak, their_peak, worst_file.c_str(), worst_ratio);
    return 0;
}
