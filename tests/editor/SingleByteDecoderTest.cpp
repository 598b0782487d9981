#include "editor/SingleByteDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "editor/Document.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using encoding::TextEncoding;

constexpr TextEncoding kEncodings[] = {TextEncoding::Windows1251, TextEncoding::Cp866,
                                       TextEncoding::Windows1252};

struct Normalised {
    std::string text;
    EolKind eol = EolKind::Lf;
};

// The two passes the fused decoder replaces.
Normalised decode_then_normalise(std::string_view bytes, TextEncoding encoding) {
    Normalised out;
    out.text = encoding::decode_as(bytes, encoding).value();
    out.eol = normalize_line_endings(out.text);
    return out;
}

Normalised fused(std::string_view bytes, TextEncoding encoding, size_t part,
                 bool keep_breaks = false) {
    SingleByteDecoder decoder(encoding, keep_breaks);
    Normalised out;
    for (size_t at = 0; at < bytes.size(); at += part) {
        decoder.feed(bytes.substr(at, part), out.text);
        decoder.feed({}, out.text);  // an empty part changes nothing, a pending CR included
    }
    out.eol = decoder.finish();
    return out;
}

std::vector<std::string> inputs() {
    std::vector<std::string> out = {
        "",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "\r\r",
        "\r\r\n\n",
        "a\rb",
        "a\r\nb\r\nc\n",
        "one\r\ntwo\nthree\rfour\r\n\r\r\nfive\r",
        "lf\nlf\ncr\rcr\rcrlf\r\n",
    };
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    out.push_back(all);
    out.push_back(std::string(all.rbegin(), all.rend()));
    // A CR or CRLF at every place in and around a run of sixteen ASCII bytes.
    const std::string ascii = "0123456789abcdef0123456789abcdef0123456789";
    for (size_t k : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 32u, 33u}) {
        out.push_back(ascii.substr(0, k) + "\r" + ascii.substr(k));
        out.push_back(ascii.substr(0, k) + "\r\n" + ascii.substr(k));
        out.push_back(ascii.substr(0, k) + "\xC0\n" + ascii.substr(k));
    }
    // A CRLF split across the decoder's own steps of 64 KiB.
    out.push_back(std::string(65'535, 'x') + "\r\n\xE9\r");
    std::mt19937 rng(20);
    const char alphabet[] = {'\r', '\n', 'a', ' ', '\x80', '\x98', '\xC0', '\xFF'};
    for (int i = 0; i < 200; ++i) {
        std::string s(rng() % 300, ' ');
        for (char& c : s) {
            c = rng() % 3 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % sizeof alphabet];
        }
        out.push_back(s);
    }
    return out;
}

TEST(SingleByteDecoder, HandlesTheSingleByteEncodingsOnly) {
    for (TextEncoding e : kEncodings) EXPECT_TRUE(SingleByteDecoder::handles(e));
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le,
                           TextEncoding::Utf16Be}) {
        EXPECT_FALSE(SingleByteDecoder::handles(e));
    }
}

// Every input, in every part size, gives exactly what decoding and then normalising gave.
TEST(SingleByteDecoder, EqualsDecodeThenNormalise) {
    const std::vector<std::string> all = inputs();
    for (TextEncoding e : kEncodings) {
        for (size_t i = 0; i < all.size(); ++i) {
            const Normalised want = decode_then_normalise(all[i], e);
            for (size_t part : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 64u, 100'000u}) {
                const Normalised got = fused(all[i], e, part);
                ASSERT_EQ(want.text, got.text) << "input " << i << " part " << part;
                ASSERT_EQ(want.eol, got.eol) << "input " << i << " part " << part;
            }
        }
    }
}

// Keeping breaks only leaves CR and CRLF as they are: the text is the plain decoding, and the
// majority kind is the one the normalising decoder reports.
TEST(SingleByteDecoder, KeepingBreaksEqualsThePlainDecoding) {
    const std::vector<std::string> all = inputs();
    for (TextEncoding e : kEncodings) {
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string want = encoding::decode_as(all[i], e).value();
            const EolKind eol = decode_then_normalise(all[i], e).eol;
            for (size_t part : {1u, 2u, 15u, 16u, 17u, 100'000u}) {
                const Normalised got = fused(all[i], e, part, true);
                ASSERT_EQ(want, got.text) << "input " << i << " part " << part;
                ASSERT_EQ(eol, got.eol) << "input " << i << " part " << part;
            }
        }
    }
}

// Files opened through the streamed path, read in parts small enough that CRs fall on part ends:
// one kind of break is normalised, mixed kinds stay as they were so a save gives the file back.
TEST(SingleByteDecoder, DocumentOpenStreamsThroughIt) {
    test::TempDir dir;
    std::string mixed;
    std::string crlf;
    for (int i = 0; i < 300; ++i) {
        mixed += "\xCF\xF0\xE8\xE2\xE5\xF2";
        mixed += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
        crlf += "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
    }
    mixed += "\r";
    DocumentOpenLimits limits;
    limits.map_bytes = 64;  // a sample decides the encoding, then the file streams
    for (const auto& [name, bytes, kept] :
         {std::tuple{"mixed.txt", mixed, true}, std::tuple{"crlf.txt", crlf, false}}) {
        const auto path = dir.write(name, bytes);
        for (uint64_t part : {1u, 7u, 8u, 9u, 4096u}) {
            limits.read_part_bytes = part;
            for (TextEncoding e : kEncodings) {
                Document doc;
                ASSERT_EQ(0, doc.open(path, e, limits));
                const Normalised want = decode_then_normalise(bytes, e);
                const std::string text = kept ? encoding::decode_as(bytes, e).value() : want.text;
                EXPECT_EQ(text, doc.table().text(0, doc.table().size())) << name << part;
                EXPECT_EQ(want.eol, doc.eol());
                EXPECT_EQ(e, doc.encoding());
                EXPECT_FALSE(doc.keep_bytes());
                EXPECT_EQ(kept, doc.raw_breaks()) << name;
            }
            Document detected;
            ASSERT_EQ(0, detected.open(path, std::nullopt, limits));
            EXPECT_EQ(TextEncoding::Windows1251, detected.encoding());
            EXPECT_EQ(kept, detected.raw_breaks()) << name;
            EXPECT_EQ(decode_then_normalise(bytes, TextEncoding::Windows1251).eol, detected.eol());
        }
    }
    EXPECT_EQ(EolKind::Cr, decode_then_normalise(mixed, TextEncoding::Windows1251).eol);
}

}  // namespace
}  // namespace editor
