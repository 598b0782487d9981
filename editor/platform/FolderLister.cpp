#include "editor/platform/FolderLister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace editor::platform {
namespace {

void fill_file(FolderEntry& e, const struct stat& st) {
    e.kind = EntryKind::file;
    e.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    e.modified.seconds = st.st_mtim.tv_sec;
    e.modified.nanoseconds = st.st_mtim.tv_nsec;
}

// Classifies one entry by stat; false leaves it out.
bool classify(int dir, const char* name, unsigned char type, FolderEntry& e) {
    struct stat st {};
    switch (type) {
        case DT_DIR:
            e.kind = EntryKind::folder;
            return true;
        case DT_REG:
        case DT_UNKNOWN:
            if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // vanished
            if (S_ISDIR(st.st_mode)) {
                e.kind = EntryKind::folder;
                return true;
            }
            if (S_ISREG(st.st_mode)) {
                fill_file(e, st);
                return true;
            }
            if (!S_ISLNK(st.st_mode)) return false;
            [[fallthrough]];
        case DT_LNK:
            // A link counts only when it leads to a regular file; folder links are never entered.
            if (::fstatat(dir, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
            fill_file(e, st);
            return true;
        default:
            return false;  // FIFO, socket, device: opening them would block or never end
    }
}

}  // namespace

ListStatus FolderLister::list(const std::filesystem::path& folder, FolderEntrySink& sink) const {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return ListStatus::denied;
        if (errno == ENOENT) {
            struct stat st {};
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ListStatus::listed;
        }
        return ListStatus::unlistable;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return ListStatus::unlistable;
    }
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (d == nullptr) break;  // end, or an error: what was read stands
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        FolderEntry e;
        if (!classify(fd, name, d->d_type, e)) continue;
        e.name = name;
        if (!sink.entry(e)) break;
    }
    ::closedir(dir);
    return ListStatus::listed;
}

const FolderLister& system_folder_lister() {
    static const FolderLister lister;
    return lister;
}

}  // namespace editor::platform
