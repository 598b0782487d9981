// save_document of a text just under 1 GiB (LargeText, conversions on), against the outside tools
// doing the same conversion, each followed by a sync of its output:
//   1. as CRLF against perl -pe 's/\n/\r\n/';
//   2. as windows-1251 against iconv -f utf-8 -t cp1251.
// Also the peak resident growth of each of our saves, from /proc's VmHWM (what the save maps and
// touches included; budget under 64 MiB), and the anonymous part alone. QEL_BENCH_SAVE_MIB sets
// the size (default 1023 MiB).

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "../BenchSupport.h"
#include "app/editing/SaveDocument.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"

namespace {

// Resident anonymous memory: the mapped text's pages are the file's cache, not the save's cost.
uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = field;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

uint64_t rss_anon_kib() { return status_kib("RssAnon:"); }

// VmHWM back to the resident size now, so the next peak is this save's.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main() {
    const uint64_t bytes = bench::env_size("QEL_BENCH_SAVE_MIB", 1023) << 20;
    bench::ScratchDir dir;
    const std::string input = (dir.path() / "in.txt").string();
    {
        // Cyrillic prose lines, every character held by windows-1251.
        const std::string line =
            "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
            "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 "
            "\xD1\x84\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8"
            "\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA, 1234567890.\n";
        std::string block;
        while (block.size() < (1 << 20)) block += line;
        std::ofstream out(input, std::ios::binary);
        for (uint64_t written = 0; written + block.size() <= bytes; written += block.size())
            out << block;
    }
    std::system(("sync " + input).c_str());
    editor::Document document;
    if (document.open(input) != 0) return 1;
    editor::PluginManager plugins;
    const uint64_t size = document.table().size();
    std::printf("text %.0f MiB, mode %u (machine shared with other builds: figures are noisy)\n",
                double(size) / (1 << 20), unsigned(document.mode()));

    const uint64_t anon_before = rss_anon_kib();
    std::atomic<uint64_t> anon_peak{anon_before};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            anon_peak = std::max<uint64_t>(anon_peak, rss_anon_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string ours = (dir.path() / "ours.txt").string();
    const std::string theirs = (dir.path() / "theirs.txt").string();
    const struct {
        const char* what;
        int eol;
        int encoding;
        std::string tool;
        const char* tool_name;
    } cases[] = {
        {"save as CRLF", 1, 0, "perl -pe 's/\\n/\\r\\n/' " + input + " > " + theirs, "perl"},
        {"save as windows-1251", 0, 4, "iconv -f utf-8 -t cp1251 " + input + " > " + theirs,
         "iconv"},
    };
    for (const auto& c : cases) {
        const qel_app::SaveSource source{0, &document, c.eol, nullptr, c.encoding, false};
        bool ok = true;
        reset_peak();
        const uint64_t resident_before = status_kib("VmRSS:");
        const double t_ours = bench::seconds_of(
            [&] { ok = qel_app::save_document(ours, source, plugins); });  // syncs itself
        const uint64_t peak = status_kib("VmHWM:");
        std::printf("  peak resident growth of the save (VmHWM, mapped pages included): %.1f MiB "
                    "(budget 64 MiB)\n",
                    double(peak > resident_before ? peak - resident_before : 0) / 1024);
        const double t_tool = bench::seconds_of_command(c.tool + " && sync " + theirs);
        if (!ok) std::printf("%s: save failed\n", c.what);
        bench::report(c.what, size, t_ours, t_tool, c.tool_name);
        const bool same = std::system(("cmp -s " + ours + " " + theirs).c_str()) == 0;
        std::printf("  output %s the tool's\n", same ? "equals" : "DIFFERS FROM");
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
    }
    done = true;
    sampler.join();
    std::printf("peak anonymous RSS growth during the saves: %.1f MiB (budget 64 MiB)\n",
                double(anon_peak - anon_before) / 1024);
    return 0;
}
