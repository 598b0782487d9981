/*
 * Opens, inspects, reads and maps files through POSIX calls, and converts their times. The
 * functions that open files for reading all end in regular_or_nothing, which hands a descriptor on
 * only when fstat shows a regular file. open_in_folder_order picks its route by the thread-local
 * scoped_opener, which a FolderOpenScope points at its own FolderOpener. That opener keeps one
 * folder descriptor and its path text as a pair, replaced together when the folder changes.
 */
#include "editor/platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace editor::platform {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kWindowsEpochOffsetSeconds = 11644473600LL;

FileInfo info_from_stat(const struct stat& st) {
    FileInfo info;
    info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    info.modified.seconds = st.st_mtim.tv_sec;
    info.modified.nanoseconds = st.st_mtim.tv_nsec;
    info.regular = S_ISREG(st.st_mode);
    return info;
}

// The handle owns the descriptor before fstat runs, so a refusal also closes it. `info` is written
// only on success.
std::optional<ReadHandle> regular_or_nothing(int fd, FileInfo& info) {
    if (fd < 0) return std::nullopt;
    ReadHandle handle(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    info = info_from_stat(st);
    return handle;
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

thread_local FolderOpener* scoped_opener = nullptr;

}  // namespace

// Nanoseconds count forward even before 1970: half a second before it is seconds -1 and
// nanoseconds 500'000'000, which gives -1000 + 500 = -500.
int64_t FileTime::unix_ms() const { return seconds * 1000 + nanoseconds / 1'000'000; }

int64_t FileTime::windows_ticks() const {
    return (seconds + kWindowsEpochOffsetSeconds) * 10'000'000 + nanoseconds / 100;
}

uint64_t FileTime::stamp_ticks() const {
    constexpr int64_t kTicksPerSecond = 10'000'000;
    const int64_t secs = seconds + kWindowsEpochOffsetSeconds;
    if (secs < 0) return 0;
    // The "- 1" leaves a whole second of room, so adding the nanoseconds below cannot pass the
    // signed range.
    if (secs > std::numeric_limits<int64_t>::max() / kTicksPerSecond - 1) {
        return std::numeric_limits<uint64_t>::max();
    }
    const int64_t ticks = secs * kTicksPerSecond + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

ReadHandle& ReadHandle::operator=(ReadHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

ReadHandle::~ReadHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int ReadHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

std::optional<ReadHandle> open_regular_for_read(const std::filesystem::path& path) {
    FileInfo info;
    return open_regular_for_read(path, info);
}

std::optional<ReadHandle> open_regular_for_read(const std::filesystem::path& path, FileInfo& info) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. It stays set: reads of a
    // regular file never block on it, and clearing it would cost two more system calls per file.
    return regular_or_nothing(::open(path.c_str(), kReadFlags), info);
}

FolderOpenScope::FolderOpenScope() : previous_(scoped_opener) {
    scoped_opener = &opener_;
}

// Scopes may nest, each putting back the opener it found, so those on one thread must end in
// reverse order.
FolderOpenScope::~FolderOpenScope() {
    scoped_opener = previous_;
}

std::optional<ReadHandle> open_in_folder_order(const std::string& path, FileInfo& info) {
    if (scoped_opener == nullptr) return regular_or_nothing(::open(path.c_str(), kReadFlags), info);
    return scoped_opener->open_regular_for_read(path, info);
}

FolderOpener::~FolderOpener() {
    clear();
}

void FolderOpener::clear() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    folder_.clear();
}

std::optional<ReadHandle> FolderOpener::open_regular_for_read(const std::string& full,
                                                              FileInfo& info) {
    const size_t slash = full.rfind('/');
    // Without a slash there is no folder to hold, and after a trailing one no file name to look up
    // in it, so such paths are opened whole.
    if (slash == std::string::npos || slash + 1 == full.size()) {
        return regular_or_nothing(::open(full.c_str(), kReadFlags), info);
    }
    // "/name" lies in the root folder, whose path is "/".
    const std::string_view folder(full.data(), slash == 0 ? 1 : slash);
    // Folders are compared as text: "/a/b/y" after "/a/b/x" reuses the descriptor, while "/a/c/x"
    // replaces it.
    if (fd_ < 0 || folder != folder_) {
        clear();
        folder_.assign(folder);
        // O_PATH: the folder is only a starting point for lookups, never read.
        fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened is not remembered, and the file still gets its try by
        // full path.
        if (fd_ < 0) {
            folder_.clear();
            return regular_or_nothing(::open(full.c_str(), kReadFlags), info);
        }
    }
    return regular_or_nothing(::openat(fd_, full.c_str() + slash + 1, kReadFlags), info);
}

std::optional<FileInfo> file_info(const ReadHandle& handle) {
    struct stat st {};
    if (!handle.valid() || ::fstat(handle.fd(), &st) != 0) return std::nullopt;
    return info_from_stat(st);
}

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return info_from_stat(st);
}

bool is_plain_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_listable_folder(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A refusal for lack of permission does not tell the type, so lstat decides. Other failures,
    // as for a link or a regular file, mean no.
    if (errno == EACCES || errno == EPERM) return is_plain_folder(path);
    return false;
}

// A result below `size` means the end of the file was reached. An error after some bytes were read
// still returns -1, so the contents of `out` then do not count.
int64_t read_at(const ReadHandle& handle, uint64_t offset, void* out, uint64_t size) {
    auto* dst = static_cast<char*>(out);
    uint64_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(handle.fd(), dst + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

const void* map_read_only(const ReadHandle& handle, uint64_t size, bool sequential) {
    // mmap refuses a length of 0, so an empty file gives null just as a failure does.
    if (!handle.valid() || size == 0) return nullptr;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, handle.fd(), 0);
    if (p == MAP_FAILED) return nullptr;
    if (sequential) ::madvise(p, size, MADV_SEQUENTIAL);
    return p;
}

void unmap(const void* data, uint64_t size) {
    // `size` must be the one given to map_read_only, since munmap releases just the range it is
    // told.
    if (data != nullptr && size > 0) ::munmap(const_cast<void*>(data), size);
}

}  // namespace editor::platform
