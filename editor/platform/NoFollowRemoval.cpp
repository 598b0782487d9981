#include "editor/platform/NoFollowRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace editor::platform {

namespace {

// Empties the folder open as `fd` (taken over and closed); true when every entry went.
bool empty_folder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    // Names first: unlinking while readdir runs may skip entries.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    bool ok = errno == 0;
    const int dir_fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child =
                ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            ok = empty_folder(child) && ok;
            ok = (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
        } else {
            ok = (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

bool remove_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link or a file since the lstat: remove that entry itself.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlink(path.c_str()) == 0;
        return false;
    }
    const bool emptied = empty_folder(fd);
    return ::rmdir(path.c_str()) == 0 && emptied;
}

}  // namespace editor::platform
