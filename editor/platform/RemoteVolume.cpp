/*
 * Classifies the file system under a path by its statfs magic number and reads its device number
 * with stat. Both path queries first ask below_fake_root, so a fake mount answers before the real
 * file system is consulted. The fake root is shared by the whole process: the mutex guards the
 * path itself, while the atomic flag lets calls skip the lock as long as no fake is set.
 */
#include "editor/platform/RemoteVolume.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>
#include <mutex>
#include <string>

namespace editor::platform {

namespace {

constexpr uint64_t kFakeDevice = UINT64_MAX;

std::atomic<bool> g_faking{false};
std::mutex g_fake_mutex;
std::filesystem::path g_fake_root;

bool below_fake_root(const std::filesystem::path& path) {
    if (!g_faking.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(g_fake_mutex);
    if (g_fake_root.empty()) return false;
    const std::string root = g_fake_root.lexically_normal().string();
    const std::string p = path.lexically_normal().string();
    if (p.compare(0, root.size(), root) != 0) return false;
    // Requires a component boundary after the prefix: with root /mnt/a, /mnt/a/x matches but
    // /mnt/ab does not. The root / already ends in the separator, so nothing more is tested for
    // it.
    return p.size() == root.size() || root.back() == '/' || p[root.size()] == '/';
}

}  // namespace

VolumeKind volume_kind_of_magic(uint64_t magic) {
    switch (magic) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x73757245:  // Coda
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
        case 0x564C:      // NCP
        case 0x00C36400:  // Ceph
        case 0x01021997:  // 9P
        case 0x0BD00BD0:  // Lustre
        case 0x47504653:  // GPFS
            return VolumeKind::Remote;
        case 0x65735546:  // FUSE: sshfs and ntfs-3g look alike here
            return VolumeKind::Unknown;
        default:
            return VolumeKind::Local;
    }
}

VolumeKind is_remote_volume(const std::filesystem::path& path) {
    if (below_fake_root(path)) return VolumeKind::Remote;
    struct statfs st {};
    // A path that does not exist fails here too and so answers Unknown, not Local.
    if (::statfs(path.c_str(), &st) != 0) return VolumeKind::Unknown;
    return volume_kind_of_magic(static_cast<uint64_t>(st.f_type));
}

std::optional<uint64_t> volume_device(const std::filesystem::path& path) {
    if (below_fake_root(path)) return kFakeDevice;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_dev);
}

void fake_remote_mount(const std::filesystem::path& root) {
    std::lock_guard lock(g_fake_mutex);
    g_fake_root = root;
    g_faking.store(!root.empty(), std::memory_order_release);
}

}  // namespace editor::platform
