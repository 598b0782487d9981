/*
 * Compares Encoder with a plain loop that decodes and encodes one code point at a time, for three
 * single-byte targets. Each text goes once through reference() and then through encode_in() with
 * different cut positions, and the two Result values must be equal, so the partial output, the
 * error offset and the kind of error all count. The texts come from a built table, from a walk
 * over the code points and from a long text fed in large slices.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/Encoder.h"
#include "editor/Encoding.h"

namespace editor::encoding {
namespace {

constexpr TextEncoding kSingleByte[] = {TextEncoding::Windows1251, TextEncoding::Cp866,
                                        TextEncoding::Windows1252};

struct Result {
    std::string out;
    std::optional<EncodeError> error;
    bool operator==(const Result&) const = default;
};

// One code point at a time over the whole text, as the encoder worked before its table path.
Result reference(TextEncoding e, std::string_view text) {
    Result r;
    uint64_t pos = 0;
    while (pos < text.size()) {
        // Malformed input is reported by its first byte, since there is no code point to name.
        const auto lead = static_cast<unsigned char>(text[pos]);
        const Utf8Step step = read_code_point(text, pos);
        if (step.status == Utf8Step::kOk) {
            if (!encode_code_point(e, step.code_point, r.out)) {
                // The offset is where the failing sequence starts, and r.out keeps what was
                // converted before it.
                r.error = EncodeError{pos, step.code_point, false};
                return r;
            }
            pos += step.length;
        } else {
            // Invalid here, or cut off by the end of the stream: both are invalid input.
            r.error = EncodeError{pos, lead, true};
            return r;
        }
    }
    return r;
}

// The cuts must ascend and stay within the text, because cut - from is unsigned; an empty list
// feeds the text in one piece. The results of feed() are ignored, so the slices after a failure
// are still fed, and any output they added would show up as a difference.
Result encode_in(TextEncoding e, std::string_view text, const std::vector<size_t>& cuts) {
    Encoder enc(e);
    Result r;
    size_t from = 0;
    for (size_t cut : cuts) {
        enc.feed(text.substr(from, cut - from), r.out);
        from = cut;
    }
    enc.feed(text.substr(from), r.out);
    enc.finish(r.out);
    r.error = enc.error;
    return r;
}

std::string utf8(uint32_t cp) {
    char buf[4];
    return std::string(buf, write_utf8(cp, buf));
}

// Whole, at every single cut, and byte by byte.
void expect_same_as_reference(TextEncoding e, const std::string& text) {
    const Result expected = reference(e, text);
    ASSERT_EQ(expected, encode_in(e, text, {})) << encoding_name(e) << " text " << text;
    // The cuts at 0 and at text.size() also test an empty first and an empty last slice.
    for (size_t cut = 0; cut <= text.size(); ++cut)
        ASSERT_EQ(expected, encode_in(e, text, {cut})) << encoding_name(e) << " cut " << cut;
    std::vector<size_t> every;
    // For "abc" this gives cuts 1 and 2, hence three slices of one byte.
    for (size_t cut = 1; cut < text.size(); ++cut) every.push_back(cut);
    ASSERT_EQ(expected, encode_in(e, text, every)) << encoding_name(e) << " bytewise";
}

std::vector<std::string> table_of_inputs(TextEncoding e) {
    std::vector<std::string> inputs;
    // Every byte value's character, in one run and each between ASCII runs.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string every = *decode_as(all, e);
    inputs.push_back(every);
    // The 15 ASCII bytes put the character's first byte at offset 15, so its sequence runs across
    // a 16-byte boundary.
    for (int b = 0x80; b < 256; ++b)
        inputs.push_back("0123456789abcde" + *decode_as(std::string(1, char(b)), e) + "xyz");

    // U+0416 is missing from Windows-1252, so there the filler itself is the first error unless
    // the bad piece comes before it.
    const std::vector<std::string> fillers = {"a", "\xD0\x96", utf8((*single_byte_table(e))[0xC8])};
    // The first five are well-formed but have no place in the tables; the others are malformed or
    // cut short, and must be reported as invalid input.
    const std::vector<std::string> bad = {
        utf8(0x4E2D),
        utf8(0x1F600),
        utf8(0x0800),
        utf8(0x07FF),
        utf8(0xFFFD),
        "\x80",
        "\xC0\x80",
        "\xC1\xBF",
        "\xC2",
        "\xC2"
        "A",
        "\xE0\x80\x80",
        "\xE2\x82",
        "\xED\xA0\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5",
        "\xFF",
        "\xF0\x9F\x98",
    };
    // ASCII runs of every length up to three registers, at every alignment, then one character.
    for (size_t lead = 0; lead < 16; ++lead)
        for (size_t run = 0; run <= 48; ++run)
            inputs.push_back(std::string(lead, '.') + std::string(run, 'q') + "\xD0\xAF" +
                             std::string(run % 17, 'w'));
    // Something wrong at every position of runs of each filler.
    for (const std::string& filler : fillers)
        for (const std::string& b : bad)
            for (size_t at = 0; at <= 33; ++at) {
                std::string text;
                for (size_t i = 0; i < 33; ++i) {
                    if (i == at) text += b;
                    text += filler;
                }
                // Only here does a cut-off sequence such as E2 82 meet the end of the stream
                // instead of a following filler.
                if (at == 33) text += b;
                inputs.push_back(text);
            }
    return inputs;
}

TEST(EncoderFastPath, MatchesThePerCodePointPathOverATableOfInputs) {
    for (TextEncoding e : kSingleByte)
        for (const std::string& text : table_of_inputs(e)) {
            expect_same_as_reference(e, text);
            // An ASSERT in the helper leaves only the helper, so the loop has to stop itself.
            if (HasFatalFailure()) return;
        }
}

// Each code point alone between ASCII, whole and cut inside its sequence.
TEST(EncoderFastPath, MatchesThePerCodePointPathForEveryCodePoint) {
    // Up to U+10000 the code points are taken one by one, and above that in steps of 0x3FF.
    for (TextEncoding e : kSingleByte)
        for (uint32_t cp = 0; cp <= 0x10FFFF; cp = cp < 0x10000 ? cp + 1 : cp + 0x3FF) {
            // Surrogates have no well-formed UTF-8 sequence.
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            const std::string text = "ab" + utf8(cp) + "cd";
            const Result expected = reference(e, text);
            ASSERT_EQ(expected, encode_in(e, text, {})) << encoding_name(e) << " U+" << cp;
            // The sequence starts at offset 2, so a three-byte one (text size 7) is cut at 3 and
            // 4, and a one-byte one not at all.
            for (size_t cut = 3; cut < text.size() - 2; ++cut)
                ASSERT_EQ(expected, encode_in(e, text, {cut}))
                    << encoding_name(e) << " U+" << cp << " cut " << cut;
        }
}

// A long text in large slices whose edges fall inside sequences, as a save feeds it.
TEST(EncoderFastPath, MatchesThePerCodePointPathOverLongTextInSlices) {
    for (TextEncoding e : kSingleByte) {
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        const std::string every = *decode_as(all, e);
        std::string text;
        while (text.size() < 200'000) text += every + "plain ascii text of some length\n";
        const Result expected = reference(e, text);
        // The text holds only characters of this encoding, so an error here would make the
        // comparison below pointless.
        ASSERT_FALSE(expected.error);
        for (size_t slice : {size_t(4093), size_t(65537)}) {
            std::vector<size_t> cuts;
            for (size_t at = slice; at < text.size(); at += slice) cuts.push_back(at);
            EXPECT_EQ(expected, encode_in(e, text, cuts)) << encoding_name(e) << " " << slice;
        }
        // The failure comes after 200,000 bytes, in the third slice, so its offset is right only
        // if it is counted over the whole stream.
        const std::string tail = text + utf8(0x4E2D) + "after";
        EXPECT_EQ(reference(e, tail), encode_in(e, tail, {4096, 150'001}));
    }
}

}  // namespace
}  // namespace editor::encoding
