#pragma once

// The OS half of atomic file writing: a new file written beside its target, and the replacement
// of the target by it. Nothing here writes a message; callers report failures in their own terms.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace editor::platform {

// Steps that can fail, named so tests can inject a failure into each one.
enum class WriteStep {
    OpenAnonymous,  // creating the file without a name (failure falls back to a named file)
    Open,
    Write,
    Sync,
    Link,  // giving the anonymous file its temporary name
    Close,
    Replace,
    SyncFolder,
};

// Test seam: the hook returns an errno value to fail the step with, or 0 to let it run.
using WriteFaultHook = int (*)(WriteStep step);
void set_write_fault_hook(WriteFaultHook hook);

// A file being written at `temp`. Where the file system allows it the file has no name until
// `finish` (O_TMPFILE), so a process killed while writing leaves nothing behind.
class TempFileWriter {
  public:
    TempFileWriter() = default;
    TempFileWriter(const TempFileWriter&) = delete;
    TempFileWriter& operator=(const TempFileWriter&) = delete;
    ~TempFileWriter() { discard(); }

    // Creates the file empty with the permission bits `mode` (exactly, whatever the umask, when
    // they are narrower than 0666); false when it cannot be created.
    bool open(const std::filesystem::path& temp, unsigned mode = 0666);
    bool is_open() const { return fd_ >= 0; }
    // Buffered; false once any write has failed.
    bool write(const void* data, size_t size);
    // Flushes and starts the disk writes of everything so far without waiting for them, so a
    // later finish has less left to sync; false only when the flush failed.
    bool start_writeback();
    // Flushes, syncs, names the file `temp` and closes it; false when any of these failed. The
    // file is closed either way.
    bool finish();
    // Closes without naming an anonymous file (it vanishes); a named one stays for the caller.
    void discard();

  private:
    bool flush();

    int fd_ = -1;
    bool anonymous_ = false;
    bool failed_ = false;
    std::filesystem::path temp_;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// The file a path finally names, following symbolic links (a dangling link gives the path it
// points to); a path that is not a link comes back unchanged.
std::filesystem::path resolve_link_target(const std::filesystem::path& path);

// The longest file name the folder's file system allows.
size_t max_name_length(const std::filesystem::path& folder);

// Replaces `target` (following links) with `temp` by one rename, or moves `temp` there when the
// target does not exist; durable when it returns true. Fails, leaving the target as it was, when
// the target is not writable or lies on another file system. The target's permission bits are
// carried over unless `keep_temp_mode` asks to keep those the temporary was created with.
bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                  bool keep_temp_mode = false);

// Removes a file; a failure is ignored.
void remove_file(const std::filesystem::path& path);

}  // namespace editor::platform
