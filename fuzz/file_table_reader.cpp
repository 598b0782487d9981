// Reads arbitrary bytes as a stored file table. The reader must refuse damage cleanly; a table it
// accepts must be walkable row by row.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "editor/FileTable.h"

namespace {

// The input's file, removed when the process ends.
struct ScratchFile {
    std::filesystem::path path;
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch{std::filesystem::temp_directory_path() /
                                     ("qel-fuzz-ftab-" + std::to_string(::getpid()) + ".qelftab")};
    const std::filesystem::path& file = scratch.path;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
    // The seeds use root key "root" and stamp 7.
    auto table = editor::read_file_table(file, "root", 7, "/fuzz");
    if (table) {
        std::string rel;
        for (uint64_t r = 0; r < table->file_count(); ++r) {
            table->relative_path(r, rel);
            (void)table->path(r);
            table->set_verdict(r, editor::FileVerdict::kVerdictText);
        }
        for (const auto& p : table->folder_paths) (void)table->find_folder(p);
    }
    return 0;
}
