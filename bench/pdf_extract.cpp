// PDF extraction under hostile input: a 1 GiB Flate bomb as page content, object stream and
// cross-reference stream (time to stop and peak memory, each in its own child process; budget
// 3 s and the cap plus 64 MiB), and the rebuild scan of a damaged 512 MiB file against
// `grep -c -a obj` on the same file (goal: within 2x).
// QEL_BENCH_PDF_SCAN_MIB sets the damaged file's size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "PdfBuilder.h"
#include "extract/ObjectScan.h"
#include "extract/PdfExtractor.h"

namespace {

constexpr uint64_t kMiB = 1048576;
// 256 MiB (256 * 1048576). It feeds the budget that report_bomb prints and is not passed to the
// extractor, so changing it here does not move any limit there.
constexpr uint64_t kCap = 268435456;

// The -1 defaults are what a failed pipe returns. Seconds are also -1 when the child dies before
// reporting, while the peak still comes from wait4.
struct ChildRun {
    double seconds = -1;
    double peak_mib = -1;
    int status = -1;
};

// Extracts in a forked child, so that the peak resident size is that of the extraction alone.
ChildRun run_in_child(const std::vector<uint8_t>& pdf) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int status = -1;
        const double s = bench::seconds_of([&] {
            status =
                pdfimport::make_pdf_extractor()->extract(std::span<const uint8_t>(pdf), {}).status;
        });
        // Both results travel as doubles in one 16-byte write, small enough for a pipe to deliver
        // whole, so the parent needs a single read.
        const double out[2] = {s, static_cast<double>(status)};
        if (::write(fds[1], out, sizeof out) != sizeof out) _exit(2);
        // _exit skips the stdio flush and the destructors copied from the parent; a normal exit
        // could print the parent's buffered output a second time.
        _exit(0);
    }
    ::close(fds[1]);
    double in[2] = {-1, -1};
    // The parent's write end must be closed by now: a child that died without writing then gives
    // end of file here instead of blocking the read for good.
    if (::read(fds[0], in, sizeof in) != sizeof in) in[0] = -1;
    ::close(fds[0]);
    int wstatus = 0;
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // peak among the children waited for so far.
    struct rusage usage {};
    ::wait4(pid, &wstatus, 0, &usage);
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    return ChildRun{in[0], static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<int>(in[1])};
}

std::vector<uint8_t> content_bomb(const std::string& bomb) {
    pdftest::PdfBuilder b;
    b.simple_pages(1, "/Contents 9 0 R");
    b.stream(9, "/Filter /FlateDecode", bomb);
    return pdftest::bytes(b.build());
}

// Page 3 in object stream 4, the directory a cross-reference stream 5.
std::vector<uint8_t> stream_file(const std::string& objstm, const std::string& xref_filter,
                                 const std::string& xref_data_or_empty) {
    std::string out = "%PDF-1.5\n";
    // Indexed by object number. Slot 3 stays 0 because the page lives inside object stream 4 and
    // has no file offset of its own.
    size_t off[6] = {0, 0, 0, 0, 0, 0};
    off[1] = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    off[2] = out.size();
    out += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    // "3 0 " is the object stream's header: object 3 at offset 0, counted from /First. The header
    // is four bytes long, which is why /First is 4.
    const std::string page = "3 0 << /Type /Page >>";
    const std::string data = objstm.empty() ? page : objstm;
    off[4] = out.size();
    out += "4 0 obj\n<< /Type /ObjStm /N 1 /First 4 " +
           std::string(objstm.empty() ? "" : "/Filter /FlateDecode") + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    off[5] = out.size();
    // One row laid out as /W [1 4 1]: a type byte, a four-byte big-endian field and a zero byte.
    // entry(1, 300) gives 01 00 00 01 2C 00.
    auto entry = [](int type, size_t f2) {
        std::string e(1, static_cast<char>(type));
        for (int s = 24; s >= 0; s -= 8) e += static_cast<char>((f2 >> s) & 0xFF);
        return e + '\0';
    };
    // Rows must run from object 0 to 5 to match /Size 6. entry(2, 4) says that object 3 is in
    // object stream 4 at index 0.
    std::string rows = entry(0, 0) + entry(1, off[1]) + entry(1, off[2]) + entry(2, 4) +
                       entry(1, off[4]) + entry(1, off[5]);
    // Replaces the valid rows but keeps startxref correct, so the reader still arrives at this
    // stream and has to decode it.
    if (!xref_data_or_empty.empty()) rows = xref_data_or_empty;
    out += "5 0 obj\n<< /Type /XRef /Size 6 /Root 1 0 R /W [1 4 1] " + xref_filter + " /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(off[5]) + "\n%%EOF\n";
    return pdftest::bytes(out);
}

