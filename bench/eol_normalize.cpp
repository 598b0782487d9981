// Line-ending normalisation of a CRLF text (with some lone CRs) against
// perl -0777 -pe 's/\r\n?/\n/g' on the same file. Size in MiB from QEL_BENCH_EOL_MIB (default 256);
// ours includes reading the file, like perl's run.

#include <fstream>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/LineEndings.h"
#include "editor/platform/FileSystem.h"

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_EOL_MIB", 256);
    bench::ScratchDir dir;
    const auto path = dir.path() / "crlf.txt";
    {
        std::mt19937 rng(3);
        std::string block;
        while (block.size() < (1 << 20)) {
            block.append(20 + rng() % 60, 'a' + static_cast<char>(rng() % 26));
            block += rng() % 50 == 0 ? "\r" : "\r\n";
        }
        std::ofstream out(path, std::ios::binary);
        for (uint64_t i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::string text;
    auto run = [&] {
        auto handle = editor::platform::open_regular_for_read(path);
        auto info = editor::platform::file_info(*handle);
        text.resize(info->size);
        editor::platform::read_at(*handle, 0, text.data(), text.size());
        editor::normalize_line_endings(text);
    };
    run();  // warm the page cache
    const uint64_t size = std::filesystem::file_size(path);
    const double ours = bench::seconds_of(run);
    const double theirs = bench::have_tool("perl")
                              ? bench::seconds_of_command("perl -0777 -pe 's/\\r\\n?/\\n/g' '" +
                                                          path.string() + "' > /dev/null")
                              : -1;
    bench::report("normalize line endings", size, ours, theirs, "perl");
    return 0;
}
