// Reads arbitrary bytes as a content-index manifest and as build statistics. Both readers must
// refuse damage cleanly, and whatever they accept must be written back to the same meaning.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "editor/cidx/BuildStats.h"
#include "editor/cidx/Manifest.h"

namespace {

void put(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
}

// The inputs' folder, removed when the process ends.
struct ScratchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qel-fuzz-cidx-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path;
    put(folder / "manifest", data, size);
    put(folder / "build-stats.txt", data, size);
    if (const auto m = editor::cidx::read_manifest(folder)) {
        if (!editor::cidx::write_manifest(folder, *m)) std::abort();
        const auto again = editor::cidx::read_manifest(folder);
        if (!again || !(again->identity == m->identity) || again->segment_ids != m->segment_ids)
            std::abort();
    }
    if (const auto s = editor::cidx::read_build_stats(folder)) {
        if (editor::cidx::write_build_stats(folder, *s)) {
            const auto again = editor::cidx::read_build_stats(folder);
            // An outcome holding a line feed cannot be: the reader cut it there already.
            if (!again || !(*again == *s)) std::abort();
        }
    }
    return 0;
}
