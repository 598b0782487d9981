/*
 * Checks mappings that survive their file being cut short, and how they are given up. The first
 * test truncates a mapped file and expects zeros and a changed flag where the bytes are gone. The
 * second hands mappings over for release and asks the kernel whether their addresses are still
 * mapped. The last makes sure that a fault outside a guarded mapping still kills the process.
 */
#include "editor/platform/GuardedMapping.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

using test::TempDir;

TEST(GuardedMappingTest, TruncatedTailReadsAsZerosAndIsReported) {
    TempDir dir;
    std::string text(5 * 4096, 'q');
    auto path = dir.write("f", text);
    auto handle = open_regular_for_read(path);
    ASSERT_TRUE(handle);
    GuardedMapping m = GuardedMapping::map(*handle, text.size());
    ASSERT_TRUE(m.valid());
    EXPECT_EQ('q', m.data()[text.size() - 1]);
    ASSERT_EQ(0, ::truncate(path.c_str(), 4096));
    // The first page still has file bytes behind it, so reading it causes no fault and the flag
    // stays false. Truncation alone is not noticed, only a read of a lost page.
    EXPECT_EQ('q', m.data()[100]);
    EXPECT_FALSE(m.changed_on_disk());
    // Offset 3 * 4096 + 5 = 12293 lies beyond the new end at 4096, so the read faults, and the
    // guard answers it with zeros.
    EXPECT_EQ(0, m.data()[3 * 4096 + 5]);
    EXPECT_TRUE(m.changed_on_disk());
    EXPECT_EQ(0, m.data()[4096]);

    // The flag travels with the mapping when it is moved, and reset clears it.
    GuardedMapping moved = std::move(m);
    EXPECT_FALSE(m.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.changed_on_disk());
    moved.reset();
    EXPECT_FALSE(moved.changed_on_disk());
}

// mincore fails with ENOMEM for an unmapped page, so only that error counts as gone. The address
// must be page-aligned, or the call fails with EINVAL and the page is taken for mapped.
bool still_mapped(const void* p) {
    unsigned char vec = 0;
    return ::mincore(const_cast<void*>(p), 4096, &vec) == 0 || errno != ENOMEM;
}

// A small mapping goes at once; a large one by the release thread, before the wait returns.
TEST(GuardedMappingTest, HandedOverMappingsAreUnmapped) {
    TempDir dir;
    auto small_path = dir.write("small", std::string(3 * 4096, 's'));
    const auto large_path = dir.path() / "large";
    dir.write("large", "l");
    // Growing the file leaves a hole after the one written byte, so it reaches the background size
    // without that much data being written. The hole reads as zeros.
    ASSERT_EQ(0, ::truncate(large_path.c_str(), static_cast<off_t>(kBackgroundReleaseBytes)));
    auto small_handle = open_regular_for_read(small_path);
    auto large_handle = open_regular_for_read(large_path);
    ASSERT_TRUE(small_handle && large_handle);

    GuardedMapping small = GuardedMapping::map(*small_handle, 3 * 4096);
    ASSERT_TRUE(small.valid());
    // The address is noted before the move, because the mapping is handed over by then.
    const void* small_at = small.data();
    release_in_background(std::move(small));
    EXPECT_FALSE(still_mapped(small_at));

    std::vector<const void*> large_at;
    for (int i = 0; i < 3; ++i) {
        GuardedMapping large = GuardedMapping::map(*large_handle, kBackgroundReleaseBytes);
        ASSERT_TRUE(large.valid());
        EXPECT_EQ('l', large.data()[0]);
        EXPECT_EQ(0, large.data()[kBackgroundReleaseBytes - 1]);
        large_at.push_back(large.data());
        release_in_background(std::move(large));
    }
    release_in_background(GuardedMapping{});  // an empty one is nothing to do
    wait_for_background_releases();
    // The addresses are checked only after the wait, since until then the release thread may not
    // have reached them.
    for (const void* at : large_at) EXPECT_FALSE(still_mapped(at));
}

// A fault in a mapping nobody registered still ends the process: the guard only covers its own.
TEST(GuardedMappingDeathTest, ForeignFaultsAreNotSwallowed) {
    TempDir dir;
    auto path = dir.write("g", std::string(3 * 4096, 'z'));
    auto guarded_handle = open_regular_for_read(path);
    ASSERT_TRUE(guarded_handle);
    GuardedMapping guarded = GuardedMapping::map(*guarded_handle, 4096);  // installs the handler
    ASSERT_TRUE(guarded.valid());
    // The block runs in a child process. Its read at 8192 has no file bytes left behind it and
    // raises SIGBUS, and volatile keeps the compiler from dropping the unused read. If truncate
    // fails, the block returns alive and the expectation fails. The empty pattern accepts whatever
    // the child prints.
    EXPECT_DEATH(
        {
            auto handle = open_regular_for_read(path);
            const auto* p =
                static_cast<const volatile unsigned char*>(map_read_only(*handle, 3 * 4096));
            if (::truncate(path.c_str(), 0) != 0) return;
            unsigned char c = p[2 * 4096];
            (void)c;
        },
        "");
}

}  // namespace
}  // namespace editor::platform
