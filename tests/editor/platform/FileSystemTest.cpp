#include "editor/platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

using test::TempDir;

// Only regular files open, none of the others waits, and the open's type check hands back the
// size and time that a later query of the descriptor gives.
TEST(FileSystemTest, OpensRegularFilesOnlyAndReportsTheirInfo) {
    TempDir dir;
    const std::string text(10000, 'r');
    const auto file = dir.write("file.txt", text);
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const auto& refused : {fifo, dir.path(), dir.path() / "missing"}) {
        FileInfo info;
        EXPECT_FALSE(open_regular_for_read(refused, info).has_value()) << refused;
    }

    FileInfo info;
    const auto handle = open_regular_for_read(file, info);
    ASSERT_TRUE(handle.has_value());
    const auto again = file_info(*handle);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(text.size(), info.size);
    EXPECT_EQ(again->modified.unix_ms(), info.modified.unix_ms());
    // The descriptor stays non-blocking; a regular file reads whole all the same.
    std::string got(text.size() + 10, '\0');
    EXPECT_EQ(static_cast<int64_t>(text.size()), read_at(*handle, 0, got.data(), got.size()));
    EXPECT_EQ(text, got.substr(0, text.size()));
}

}  // namespace
}  // namespace editor::platform
