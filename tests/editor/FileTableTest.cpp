/*
 * Tests the table of folders and files in memory, from the rules for a single name up to whole
 * columns, path building and verdicts. TableBuilder supplies well-formed columns, which the tests
 * use as they are or damage in one place before asking valid(). A FileTable made from them derives
 * the folder paths and the first row of the folders, and keeps verdicts that can be set through a
 * const table from several threads. The last test covers the conversion of file times to the tick
 * stamps that are stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "editor/FileTable.h"
#include "editor/platform/FileSystem.h"
#include "tests/editor/FileTableBuilder.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TableBuilder;

TEST(StorableName, RulesOfThisPlatform) {
    struct Case {
        std::string name;
        bool storable;
    };
    // The byte strings probe the edges of UTF-8: C0 80, C1 BF, E0 9F 80 and F0 8F BF BF are
    // overlong, ED A0 80 is a surrogate, F4 90 80 80 and F5 lie past U+10FFFF, E2 82 is cut short
    // and 80 is a lone continuation byte. The longest accepted name, 65535 bytes, is the largest
    // length a 16-bit column can hold.
    const std::vector<Case> cases = {
        {"", false},
        {".", false},
        {"..", false},
        {std::string("a\0b", 3), false},
        {"a/b", false},
        // Windows-only refusals do not apply here.
        {"10:00.log", true},
        {"a\\b", true},
        {"trailing.", true},
        {"trailing ", true},
        {"con", true},
        {"nul.tar.gz", true},
        {"CONX", true},
        {".gitignore", true},
        {"...a", true},
        {"a..b", true},
        {"<|?*>", true},
        {std::string(65535, 'x'), true},
        {std::string(65536, 'x'), false},
        {"caf\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc0\x80", false},
        {"\xe0\x9f\x80", false},
        {"\xed\xa0\x80", false},
        {"\xf0\x8f\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},
        {"\xf5\x80\x80\x80", false},
        {"x\xe2\x82", false},
        {"\x80", false},
        {"\xc1\xbf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.storable, is_storable_name(c.name)) << "name: " << c.name;
}

// Case does not matter and the part before the first dot decides, so "nul.tar.gz" is reserved. One
// digit must follow "com" or "lpt", and 0 does not count. The check answers the same on this
// platform, although is_storable_name accepts "con" here.
TEST(StorableName, ReservedDeviceNames) {
    for (const char* yes : {"con", "Con.txt", "lpt9.log", "nul.tar.gz", "AUX", "com1"}) {
        EXPECT_TRUE(is_reserved_device_name(yes)) << yes;
    }
    for (const char* no : {"CONX", "COM0", "COM10", "lpt", ".gitignore", "co", ""}) {
        EXPECT_FALSE(is_reserved_device_name(no)) << no;
    }
}

TEST(FileTableTest, EmptyRootAndColumnChecks) {
    // Columns without even the root folder are not a valid table; an empty table still has one
    // folder.
    FileTable::Columns none;
    EXPECT_FALSE(none.valid());

    FileTable::Columns empty = TableBuilder().columns();
    ASSERT_TRUE(empty.valid());
    FileTable table("/r", std::move(empty));
    EXPECT_EQ(1u, table.folder_count());
    EXPECT_EQ(0u, table.file_count());
    EXPECT_EQ("", table.folder_paths[0]);
    // There is one entry more than there are folders: the files of folder f are the rows from
    // entry f up to, but not including, entry f + 1.
    EXPECT_EQ((std::vector<uint64_t>{0, 0}), table.folder_first_file);

    // The four one-letter names give a blob of 4 bytes, so the offset 100 and the length 200 used
    // below reach past it. With three folders, 3 is the first folder index out of range.
    auto base = [] {
        return TableBuilder().folder("a").folder("a/b").file(1, "x").file(2, "y").columns();
    };
    ASSERT_TRUE(base().valid());
    struct Damage {
        const char* what;
        void (*apply)(FileTable::Columns&);
    };
    const std::vector<Damage> damages = {
        {"parent not below own index", [](FileTable::Columns& c) { c.folder_parent[1] = 1; }},
        {"root has a parent", [](FileTable::Columns& c) { c.folder_parent[0] = 1; }},
        {"root has a name", [](FileTable::Columns& c) { c.folder_name_length[0] = 1; }},
        {"file folders decrease", [](FileTable::Columns& c) { c.file_folder[1] = 0; }},
        {"file folder out of range", [](FileTable::Columns& c) { c.file_folder[1] = 3; }},
        {"name past the blob", [](FileTable::Columns& c) { c.file_name_offset[1] = 100; }},
        {"folder name past the blob", [](FileTable::Columns& c) { c.folder_name_length[2] = 200; }},
        {"verdict 3", [](FileTable::Columns& c) { c.verdicts[0] = 3; }},
        {"column length", [](FileTable::Columns& c) { c.file_size.pop_back(); }},
        {"unstorable name", [](FileTable::Columns& c) { c.file_name_length[0] = 0; }},
    };
    for (const auto& d : damages) {
        // A fresh copy for each damage keeps the damages from adding up.
        auto c = base();
        d.apply(c);
        EXPECT_FALSE(c.valid()) << d.what;
    }
}

// Names are checked the same way whether the names of a table are all plain ASCII or not.
TEST(FileTableTest, ColumnsRefuseUnstorableNamesInPlainAndUtf8Blobs) {
    struct Case {
        std::string name;
        bool storable;
    };
    const std::vector<Case> cases = {
        {"x", true},
        {".", false},
        {"..", false},
        {"...", true},
        {".a", true},
        {"a.", true},
        {"a/b", false},
        {std::string(1, '\0'), false},
        {"\xc3\xa9", true},
        {"\xc3", false},
        {"\xff", false},
        {"a\xed\xa0\x80", false},
        {std::string(20, 'z') + "/", false},
        {std::string(20, 'z') + ".", true},
        // The same bytes early in a long name, where the blob is read eight bytes at a time.
        {"a/" + std::string(20, 'z'), false},
        {std::string(1, '\0') + std::string(20, 'z'), false},
        {"\xc3\xa9" + std::string(20, 'z'), true},
        {"\x80" + std::string(20, 'z'), false},
    };
    for (const Case& c : cases) {
        // One plain and one accented neighbour put the same name into an ASCII blob and into a
        // non-ASCII one, and the answer must not change.
        for (const std::string& neighbour :
             {std::string("plain"), std::string("\xc3\xa9t\xc3\xa9")}) {
            auto cols = TableBuilder().folder("d").file(1, neighbour).file(1, c.name).columns();
            EXPECT_EQ(c.storable, cols.valid())
                << "file " << testing::PrintToString(c.name) << " beside " << neighbour;
            EXPECT_EQ(c.storable, is_storable_name(c.name));
            // The builder splits a folder path at its last slash, so a name containing one would
            // become a different tree instead of an unstorable name.
            if (c.name.find('/') == std::string::npos) {
                auto folders =
                    TableBuilder().folder(neighbour).folder(neighbour + "/" + c.name).columns();
                EXPECT_EQ(c.storable, folders.valid())
                    << "folder " << testing::PrintToString(c.name);
            }
        }
    }
    // A name may not end inside a character whose rest is the next name: the blob as a whole is
    // well-formed UTF-8 here.
    auto split = TableBuilder().folder("d").file(1, "\xc3").file(1, "\xa9").columns();
    EXPECT_FALSE(split.valid());
}

TEST(FileTableTest, PathsLookupsAndRanges) {
    // The folders are in byte order of their whole paths: '-' is 0x2D and '/' is 0x2F, so "a-b"
    // comes before "a/b".
    FileTable table("/r", TableBuilder()
                              .folder("a")
                              .folder("a-b")
                              .folder("a/b")
                              .file(0, "top.txt")
                              .file(3, "w.txt")
                              .file(3, "x.txt")
                              .columns());
    EXPECT_EQ((std::vector<std::string>{"", "a", "a-b", "a/b"}), table.folder_paths);
    // The root owns row 0, folders 1 and 2 have empty ranges, and folder 3 owns rows 1 and 2.
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 1, 1, 3}), table.folder_first_file);
    // Starts with old text to show that relative_path replaces the content of its output string
    // and does not append to it.
    std::string rel = "reused";
    table.relative_path(2, rel);
    EXPECT_EQ("a/b/x.txt", rel);
    table.relative_path(0, rel);
    EXPECT_EQ("top.txt", rel);
    EXPECT_EQ(std::filesystem::path("/r/a/b/x.txt"), table.path(2));
    EXPECT_EQ(std::filesystem::path("/r/top.txt"), table.path(0));
    EXPECT_EQ("w.txt", table.name(1));
    EXPECT_EQ(1u, table.find_folder("a"));
    // find_folder gives the first index whose path is not less than the one asked for. "b" sorts
    // after the four folders and gives 4, the folder count; "a/a" gives 3, where "a/b" stands. A
    // caller must compare the path at that index to know whether the folder exists.
    EXPECT_EQ(4u, table.find_folder("b"));
    EXPECT_EQ(0u, table.find_folder(""));
    EXPECT_EQ(3u, table.find_folder("a/a"));
}

// Paths are joined as strings; they must be the bytes that joining with `/` gives, whatever
// the root looks like.
TEST(FileTableTest, PathsAreThoseOfPathJoins) {
    for (const char* root : {"/r", "/r/", "/", "", "rel", "rel/", ".", "/r//"}) {
        FileTable table(root, TableBuilder().folder("a").folder("a/b c").file(0, "top.txt")
                                  .file(2, "x y.txt").columns());
        const std::filesystem::path r(root);
        // The native strings are compared because path equality works on elements and would
        // overlook a doubled slash.
        EXPECT_EQ((r / "top.txt").native(), table.path(0).native()) << root;
        EXPECT_EQ((r / "a/b c" / "x y.txt").native(), table.path(1).native()) << root;
    }
}

// A stored verdict byte is taken only when it names a verdict; a table made from columns that
// were never checked keeps such a file's verdict unknown.
TEST(FileTableTest, StoredVerdictBytesAreCheckedNotCast) {
    const struct {
        uint8_t byte;
        std::optional<FileVerdict> verdict;
    } cases[] = {{0, FileVerdict::kVerdictUnknown},
                 {1, FileVerdict::kVerdictText},
                 {2, FileVerdict::kVerdictBinary},
                 {3, std::nullopt},
                 {255, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.verdict, file_verdict_from_byte(c.byte)) << int(c.byte);
        FileTable::Columns columns = TableBuilder().file(0, "a").columns();
        // Written straight into the column, since the builder takes a FileVerdict and the bytes 3
        // and 255 name none. The table is constructed without calling valid().
        columns.verdicts[0] = c.byte;
        const FileTable table("/r", std::move(columns));
        EXPECT_EQ(c.verdict.value_or(FileVerdict::kVerdictUnknown), table.verdict(0))
            << int(c.byte);
    }
}

TEST(FileTableTest, VerdictsCountLearnedOnlyFromUnknown) {
    FileTable table("/r", TableBuilder()
                              .file(0, "a")
                              .file(0, "b")
                              .file(0, "c", 0, 0, FileVerdict::kVerdictText)
                              .columns());
    EXPECT_EQ(0u, table.learned_count());
    EXPECT_EQ(FileVerdict::kVerdictText, table.verdict(2));
    // Row 0 leaves unknown once and counts once; the change from text to binary does not count
    // again. Row 2 arrived with a verdict, so setting it to unknown adds nothing.
    table.set_verdict(0, FileVerdict::kVerdictText);
    table.set_verdict(0, FileVerdict::kVerdictBinary);
    EXPECT_EQ(1u, table.learned_count());
    table.set_verdict(1, FileVerdict::kVerdictText);
    table.set_verdict(1, FileVerdict::kVerdictText);
    EXPECT_EQ(2u, table.learned_count());
    table.set_verdict(2, FileVerdict::kVerdictUnknown);
    table.set_verdict(2, FileVerdict::kVerdictUnknown);
    EXPECT_EQ(2u, table.learned_count());
    EXPECT_EQ(FileVerdict::kVerdictBinary, table.verdict(0));

    // Moving keeps the verdict storage.
    FileTable moved(std::move(table));
    EXPECT_EQ(FileVerdict::kVerdictBinary, moved.verdict(0));
    EXPECT_EQ(2u, moved.learned_count());
}

TEST(FileTableTest, ConcurrentVerdictsCountEachRowOnce) {
    TableBuilder b;
    // The numbers start at 100000 to give the names equal width, so their numeric order is also
    // their byte order.
    for (int i = 0; i < 1000; ++i) b.file(0, "f" + std::to_string(100000 + i));
    const auto table = std::make_shared<const FileTable>("/r", b.columns());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&table, t] {
            // Two threads write text and two write binary to the same rows. Which verdict stays is
            // left open; the count must be 1000, so just one of the four competing writes to a row
            // may be taken as the step away from unknown.
            for (uint64_t r = 0; r < table->file_count(); ++r)
                table->set_verdict(r,
                                   t % 2 ? FileVerdict::kVerdictText : FileVerdict::kVerdictBinary);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(1000u, table->learned_count());
}

}  // namespace
}  // namespace editor

namespace editor::platform {
namespace {

TEST(FileTimeStamp, TicksOfStoredStampsNeverWrap) {
    // Ticks are 100 ns steps since 1601, and the Unix epoch lies 11644473600 seconds later, hence
    // 11644473600 * 10^7. One second before 1601 is clamped to 0, and a time too large for 64 bits
    // to UINT64_MAX.
    EXPECT_EQ(116444736000000000ULL, (FileTime{0, 0}.stamp_ticks()));
    EXPECT_EQ(static_cast<uint64_t>(FileTime{1700000000, 123456789}.windows_ticks()),
              (FileTime{1700000000, 123456789}.stamp_ticks()));
    EXPECT_EQ(0u, (FileTime{-11644473601LL, 0}.stamp_ticks()));
    EXPECT_EQ(UINT64_MAX, (FileTime{INT64_MAX / 2, 0}.stamp_ticks()));
}

}  // namespace
}  // namespace editor::platform
