// Opening a windows-1251 and a cp866 text (decoded and normalised into the document) against
// iconv converting the same file to /dev/null. Size in MiB: QEL_BENCH_OPEN_MB (default 200; below
// 1024, so the file is decoded rather than mapped).

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/Document.h"
#include "editor/Encoding.h"

namespace {

using editor::encoding::TextEncoding;

// Cyrillic words with CR LF line ends, in UTF-8.
const std::string kLine = "Привет мир, это тест открытия файла 0123456789\r\n";

// Re-encodes kLine one code point at a time, moving on by the UTF-8 bytes each one took. Both
// charsets used here store a character in one byte, so the line shrinks from 77 bytes to 48.
std::string encoded_line(TextEncoding encoding) {
    std::string out;
    for (uint64_t pos = 0; pos < kLine.size();) {
        const auto step = editor::encoding::read_code_point(kLine, pos);
        editor::encoding::encode_code_point(encoding, step.code_point, out);
        pos += step.length;
    }
    return out;
}

void run(TextEncoding encoding, const char* charset, const std::filesystem::path& path,
         uint64_t mib) {
    {
        const std::string line = encoded_line(encoding);
        std::string block;
        while (block.size() < (1u << 20)) block += line;
        // The stream closes at the end of this block, so the whole file is written out before
        // anything reads it.
        std::ofstream out(path, std::ios::binary);
        // Writes whole blocks, so the file can end a little past the requested size: 21846 lines
        // make a block of 1048608 bytes, and 200 of them exceed 200 MiB by 6400 bytes.
        for (uint64_t written = 0; written < mib << 20; written += block.size()) out << block;
    }
    // An untimed read brings the file into the page cache, so neither side pays for the disk.
    bench::best_seconds(1, [&] { bench::shell("cat '" + path.string() + "' > /dev/null"); });
    uint64_t size = 0;
    TextEncoding opened = TextEncoding::Utf8;
    // Each run opens a new Document, and its destruction is timed too. Size and encoding are
    // copied out because the document ends with the run.
    const double ours = bench::best_seconds(3, [&] {
        editor::Document doc;
        // open() is given just the path, so the encoding printed later is the one the document
        // settled on.
        if (doc.open(path) != 0) std::fprintf(stderr, "open failed\n");
        size = doc.table().size();
        opened = doc.encoding();
    });
    const std::string tool = std::string("iconv -f ") + charset;
    const double theirs = bench::best_seconds(
        3, [&] { bench::shell(tool + " -t UTF-8 '" + path.string() + "' > /dev/null"); });
    std::printf("input %llu MiB %s (opened as %s), document %llu bytes of UTF-8\n",
                static_cast<unsigned long long>(mib), charset,
                std::string(editor::encoding::encoding_name(opened)).c_str(),
                static_cast<unsigned long long>(size));
    bench::report_time_ratio("open (decode, normalise, index)", ours, tool.c_str(), theirs);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_OPEN_MB", 200);
    bench::ScratchDir dir;
    run(TextEncoding::Windows1251, "WINDOWS-1251", dir.path() / "cp1251.txt", mib);
    run(TextEncoding::Cp866, "CP866", dir.path() / "cp866.txt", mib);
    return 0;
}
