#pragma once

// The thin OS layer under the core's file access. Everything above it speaks paths, sizes and
// times; only this layer knows about descriptors, stat and mmap.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace editor::platform {

// File times as the core's formats store them. All callers convert through these, so one file
// always gets the same stamp whoever reads it.
struct FileTime {
    int64_t seconds = 0;      // since 1970-01-01 UTC
    int64_t nanoseconds = 0;  // 0 .. 999'999'999

    int64_t unix_ms() const;
    // 100 ns ticks since 1601-01-01 UTC, the unit of formats that store Windows file times.
    int64_t windows_ticks() const;
    // The same ticks as stored in unsigned stamp fields (file tables, index rows): a time before
    // 1601 becomes 0 and one past the 64-bit range saturates, so no stamp ever wraps.
    uint64_t stamp_ticks() const;
};

struct FileInfo {
    uint64_t size = 0;
    FileTime modified;
    bool regular = false;
};

// An open read-only descriptor; closes on destruction.
class ReadHandle {
public:
    ReadHandle() = default;
    explicit ReadHandle(int fd) : fd_(fd) {}
    ReadHandle(ReadHandle&& other) noexcept : fd_(other.release()) {}
    ReadHandle& operator=(ReadHandle&& other) noexcept;
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;
    ~ReadHandle();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Opens a regular file for reading. FIFOs, sockets and devices are refused at once (never waited
// on): the open is non-blocking and the type is checked on the descriptor itself.
std::optional<ReadHandle> open_regular_for_read(const std::filesystem::path& path);
// The same, also giving the descriptor's size, time and type as found by the type check.
std::optional<ReadHandle> open_regular_for_read(const std::filesystem::path& path, FileInfo& info);

// Opens files folder by folder, as a walk hands them out: the folder is opened once and each of
// its files relative to it, so the kernel does not look up every folder on the way again for each
// file. The folder of the last file stays open until a file in another folder or the opener's end.
class FolderOpener {
  public:
    FolderOpener() = default;
    FolderOpener(const FolderOpener&) = delete;
    FolderOpener& operator=(const FolderOpener&) = delete;
    ~FolderOpener();

    // As open_regular_for_read(path, info), `path` the native text.
    std::optional<ReadHandle> open_regular_for_read(const std::string& path, FileInfo& info);
    // Closes the folder held.
    void clear();

  private:
    std::string folder_;
    int fd_ = -1;
};

// While one lives on a thread, open_in_folder_order on that thread goes through a FolderOpener
// of the scope's; without one it opens each path whole. Threads that open many files in a row
// hold one, and no folder stays open once they are done.
class FolderOpenScope {
  public:
    FolderOpenScope();
    FolderOpenScope(const FolderOpenScope&) = delete;
    FolderOpenScope& operator=(const FolderOpenScope&) = delete;
    ~FolderOpenScope();

  private:
    FolderOpener opener_;
    FolderOpener* previous_;
};

// `path` is the native text: a caller that holds text need not make a path object.
std::optional<ReadHandle> open_in_folder_order(const std::string& path, FileInfo& info);

// Size, time and type of an open descriptor (the size to trust for a mapping), or of a path
// (symbolic links followed).
std::optional<FileInfo> file_info(const ReadHandle& handle);
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// A folder that is not a symbolic link: the link itself is looked at, never its target.
bool is_plain_folder(const std::filesystem::path& path);
// A plain folder whose entries can be enumerated; one refused for lack of permission counts.
bool is_listable_folder(const std::filesystem::path& path);

// Reads up to `size` bytes at `offset`, retrying short reads; returns the bytes read, or -1.
int64_t read_at(const ReadHandle& handle, uint64_t offset, void* out, uint64_t size);

// A read-only shared mapping of the first `size` bytes (size > 0), or null.
const void* map_read_only(const ReadHandle& handle, uint64_t size, bool sequential = false);
void unmap(const void* data, uint64_t size);

}  // namespace editor::platform
