/*
 * Checks how a path's volume is classed as local, remote or unknown: from a file system's magic
 * number, from real paths, and under a fake remote mount. The fake is shared state that stays
 * until it is cleared, so the test that sets it also ends it.
 */
#include "editor/platform/RemoteVolume.h"

#include <gtest/gtest.h>

#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

TEST(RemoteVolume, KindOfFileSystemMagic) {
    const std::pair<uint64_t, VolumeKind> cases[] = {
        {0x6969, VolumeKind::Remote},     {0xFF534D42, VolumeKind::Remote},
        {0xFE534D42, VolumeKind::Remote}, {0x517B, VolumeKind::Remote},
        {0x01021997, VolumeKind::Remote}, {0x65735546, VolumeKind::Unknown},
        {0xEF53, VolumeKind::Local},      {0x01021994, VolumeKind::Local},  // ext4, tmpfs
        {0x794C7630, VolumeKind::Local},                                    // overlayfs
    };
    // The casts make a failed comparison print plain numbers.
    for (const auto& [magic, kind] : cases)
        EXPECT_EQ(static_cast<int>(kind), static_cast<int>(volume_kind_of_magic(magic))) << magic;
}

TEST(RemoteVolume, RealFolderIsLocalAndMissingPathUnknown) {
    test::TempDir dir;
    // This holds only where the temporary folder lies on a local file system.
    EXPECT_EQ(VolumeKind::Local, is_remote_volume(dir.path()));
    EXPECT_EQ(VolumeKind::Unknown, is_remote_volume(dir.path() / "missing"));
    EXPECT_TRUE(volume_device(dir.path()).has_value());
    EXPECT_FALSE(volume_device(dir.path() / "missing").has_value());
}

TEST(RemoteVolume, FakeMountCoversItsTreeOnly) {
    test::TempDir dir;
    const auto local_device = volume_device(dir.path());
    // The net folder is never created, so the Remote answers below can come only from the fake
    // mount. Paths are matched by whole components: net/a/b is covered, while network merely
    // begins with the same letters.
    fake_remote_mount(dir.path() / "net");
    EXPECT_EQ(VolumeKind::Remote, is_remote_volume(dir.path() / "net"));
    EXPECT_EQ(VolumeKind::Remote, is_remote_volume(dir.path() / "net/a/b"));
    EXPECT_EQ(VolumeKind::Local, is_remote_volume(dir.path()));
    EXPECT_EQ(VolumeKind::Unknown, is_remote_volume(dir.path() / "network"));  // a sibling
    EXPECT_NE(local_device, volume_device(dir.path() / "net/a"));
    // An empty path ends the fake, and net/a is again just a missing path.
    fake_remote_mount({});
    EXPECT_EQ(VolumeKind::Unknown, is_remote_volume(dir.path() / "net/a"));
}

}  // namespace
}  // namespace editor::platform
