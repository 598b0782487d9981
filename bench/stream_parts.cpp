// Streams a large UTF-16LE file as decoded 4 MiB parts and reports the peak resident memory,
// which must stay flat (under 64 MiB) whatever the file size; iconv decodes the same file for
// comparison. The file is sparse (a text head, then zero bytes that decode as U+0000), so no
// disk space is needed. Size in GiB from QEL_BENCH_STREAM_GIB (default 4).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/TextReader.h"

int main() {
    const uint64_t gib = bench::env_size("QEL_BENCH_STREAM_GIB", 4);
    const uint64_t size = gib << 30;
    bench::ScratchDir dir;
    const auto path = dir.path() / "big.utf16";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string head("\xFF\xFEh\0e\0a\0d\0\n\0", 12);
        if (fd < 0 || ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
            ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::perror("making the input");
            return 1;
        }
        ::close(fd);
    }
    const uint64_t rss_before = bench::peak_rss_kib();
    uint64_t decoded = 0;
    uint64_t parts = 0;
    int status = -1;
    const double ours = bench::seconds_of([&] {
        status =
            static_cast<int>(editor::read_text_file(path, 4 << 20, [&](const editor::TextPart& p) {
                decoded += p.text.size();
                ++parts;
                return true;
            }));
    });
    const uint64_t rss_after = bench::peak_rss_kib();
    const double theirs = bench::have_tool("iconv")
                              ? bench::seconds_of_command("iconv -f UTF-16 -t UTF-8 '" +
                                                          path.string() + "' > /dev/null")
                              : -1;
    bench::report("stream utf-16le parts", size, ours, theirs, "iconv");
    std::printf(
        "status %d, %llu parts, %llu decoded bytes, peak RSS %llu KiB (before %llu KiB): %s\n",
        status, static_cast<unsigned long long>(parts), static_cast<unsigned long long>(decoded),
        static_cast<unsigned long long>(rss_after), static_cast<unsigned long long>(rss_before),
        rss_after < 64 * 1024 ? "under 64 MiB" : "OVER 64 MiB");
    return 0;
}
