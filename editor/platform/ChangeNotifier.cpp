/*
 * Turns the inotify event queue into a list of FolderChange records. open creates the queue and an
 * eventfd for stopping, and must succeed before the other calls. A reader then adds folders with
 * watch_folder, sleeps in wait and, on Changes, calls read, which passes the raw bytes through
 * decode. request_stop wakes the same poll from another thread. The set of watch ids is shared by
 * watch_folder, unwatch and decode without a lock, so those calls must not overlap.
 */
#include "editor/platform/ChangeNotifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace editor::platform {
namespace {

// Names, sizes and times of entries; the folder's own end; never through a link. IN_ATTRIB is
// needed because setting a time alone raises no IN_MODIFY; IN_EXCL_UNLINK keeps files that are
// open but already deleted quiet. IN_MASK_ADD because watching a folder again otherwise replaces
// its mask, which clears it for a moment and loses any change that falls into that moment.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_ADD;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChangeNotifier::~ChangeNotifier() {
    close_fd(queue_fd_);
    close_fd(stop_fd_);
}

int ChangeNotifier::open(const Limits& limits, const char** failed_call) {
    limits_ = limits;
    queue_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (queue_fd_ < 0) {
        int err = errno;
        *failed_call = "inotify_init1";
        return err;
    }
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        // errno is copied before close_fd, whose close could overwrite it. Closing the queue
        // leaves both descriptors at -1 after this failure.
        int err = errno;
        *failed_call = "eventfd";
        close_fd(queue_fd_);
        return err;
    }
    return 0;
}

int ChangeNotifier::watch_folder(const std::string& path, bool follow_link) {
    uint32_t mask = follow_link ? kWatchMask & ~uint32_t{IN_DONT_FOLLOW} : kWatchMask;
    int wd = ::inotify_add_watch(queue_fd_, path.c_str(), mask);
    if (wd < 0) return -errno;
    // A folder already watched answers an id that is in the set, so it is not counted twice. With
    // a limit of 2 and two ids held, a third folder has its new watch removed again and gets
    // -ENOSPC, the errno the kernel uses at its own limit.
    if (limits_.watch_limit != 0 && !watches_.contains(wd)) {
        if (watches_.size() >= limits_.watch_limit) {
            ::inotify_rm_watch(queue_fd_, wd);
            return -ENOSPC;
        }
        watches_.insert(wd);
    }
    return wd;
}

void ChangeNotifier::unwatch(int watch) {
    ::inotify_rm_watch(queue_fd_, watch);
    watches_.erase(watch);
}

ChangeNotifier::Wake ChangeNotifier::wait(int* error) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {queue_fd_, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return Wake::Error;
        }
        // Stop is tested first, so it wins even when changes are queued. The eventfd is never
        // read, so after one request each later wait also returns Stop.
        if (fds[0].revents != 0) return Wake::Stop;
        if (fds[1].revents & POLLIN) return Wake::Changes;
        // Just error conditions such as POLLERR are left here; they set no errno, so EIO is
        // reported.
        if (fds[1].revents != 0) {
            *error = EIO;
            return Wake::Error;
        }
    }
}

void ChangeNotifier::request_stop() {
    uint64_t one = 1;
    // The counter only grows; a full counter already means "stop".
    [[maybe_unused]] ssize_t written = ::write(stop_fd_, &one, sizeof one);
}

bool ChangeNotifier::readable(int wait_ms) const {
    pollfd fd{queue_fd_, POLLIN, 0};
    return ::poll(&fd, 1, wait_ms) > 0 && (fd.revents & POLLIN);
}

