/*
 * Checks streamed decoding of text from memory and from disk, and the lookup of single lines by
 * number. Most part-level tests push bytes through read_parts or read_text_file into a Recorder,
 * which groups the parts into passes and joins their text, so a test can compare whole texts, part
 * sizes and read counters. A pass opens with a part whose first flag is set; a second pass appears
 * when the first guess at the encoding fails midway. The line tests compare read_text_lines with a
 * plain splitter over the same bytes, using small parts so that line ends and characters fall
 * across part boundaries.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/Encoder.h"
#include "editor/TextReader.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using encoding::TextEncoding;

// One run over the input from its start. The encoding is that of the latest part, while text
// collects the decoded UTF-8 of the parts in order.
struct Pass {
    TextEncoding encoding = TextEncoding::Utf8;
    std::string text;
    std::vector<uint64_t> part_sizes;  // decoded bytes per part
    // The value of TextPart::read at each part. It counts input bytes, so for UTF-16 it differs
    // from the sums of part_sizes.
    std::vector<uint64_t> reads;
};

// Must outlive the callback it hands out, because the callback keeps a pointer to it. One Recorder
// can serve several reads; their passes then follow each other in the same list.
struct Recorder {
    std::vector<Pass> passes;
    // Kept across passes on purpose: total_read must not fall when the input is read again, while
    // read belongs to a single pass.
    uint64_t last_total = 0;

    PartCallback callback() {
        return [this](const TextPart& p) {
            if (p.first) passes.emplace_back();
            EXPECT_FALSE(passes.empty()) << "a pass must start with first set";
            Pass& pass = passes.back();
            pass.encoding = p.encoding;
            pass.text.append(p.text);
            pass.part_sizes.push_back(p.text.size());
            pass.reads.push_back(p.read);
            EXPECT_GE(p.total_read, last_total);
            last_total = p.total_read;
            return true;
        };
    }
};

// Builds the input bytes for a test from UTF-8 text. Both Encoder steps must succeed, so text that
// the target encoding can't hold fails here and not later in the comparison.
std::string encode(std::string_view utf8, TextEncoding e) {
    encoding::Encoder enc(e);
    std::string out;
    EXPECT_TRUE(enc.feed(utf8, out));
    EXPECT_TRUE(enc.finish(out));
    return out;
}

// Each call starts with a fresh stream and an empty buffer, so nothing carries over between part
// sizes except what the caller keeps in rec.
ReadStatus stream(const std::string& bytes, uint64_t part_size, Recorder& rec) {
    std::istringstream in(bytes);
    std::string buffer;
    return read_parts(in, buffer, part_size, rec.callback());
}

// Every encoding, streamed in parts of every small size, gives back the whole text in one pass;
// UTF-16 parts never split a code unit or a surrogate pair.
TEST(TextReader, PartsJoinToTheWholeTextAtEverySize) {
    // The literal is cut after \x80 because a hex escape takes in as many hex digits as follow,
    // and the c of "cd" is one. The text mixes characters of one, two, three and four UTF-8 bytes;
    // the four-byte ones become surrogate pairs in UTF-16.
    const std::string text =
        "ab\xF0\x9F\x98\x80"
        "cd\xD0\x96\xD0\xB6 \xE2\x82\xAC\n\xF0\x9F\x8E\x89x";
    // Windows-1251 has no emoji, so that encoding gets a text of its own made of letters it can
    // hold.
    const std::string cyrillic =
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";
    struct Case {
        TextEncoding encoding;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {TextEncoding::Utf8, text},
        {TextEncoding::Utf8Bom, text},
        {TextEncoding::Utf16Le, text},
        {TextEncoding::Utf16Be, text},
        {TextEncoding::Windows1251, cyrillic},
    };
    for (const auto& c : cases) {
        const std::string bytes = encode(c.utf8, c.encoding);
        // From 2: detection needs the three bytes of a UTF-8 BOM in the first part.
        for (uint64_t size = 2; size <= bytes.size() + 2; ++size) {
            // The first part takes one byte more than the part size, so size 2 gives the three
            // bytes a BOM needs. The upper bound goes past the input length to cover the case
            // where everything fits in one part.
            Recorder rec;
            ASSERT_EQ(ReadStatus::kReadDone, stream(bytes, size, rec));
            ASSERT_EQ(1u, rec.passes.size()) << size;
            EXPECT_EQ(c.encoding, rec.passes[0].encoding);
            EXPECT_EQ(c.utf8, rec.passes[0].text)
                << encoding::encoding_name(c.encoding) << " " << size;
            EXPECT_EQ(bytes.size(), rec.passes[0].reads.back());
            EXPECT_EQ(bytes.size(), rec.last_total);
        }
    }
}

TEST(TextReader, PartBoundariesAndTheEmptyLastPart) {
    Recorder rec;
    ASSERT_EQ(ReadStatus::kReadDone, stream("abcdefghi", 4, rec));  // 2 x 4 + 1 bytes
    ASSERT_EQ(1u, rec.passes.size());
    // Nine bytes at part size 4: the first part takes 4 + 1 = 5, the second takes 4, and the third
    // finds nothing more and only marks the end. That is why the read counter shows 9 twice.
    EXPECT_EQ((std::vector<uint64_t>{5, 4, 0}), rec.passes[0].part_sizes);
    EXPECT_EQ((std::vector<uint64_t>{5, 9, 9}), rec.passes[0].reads);

    Recorder none;
    EXPECT_EQ(ReadStatus::kReadDone, stream("", 4, none));
    // Empty input still makes one call with an empty part, so a caller sees a pass begin.
    ASSERT_EQ(1u, none.passes.size());
    EXPECT_EQ((std::vector<uint64_t>{0}), none.passes[0].part_sizes);

    // A callback that stops is obeyed, except on the part that reaches the end.
    std::istringstream in("abcdefghi");
    std::string buffer;
    int calls = 0;
    EXPECT_EQ(ReadStatus::kReadStopped,
              read_parts(in, buffer, 2, [&](const TextPart&) { return ++calls > 5; }));
    // The first part holds 2 + 1 = 3 of the 9 bytes, so the input isn't finished when the callback
    // returns false and the read stops after that call.
    EXPECT_EQ(1, calls);
    std::istringstream small("ab");
    buffer.clear();
    EXPECT_EQ(ReadStatus::kReadDone,
              read_parts(small, buffer, 8, [](const TextPart&) { return false; }));
}

// An odd UTF-16 file decodes in parts until its last one, then is read again in a byte encoding.
TEST(TextReader, MalformedUtf16IsReadAgainFromTheStart) {
    // The lengths are given because the literals hold NUL bytes. 2 + 11 = 13 bytes, so the final
    // '!' is half of a UTF-16 code unit.
    const std::string bytes = std::string("\xFF\xFE", 2) + std::string("h\0e\0l\0l\0o\0!", 11);
    Recorder rec;
    ASSERT_EQ(ReadStatus::kReadDone, stream(bytes, 4, rec));
    ASSERT_EQ(2u, rec.passes.size());
    EXPECT_EQ(TextEncoding::Utf16Le, rec.passes[0].encoding);
    // The five whole code units were handed over before the odd byte was met. A consumer must
    // therefore drop what it collected when a new part has first set.
    EXPECT_EQ("hello", rec.passes[0].text);
    EXPECT_NE(TextEncoding::Utf16Le, rec.passes[1].encoding);
    EXPECT_NE(TextEncoding::Utf16Be, rec.passes[1].encoding);
    EXPECT_EQ(*encoding::decode_as(bytes, rec.passes[1].encoding), rec.passes[1].text);
    EXPECT_EQ(bytes.size(), rec.passes[1].reads.back());
    // 13 bytes read twice give 26, whereas the read counter of the second pass ends at 13.
    EXPECT_EQ(2 * bytes.size(), rec.last_total);  // both passes count

    // With part size 64 the odd byte is found before anything is handed over, so the failed
    // attempt stays hidden from the callback.
    Recorder one;  // fits in one part: only the second pass is seen
    ASSERT_EQ(ReadStatus::kReadDone, stream(bytes, 64, one));
    ASSERT_EQ(1u, one.passes.size());
    EXPECT_NE(TextEncoding::Utf16Le, one.passes[0].encoding);

    // A lone surrogate in the middle fails the same way.
    const std::string lone = std::string("\xFF\xFE", 2) + std::string(
                                                              "a\0\x00\xDC"
                                                              "b\0c\0",
                                                              8);
    // The bytes 00 DC are the little-endian unit 0xDC00, a low surrogate with no high one before
    // it. The "a" ahead of it has already been delivered by then.
    Recorder again;
    ASSERT_EQ(ReadStatus::kReadDone, stream(lone, 2, again));
    ASSERT_EQ(2u, again.passes.size());
    EXPECT_EQ("a", again.passes[0].text);
}

// Hands out `good` bytes, then fails like a read error on the disk.
class FailingBuf : public std::streambuf {
  public:
    explicit FailingBuf(std::string good) : good_(std::move(good)) {
        // The get area points into good_, so the object must stay where it is and the string must
        // not change while a stream uses it.
        setg(good_.data(), good_.data(), good_.data() + good_.size());
    }

  protected:
    // Called once the get area is used up. std::istream catches the exception and sets badbit, so
    // the reader sees a bad stream, not an ordinary end of file.
    int_type underflow() override { throw std::ios_base::failure("read error"); }

  private:
    std::string good_;
};

TEST(TextReader, AReadErrorMidStreamFails) {
    // {bytes readable before the error, parts handed over before it}
    for (auto [good, expected_parts] : {std::pair<size_t, int>{0, 0}, {3, 0}, {9, 2}}) {
        FailingBuf buf(std::string(good, 'a'));
        std::istream in(&buf);
        std::string buffer;
        int parts = 0;
        EXPECT_EQ(ReadStatus::kReadFailed, read_parts(in, buffer, 4,
                                                      [&](const TextPart&) {
                                                          ++parts;
                                                          return true;
                                                      }))
            << good;
        EXPECT_EQ(expected_parts, parts) << good;
    }
}

TEST(TextReader, FilesThatAreBinaryMissingOrNotRegular) {
    test::TempDir dir;
    Recorder rec;
    EXPECT_EQ(ReadStatus::kReadBinary,
              read_text_file(dir.write("bin", std::string("ab\0cd", 5)), 16, rec.callback()));
    // This file holds a NUL byte as well, but its UTF-16 BOM makes it text, so the NUL must not
    // count as a sign of binary data.
    EXPECT_EQ(
        ReadStatus::kReadDone,
        read_text_file(dir.write("utf16", std::string("\xFF\xFEh\0", 4)), 16, rec.callback()));
    EXPECT_EQ("h", rec.passes.back().text);
    EXPECT_EQ(ReadStatus::kReadFailed, read_text_file(dir.path() / "missing", 16, rec.callback()));
    // The path is a directory: it exists but isn't a regular file.
    EXPECT_EQ(ReadStatus::kReadFailed, read_text_file(dir.path(), 16, rec.callback()));
    const auto fifo = dir.path() / "pipe";
    // Opening a FIFO to read normally blocks until a writer appears. No writer exists here, so the
    // test would hang if the reader opened it that way.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(ReadStatus::kReadFailed, read_text_file(fifo, 16, rec.callback()));
    EXPECT_FALSE(read_text_lines(fifo, 16, std::vector<uint32_t>{0}));
    EXPECT_FALSE(read_text_lines(dir.path() / "bin", 16, std::vector<uint32_t>{0}));
}

TEST(TextReader, FourMiBPartsOfAnEightMiBPlusOneFile) {
    test::TempDir dir;
    const uint64_t mib = 1 << 20;
    const auto path = dir.write("big", std::string(8 * mib + 1, 'a'));
    Recorder rec;
    ASSERT_EQ(ReadStatus::kReadDone, read_text_file(path, 4 * mib, rec.callback()));
    ASSERT_EQ(1u, rec.passes.size());
    // The same pattern as with small parts: the extra byte goes into the first part, and since the
    // file then ends exactly on a boundary, an empty last part follows.
    EXPECT_EQ((std::vector<uint64_t>{4 * mib + 1, 4 * mib, 0}), rec.passes[0].part_sizes);
}

// Splits like read_text_lines should: CR, LF and CRLF each end a line.
std::vector<std::string> split_lines_text_reader(const std::string& s) {
    // Starting with one line means that an empty text has one empty line, and a closing line end
    // leaves an empty line after it: "a\n" gives "a" and "".
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            // Skips the LF of a CRLF pair, which would otherwise add an empty line.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += s[i];
        }
    }
    return lines;
}

TEST(TextLines, MatchASimpleSplitterOverPartBoundaries) {
    test::TempDir dir;
    // A fixed seed makes the text and the requests the same on each run, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    const char* pieces[] = {"\r", "\n", "\r\n", "alpha", "b", "", "\xD0\x96"};
    // After 8191 letters the CR is byte 8192 and the LF byte 8193.
    std::string text(8191, 'x');
    text += "\r\n";  // a CRLF cut between the sniffed prefix and the next part
    // Neighbouring pieces can join, such as "\r" followed by "\n", so the expected lines are split
    // from the finished text and not counted piece by piece.
    for (int i = 0; i < 3000; ++i) text += pieces[rng() % 7];
    const auto path = dir.write("lines", text);
    const auto expected = split_lines_text_reader(text);

    std::vector<uint32_t> wanted;
    // Steps of 1 to 5 leave gaps between requests, and the bound allows numbers just past the last
    // line. The list never goes down, which the lookup needs in order to answer each entry.
    for (uint32_t n = 0; n < expected.size() + 3; n += 1 + rng() % 5) {
        wanted.push_back(n);
        if (rng() % 4 == 0) wanted.push_back(n);  // repeats
    }
    // A part size of 1 cuts CRLF pairs and the two-byte letter; 1 << 20 is larger than the whole
    // file.
    for (uint64_t part : {1u, 3u, 64u, 4096u, 1u << 20}) {
        const auto got = read_text_lines(path, part, wanted);
        ASSERT_TRUE(got);
        ASSERT_EQ(wanted.size(), got->size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i] < expected.size()) {
                ASSERT_TRUE((*got)[i]) << "line " << wanted[i] << " part " << part;
                EXPECT_EQ(expected[wanted[i]], *(*got)[i])
                    << "line " << wanted[i] << " part " << part;
            } else {
                EXPECT_FALSE((*got)[i]) << "line " << wanted[i];
            }
        }
    }
    const auto first = read_text_lines(path, 4096, std::vector<uint32_t>{0, 1});
    ASSERT_TRUE(first);
    // The CR must not stay on the line, and the next check shows that the LF cut off from it
    // didn't add an empty line.
    EXPECT_EQ(std::string(8191, 'x'), *(*first)[0]);
    EXPECT_EQ(expected[1], *(*first)[1]);
}

TEST(TextLines, RepeatsOrderAndTheLastLine) {
    test::TempDir dir;
    const auto three = dir.write("three", "one\ntwo\r\nthree");
    auto got = read_text_lines(three, 4, std::vector<uint32_t>{0, 0, 5});
    ASSERT_TRUE(got);
    // A repeat directly after the same number is answered again.
    EXPECT_EQ("one", (*got)[0]);
    EXPECT_EQ("one", (*got)[1]);
    EXPECT_FALSE((*got)[2]);

    got = read_text_lines(three, 4, std::vector<uint32_t>{2, 1, 2});
    ASSERT_TRUE(got);
    EXPECT_EQ("three", (*got)[0]);
    EXPECT_FALSE((*got)[1]);  // out of order
    EXPECT_FALSE((*got)[2]);

    got = read_text_lines(three, 4, std::vector<uint32_t>{1, 0, 2});
    ASSERT_TRUE(got);
    EXPECT_EQ("two", (*got)[0]);
    EXPECT_FALSE((*got)[1]);
    EXPECT_EQ("three", (*got)[2]);

    got = read_text_lines(dir.write("one", "a\n"), 4, std::vector<uint32_t>{0, 1, 2});
    ASSERT_TRUE(got);
    EXPECT_EQ("a", (*got)[0]);
    EXPECT_EQ("", (*got)[1]);  // present and empty
    EXPECT_FALSE((*got)[2]);

    // Decoded lines of a UTF-16 file.
    got = read_text_lines(dir.write("utf16", std::string("\xFF\xFE"
                                                         "a\0\r\0b\0",
                                                         8)),
                          4, std::vector<uint32_t>{1});
    ASSERT_TRUE(got);
    EXPECT_EQ("b", (*got)[0]);

    // Nothing requested: the file is not even opened.
    got = read_text_lines(dir.path() / "missing", 4, {});
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    // The same path with one line requested does need the file, so the whole result is empty and
    // not just its entry.
    EXPECT_FALSE(read_text_lines(dir.path() / "missing", 4, std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace editor
