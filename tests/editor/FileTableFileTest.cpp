/*
 * Checks how a FileTable is stored on disk: what save writes, what read_file_table gives back and
 * which files it refuses. The tests build a table, save it into a temporary folder under a key and
 * a stamp, and read it back with the same or altered arguments. Refusals are provoked by rewriting
 * the target with changed bytes. The expected sizes and offsets follow one layout: a 48-byte
 * header, the key, the folder columns, the file columns and then the names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "editor/ByteFormat.h"
#include "editor/FileTable.h"
#include "tests/editor/FileTableBuilder.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TableBuilder;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The root is left out because a reader supplies its own. Verdicts are compared through verdict(),
// so values changed by set_verdict count too. The ASSERT on the row counts leaves this function
// before the loop could ask b for a row it does not have.
void expect_same(const FileTable& a, const FileTable& b) {
    EXPECT_EQ(a.columns.folder_parent, b.columns.folder_parent);
    EXPECT_EQ(a.columns.folder_name_offset, b.columns.folder_name_offset);
    EXPECT_EQ(a.columns.folder_name_length, b.columns.folder_name_length);
    EXPECT_EQ(a.columns.file_folder, b.columns.file_folder);
    EXPECT_EQ(a.columns.file_name_offset, b.columns.file_name_offset);
    EXPECT_EQ(a.columns.file_name_length, b.columns.file_name_length);
    EXPECT_EQ(a.columns.file_size, b.columns.file_size);
    EXPECT_EQ(a.columns.file_mtime, b.columns.file_mtime);
    EXPECT_EQ(a.columns.names, b.columns.names);
    EXPECT_EQ(a.folder_paths, b.folder_paths);
    ASSERT_EQ(a.file_count(), b.file_count());
    for (uint64_t r = 0; r < a.file_count(); ++r) EXPECT_EQ(a.verdict(r), b.verdict(r)) << r;
}

// Three folders with the root and three files, whose names take 1 + 1 + 3 + 5 + 1 = 11 bytes. The
// size 1 << 40 would be lost if the size column were cut to 32 bits.
FileTable sample() {
    return FileTable("/r", TableBuilder()
                               .folder("a")
                               .folder("a/b")
                               .file(0, "top", 5, 132000000000000000ULL, FileVerdict::kVerdictText)
                               .file(2, "x.bin", 1ULL << 40, 7, FileVerdict::kVerdictBinary)
                               .file(2, "y", 0, 0)
                               .columns());
}

TEST(FileTableFile, EmptyTableHasTheMinimalSizeAndReadsBack) {
    test::TempDir dir;
    const auto target = dir.path() / "t.qelftab";
    FileTable table("/r", TableBuilder().columns());
    ASSERT_TRUE(table.save("key12", 9, target));
    // The root folder alone costs 4 + 4 + 2 = 10 bytes after the 48-byte header, which makes 58;
    // the key adds 5.
    EXPECT_EQ(58u + 5u, std::filesystem::file_size(target));
    const std::string bytes = slurp(target);
    // Eight magic bytes, then version 2 and key length 5 as little-endian 32-bit numbers. The
    // explicit length 16 is needed because the literal contains zero bytes.
    EXPECT_EQ(std::string("QELFTAB\0\x02\0\0\0\x05\0\0\0", 16), bytes.substr(0, 16));
    auto back = read_file_table(target, "key12", 9, "/other");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::filesystem::path("/other"), back->root);
    expect_same(table, *back);
}

TEST(FileTableFile, SavesCurrentVerdictsAndReadsWithZeroLearned) {
    test::TempDir dir;
    const auto target = dir.path() / "t.qelftab";
    FileTable table = sample();
    // Row 2 was built with an unknown verdict, so this one exists just because it was set
    // afterwards, and the saved file must carry it.
    table.set_verdict(2, FileVerdict::kVerdictText);
    ASSERT_TRUE(table.save("root", 1, target));
    // A folder takes 10 bytes and a file 4 + 4 + 2 + 8 + 8 + 1 = 27, so the total is 48 + 4 + 30 +
    // 81 + 11 = 174.
    EXPECT_EQ(48u + 4 + 3 * 10 + 27 * 3 + table.columns.names.size(),
              std::filesystem::file_size(target));
    auto back = read_file_table(target, "root", 1, "/r");
    ASSERT_TRUE(back);
    expect_same(table, *back);
    EXPECT_EQ(FileVerdict::kVerdictText, back->verdict(2));
    EXPECT_EQ(0u, back->learned_count());
    EXPECT_EQ(0u, std::filesystem::file_size(target) - slurp(target).size());
}

TEST(FileTableFile, RefusesEveryMismatchAndDamage) {
    test::TempDir dir;
    const auto target = dir.path() / "t.qelftab";
    ASSERT_TRUE(sample().save("Root", 3, target));
    const std::string good = slurp(target);
    // The untouched file must read back first; after that a refusal can be put down to the one
    // argument that differs.
    ASSERT_TRUE(read_file_table(target, "Root", 3, "/r"));
    EXPECT_FALSE(read_file_table(target, "Root", 4, "/r")) << "stamp";
    EXPECT_FALSE(read_file_table(target, "root", 3, "/r")) << "key differing in case";
    EXPECT_FALSE(read_file_table(target, "Roo", 3, "/r")) << "key length";
    EXPECT_FALSE(read_file_table(dir.path() / "missing.qelftab", "Root", 3, "/r"));
    EXPECT_FALSE(read_file_table(dir.path(), "Root", 3, "/r")) << "a folder";

    const uint64_t folders_at = 48 + 4;  // folder_parent column
    const uint64_t files_at = folders_at + 10 * 3;
    // The verdict column comes last of the file columns, behind 26 bytes per file: 52 + 30 + 78
    // puts it at offset 160.
    const uint64_t verdicts_at = files_at + 26 * 3;
    struct Damage {
        const char* what;
        std::string bytes;
    };
    // Overwrites bytes in place and keeps the length, so a refusal has to come from the content
    // and not from a size check.
    auto patched = [&](size_t at, std::string_view with) {
        std::string b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    // Offset folders_at + 4 is the parent of folder 1, which becomes its own parent. Offset
    // files_at + 8 is the folder of the third file, turned from 2 into 0 right after a file in
    // folder 2.
    const std::vector<Damage> damages = {
        {"appended byte", good + "x"},
        {"removed byte", good.substr(0, good.size() - 1)},
        {"short header", good.substr(0, 47)},
        {"empty", ""},
        {"magic", patched(0, "QELFTAX")},
        {"magic zero byte", patched(7, "!")},
        {"version 1", patched(8, std::string("\x01\0\0\0", 4))},
        {"parent not below own index", patched(folders_at + 4, std::string("\x01\0\0\0", 4))},
        {"verdict 3", patched(verdicts_at, "\x03")},
        {"file folder decreasing", patched(files_at + 8, std::string("\x00\0\0\0", 4))},
    };
    for (const auto& d : damages) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the read below.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << d.bytes;
        EXPECT_FALSE(read_file_table(target, "Root", 3, "/r")) << d.what;
    }

    // D = 0 with a size that matches the header's other counts.
    std::string zero(48, '\0');
    zero.replace(0, 8, std::string("QELFTAB\0", 8));
    // Byte 8 is the low byte of the version, so the header claims version 2 and is not refused for
    // that.
    zero[8] = 2;
    std::ofstream(target, std::ios::binary | std::ios::trunc) << zero;
    EXPECT_FALSE(read_file_table(target, "", 0, "/r"));
}

TEST(FileTableFile, RefusesAChainOfFoldersThatWouldExplodeIntoPaths) {
    // Every folder names the same 4096-byte name and is the child of the one before it: tiny on
    // disk, but its paths would need tens of gigabytes.
    FileTable::Columns c;
    const uint32_t folders = 40000;
    c.names.assign(4096, 'n');
    c.folder_parent.resize(folders);
    c.folder_name_offset.assign(folders, 0);
    c.folder_name_length.assign(folders, 4096);
    c.folder_name_length[0] = 0;
    // Folder i lies i levels deep, so the last path alone would take about 39999 * 4097 bytes,
    // some 164 MB.
    for (uint32_t i = 1; i < folders; ++i) c.folder_parent[i] = i - 1;
    // The columns by themselves pass validation, so the refusal below must come from the reader's
    // own bound.
    ASSERT_TRUE(c.valid());
    // The header is written by hand since a FileTable carries its folder_paths, and constructing
    // one would expand the chain. The fields add up to 8 + 2 * 4 + 4 * 8 = 48 bytes.
    std::string bytes("QELFTAB\0", 8);
    append_u32_le(bytes, 2);
    append_u32_le(bytes, 0);
    append_u64_le(bytes, 0);
    append_u64_le(bytes, folders);
    append_u64_le(bytes, 0);
    append_u64_le(bytes, c.names.size());
    bytes.append(reinterpret_cast<const char*>(c.folder_parent.data()), 4 * folders);
    bytes.append(reinterpret_cast<const char*>(c.folder_name_offset.data()), 4 * folders);
    bytes.append(reinterpret_cast<const char*>(c.folder_name_length.data()), 2 * folders);
    bytes += c.names;
    test::TempDir dir;
    const auto target = dir.path() / "t.qelftab";
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(read_file_table(target, "", 0, "/r"));
}

TEST(FileTableFile, FailedSaveLeavesNothingBehind) {
    test::TempDir dir;
    FileTable table = sample();
    EXPECT_FALSE(table.save("k", 0, dir.path() / "missing" / "t.qelftab"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

    // A target that is a folder cannot be replaced; no temporary stays beside it.
    std::filesystem::create_directory(dir.path() / "t.qelftab");
    // An entry inside means that a plain remove could not clear the way for the new file either.
    std::filesystem::create_directory(dir.path() / "t.qelftab" / "inside");
    EXPECT_FALSE(table.save("k", 0, dir.path() / "t.qelftab"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The iterator does not descend, so the one entry is the target folder itself.
    EXPECT_EQ(1, entries);
}

TEST(FileTableFile, SaveReplacesAnExistingFile) {
    test::TempDir dir;
    const auto target = dir.path() / "t.qelftab";
    ASSERT_TRUE(FileTable("/r", TableBuilder().columns()).save("k", 0, target));
    ASSERT_TRUE(sample().save("k", 0, target));
    auto back = read_file_table(target, "k", 0, "/r");
    ASSERT_TRUE(back);
    EXPECT_EQ(3u, back->file_count());
}

}  // namespace
}  // namespace editor
