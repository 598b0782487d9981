#pragma once

// Writes a file so that readers see either the old content or the complete new content: the bytes
// go to a hidden temporary beside the target, which replaces it only on a successful commit.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "editor/platform/FileWriter.h"

namespace editor {

// One writer per thread at a time; different files may be written on different threads at once.
class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Abandons the temporary unless the last commit succeeded.
    ~AtomicFile();

    // Starts over (abandoning any earlier use) and creates the empty temporary. A symbolic link
    // as target is followed, so the link survives and the file it names is replaced.
    bool open(const std::filesystem::path& target);
    // The same, creating the temporary with exactly the permission bits `mode` (0600 for files
    // that hold private text) and keeping them on commit instead of the replaced target's.
    bool open(const std::filesystem::path& target, unsigned mode);
    // False when nothing is open or a write has already failed; failures are sticky.
    bool write(std::span<const unsigned char> bytes);
    bool write(std::string_view bytes);
    // Sends what is written so far on its way to the disk without waiting, so that commit's sync
    // overlaps other work; false when nothing is open or a write failed.
    bool start_writeback();
    // Replaces the target with everything written; on failure the target is unchanged and the
    // temporary is gone.
    bool commit();
    // Closes and deletes the temporary (a failure to delete is ignored) and forgets the target.
    void abandon();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp() const { return temp_; }
    bool committed() const { return committed_; }

  private:
    bool start(const std::filesystem::path& target, unsigned mode, bool own_mode);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    platform::TempFileWriter stream_;
    bool ok_ = true;
    bool committed_ = false;
    bool own_mode_ = false;
};

// "." + the target's file name + "." + a decimal random number + ".tmp", in the target's folder.
// The embedded name is shortened when the whole would exceed what the file system allows.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Replaces (or creates) `target` with `temp`; one attempt, durable when it returns true.
bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace editor
