// Fingerprint of a warm file (read in blocks and hashed with FNV-1a) against `md5sum` on the
// same file; goal: at least twice as fast. The file is made in a temporary folder (or
// QEL_BENCH_DIR), QEL_BENCH_FINGERPRINT_MB in size (default 1024), and read once before timing
// so both runs see it in the page cache.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/recovery/RecoveryFingerprint.h"

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_FINGERPRINT_MB", 1024);
    const char* where = std::getenv("QEL_BENCH_DIR");
    bench::ScratchDir scratch;
    const std::filesystem::path folder =
        where != nullptr && *where != '\0' ? where : scratch.path();
    const auto path = folder / "fingerprint.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131) ^ (i >> 9));
        for (uint64_t m = 0; m < mib; ++m) {
            block[m % block.size()] ^= 1;  // every MiB differs
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string quoted = "'" + path.string() + "'";
    bench::seconds_of_command("cat " + quoted + " > /dev/null");

    double ours = 1e30;
    for (int run = 0; run < 3; ++run)
        ours = std::min(ours, bench::seconds_of([&] {
                            if (!editor::recovery::fingerprint(path))
                                std::printf("fingerprint failed\n");
                        }));
    double theirs = -1;
    if (bench::have_tool("md5sum")) {
        theirs = 1e30;
        for (int run = 0; run < 3; ++run)
            theirs =
                std::min(theirs, bench::seconds_of_command("md5sum " + quoted + " > /dev/null"));
    }
    bench::report("fingerprint (warm)", mib << 20, ours, theirs, "md5sum");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}
