// Select all, erase and undo on a sparse file far larger than memory, opened mapped: the erase
// must lend the removed bytes instead of copying them, so memory stays flat, and the text that
// undo brings back must save to a byte-identical copy. Its own binary: the memory it measures is
// its own, and CTest runs it alone under the "slow" label.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/AtomicFile.h"
#include "editor/Document.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

constexpr uint64_t kMiB = 1'048'576;
constexpr uint64_t kGiB = 1024 * kMiB;

// A sparse file of `size` bytes with a few real lines at its start, middle and end.
std::filesystem::path sparse_file(const test::TempDir& dir, const char* name, uint64_t size) {
    const auto path = dir.path() / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, ::ftruncate(fd, static_cast<off_t>(size)));
    const std::string head = "first line\nsecond line\n";
    const std::string middle = "\nin the middle\n";
    const std::string tail = "\nlast line, no final newline";
    const std::pair<uint64_t, const std::string*> parts[] = {
        {0, &head}, {size / 2, &middle}, {size - tail.size(), &tail}};
    for (const auto& [at, text] : parts) {
        EXPECT_EQ(static_cast<ssize_t>(text->size()),
                  ::pwrite(fd, text->data(), text->size(), static_cast<off_t>(at)));
    }
    ::close(fd);
    return path;
}

// A field of /proc/self/status in KiB.
uint64_t status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

// Starts the peak (VmHWM) over at the current resident size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The document's text through the core's atomic file, the road a plain UTF-8 save takes.
bool save_copy(const Document& doc, const std::filesystem::path& target) {
    AtomicFile file;
    if (!file.open(target)) return false;
    bool ok = true;
    const PieceTable& table = doc.table();
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view chunk) {
        ok = file.write(chunk);
        return ok;
    });
    return ok && file.commit();
}

// True when both files hold the same bytes, read in blocks.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return false;
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    std::vector<char> ba(4 * kMiB);
    std::vector<char> bb(ba.size());
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
    return true;
}

// Erases everything and undoes it; the removed bytes are never handed out as a copy.
void erase_all_and_undo(Document& doc) {
    const uint64_t size = doc.table().size();
    Document::Change erased;
    auto sub = doc.add_listener([&](const Document::Change& c) {
        if (c.kind == Document::Change::Erased) erased = c;
    });
    doc.erase(0, size);
    EXPECT_EQ(0u, doc.table().size());
    EXPECT_EQ(size, erased.bytes_removed);
    EXPECT_EQ(size, erased.removed.bytes);
    EXPECT_TRUE(erased.text.empty());
    EXPECT_EQ(5u, erased.newlines_removed);
    erased = {};
    ASSERT_TRUE(doc.undo());
    ASSERT_EQ(size, doc.table().size());
    EXPECT_EQ(6u, doc.table().line_count());
}

TEST(LargeSparseFile, EraseAllAndUndoKeepsMemoryFlat) {
    test::TempDir dir;
    const uint64_t size = 8 * kGiB;
    const auto path = sparse_file(dir, "huge.txt", size);
    Document doc;
    ASSERT_EQ(0, doc.open(path));
    ASSERT_TRUE(doc.table().mapped());
    ASSERT_EQ(DocumentMode::HugeSlice, doc.mode());
    reset_peak();
    const uint64_t before = status_kib("VmRSS");
    erase_all_and_undo(doc);
    // Signed: pages the kernel reclaims leave the peak below the resident size read before.
    const int64_t growth_kib = int64_t(status_kib("VmHWM")) - int64_t(before);
    std::cout << "[ memory   ] erase and undo of " << size / kGiB << " GiB grew the peak by "
              << growth_kib << " KiB\n";
    EXPECT_LT(growth_kib, 64 * 1024);
    EXPECT_EQ("first line\n", doc.table().text(0, 11));
    EXPECT_EQ("\nin the middle\n", doc.table().text(size / 2, 15));
    EXPECT_EQ("no final newline", doc.table().text(size - 16, 16));
}

TEST(LargeSparseFile, UndoneEraseSavesTheSameBytes) {
    test::TempDir dir;
    const auto path = sparse_file(dir, "large.txt", 256 * kMiB);
    Document doc;
    ASSERT_EQ(0, doc.open(path));
    ASSERT_TRUE(doc.table().mapped());
    erase_all_and_undo(doc);
    const auto copy = dir.path() / "copy.txt";
    ASSERT_TRUE(save_copy(doc, copy));
    EXPECT_TRUE(same_bytes(path, copy));
}

}  // namespace
}  // namespace editor
