/*
 * Drives Document through its public calls and compares text, mode, flags, undo depth and change
 * records with values worked out by hand. Text comes in through open(), where size and bytes
 * decide between mapping, decoding and keeping line breaks, or through set_text(); edits, undo,
 * redo and saves then move the state that listeners hear about. Where a starting text is set,
 * listeners are added after it, so their logs hold just the steps under test. The huge-mode tests
 * lower the open limits until a 310-byte file is mapped and indexed block by block.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/BreakpointLines.h"
#include "editor/Document.h"
#include "editor/LineBlockScanner.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using encoding::TextEncoding;

std::string all_text(const Document& doc) {
    // The table's own bytes, so the result shows line breaks as they are stored: LF alone after
    // normalising, CR LF where breaks or bytes are kept.
    return doc.table().text(0, doc.table().size());
}

// A file of `size` bytes that starts with `head` and continues as a hole (zeros), so boundary
// sizes up to gigabytes cost nothing.
std::filesystem::path sparse_file(const test::TempDir& dir, const std::string& name,
                                  const std::string& head, uint64_t size) {
    auto path = dir.write(name, head);
    // Growing a file with resize_file fills the new part with zeros, which the file system can
    // leave unallocated.
    std::filesystem::resize_file(path, size);
    return path;
}

// An empty text still counts as one line, and undo and redo with no history answer false.
TEST(Document, NewDocumentIsEmptyCleanAndNormal) {
    Document doc;
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(DocumentMode::Normal, doc.mode());
    EXPECT_EQ(1u, doc.table().line_count());
    EXPECT_TRUE(doc.features().folding);
    EXPECT_TRUE(doc.features().breakpoint_column);
    EXPECT_EQ(100'000u, doc.find_all_cap());
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.redo());
}

// keep_bytes is an expected result and also the switch that picks how the file is made, so
// changing it in a case changes the file on disk too.
struct ModeCase {
    std::string name;
    uint64_t size;
    DocumentMode mode;
    bool keep_bytes;
};

TEST(Document, ModeBoundariesAtOpen) {
    test::TempDir dir;
    // Each limit belongs to the mode above it: one byte below kLargeTextBytes is still Normal,
    // while exactly kLargeTextBytes is LargeText and exactly kHugeSliceBytes is HugeSlice.
    const std::vector<ModeCase> cases = {
        {"below 4 MiB", kLargeTextBytes - 1, DocumentMode::Normal, false},
        {"4 MiB", kLargeTextBytes, DocumentMode::LargeText, true},
        {"1 GiB", kHugeSliceBytes, DocumentMode::HugeSlice, true},
    };
    for (const auto& c : cases) {
        Document doc;
        // Only a mapped file may be a hole of zeros: a smaller one would open as binary bytes.
        const auto path = c.keep_bytes
                              ? sparse_file(dir, c.name, "plain text\r\n", c.size)
                              : dir.write(c.name, "plain text\r\n" + std::string(c.size - 12, 'x'));
        ASSERT_EQ(0, doc.open(path)) << c.name;
        EXPECT_EQ(c.mode, doc.mode()) << c.name;
        EXPECT_EQ(c.keep_bytes, doc.keep_bytes()) << c.name;
        EXPECT_EQ(TextEncoding::Utf8, doc.encoding()) << c.name;
        // The small file is 12 bytes of head and size - 12 of filler; normalising drops its single
        // CR, so the table is one byte shorter than the file. Mapped files keep every byte.
        EXPECT_EQ(c.size - (c.keep_bytes ? 0 : 1), doc.table().size()) << c.name;  // CR LF -> LF
        EXPECT_FALSE(doc.is_modified()) << c.name;
    }
    Document huge;
    // Opens the file the last case left in dir, so this path must stay equal to that case's name.
    ASSERT_EQ(0, huge.open(dir.path() / "1 GiB"));
    const auto& f = huge.features();
    // The flags are joined with ||, so a single feature left on in HugeSlice mode fails the check.
    EXPECT_FALSE(f.multiline_regex || f.symbol_indexing || f.minimap || f.soft_wrap || f.folding ||
                 f.change_markers || f.eol_conversion || f.encoding_conversion ||
                 f.breakpoint_column);
    EXPECT_EQ(65'536u, huge.highlight_window());
    EXPECT_EQ(1'000u, huge.find_all_cap());
    EXPECT_TRUE(huge.table().huge_mode());
    EXPECT_EQ(EolKind::Crlf, huge.eol());
}

TEST(Document, LargeUtf8FileIsMappedAndKeepsItsBytes) {
    test::TempDir dir;
    // Each line takes 19 bytes, 12 of them for the six Cyrillic letters. Stopping past 5 MiB puts
    // the file above the LargeText limit and well below HugeSlice.
    std::string text;
    while (text.size() < 5 * 1024 * 1024) text += "строка line\r\n";
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("big.txt", text)));
    EXPECT_EQ(DocumentMode::LargeText, doc.mode());
    EXPECT_TRUE(doc.keep_bytes());
    EXPECT_FALSE(doc.read_only());
    EXPECT_TRUE(doc.features().soft_wrap);
    EXPECT_TRUE(doc.features().encoding_conversion);
    EXPECT_FALSE(doc.features().folding);
    EXPECT_EQ(262'144u, doc.highlight_window());
    EXPECT_EQ(10'000u, doc.find_all_cap());
    EXPECT_EQ(EolKind::Crlf, doc.eol());
    EXPECT_EQ(text.substr(0, 64), doc.table().text(0, 64));  // CR LF stays in the text
    // Kept bytes are not converted: the call leaves the encoding at Utf8 and adds no undo step.
    doc.set_encoding(TextEncoding::Windows1251);
    EXPECT_EQ(TextEncoding::Utf8, doc.encoding());
    EXPECT_EQ(0u, doc.undo_depth());
    EXPECT_FALSE(doc.first_unencodable().has_value());
}

TEST(Document, LargeSingleByteFileIsDecodedAndNormalised) {
    test::TempDir dir;
    // Windows-1251 needs one byte per letter, so this file, although above the LargeText limit,
    // has to be decoded to UTF-8 and cannot keep its bytes.
    std::string bytes;
    while (bytes.size() < 5 * 1024 * 1024) bytes += "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\r\n";
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("cp1251.txt", bytes)));
    EXPECT_EQ(TextEncoding::Windows1251, doc.encoding());
    EXPECT_FALSE(doc.keep_bytes());
    EXPECT_EQ(DocumentMode::LargeText, doc.mode());
    EXPECT_EQ(EolKind::Crlf, doc.eol());
    // 32 counts decoded bytes: 12 for the first word, 1 space, 6 for the second word, 1 LF and 12
    // for the first word of the next line. The CR is gone.
    EXPECT_EQ("Привет мир\nПривет", doc.table().text(0, 32));
}

// Mapped and kept byte for byte, but not UTF-8: typed UTF-8 would land unconverted in the file.
TEST(Document, HugeSingleByteFileIsMappedReadOnly) {
    test::TempDir dir;
    std::string head;
    while (head.size() < 70'000) head += "caf\xE9 cr\xE8me\n";
    Document doc;
    // The text head is followed by zeros up to twice the HugeSlice limit, yet the encoding is
    // still expected to come out as Windows1252.
    ASSERT_EQ(0, doc.open(sparse_file(dir, "latin.txt", head, 2 * kHugeSliceBytes)));
    EXPECT_EQ(TextEncoding::Windows1252, doc.encoding());
    EXPECT_TRUE(doc.keep_bytes());
    EXPECT_EQ(DocumentMode::HugeSlice, doc.mode());
    EXPECT_TRUE(doc.read_only());
    EXPECT_EQ(ReadOnlyReason::KeptBytesNotUtf8, doc.read_only_reason());
    // Edits on a read-only document are dropped without an error: no text changes, no undo step
    // appears and the document stays unmodified.
    doc.insert(0, "é");
    doc.erase(0, 3);
    // The first ten bytes are one line without its LF, compared undecoded: each accented letter is
    // still a single byte.
    EXPECT_EQ(head.substr(0, 10), doc.table().text(0, 10));
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(0u, doc.undo_depth());
    EXPECT_FALSE(doc.first_unencodable().has_value());
}

TEST(Document, DetectsTheEncodingOfSmallFiles) {
    test::TempDir dir;
    struct Case {
        std::string name, bytes;
        TextEncoding encoding;
        std::string text;
        EolKind eol;
    };
    // The UTF-16 literal needs its explicit length of 6 because its NULs would otherwise end the
    // string early. Its only break is a lone CR, which becomes LF in the text while eol()
    // remembers Cr. A file without breaks, such as the empty one, reports Lf.
    const std::vector<Case> cases = {
        {"empty", "", TextEncoding::Utf8, "", EolKind::Lf},
        {"utf8", "caf\xC3\xA9\n", TextEncoding::Utf8, "café\n", EolKind::Lf},
        {"bom", "\xEF\xBB\xBFx\r\ny\r\n", TextEncoding::Utf8Bom, "x\ny\n", EolKind::Crlf},
        {"utf16",
         std::string("\xFF\xFE"
                     "a\0\r\0",
                     6),
         TextEncoding::Utf16Le, "a\n", EolKind::Cr},
        {"cp1251", "\xCC\xE8\xF0", TextEncoding::Windows1251, "Мир", EolKind::Lf},
        {"cp866", "\x8C\xA8\xE0", TextEncoding::Cp866, "Мир", EolKind::Lf},
    };
    for (const auto& c : cases) {
        Document doc;
        // The upper-case suffix lets the same loop check that extension() lower-cases what it
        // returns.
        ASSERT_EQ(0, doc.open(dir.write(c.name + ".TXT", c.bytes))) << c.name;
        EXPECT_EQ(c.encoding, doc.encoding()) << c.name;
        EXPECT_EQ(c.text, all_text(doc)) << c.name;
        EXPECT_EQ(c.eol, doc.eol()) << c.name;
        EXPECT_EQ("txt", doc.extension()) << c.name;
        EXPECT_FALSE(doc.keep_bytes()) << c.name;
        EXPECT_FALSE(doc.is_modified()) << c.name;
    }
}

// Bytes of a literal that may hold NULs, without its terminator.
template <size_t N>
std::string bytes_of(const char (&literal)[N]) {
    // N counts the terminating NUL of the array, so a literal of three bytes has N = 4 and yields
    // three, inner NULs included.
    return std::string(literal, N - 1);
}

// Whatever opens comes back byte for byte when unedited: binary bytes are kept undecoded, and
// line breaks of several kinds stay as they were in the decoded text.
TEST(Document, BytesThatNormalisingWouldChangeAreKept) {
    test::TempDir dir;
    struct Case {
        std::string name, bytes;
        TextEncoding encoding;
        std::string text;
        EolKind eol;
        bool keep_bytes, raw_breaks;
    };
    // Two breaks of each kind: CR LF, lone LF and lone CR. With the counts level, the case expects
    // Crlf.
    const std::string png = bytes_of("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\r\n\n\r");
    // One lone CR and one LF, where Lf is expected although the CR comes first, so the order in
    // the text does not decide.
    const std::string nul_cr = bytes_of("a\0b\rc\n\xFF");
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
    // The 200 bytes of valid two-byte characters come before a single invalid one. The file is
    // still expected to open as Utf8, with the bad byte unchanged in the text.
    const std::string invalid = accents + " \xFF\r\n\n";
    // keep_bytes and raw_breaks are separate. Mixed breaks alone set raw_breaks while the text is
    // still decoded, as the Windows-1251 and UTF-16 cases show; a NUL in the single-byte data sets
    // both. With one kind of break neither is set and the text is normalised to LF.
    const std::vector<Case> cases = {
        {"lone CR among LF", "a\nb\rc\n", TextEncoding::Utf8, "a\nb\rc\n", EolKind::Lf, false,
         true},
        {"one LF among CRLF", "a\r\nb\nc\r\n", TextEncoding::Utf8, "a\r\nb\nc\r\n", EolKind::Crlf,
         false, true},
        {"invalid UTF-8, mixed", invalid, TextEncoding::Utf8, invalid, EolKind::Crlf, false, true},
        {"cp1251 mixed", "\xCC\xE8\xF0\r\n\xCC\xE8\xF0\n\xCC\xE8\xF0\r\n",
         TextEncoding::Windows1251, "Мир\r\nМир\nМир\r\n", EolKind::Crlf, false, true},
        {"utf16 mixed",
         bytes_of("\xFF\xFE"
                  "a\0\r\0\n\0b\0\n\0"),
         TextEncoding::Utf16Le, "a\r\nb\n", EolKind::Crlf, false, true},
        {"one kind", "a\r\nb\r\n", TextEncoding::Utf8, "a\nb\n", EolKind::Crlf, false, false},
        {"NUL and lone CR", nul_cr, TextEncoding::Utf8, nul_cr, EolKind::Lf, true, true},
        {"png", png, TextEncoding::Utf8, png, EolKind::Crlf, true, true},
    };
    for (const Case& c : cases) {
        Document doc;
        ASSERT_EQ(0, doc.open(dir.write(c.name, c.bytes))) << c.name;
        EXPECT_EQ(c.encoding, doc.encoding()) << c.name;
        EXPECT_EQ(c.text, all_text(doc)) << c.name;
        EXPECT_EQ(c.eol, doc.eol()) << c.name;
        EXPECT_EQ(c.keep_bytes, doc.keep_bytes()) << c.name;
        EXPECT_EQ(c.raw_breaks, doc.raw_breaks()) << c.name;
        EXPECT_FALSE(doc.read_only()) << c.name;
        EXPECT_FALSE(doc.is_modified()) << c.name;
    }

    // A large file with a binary sample is mapped as UTF-8 whatever its bytes suggest; a text
    // set later forgets it.
    DocumentOpenLimits limits;
    // Brings the mapping limit down to 64 bytes, so a file of 4096 bytes takes the mapped path.
    limits.map_bytes = 64;
    std::string binary(4096, '\xE9');
    // The NUL is what makes the data binary; the other bytes are all 0xE9, which is no valid UTF-8
    // in a row.
    binary[100] = '\0';
    Document large;
    ASSERT_EQ(0, large.open(dir.write("large.bin", binary), std::nullopt, limits));
    EXPECT_TRUE(large.keep_bytes());
    EXPECT_EQ(TextEncoding::Utf8, large.encoding());
    EXPECT_EQ(binary, all_text(large));
    // Without the third argument set_text normalises, which also clears the raw_breaks state the
    // binary file had set.
    large.set_text("x\r\ny", TextEncoding::Utf8);
    EXPECT_FALSE(large.raw_breaks());
    EXPECT_EQ("x\ny", all_text(large));
    // Only the flag changes here; the text already in the table stays normalised.
    large.keep_line_breaks();
    EXPECT_TRUE(large.raw_breaks());
    // With true as the third argument the CR LF and the lone LF both go into the table as given.
    large.set_text("x\r\ny\n", TextEncoding::Utf8, true);
    EXPECT_TRUE(large.raw_breaks());
    EXPECT_EQ("x\r\ny\n", all_text(large));

    // A forced single-byte encoding decodes even binary bytes: its table gives each one back.
    Document forced;
    ASSERT_EQ(0, forced.open(dir.write("forced.bin", png), TextEncoding::Windows1251));
    EXPECT_FALSE(forced.keep_bytes());
    EXPECT_TRUE(forced.raw_breaks());
    // The same bytes that detection kept undecoded in the png case are expected here in decoded
    // form, with their breaks still unnormalised.
    EXPECT_EQ(encoding::decode_as(png, TextEncoding::Windows1251).value(), all_text(forced));
}

TEST(Document, FailedOpenLeavesTheDocumentAsItWas) {
    test::TempDir dir;
    Document doc;
    doc.set_text("keep", TextEncoding::Cp866);
    doc.set_path("/somewhere/keep.txt");
    // Gives the document an undo step, so the checks below can tell whether a failed open cleared
    // the history as well as the text.
    doc.insert(4, "!");
    EXPECT_EQ(1, doc.open(dir.path() / "missing.txt"));
    // A forced encoding the bytes do not hold: no second try by detection.
    EXPECT_EQ(2, doc.open(dir.write("plain.txt", "abc"), TextEncoding::Utf16Le));
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Opening a FIFO for plain reading waits until some process writes to it. Nothing writes here,
    // so open() has to turn the path down without waiting, or the test would hang.
    EXPECT_EQ(1, doc.open(fifo));
    EXPECT_EQ("keep!", all_text(doc));
    EXPECT_EQ(std::filesystem::path("/somewhere/keep.txt"), doc.path());
    EXPECT_EQ(TextEncoding::Cp866, doc.encoding());
    EXPECT_EQ(1u, doc.undo_depth());
    // A forced encoding that holds them.
    ASSERT_EQ(0, doc.open(dir.write("b.txt", "\x8C\xA8\xE0"), TextEncoding::Cp866));
    EXPECT_EQ("Мир", all_text(doc));
    // Unlike the failures above, a successful open drops the old undo history.
    EXPECT_EQ(0u, doc.undo_depth());
}

TEST(Document, LowerExtension) {
    // Only the last dot of the last path component counts, and it needs characters on both sides:
    // a leading dot, as in .profile, or a trailing one gives no extension. A dot in a directory
    // name is ignored, and a colon is an ordinary character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/README.MD", "md"},
        {"x.tar.GZ", "gz"},
        {"/a/.profile", ""},
        {"/a/b/", ""},
        {".", ""},
        {"..", ""},
        {"name.", ""},
        {"10:00.Log", "log"},
        {"dir.d/file", ""},
        {"Ünï.HTML", "html"},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(ext, lower_extension(path)) << path;
}

TEST(Document, GroupedUndoAndRedo) {
    Document doc;
    doc.set_text("", TextEncoding::Utf8);
    // Consecutive edits with the same non-zero group join into one undo step, so three inserts
    // give depth 1.
    for (const char* s : {"a", "b", "c"}) doc.insert(doc.table().size(), s, 7);
    EXPECT_EQ(1u, doc.undo_depth());
    // Group 0 never joins, so each insert is a step of its own and the depth goes from 1 to 4.
    for (const char* s : {"x", "y", "z"}) doc.insert(doc.table().size(), s, 0);
    EXPECT_EQ(4u, doc.undo_depth());
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ("abcxy", all_text(doc));
    EXPECT_TRUE(doc.undo());
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ("abc", all_text(doc));
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ("", all_text(doc));
    EXPECT_FALSE(doc.undo());
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ("abc", all_text(doc));
    // All four steps were undone and one redone, which leaves x, y and z.
    EXPECT_EQ(3u, doc.redo_depth());
    // After an undo or redo, group 7 starts a new step even though the last edit had group 7.
    doc.insert(3, "d", 7);
    EXPECT_EQ(0u, doc.redo_depth());
    EXPECT_EQ(2u, doc.undo_depth());
    // This erase does join the insert of d, as both have group 7 and no undo came between them. A
    // single undo therefore goes from bcd straight back to abc, and a single redo returns.
    doc.erase(0, 1, 7);
    EXPECT_EQ("bcd", all_text(doc));
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ("abc", all_text(doc));
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ("bcd", all_text(doc));
    EXPECT_FALSE(doc.redo());
}

TEST(Document, EolAndEncodingStepsAreUndoable) {
    Document doc;
    doc.set_text("a\r\nb\r\n", TextEncoding::Utf8);
    EXPECT_EQ(EolKind::Crlf, doc.eol());
    EXPECT_EQ("a\nb\n", all_text(doc));
    std::vector<Document::Change::Kind> kinds;
    auto sub = doc.add_listener([&](const Document::Change& c) { kinds.push_back(c.kind); });
    // Setting the kind the document already has adds no undo step and sends no change, so the list
    // of kinds below starts with the switch to Lf.
    doc.set_eol(EolKind::Crlf);
    EXPECT_EQ(0u, doc.undo_depth());
    doc.set_eol(EolKind::Lf);
    doc.set_encoding(TextEncoding::Utf16Be);
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(2u, doc.undo_depth());
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ(TextEncoding::Utf8, doc.encoding());
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ(EolKind::Crlf, doc.eol());
    EXPECT_FALSE(doc.is_modified());
    // Undo reports Replaced whatever the step was, even when only the line ending or the encoding
    // goes back.
    EXPECT_EQ((std::vector<Document::Change::Kind>{
                  Document::Change::EolChanged, Document::Change::EncodingChanged,
                  Document::Change::Replaced, Document::Change::Replaced}),
              kinds);
}

TEST(Document, ModifiedFollowsTreeIdentity) {
    Document doc;
    doc.set_text("hello", TextEncoding::Utf8);
    doc.insert(5, "!");
    EXPECT_TRUE(doc.is_modified());
    doc.undo();
    EXPECT_FALSE(doc.is_modified());
    // Inserting and erasing the same byte brings back equal text but not the saved tree, so the
    // document counts as modified. Undo at the start of the test returned to the very tree that
    // was marked clean.
    doc.insert(0, "x");
    doc.erase(0, 1);
    EXPECT_EQ("hello", all_text(doc));
    EXPECT_TRUE(doc.is_modified());
    doc.mark_clean();  // saved
    EXPECT_FALSE(doc.is_modified());
    // The clean point moved with mark_clean, so undoing past it now makes the document modified
    // and redo makes it clean again.
    doc.undo();
    EXPECT_TRUE(doc.is_modified());
    doc.redo();
    EXPECT_FALSE(doc.is_modified());
}

// A save ends the undo group: typing on after it undoes back to the saved text, not past it.
TEST(Document, SaveEndsTheUndoGroup) {
    Document doc;
    doc.set_text("", TextEncoding::Utf8);
    doc.insert(0, "ab", 3);
    doc.mark_clean();
    // Group 0 joins with nothing, so the next insert starts a new step although it passes group 3
    // like the one before. Otherwise the undo below would empty the text and leave the document
    // modified.
    EXPECT_EQ(0u, doc.last_group());
    doc.insert(2, "cd", 3);
    EXPECT_TRUE(doc.is_modified());
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ("ab", all_text(doc));
    EXPECT_FALSE(doc.is_modified());
}

TEST(Document, FirstUnencodable) {
    Document doc;
    doc.set_text("abc €", TextEncoding::Cp866);
    const auto error = doc.first_unencodable();
    ASSERT_TRUE(error.has_value());
    // The offset counts UTF-8 bytes in the document: a, b, c and the space come first.
    // invalid_input stays false because the character is well formed and only lacks a code in
    // Cp866.
    EXPECT_EQ(4u, error->offset);
    EXPECT_EQ(0x20ACu, error->value);
    EXPECT_FALSE(error->invalid_input);
    // Characters cut by piece borders are whole again when fed in order.
    doc.set_text("ab", TextEncoding::Cp866);
    // The lead and trail byte of one Cyrillic letter go in as separate pieces. Checking each piece
    // alone would report half a character as invalid input.
    doc.insert(1, "\xD0");
    doc.insert(2, "\x9C");
    EXPECT_FALSE(doc.first_unencodable().has_value());
    doc.insert(3, "\xE2\x82");
    doc.insert(5, "\xAC");
    EXPECT_EQ("aМ€b", all_text(doc));
    const auto cut = doc.first_unencodable();
    ASSERT_TRUE(cut.has_value());
    // The letter a takes one byte and the Cyrillic letter two, so the euro sign starts at byte 3,
    // at its first piece and not at the second one at 5.
    EXPECT_EQ(3u, cut->offset);
    EXPECT_FALSE(cut->invalid_input);
    // Here the byte itself is no valid UTF-8. The encoding passed to set_text names the target and
    // does not decode the text.
    doc.set_text("a\xFF", TextEncoding::Windows1252);
    ASSERT_TRUE(doc.first_unencodable().has_value());
    EXPECT_TRUE(doc.first_unencodable()->invalid_input);
    EXPECT_EQ(1u, doc.first_unencodable()->offset);
    doc.set_text("только кириллица", TextEncoding::Cp866);
    EXPECT_FALSE(doc.first_unencodable().has_value());
    doc.set_text("€", TextEncoding::Utf8);
    EXPECT_FALSE(doc.first_unencodable().has_value());
}

TEST(Document, ListenersAndSubscriptions) {
    Document doc;
    std::vector<std::string> log;
    Document::Subscription self;
    self = doc.add_listener([&](const Document::Change& c) {
        log.push_back("self " + std::to_string(static_cast<int>(c.kind)));
        // A listener may remove itself while it is being called; the listener after it still gets
        // the same change.
        self.reset();
    });
    Document::Subscription late;
    auto adder = doc.add_listener([&](const Document::Change& c) {
        log.push_back("adder " + std::string(c.text));
        // An id of 0 marks an empty handle, so the second listener is added once only. Added in
        // the middle of a change, it first hears the next one: the log has late b but no late a.
        if (!late.id()) {
            late = doc.add_listener(
                [&](const Document::Change& d) { log.push_back("late " + std::string(d.text)); });
        }
    });
    doc.insert(0, "a");
    doc.insert(1, "b");
    EXPECT_EQ((std::vector<std::string>{"self 0", "adder a", "adder b", "late b"}), log);
    // Assigning over a handle removes its listener; a moved-from handle is empty.
    log.clear();
    Document::Subscription moved = std::move(adder);
    EXPECT_EQ(0u, adder.id());
    // Drops the listener late held and takes over the one that came from adder. When that one runs
    // on the erase, late.id() is non-zero, so it adds no further listener.
    late = std::move(moved);
    doc.erase(0, 1);
    EXPECT_EQ((std::vector<std::string>{"adder a"}), log);
}

TEST(Document, SubscriptionMayOutliveItsDocument) {
    Document::Subscription sub;
    {
        Document doc;
        sub = doc.add_listener([](const Document::Change&) {});
    }
    // The document is already destroyed, so reset() must not reach into it; it only empties the
    // handle.
    sub.reset();
    EXPECT_EQ(0u, sub.id());
}

TEST(Document, ChangeRecordsCarryOffsetAndBytes) {
    Document doc;
    doc.set_text("0123456789", TextEncoding::Utf8);
    // The bytes are lent for the call: a listener copies what it keeps.
    std::vector<Document::Change> changes;
    std::vector<std::string> texts;
    auto sub = doc.add_listener([&](const Document::Change& c) {
        // The copied record still has a view into lent bytes in its text, so only its plain values
        // are read afterwards; the bytes are compared through texts.
        changes.push_back(c);
        texts.emplace_back(c.text);
    });
    doc.insert(99, "x");  // offset past the end: appended, reported as given
    // The length is cut at the end of the text. After the append that is 11 bytes, so 8, 9 and x
    // are removed.
    doc.erase(8, 100);
    doc.erase(50, 1);   // nothing
    doc.insert(0, "");  // nothing
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(99u, changes[0].offset);
    EXPECT_EQ("x", texts[0]);
    EXPECT_EQ(Document::Change::Erased, changes[1].kind);
    EXPECT_EQ("89x", texts[1]);
}

// Typed bytes are copied once, into the add buffer: the change lends them from there, and an
// erase inside one piece lends the removed bytes where they lie.
TEST(Document, ChangesLendTheBytesWhereTheTableKeepsThem) {
    Document doc;
    doc.set_text("hello world", TextEncoding::Utf8);
    const char* lent = nullptr;
    const char* kept = nullptr;
    auto sub = doc.add_listener([&](const Document::Change& c) {
        lent = c.text.data();
        // An inserted byte is found in the current tree at its offset. An erased one is no longer
        // there, so it is looked up at the start of the removed tree that the change carries.
        const PieceTable::NodePtr& root =
            c.kind == Document::Change::Erased ? c.removed.root : doc.table().root();
        const uint64_t at = c.kind == Document::Change::Erased ? 0 : c.offset;
        doc.table().for_each_chunk(root, at, 1, [&](std::string_view chunk) {
            kept = chunk.data();
            // Returning false stops after the first chunk, whose address is all that is needed.
            return false;
        });
    });
    doc.insert(5, ",");
    EXPECT_NE(nullptr, lent);
    // As plain char pointers a failed check would print them as C strings, and lent bytes have no
    // terminator. The cast compares and prints addresses.
    EXPECT_EQ(static_cast<const void*>(kept), static_cast<const void*>(lent));
    // Removes the space, w and o, which lie in the one piece left behind the inserted comma.
    doc.erase(6, 3);
    EXPECT_EQ(static_cast<const void*>(kept), static_cast<const void*>(lent));
    EXPECT_EQ("hello,rld", all_text(doc));
}

// "kind@offset line L +bytes/newlines -bytes/newlines"; for the edit kinds the carried bytes must
// agree with the counts.
std::string dump(const Document::Change& c) {
    if (c.kind == Document::Change::Inserted || c.kind == Document::Change::Erased) {
        const bool erased = c.kind == Document::Change::Erased;
        const uint64_t bytes = erased ? c.bytes_removed : c.bytes_inserted;
        const uint64_t newlines = erased ? c.newlines_removed : c.newlines_inserted;
        // Holds for erases up to Change::kErasedTextBytes. Above that the text is empty while the
        // counts are not, so such changes cannot go through dump.
        EXPECT_EQ(bytes, c.text.size());
        EXPECT_EQ(newlines, static_cast<uint64_t>(std::count(c.text.begin(), c.text.end(), '\n')));
    }
    // Indexed by the numeric value of the kind, so the order must follow the enum.
    static const char* const kNames[] = {"ins", "era", "rep", "eol", "idx", "enc"};
    return std::string(kNames[static_cast<int>(c.kind)]) + "@" + std::to_string(c.offset) +
           " line " + std::to_string(c.first_line) + " +" + std::to_string(c.bytes_inserted) + "/" +
           std::to_string(c.newlines_inserted) + " -" + std::to_string(c.bytes_removed) + "/" +
           std::to_string(c.newlines_removed);
}

TEST(Document, ChangesCountWhatTheyTouch) {
    struct Case {
        const char* name;
        const char* text;
        bool raw_breaks;  // keep the text's CRs, as a file with mixed breaks is kept
        std::function<void(Document&)> edit;
        std::vector<std::string> expected;
    };
    // Only LF counts as a newline: erasing the CR of a CR LF gives -1/0, erasing its LF gives
    // -1/1. Bytes are counted after clamping and normalising, so erase(2, 100) on five bytes
    // reports 3, and one CR LF two reports 7. Offsets stay as the caller gave them, as in ins@99.
    const std::vector<Case> cases = {
        {"insert two lines mid-line",
         "ab\ncd\n",
         false,
         [](Document& d) { d.insert(4, "x\ny\n"); },
         {"ins@4 line 1 +4/2 -0/0"}},
        {"erase spanning lines",
         "l0\nl1\nl2\nl3",
         false,
         [](Document& d) { d.erase(1, 7); },
         {"era@1 line 0 +0/0 -7/2"}},
        {"crlf: erase the whole break",
         "a\r\nb\r\nc\n",
         true,
         [](Document& d) { d.erase(1, 2); },
         {"era@1 line 0 +0/0 -2/1"}},
        {"crlf: erase its CR only",
         "a\r\nb\r\nc\n",
         true,
         [](Document& d) { d.erase(4, 1); },
         {"era@4 line 1 +0/0 -1/0"}},
        {"crlf: erase its LF only",
         "a\r\nb\r\nc\n",
         true,
         [](Document& d) { d.erase(5, 1); },
         {"era@5 line 1 +0/0 -1/1"}},
        {"crlf: insert a break",
         "a\r\nb\r\nc\n",
         true,
         [](Document& d) { d.insert(7, "\r\nz"); },
         {"ins@7 line 2 +3/1 -0/0"}},
        {"append without a final newline",
         "ab\ncd",
         false,
         [](Document& d) { d.insert(5, "\nef"); },
         {"ins@5 line 1 +3/1 -0/0"}},
        {"append past the end",
         "ab\ncd",
         false,
         [](Document& d) { d.insert(99, "x"); },
         {"ins@99 line 1 +1/0 -0/0"}},
        {"erase to the end, clamped",
         "ab\ncd",
         false,
         [](Document& d) { d.erase(2, 100); },
         {"era@2 line 0 +0/0 -3/1"}},
        {"undo and redo replace the whole text",
         "ab\ncd",
         false,
         [](Document& d) {
             d.insert(0, "x\n");
             // Replacement records count the whole text on both sides: the two inserted bytes take
             // it from 5 bytes with 1 newline to 7 with 2, and undo reports the way back.
             d.undo();
             d.redo();
         },
         {"ins@0 line 0 +2/1 -0/0", "rep@0 line 0 +5/1 -7/2", "rep@0 line 0 +7/2 -5/1"}},
        {"set_text replaces the whole text",
         "a\nb\nc",
         false,
         [](Document& d) { d.set_text("one\r\ntwo", TextEncoding::Utf8); },
         {"rep@0 line 0 +7/1 -5/2"}},
        {"line ending and encoding change no byte",
         "a\nb",
         false,
         [](Document& d) {
             d.set_eol(EolKind::Crlf);
             d.set_encoding(TextEncoding::Utf16Le);
         },
         {"eol@0 line 0 +0/0 -0/0", "enc@0 line 0 +0/0 -0/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        doc.set_text(c.text, TextEncoding::Utf8, c.raw_breaks);
        if (c.raw_breaks) doc.keep_line_breaks();
        // The offsets in the crlf cases count the CRs, so they would point elsewhere if set_text
        // had dropped them.
        ASSERT_EQ(c.text, all_text(doc));
        std::vector<std::string> got;
        auto sub = doc.add_listener([&](const Document::Change& change) {
            got.push_back(dump(change));
            if (change.kind == Document::Change::Inserted ||
                change.kind == Document::Change::Erased) {
                // The listener runs after the edit. Text before the offset is untouched, so the
                // line found now is also the line where the edit began; an offset past the end
                // gives the last line.
                EXPECT_EQ(doc.table().line_of(change.offset), change.first_line);
            }
        });
        c.edit(doc);
        EXPECT_EQ(c.expected, got);
    }
}

TEST(Document, OpeningReportsTheTextItReplaced) {
    test::TempDir dir;
    Document doc;
    doc.set_text("a\nb\n", TextEncoding::Utf8);
    std::vector<std::string> got;
    auto sub = doc.add_listener([&](const Document::Change& c) { got.push_back(dump(c)); });
    ASSERT_EQ(0, doc.open(dir.write("f.txt", "x\r\ny\r\nz\r\n")));
    // The listener stays attached through open() and gets a single replacement. The 9 bytes on
    // disk count as 6, since the new text is measured after normalising.
    EXPECT_EQ((std::vector<std::string>{"rep@0 line 0 +6/3 -4/2"}), got);
}

// Above the limit an erase copies nothing: the change lends the removed pieces, and undo brings
// the same bytes back from the tree it kept.
TEST(Document, LargeEraseLendsItsBytesAndUndoRestoresThem) {
    constexpr uint64_t kLimit = Document::Change::kErasedTextBytes;
    std::string text;
    for (uint64_t i = 0; text.size() < 3 * kLimit; ++i) text += "line " + std::to_string(i) + "\n";
    Document doc;
    doc.set_text(text, TextEncoding::Utf8);
    // With kLimit as its offset, the typed piece is reached even by the shortest erase below,
    // which runs from 3 to kLimit + 3.
    doc.insert(kLimit, "typed\n");  // the range spans both buffers
    const std::string before = all_text(doc);
    // The lengths are exactly the limit, one byte above it, and everything from offset 3 to the
    // end.
    for (const uint64_t length : {kLimit, kLimit + 1, before.size() - 3}) {
        SCOPED_TRACE(length);
        const std::string expected = before.substr(3, length);
        std::string lent;
        Document::Change seen;
        std::string seen_text;
        auto sub = doc.add_listener([&](const Document::Change& c) {
            seen = c;
            // The text is copied during the call because the view in seen may not be read later.
            seen_text = c.text;
            doc.table().for_each_chunk(c.removed.root, 0, c.removed.bytes, [&](std::string_view s) {
                lent.append(s);
                return true;
            });
        });
        doc.erase(3, length);
        // These checks have to come before the undo: the listener is still attached and the undo's
        // own change would overwrite seen and add to lent.
        EXPECT_EQ(length, seen.bytes_removed);
        EXPECT_EQ(length <= kLimit ? expected : std::string(), seen_text);
        EXPECT_EQ(static_cast<uint64_t>(std::count(expected.begin(), expected.end(), '\n')),
                  seen.newlines_removed);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
        EXPECT_TRUE(lent == expected);
        // Restores the full text, which the next length also starts from.
        ASSERT_TRUE(doc.undo());
        EXPECT_TRUE(all_text(doc) == before);
    }
}

// A mapped file still being indexed: small block sizes bring the huge-mode paths to a small file.
class HugeModeDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ten lines of 7 bytes and thirty of 8 make 310 bytes: ten blocks of 32, the last with 22
        // bytes. The 40 line feeds give the 41 lines expected below.
        for (int i = 0; i < 40; ++i) text_ += "line " + std::to_string(i) + "\n";
        limits_.map_bytes = 64;
        limits_.table.huge_threshold = 64;
        limits_.table.block_size = 32;
        ASSERT_EQ(0, doc_.open(dir_.write("huge.txt", text_), std::nullopt, limits_));
        // Checked here because the tests say nothing about huge mode if the file was indexed at
        // once.
        ASSERT_TRUE(doc_.table().huge_mode());
        ASSERT_TRUE(doc_.keep_bytes());
    }

    std::vector<uint32_t> offsets_of(uint64_t block) const {
        std::vector<uint32_t> out;
        // The 32 repeats limits_.table.block_size and must change with it. Offsets are relative to
        // the block: the line feed at byte 34 of the file is offset 2 of block 1.
        const uint64_t begin = block * 32;
        for (uint64_t i = begin; i < std::min<uint64_t>(text_.size(), begin + 32); ++i) {
            if (text_[i] == '\n') out.push_back(static_cast<uint32_t>(i - begin));
        }
        return out;
    }

    test::TempDir dir_;
    std::string text_;
    DocumentOpenLimits limits_;
    Document doc_;
};

TEST_F(HugeModeDocument, TypingFirstIndexesTheRestAndUndoIsClean) {
    // The edit needs the complete index, so huge mode ends with it. The count of 42 is the 40 line
    // feeds of the file, the typed one and the last empty line.
    doc_.insert(text_.size(), "tail\n");
    EXPECT_FALSE(doc_.table().huge_mode());
    EXPECT_EQ(42u, doc_.table().line_count());
    EXPECT_TRUE(doc_.undo());
    EXPECT_EQ(41u, doc_.table().line_count());
    // Finishing the index along the way does not count as a change: after the undo the document is
    // clean.
    EXPECT_FALSE(doc_.is_modified());
}

TEST_F(HugeModeDocument, LineBlocksCompleteTheIndex) {
    int reindexed = 0;
    auto sub = doc_.add_listener(
        [&](const Document::Change& c) { reindexed += c.kind == Document::Change::Reindexed; });
    const uint64_t blocks = (text_.size() + 31) / 32;
    // A version other than the table's own means the block was scanned from another state, so it
    // is turned down. Listeners still get a Reindexed.
    EXPECT_FALSE(doc_.add_line_block(1, offsets_of(1), doc_.table().version() + 1));  // stale
    EXPECT_EQ(1, reindexed);
    bool done = false;
    // Block 0 is not sent; the index is complete with blocks 1 to 9, and done holds the answer to
    // the last of them.
    for (uint64_t b = 1; b < blocks; ++b)
        done = doc_.add_line_block(b, offsets_of(b), doc_.table().version());
    EXPECT_TRUE(done);
    // One for the stale call and nine for the loop, together the number of blocks.
    EXPECT_EQ(static_cast<int>(blocks), reindexed);
    EXPECT_FALSE(doc_.table().huge_mode());
    EXPECT_EQ(41u, doc_.table().line_count());
    EXPECT_FALSE(doc_.is_modified());
}

// Blocks the view's job scanned arrive shared by the queued copies of its results: the document
// links them in and leaves every copy as it was.
TEST_F(HugeModeDocument, SharedScannedBlocksCompleteTheIndex) {
    int reindexed = 0;
    auto sub = doc_.add_listener(
        [&](const Document::Change& c) { reindexed += c.kind == Document::Change::Reindexed; });
    const uint64_t blocks = (text_.size() + 31) / 32, stamp = doc_.table().version();
    LineBlockScanner scanner;
    const auto scan = [&](uint64_t b) {
        return std::make_shared<const ScannedLineBlock>(doc_.table().scan_line_block(b, scanner));
    };
    EXPECT_FALSE(doc_.add_line_block(scan(1), stamp + 1));  // stale
    EXPECT_FALSE(doc_.add_line_block(nullptr, stamp));
    EXPECT_FALSE(doc_.table().line_index().block_stored(1));
    std::vector<std::shared_ptr<const ScannedLineBlock>> held;
    // Blocks may come in any order. Going down, the call for block 1 is the one that fills the
    // last gap and returns true. The stamp taken at the start stays valid for all nine.
    for (uint64_t b = blocks - 1; b >= 1; --b) {
        held.push_back(scan(b));
        EXPECT_EQ(b == 1, doc_.add_line_block(held.back(), stamp)) << b;
    }
    // Eleven in all: the stale call, the null one and nine blocks.
    EXPECT_EQ(static_cast<int>(blocks + 1), reindexed);
    EXPECT_FALSE(doc_.table().huge_mode());
    EXPECT_EQ(41u, doc_.table().line_count());
    EXPECT_FALSE(doc_.is_modified());
    // Each held block still lists one entry per line feed, so linking did not move the contents
    // out of the shared object.
    for (const auto& block : held) EXPECT_EQ(offsets_of(block->block()).size(), block->low().size());
}

TEST_F(HugeModeDocument, CachedIndexIsInstalledOnlyWhileIndexing) {
    std::vector<std::vector<uint32_t>> lists;
    // A ready-made index needs the lists of all blocks, block 0 included.
    for (uint64_t b = 0; b < (text_.size() + 31) / 32; ++b) lists.push_back(offsets_of(b));
    auto index = SparseLineIndex::from_blocks(text_.size(), 32, lists);
    // An index made for a text one byte shorter does not fit this file; it is refused and indexing
    // goes on.
    EXPECT_FALSE(
        doc_.install_line_index(SparseLineIndex::from_blocks(text_.size() - 1, 32, lists)));
    EXPECT_TRUE(doc_.table().huge_mode());
    EXPECT_TRUE(doc_.install_line_index(index));
    EXPECT_EQ(41u, doc_.table().line_count());
    EXPECT_FALSE(doc_.is_modified());
    // Once edited, a cached index would drop the edit: refused.
    doc_.insert(0, "x");
    EXPECT_FALSE(doc_.install_line_index(index));
    EXPECT_EQ("xline 0", doc_.table().text(0, 7));
}

// The editor tab keeps its breakpoint marks with their lines through a document listener.
TEST(Document, BreakpointsFollowLineBreakEdits) {
    Document doc;
    doc.set_text("l0\nl1\nl2\nl3\nl4\n", TextEncoding::Utf8);
    std::set<LineNumber> marks = {1, 3};
    auto sub = doc.add_listener([&](const Document::Change& c) {
        if (c.kind == Document::Change::Replaced) {
            // A replacement does not say which lines moved, so the marks cannot be shifted and are
            // dropped.
            marks.clear();
            return;
        }
        if (c.kind != Document::Change::Inserted && c.kind != Document::Change::Erased) return;
        const auto breaks = static_cast<int32_t>(std::count(c.text.begin(), c.text.end(), '\n'));
        if (breaks == 0) return;
        // Read after the edit, which is fine because the line of the offset depends only on the
        // text before it.
        const LineNumber line = doc.table().position_of(c.offset).line;
        shift_breakpoints(marks, line, c.kind == Document::Change::Inserted ? breaks : -breaks);
    });
    doc.insert(doc.table().line_start(1), "new\nnew\n");  // two breaks on line 1
    EXPECT_EQ((std::set<LineNumber>{3, 5}), marks);
    doc.insert(doc.table().line_start(5) + 1, "x");  // no break: nothing moves
    EXPECT_EQ((std::set<LineNumber>{3, 5}), marks);
    // Eight bytes are the two added lines with their breaks, so the marks go back by two.
    doc.erase(doc.table().line_start(1), 8);  // removes them again
    EXPECT_EQ((std::set<LineNumber>{1, 3}), marks);
    doc.erase(doc.table().line_start(2) - 1, 1);  // joins lines 1 and 2: the mark of 1 goes
    EXPECT_EQ((std::set<LineNumber>{2}), marks);
    // Undo arrives as Replaced, so the marks are cleared and not put back.
    doc.undo();
    EXPECT_TRUE(marks.empty());
}

}  // namespace
}  // namespace editor
