/*
 * Checks names, detection, UTF-8 scanning, decoding and the streaming Encoder against fixed byte
 * strings. Detection and scanning are tried both on a complete text and on a prefix of a longer
 * one, where a sequence cut off by the end is not held against the text. The Encoder tests feed
 * slices, end with finish() in most cases, and look at the collected output and at enc.error. The
 * last test encodes seeded random text with different cuts and decodes it back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/Encoder.h"
#include "editor/Encoding.h"

namespace editor::encoding {
namespace {

std::string hex(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: as a negative char, 0xC2 would give a negative index into d.
    // Here it prints as "C2 ".
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    return out;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Encoding, NamesAliasesAndBoms) {
    // The order has to follow the numeric values of TextEncoding, because the loop casts the index
    // to the enum.
    const std::vector<std::string_view> names = {
        "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "windows-1251", "cp866", "windows-1252"};
    for (uint32_t v = 0; v < names.size(); ++v) {
        const auto e = static_cast<TextEncoding>(v);
        EXPECT_EQ(names[v], encoding_name(e));
        EXPECT_EQ(e, from_name(names[v]));
        EXPECT_EQ(e, from_setting(names[v]));
    }
    // The named values run from 0 to 6, so 7 stands for an unknown encoding.
    EXPECT_EQ("", encoding_name(static_cast<TextEncoding>(7)));
    // from_setting() takes these spellings on top of the canonical names, while from_name()
    // refuses "Latin-1" and "UTF-8". It matches exact spellings too: "latin-1" is refused below.
    EXPECT_EQ(TextEncoding::Windows1252, from_setting("Latin-1"));
    EXPECT_EQ(TextEncoding::Utf16Le, from_setting("UTF-16"));
    EXPECT_EQ(TextEncoding::Utf8, from_setting("UTF-8"));
    EXPECT_EQ(TextEncoding::Windows1251, from_setting("Windows-1251"));
    EXPECT_FALSE(from_name("Latin-1"));
    EXPECT_FALSE(from_name("UTF-8"));  // case-sensitive
    EXPECT_FALSE(from_setting("latin-1"));
    EXPECT_EQ("\xEF\xBB\xBF", bom(TextEncoding::Utf8Bom));
    EXPECT_EQ("\xFF\xFE", bom(TextEncoding::Utf16Le));
    EXPECT_EQ("\xFE\xFF", bom(TextEncoding::Utf16Be));
    EXPECT_EQ("", bom(TextEncoding::Utf8));
    EXPECT_EQ("", bom(TextEncoding::Cp866));
}

// whole is the answer when the bytes are the complete text, prefix the answer when more may
// follow. They differ where the end of the bytes matters, such as a sequence cut in half or an odd
// number of UTF-16 bytes.
struct DetectCase {
    const char* name;
    std::string bytes;
    TextEncoding whole;
    TextEncoding prefix;
};

TEST(Encoding, DetectRulesInOrder) {
    using E = TextEncoding;
    // Strings with zero bytes are built with an explicit length, since a plain literal would end
    // at the first zero. In the tie case both weighted sums come to 60 (10 * 6 and 12 * 5), and
    // Windows-1252 is the result. One invalid byte is tolerated with 100 good sequences but not
    // with 99.
    const std::vector<DetectCase> cases = {
        {"empty", "", E::Utf8, E::Utf8},
        {"ascii", "plain text\n", E::Utf8, E::Utf8},
        {"utf8 bom", "\xEF\xBB\xBFx", E::Utf8Bom, E::Utf8Bom},
        {"bom bytes alone", "\xEF\xBB\xBF", E::Utf8Bom, E::Utf8Bom},
        {"two bom bytes are no bom", "\xEF\xBB", E::Windows1252, E::Utf8},
        {"utf16le", std::string("\xFF\xFEh\0i\0", 6), E::Utf16Le, E::Utf16Le},
        {"utf16be", std::string("\xFE\xFF\0h\0i", 6), E::Utf16Be, E::Utf16Be},
        // Odd length after the BOM: only a prefix trusts the BOM alone.
        {"utf16le odd", std::string("\xFF\xFEh\0i", 5), E::Windows1251, E::Utf16Le},
        {"utf16le lone surrogate", std::string("\xFF\xFE\x00\xDC", 4), E::Windows1251, E::Utf16Le},
        {"utf8 cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", E::Utf8, E::Utf8},
        {"utf8 cut at end", "ab\xD0\x9F\xD1", E::Windows1251, E::Utf8},
        {"100 sequences per invalid byte", repeat("\xC3\xA9", 100) + "\xFF", E::Utf8, E::Utf8},
        {"99 sequences per invalid byte", repeat("\xC3\xA9", 99) + "\xFF", E::Windows1252,
         E::Windows1252},
        {"only C0..DF", "\xC0 \xD0 \xDF.", E::Windows1251, E::Windows1251},
        {"only 80..AF", "\x80 \x8F \xAF.", E::Cp866, E::Cp866},
        {"only E0..EF counts for both", "\xE0 \xE5 \xEF.", E::Windows1252, E::Windows1252},
        // 10 W = 12 D: W = 6 (C0), D = 5 (80).
        {"tie", repeat("\xC0 ", 6) + repeat("\x80 ", 5), E::Windows1252, E::Windows1252},
        {"windows-1251 prose", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", E::Windows1251,
         E::Windows1251},
        {"cp866 prose", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0", E::Cp866, E::Cp866},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.whole, detect_text(c.bytes)) << c.name;
        EXPECT_EQ(c.prefix, detect_prefix(c.bytes)) << c.name;
    }
}

TEST(Encoding, Utf8WellFormednessTable) {
    struct Case {
        std::string bytes;
        // Counts multi-byte sequences only; ASCII characters add nothing.
        uint64_t sequences;
        // Counted in bytes, not in broken sequences: E0 9F 80 gives 3, while E2 28 A1 gives 2,
        // because 28 is an ordinary ASCII character.
        uint64_t invalid;
        // A sequence that is merely cut off by the end does not count here: E2 82 is 2 invalid
        // bytes as a whole text and 0 as a prefix.
        uint64_t invalid_as_prefix;
    };
    const std::vector<Case> cases = {
        {"\xC2\x80", 1, 0, 0},         {"\xC1\xBF", 0, 2, 2},      // overlong lead
        {"\xE0\xA0\x80", 1, 0, 0},     {"\xE0\x9F\x80", 0, 3, 3},  // overlong
        {"\xED\x9F\xBF", 1, 0, 0},     {"\xED\xA0\x80", 0, 3, 3},  // surrogate
        {"\xEF\xBF\xBF", 1, 0, 0},     {"\xF0\x90\x80\x80", 1, 0, 0}, {"\xF0\x8F\xBF\xBF", 0, 4, 4},
        {"\xF4\x8F\xBF\xBF", 1, 0, 0}, {"\xF4\x90\x80\x80", 0, 4, 4},  // above U+10FFFF
        {"\xF5\x80", 0, 2, 2},         {"\xE2\x82", 0, 2, 0},          // cut off by the end
        {"a\xF0\x9F\x98", 0, 3, 0},    {"\xE2\x28\xA1", 0, 2, 2},
    };
    for (const auto& c : cases) {
        const Utf8Counts whole = scan_utf8(c.bytes, false);
        const Utf8Counts prefix = scan_utf8(c.bytes, true);
        EXPECT_EQ(c.sequences, whole.sequences) << hex(c.bytes);
        EXPECT_EQ(c.invalid, whole.invalid) << hex(c.bytes);
        EXPECT_EQ(c.invalid_as_prefix, prefix.invalid) << hex(c.bytes);
    }

    // The same cases inside ASCII runs of every length around the 8-, 32- and 64-byte skips.
    for (const auto& c : cases) {
        // Runs 0, 3, 6 up to 72 and then one by one to 139, so the case starts at every offset
        // within an 8-byte step.
        for (size_t before = 0; before < 140; before += (before < 70 ? 3 : 1)) {
            for (size_t after : {size_t{0}, size_t{1}, size_t{9}, size_t{40}}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
                const Utf8Counts whole = scan_utf8(text, false);
                EXPECT_EQ(c.sequences, whole.sequences) << hex(c.bytes) << " at " << before;
                EXPECT_EQ(c.invalid, whole.invalid) << hex(c.bytes) << " at " << before;
                // Only with nothing after it does the case touch the end. A following 'b' proves a
                // short sequence broken, and the prefix count would then be the same as the whole
                // one.
                if (after == 0) {
                    EXPECT_EQ(c.invalid_as_prefix, scan_utf8(text, true).invalid) << before;
                }
            }
        }
    }

    const Utf8Step ok = read_code_point("\xF0\x9F\x98\x80", 0);
    EXPECT_EQ(Utf8Step::kOk, ok.status);
    EXPECT_EQ(0x1F600u, ok.code_point);
    EXPECT_EQ(4u, ok.length);
    // For a cut-off sequence the length is the number of bytes present, here the three from offset
    // 1 to the end.
    const Utf8Step cut = read_code_point("x\xF0\x9F\x98", 1);
    EXPECT_EQ(Utf8Step::kCutOff, cut.status);
    EXPECT_EQ(3u, cut.length);
    // The '(' breaks the sequence at its third byte, yet the length is 1: reading resumes right
    // after the lead, which agrees with counting invalid bytes one at a time.
    const Utf8Step bad = read_code_point("\xF0\x9F(\x80", 0);
    EXPECT_EQ(Utf8Step::kInvalid, bad.status);
    EXPECT_EQ(1u, bad.length);

    // The smallest and largest code points for each sequence length, one to four bytes.
    for (uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        char buf[4];
        char* end = write_utf8(cp, buf);
        const Utf8Step back = read_code_point(std::string_view(buf, end - buf), 0);
        EXPECT_EQ(Utf8Step::kOk, back.status) << cp;
        EXPECT_EQ(cp, back.code_point);
        EXPECT_EQ(static_cast<uint64_t>(end - buf), back.length);
    }
}

TEST(Encoding, DecodeBomsAndUtf16) {
    // The encoding with a mark demands the mark, and without it decoding fails.
    EXPECT_FALSE(decode_as("abc", TextEncoding::Utf8Bom));
    // Plain UTF-8 keeps the mark as part of the text. The literal is split because a hex escape
    // swallows all hex digits that follow, and a, b and c are hex digits.
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "abc",
        decode_as("\xEF\xBB\xBF"
                  "abc",
                  TextEncoding::Utf8));
    EXPECT_EQ("abc", decode_as("\xEF\xBB\xBF"
                               "abc",
                               TextEncoding::Utf8Bom));
    EXPECT_EQ("a\xFF", decode_as("a\xFF", TextEncoding::Utf8));  // not validated

    // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
    // 0x200 give DE00, stored here low byte first.
    EXPECT_EQ("\xF0\x9F\x98\x80",
              decode_as(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TextEncoding::Utf16Le));
    EXPECT_EQ("\xF0\x9F\x98\x80",
              decode_as(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), TextEncoding::Utf16Be));
    // UTF-16 decoding is strict, unlike UTF-8 above. The five failures are a low surrogate alone,
    // a high one at the end, a high one followed by 'h', an odd byte, and a missing mark.
    EXPECT_FALSE(decode_as(std::string("\xFF\xFE\x00\xDC", 4), TextEncoding::Utf16Le));
    EXPECT_FALSE(decode_as(std::string("\xFF\xFE\x3D\xD8", 4), TextEncoding::Utf16Le));
    EXPECT_FALSE(decode_as(std::string("\xFF\xFE\x3D\xD8h\0", 6), TextEncoding::Utf16Le));
    EXPECT_FALSE(decode_as(std::string("\xFF\xFEh", 3), TextEncoding::Utf16Le));
    EXPECT_FALSE(decode_as(std::string("h\0", 2), TextEncoding::Utf16Le));
    // A mark with nothing after it is a valid empty text, which differs from the empty optional of
    // a failure.
    EXPECT_EQ("", decode_as("\xFF\xFE", TextEncoding::Utf16Le));
    EXPECT_FALSE(decode_as("x", static_cast<TextEncoding>(7)));

    // The old content shows that a failed call also clears the output.
    std::string out = "stale";
    EXPECT_FALSE(decode_into(std::string("\xFF\xFE\x00\xDC", 4), TextEncoding::Utf16Le, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decode_into("\xE0", TextEncoding::Windows1251, out));
    EXPECT_EQ("\xD0\xB0", out);  // replaced, not appended

    // Without an encoding argument decode() detects one and reports it in the result.
    auto d = decode("\xCF\xF0\xE8\xE2\xE5\xF2");
    ASSERT_TRUE(d);
    EXPECT_EQ(TextEncoding::Windows1251, d->encoding);
    EXPECT_EQ("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", d->text);
    // A given encoding replaces detection but must still fit the bytes: UTF-16BE fails for lack of
    // a mark, while Cp866 is accepted although "abc" would be detected as UTF-8.
    EXPECT_FALSE(decode("abc", TextEncoding::Utf16Be));
    d = decode("abc", TextEncoding::Cp866);
    ASSERT_TRUE(d);
    EXPECT_EQ(TextEncoding::Cp866, d->encoding);
}

TEST(Encoding, SingleByteTablesAreOneToOne) {
    for (auto e : {TextEncoding::Windows1251, TextEncoding::Cp866, TextEncoding::Windows1252}) {
        const auto* table = single_byte_table(e);
        ASSERT_NE(nullptr, table);
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        const auto text = decode_as(all, e);
        ASSERT_TRUE(text);
        // Going back to the same 256 bytes proves the tables one-to-one: if two bytes shared a
        // character, the encoder could return only one of them.
        Encoder enc(e);
        std::string back;
        ASSERT_TRUE(enc.feed(*text, back)) << encoding_name(e);
        ASSERT_TRUE(enc.finish(back));
        EXPECT_EQ(all, back) << encoding_name(e);
    }
    EXPECT_EQ(nullptr, single_byte_table(TextEncoding::Utf8));
    // A byte with no assigned character maps to the code point of the same number, so it survives
    // the round trip.
    EXPECT_EQ(0x81u, (*single_byte_table(TextEncoding::Windows1252))[0x81]);
    EXPECT_EQ(0x98u, (*single_byte_table(TextEncoding::Windows1251))[0x98]);

    std::string out;
    EXPECT_TRUE(encode_code_point(TextEncoding::Windows1252, 0x81, out));
    EXPECT_TRUE(encode_code_point(TextEncoding::Windows1252, 0x20AC, out));
    // Both calls appended to out: 0x81 kept its value and the euro sign became 0x80.
    EXPECT_EQ("\x81\x80", out);
    out.clear();
    EXPECT_FALSE(encode_code_point(TextEncoding::Cp866, 0x20AC, out));
    // The code point is looked up, not copied: byte 0xC0 exists in Windows-1251, but it stands for
    // a Cyrillic letter and not for U+00C0.
    EXPECT_FALSE(encode_code_point(TextEncoding::Windows1251, 0x00C0, out));
    // UTF-8 is refused even for 'A', so callers have to handle UTF-8 targets themselves.
    EXPECT_FALSE(encode_code_point(TextEncoding::Utf8, 0x41, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(encode_code_point(TextEncoding::Utf16Be, 0x1F600, out));
    // The surrogate pair comes without a byte order mark; writing the mark is the Encoder's part.
    EXPECT_EQ(std::string("\xD8\x3D\xDE\x00", 4), out);
}

TEST(Encoder, StreamsAcrossSlicesAndReportsTheFirstFailure) {
    {
        Encoder enc(TextEncoding::Windows1251);
        std::string out;
        // An incomplete sequence is no error yet: the lead byte is held back, and output appears
        // only once the next slice completes it.
        EXPECT_TRUE(enc.feed("\xD0", out));
        EXPECT_EQ("", out);
        EXPECT_TRUE(enc.feed("\xB0", out));
        EXPECT_TRUE(enc.finish(out));
        EXPECT_EQ("\xE0", out);
    }
    {
        Encoder enc(TextEncoding::Windows1251);
        std::string out;
        EXPECT_TRUE(enc.feed("\xD0", out));
        // With no more input to come, the held byte turns into invalid input, reported at the
        // place where its sequence began.
        EXPECT_FALSE(enc.finish(out));
        ASSERT_TRUE(enc.error);
        EXPECT_EQ((EncodeError{0, 0xD0, true}), *enc.error);
    }
    {
        Encoder enc(TextEncoding::Utf16Be);
        std::string out;
        // The mark is written even when nothing was fed.
        EXPECT_TRUE(enc.finish(out));
        EXPECT_EQ("\xFE\xFF", out);
    }
    {
        // The euro sign starts at byte 3 of the stream, split over two slices.
        Encoder enc(TextEncoding::Cp866);
        std::string out;
        EXPECT_TRUE(enc.feed("ab", out));
        EXPECT_TRUE(enc.feed("c\xE2\x82", out));
        EXPECT_FALSE(
            enc.feed("\xAC"
                     "d",
                     out));
        ASSERT_TRUE(enc.error);
        // The offset belongs to the lead byte E2 in the earlier slice (a, b and c come before it),
        // not to the slice in which the failure was found.
        EXPECT_EQ((EncodeError{3, 0x20AC, false}), *enc.error);
        EXPECT_EQ("abc", out);
        // An error is final: later calls fail, add no output and leave the first error in place.
        EXPECT_FALSE(enc.feed("e", out));
        EXPECT_FALSE(enc.finish(out));
        EXPECT_EQ("abc", out);
        EXPECT_EQ((EncodeError{3, 0x20AC, false}), *enc.error);
    }
    {
        Encoder enc(TextEncoding::Utf16Le);
        std::string out;
        // C0 can never start a sequence, so it fails at once, at offset 2 after "ok".
        EXPECT_FALSE(enc.feed("ok\xC0\x80", out));
        EXPECT_EQ((EncodeError{2, 0xC0, true}), *enc.error);
    }
    {
        // UTF-8 targets pass invalid bytes through.
        Encoder enc(TextEncoding::Utf8Bom);
        std::string out;
        EXPECT_TRUE(enc.feed("a\xFF", out));
        EXPECT_TRUE(enc.finish(out));
        EXPECT_EQ(
            "\xEF\xBB\xBF"
            "a\xFF",
            out);
        // Counts input bytes only: the output has five bytes, three of them the mark.
        EXPECT_EQ(2u, enc.consumed);
    }
}

// Random text through every slicing point must encode the same as in one piece, and decode back.
TEST(Encoder, RoundTripsRandomTextAtEverySliceBoundary) {
    // The fixed seed gives the same text on every run, so a failing cut can be reproduced.
    std::mt19937 rng(7);
    // Holds characters of one to four UTF-8 bytes, including both sides of the first length
    // boundary, 0x7F and 0x80.
    const std::vector<uint32_t> pool = {'a',    'Z',    ' ',    '\n',    0xE9,     0x416, 0x44F,
                                        0x20AC, 0x4E2D, 0xFFFD, 0x1F600, 0x10FFFF, 0x7F,  0x80};
    std::string text;
    for (int i = 0; i < 200; ++i) {
        // Long ASCII runs exercise the eight-unit path of UTF-16 decoding.
        if (rng() % 4 == 0) text.append(rng() % 20, 'x');
        char buf[4];
        text.append(buf, write_utf8(pool[rng() % pool.size()], buf));
    }
    for (auto e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le,
                   TextEncoding::Utf16Be}) {
        Encoder whole(e);
        std::string expected;
        ASSERT_TRUE(whole.feed(text, expected));
        ASSERT_TRUE(whole.finish(expected));
        // The expected bytes include the mark where the encoding has one, and decode_as() with the
        // same encoding removes it again.
        EXPECT_EQ(text, decode_as(expected, e)) << encoding_name(e);
        // Sequences are two to four bytes long, so steps of 7 put the cuts at varying places
        // inside and between them; cut 0 starts with an empty slice.
        for (size_t cut = 0; cut <= text.size(); cut += 7) {
            Encoder enc(e);
            std::string out;
            ASSERT_TRUE(enc.feed(std::string_view(text).substr(0, cut), out));
            ASSERT_TRUE(enc.feed(std::string_view(text).substr(cut), out));
            ASSERT_TRUE(enc.finish(out));
            ASSERT_EQ(expected, out) << encoding_name(e) << " cut " << cut;
        }
    }
}

}  // namespace
}  // namespace editor::encoding
