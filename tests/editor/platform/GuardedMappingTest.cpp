#include "editor/platform/GuardedMapping.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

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
    EXPECT_EQ('q', m.data()[100]);
    EXPECT_FALSE(m.changed_on_disk());
    EXPECT_EQ(0, m.data()[3 * 4096 + 5]);
    EXPECT_TRUE(m.changed_on_disk());
    EXPECT_EQ(0, m.data()[4096]);

    GuardedMapping moved = std::move(m);
    EXPECT_FALSE(m.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.changed_on_disk());
    moved.reset();
    EXPECT_FALSE(moved.changed_on_disk());
}

// A fault in a mapping nobody registered still ends the process: the guard only covers its own.
TEST(GuardedMappingDeathTest, ForeignFaultsAreNotSwallowed) {
    TempDir dir;
    auto path = dir.write("g", std::string(3 * 4096, 'z'));
    auto guarded_handle = open_regular_for_read(path);
    ASSERT_TRUE(guarded_handle);
    GuardedMapping guarded = GuardedMapping::map(*guarded_handle, 4096);  // installs the handler
    ASSERT_TRUE(guarded.valid());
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
