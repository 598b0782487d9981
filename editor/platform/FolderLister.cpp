#include "editor/platform/FolderLister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace editor::platform {
namespace {

// One read takes a whole folder of a few thousand entries; the buffer lives with the thread.
constexpr size_t kListBuffer = 0x40000;

void fill_file(FolderEntry& e, const struct stat& st) {
    e.kind = EntryKind::file;
    e.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    e.modified.seconds = st.st_mtim.tv_sec;
    e.modified.nanoseconds = st.st_mtim.tv_nsec;
}

// Classifies one entry, by stat where the type alone does not do; false leaves it out.
bool classify(int dir, const char* name, unsigned char type, bool details, FolderEntry& e) {
    struct stat st {};
    switch (type) {
        case DT_DIR:
            e.kind = EntryKind::folder;
            return true;
        case DT_REG:
            if (!details) {
                e.kind = EntryKind::file;
                e.has_details = false;
                return true;
            }
            [[fallthrough]];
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

char* list_buffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new char[kListBuffer]);
    return buffer.get();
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
    const bool details = sink.wants_file_details();
    char* const buffer = list_buffer();
    for (bool more = true; more;) {
        const ssize_t got = ::getdents64(fd, buffer, kListBuffer);
        if (got <= 0) break;  // end, or an error: what was read stands
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            FolderEntry e;
            if (!classify(fd, name, d->d_type, details, e)) continue;
            e.name = std::string_view(name, std::strlen(name));
            if (!sink.entry(e)) {
                more = false;
                break;
            }
        }
    }
    ::close(fd);
    return ListStatus::listed;
}

const FolderLister& system_folder_lister() {
    static const FolderLister lister;
    return lister;
}

}  // namespace editor::platform