// A damaged file of about `size` bytes: objects with binary streams, a wrong startxref.
std::vector<uint8_t> damaged_file(uint64_t size) {
    std::vector<uint8_t> out;
    // The loop can pass `size` by about one 60000-byte chunk, and the trailer follows; the spare 1
    // MiB covers both without reallocating.
    out.reserve(size + kMiB);
    auto put = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
    put("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    put("3 0 obj\n<< /Type /Page /MediaBox [0 0 612 792] >>\nendobj\n");
    // The fixed seed gives the same bytes on each run, so timings stay comparable.
    std::mt19937_64 random(7);
    std::vector<uint8_t> chunk(60000);
    // Numbering goes on after the three fixed objects above.
    for (int n = 4; out.size() < size; ++n) {
        for (auto& b : chunk) b = static_cast<uint8_t>(random());
        put(std::to_string(n) + " 0 obj\n<< /Length " + std::to_string(chunk.size()) +
            " /Filter /FlateDecode >>\nstream\n");
        out.insert(out.end(), chunk.begin(), chunk.end());
        put("\nendstream\nendobj\n");
    }
    // No cross-reference table is written, and byte 123 falls inside object 3, so the objects have
    // to be found by scanning.
    put("trailer\n<< /Size 99999 /Root 1 0 R >>\nstartxref\n123\n%%EOF\n");
    return out;
}

void report_bomb(const char* what, const ChildRun& r) {
    // 256 + 64 = 320 MiB. The budgets are printed for comparison; exceeding them does not change
    // the exit code.
    const double budget_mib = static_cast<double>(kCap) / kMiB + 64;
    std::printf(
        "%-36s stopped in %6.2f s (budget 3 s)  peak %6.0f MiB (budget %.0f MiB)  "
        "status %d\n",
        what, r.seconds, r.peak_mib, budget_mib, r.status);
}

}  // namespace

int main() {
    std::printf("(the machine may be loaded by other builds: run twice, take the median)\n");
    // Built once, before any fork, so making the bomb is not part of the children's times.
    const std::string bomb = pdftest::zero_bomb(1024 * kMiB);
    report_bomb("1 GiB bomb as page content", run_in_child(content_bomb(bomb)));
    report_bomb("1 GiB bomb as object stream", run_in_child(stream_file(bomb, "", "")));
    report_bomb("1 GiB bomb as cross-reference stream",
                run_in_child(stream_file("", "/Filter /FlateDecode", bomb)));

    const uint64_t size = bench::env_size("QEL_BENCH_PDF_SCAN_MIB", 512) * kMiB;
    const std::vector<uint8_t> damaged = damaged_file(size - 2 * kMiB);
    bench::ScratchDir scratch;
    const auto path = scratch.path() / "damaged.pdf";
    // The temporary stream closes at the end of this statement, so the data is flushed before grep
    // opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()),
               static_cast<std::streamsize>(damaged.size()));
    size_t objects = 0;
    const double scan = bench::best_seconds(3, [&] {
        objects =
            pdfimport::ObjectScan::run(damaged.data(), damaged.size(), nullptr).objects.size();
    });
    int status = -1;
    // Runs once and in this process, so it yields a time and a status but no peak memory.
    const double whole = bench::best_seconds(1, [&] {
        status =
            pdfimport::make_pdf_extractor()->extract(std::span<const uint8_t>(damaged), {}).status;
    });
    // Stays -1 without grep; the ratio below is then printed as 0.00 instead of being computed
    // from it.
    double grep = -1;
    if (bench::have_tool("grep")) {
        grep = 1e30;
        for (int i = 0; i < 3; ++i) {
            // Not into /dev/null: grep then stops at the first match.
            grep = std::min(grep, bench::seconds_of_command("grep -c -a obj '" + path.string() +
                                                            "' > '" + path.string() + ".count'"));
        }
    }
    std::printf(
        "rebuild scan: %zu objects; whole extraction (scan, reopen, pages) %.3f s, "
        "status %d\n",
        objects, whole, status);
    std::printf("%-44s qel %8.3f s   %-28s %8.3f s   ratio %.2f (goal <= 2)\n",
                "scan of a damaged 512 MiB file", scan, "grep -c -a obj", grep,
                grep > 0 ? scan / grep : 0.0);
    return 0;
}
