/*
 * Carries new contents to a target through open, any number of write calls and one commit. A
 * failed write latches ok_, so later writes and the commit fail too. A commit that fails on an
 * open file ends in abandon, which removes the temporary and leaves the writer ready for another
 * open.
 */
#include "editor/TableFileWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>

namespace editor {
namespace {

uint64_t next_temp_number() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return generator();
}

}  // namespace

bool TableFileWriter::open(const std::filesystem::path& target) {
    abandon();
    const std::string name =
        "." + target.filename().string() + "." + std::to_string(next_temp_number()) + ".tmp";
    std::filesystem::path temp = target.parent_path() / name;
    // Members are set only once this succeeds, so after a failure write and commit return false.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    target_ = target;
    temp_ = std::move(temp);
    ok_ = true;
    return true;
}

bool TableFileWriter::write(std::span<const unsigned char> bytes) {
    if (fd_ < 0 || !ok_) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok_ = false;
            return false;
        }
        // A short write is normal: the loop goes on from the first byte not yet taken.
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TableFileWriter::commit() {
    if (fd_ < 0) return false;
    // The bytes must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    bool ok = ok_ && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    // Reset even when close failed, so that abandon below cannot close the same number twice.
    fd_ = -1;
    if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) {
        const std::filesystem::path folder =
            target_.parent_path().empty() ? "." : target_.parent_path();
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        temp_.clear();
        target_.clear();
        return true;
    }
    abandon();
    return false;
}

void TableFileWriter::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    ok_ = true;
}

}  // namespace editor
