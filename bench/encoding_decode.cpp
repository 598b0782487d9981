// Decoding windows-1251 and UTF-16LE files against iconv on the same file. The size in MiB comes
// from QEL_BENCH_DECODE_MIB (default 512); ours includes reading the file, like iconv's run.

#include <fstream>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/Encoder.h"
#include "editor/Encoding.h"
#include "editor/platform/FileSystem.h"

namespace {

using editor::encoding::TextEncoding;

// Russian prose-like bytes: mostly letters, some spaces, punctuation and line breaks.
std::string make_utf8_sample(size_t target_bytes) {
    std::mt19937 rng(1);
    std::string s;
    s.reserve(target_bytes + 8);
    char buf[4];
    while (s.size() < target_bytes) {
        const uint32_t r = rng() % 100;
        uint32_t cp;
        if (r < 70)
            cp = 0x430 + rng() % 32;
        else if (r < 78)
            cp = 0x410 + rng() % 32;
        else if (r < 92)
            cp = ' ';
        else if (r < 96)
            cp = 'a' + rng() % 26;
        else if (r < 98)
            cp = ',';
        else
            cp = '\n';
        s.append(buf, editor::encoding::write_utf8(cp, buf));
    }
    return s;
}

void write_encoded(const std::filesystem::path& path, TextEncoding e, uint64_t bytes) {
    const std::string sample = make_utf8_sample(1 << 20);
    editor::encoding::Encoder enc(e);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    uint64_t written = 0;
    while (written < bytes) {
        chunk.clear();
        enc.feed(sample, chunk);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += chunk.size();
    }
}

// The buffers are reused between runs, as the part reader reuses its per-thread buffer, so the
// timed run measures reading and decoding rather than first-touch page faults.
std::string bytes;
std::string text;

double decode_file(const std::filesystem::path& path, TextEncoding e, uint64_t& size) {
    const double s = bench::seconds_of([&] {
        auto handle = editor::platform::open_regular_for_read(path);
        auto info = editor::platform::file_info(*handle);
        bytes.resize(info->size);
        editor::platform::read_at(*handle, 0, bytes.data(), bytes.size());
        editor::encoding::decode_into(bytes, e, text);
    });
    size = bytes.size();
    return s;
}

}  // namespace

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_DECODE_MIB", 512);
    bench::ScratchDir dir;
    const bool iconv = bench::have_tool("iconv");
    struct Case {
        const char* label;
        TextEncoding encoding;
        const char* charset;
    };
    for (const Case& c : {Case{"decode windows-1251", TextEncoding::Windows1251, "CP1251"},
                          Case{"decode utf-16le", TextEncoding::Utf16Le, "UTF-16"}}) {
        const auto path = dir.path() / c.charset;
        write_encoded(path, c.encoding, mib << 20);
        uint64_t size = 0;
        decode_file(path, c.encoding, size);  // warm the page cache for both
        const double ours = decode_file(path, c.encoding, size);
        const double theirs =
            iconv ? bench::seconds_of_command(std::string("iconv -f ") + c.charset + " -t UTF-8 '" +
                                              path.string() + "' > /dev/null")
                  : -1;
        bench::report(c.label, size, ours, theirs, "iconv");
        std::filesystem::remove(path);
    }
    return 0;
}
