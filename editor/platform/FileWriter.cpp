/*
 * Builds a file under a temporary name through an in-memory buffer, then swaps it in for a target
 * by rename. The calls run open, write, finish on one writer, and then replace_file with the same
 * temporary path, which needs that name to exist by then. A failed disk write sticks in `failed_`
 * until the next open, so later writes and finish report false too. A global hook, asked before
 * the individual system steps, can make one fail with a chosen errno.
 */
#include "editor/platform/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace editor::platform {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr int kMaxLinkDepth = 40;

std::atomic<WriteFaultHook> g_fault_hook{nullptr};

// True when the step may run; otherwise errno holds the injected error.
bool step_allowed(WriteStep step) {
    // Acquire pairs with the release store in set_write_fault_hook, so whatever the installing
    // thread prepared before is visible to the hook.
    const WriteFaultHook hook = g_fault_hook.load(std::memory_order_acquire);
    if (hook == nullptr) return true;
    const int error = hook(step);
    if (error == 0) return true;
    errno = error;
    return false;
}

// A bare name such as "a.txt" has an empty parent, which open would reject, so it becomes ".".
std::filesystem::path folder_of(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// A rename changes the folder, not the file, so it survives a crash only once the folder itself is
// synced.
bool sync_folder(const std::filesystem::path& folder) {
    if (!step_allowed(WriteStep::SyncFolder)) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void set_write_fault_hook(WriteFaultHook hook) {
    g_fault_hook.store(hook, std::memory_order_release);
}

bool TempFileWriter::open(const std::filesystem::path& temp, unsigned mode) {
    discard();
    temp_ = temp;
    failed_ = false;
    used_ = 0;
    anonymous_ = false;
#ifdef O_TMPFILE
    if (step_allowed(WriteStep::OpenAnonymous)) {
        // O_TMPFILE takes the folder, not the file path, so the file lands on the file system
        // where finish will link it.
        fd_ = ::open(folder_of(temp).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        anonymous_ = fd_ >= 0;
    }
#endif
    if (fd_ < 0) {
        if (!step_allowed(WriteStep::Open)) return false;
        // O_NOFOLLOW makes a symbolic link at the temporary path an error instead of truncating
        // the file it leads to.
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ < 0) return false;
    }
    // The umask may have narrowed the mode at creation: 0644 under umask 077 gives 0600, and
    // fchmod restores 0644. The default 0666 is left to the umask.
    if (mode != 0666 && ::fchmod(fd_, mode) != 0) {
        // Read before discard, which clears `anonymous_`; only a named file leaves an entry to
        // unlink.
        const bool named = !anonymous_;
        discard();
        if (named) ::unlink(temp.c_str());
        return false;
    }
    buffer_.resize(kBufferSize);
    return true;
}

bool TempFileWriter::flush() {
    const char* p = buffer_.data();
    size_t left = used_;
    // Cleared up front, so after a failure the buffered bytes are dropped, not retried.
    used_ = 0;
    while (left > 0 && !failed_) {
        if (!step_allowed(WriteStep::Write)) {
            failed_ = true;
            break;
        }
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
        } else {
            // A write may take only part of the bytes; the loop goes on with the rest.
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    return !failed_;
}

bool TempFileWriter::write(const void* data, size_t size) {
    if (fd_ < 0 || failed_) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // With 65000 bytes buffered, a write of 1000 takes 536, flushes the full 65536 and then
        // buffers the other 464. A full buffer is flushed at once, so there is room for at least
        // one byte on each pass.
        const size_t take = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        if (used_ == buffer_.size() && !flush()) return false;
    }
    return true;
}

bool TempFileWriter::start_writeback() {
    if (fd_ < 0 || !flush()) return false;
    // Only a hint: durability still comes from finish's fsync.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool TempFileWriter::finish() {
    if (fd_ < 0) return false;
    bool ok = flush();
    // Contents are synced before the link, so the name never appears on data that failed to reach
    // the disk.
    ok = ok && step_allowed(WriteStep::Sync) && ::fsync(fd_) == 0;
    if (ok && anonymous_) {
        ok = step_allowed(WriteStep::Link);
        if (ok) {
            // Naming through /proc needs no privilege; AT_EMPTY_PATH is the fallback without /proc.
            const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
            ok =
                ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(fd_, "", AT_FDCWD, temp_.c_str(), AT_EMPTY_PATH) == 0;
        }
    }
    // The hook only changes the result; the descriptor is closed regardless.
    const bool close_allowed = step_allowed(WriteStep::Close);
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    anonymous_ = false;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return ok && close_allowed && closed;
}

void TempFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    anonymous_ = false;
    used_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

std::filesystem::path resolve_link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::error_code ec;
        const auto next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        // A relative target counts from the link's own folder: "a/link" pointing to "b" gives
        // "a/b".
        current = next.is_absolute() ? next : folder_of(current) / next;
    }
    return current;
}

size_t max_name_length(const std::filesystem::path& folder) {
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : static_cast<size_t>(NAME_MAX);
}

bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                  bool keep_temp_mode) {
    // Renaming onto a link would replace the link itself, so the rename aims at the file behind
    // it.
    const auto real = resolve_link_target(target);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) {
        // A file without any write bit stands for a read-only file, which is refused even for
        // root, whom access() would let through.
        if (::access(real.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) return false;
        // Done before the rename, so the target never shows up with the temporary's permissions.
        if (!keep_temp_mode && ::chmod(temp.c_str(), st.st_mode & 07777) != 0) return false;
    }
    if (!step_allowed(WriteStep::Replace)) return false;
    // EXDEV (another file system) fails here like any other error; nothing is copied.
    if (::rename(temp.c_str(), real.c_str()) != 0) return false;
    // False here comes after the rename: the new contents are already in place, only their
    // durability is unconfirmed.
    return sync_folder(folder_of(real));
}

void remove_file(const std::filesystem::path& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace editor::platform
