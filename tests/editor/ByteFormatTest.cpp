/*
 * Pins down byte-level results that other code can depend on, namely a 64-bit hash and
 * little-endian integers, and then checks how map_file() treats ordinary, empty, missing and
 * special files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/ByteFormat.h"
#include "editor/MappedView.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

TEST(ByteFormat, Fnv1a64UsesTheRecordStartValue) {
    // Hashing no bytes returns the start value itself. It is not the usual FNV-1a one, so a stock
    // implementation gives different hashes.
    EXPECT_EQ(0x14650fb0739d0383ULL, fnv1a64(std::string_view{}));
    // One step by hand: (start ^ 'a') * prime.
    EXPECT_EQ((0x14650fb0739d0383ULL ^ 0x61ULL) * 0x100000001b3ULL, fnv1a64(std::string_view("a")));
}

TEST(ByteFormat, AppendersWriteLowestByteFirst) {
    std::string out;
    append_u32_le(out, 258);
    // 258 is 0x102, hence 02 01 00 00. The explicit length keeps the zero bytes, at which a plain
    // C string would end.
    EXPECT_EQ(std::string("\x02\x01\x00\x00", 4), out);
    out.clear();
    append_u64_le(out, 1);
    EXPECT_EQ(std::string("\x01\0\0\0\0\0\0\0", 8), out);
}

TEST(MappedViewTest, MapsWholeFilesAndMovesOwnership) {
    test::TempDir dir;
    const auto empty = dir.write("empty", "");
    const auto full = dir.write("full", "hello");

    auto e = map_file(empty);
    ASSERT_TRUE(e.has_value());
    // An empty file is a success with a null pointer and size 0, distinct from the empty optional
    // of a failure.
    EXPECT_EQ(nullptr, e->data);
    EXPECT_EQ(0u, e->size);

    EXPECT_FALSE(map_file(dir.path() / "missing").has_value());
    EXPECT_FALSE(map_file(dir.path()).has_value());

    auto v = map_file(full);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(v->data), v->size));
    MappedView moved = std::move(*v);
    EXPECT_EQ(nullptr, v->data);
    EXPECT_EQ(0u, v->size);
    // Unmapping the moved-from view must do nothing, since the mapping now belongs to `moved`.
    v->unmap();
    EXPECT_EQ(5u, moved.size);
}

TEST(MappedViewTest, RefusesAFifoWithoutBlocking) {
    test::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Opening a FIFO for plain reading waits for a writer, and none ever comes here, so a blocking
    // open would hang the test.
    EXPECT_FALSE(map_file(fifo).has_value());
}

}  // namespace
}  // namespace editor