int ChangeNotifier::read(std::span<char> buffer, std::vector<FolderChange>& out) {
    if (limits_.queue_limit == 0) {
        ssize_t got;
        do {
            got = ::read(queue_fd_, buffer.data(), buffer.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) return errno == EAGAIN ? 0 : errno;
        return decode(buffer.data(), static_cast<std::size_t>(got), out);
    }
    // Everything queued since the last read counts against the limit, as it would in a queue of
    // that size: the changes past the limit are lost and one overflow marks the loss.
    std::vector<FolderChange> queued;
    for (;;) {
        ssize_t got = ::read(queue_fd_, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return errno;
        }
        if (got == 0) break;
        if (int err = decode(buffer.data(), static_cast<std::size_t>(got), queued)) return err;
    }
    // With a limit of 4 and 6 changes queued, the first 3 are kept and the Overflow becomes the
    // fourth. The limit is at least 1 here, so the subtraction cannot wrap.
    if (queued.size() > limits_.queue_limit) {
        queued.resize(limits_.queue_limit - 1);
        FolderChange lost;
        lost.kind = FolderChange::Kind::Overflow;
        queued.push_back(std::move(lost));
    }
    for (auto& change : queued) out.push_back(std::move(change));
    return 0;
}

// Walks the packed records, each a fixed header followed by `len` bytes of name. A record cut
// short at either check ends the walk with an Overflow, so the caller learns of the loss and
// nothing past `size` is read.
int ChangeNotifier::decode(const char* data, std::size_t size, std::vector<FolderChange>& out) {
    using Kind = FolderChange::Kind;
    std::size_t at = 0;
    while (at < size) {
        inotify_event head;
        if (size - at < sizeof head) {
            FolderChange cut;
            cut.kind = Kind::Overflow;
            out.push_back(std::move(cut));
            return 0;
        }
        std::memcpy(&head, data + at, sizeof head);
        if (head.len > size - at - sizeof head) {
            FolderChange cut;
            cut.kind = Kind::Overflow;
            out.push_back(std::move(cut));
            return 0;
        }
        const char* name = data + at + sizeof head;
        // `len` includes the zero padding after the name, so strnlen finds the real length. It is
        // 0 for events on the folder itself, which gives them an empty name.
        std::size_t name_size = ::strnlen(name, head.len);
        at += sizeof head + head.len;

        // The event's scalars are copied out: a struct with a flexible array cannot be captured.
        const int watch = head.wd;
        const uint32_t cookie = head.cookie;
        const bool folder = (head.mask & IN_ISDIR) != 0;
        auto emit = [&](Kind kind) {
            FolderChange change;
            change.kind = kind;
            change.watch = watch;
            change.cookie = cookie;
            change.folder = folder;
            change.name.assign(name, name_size);
            out.push_back(std::move(change));
        };
        // The tests are not exclusive: a mask with several bits yields one change for each kind,
        // in this order.
        uint32_t mask = head.mask;
        if (mask & IN_Q_OVERFLOW) emit(Kind::Overflow);
        if (mask & IN_CREATE) emit(Kind::Created);
        if (mask & IN_DELETE) emit(Kind::Deleted);
        if (mask & IN_MOVED_FROM) emit(Kind::MovedFrom);
        if (mask & IN_MOVED_TO) emit(Kind::MovedTo);
        if (mask & (IN_MODIFY | IN_ATTRIB)) emit(Kind::Modified);
        if (mask & IN_DELETE_SELF) emit(Kind::SelfDeleted);
        if (mask & IN_MOVE_SELF) emit(Kind::SelfMoved);
        if (mask & IN_UNMOUNT) emit(Kind::Unmounted);
        if (mask & IN_IGNORED) {
            // The kernel has already dropped this watch, so its id must stop counting against the
            // limit.
            watches_.erase(head.wd);
            emit(Kind::WatchEnded);
        }
    }
    return 0;
}

bool read_entry_names(const std::string& path, std::vector<EntryName>& out) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        EntryName item;
        item.name = name;
        // Some file systems do not report a type, and only then is a stat paid for. Not following
        // links makes a link to a folder count as no folder, just as DT_LNK does in the other
        // branch.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            item.folder = S_ISDIR(st.st_mode);
        } else {
            item.folder = entry->d_type == DT_DIR;
        }
        out.push_back(std::move(item));
    }
    ::closedir(dir);
    return true;
}

}  // namespace editor::platform
