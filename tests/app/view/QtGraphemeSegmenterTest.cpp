#include "app/view/QtGraphemeSegmenter.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace qel_app {
namespace {

using editor::layout::GraphemeCluster;

std::vector<GraphemeCluster> segment(const std::string& text) {
    std::vector<GraphemeCluster> out;
    QtGraphemeSegmenter().segment(text, out);
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST(QtGraphemeSegmenter, Cases) {
    struct Case {
        std::string text;
        std::vector<GraphemeCluster> clusters;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a\xCC\x81", {{0, 3, false}}},                                   // a + combining acute
        {"\xC3\x28", {{0, 1, false}, {1, 1, false}}},                     // broken two-byte form
        {"\xED\xA0\x80", {{0, 1, false}, {1, 1, false}, {2, 1, false}}},  // encoded surrogate
        {"\xF0\x9F\x98\x80x", {{0, 4, true}, {4, 1, false}}},             // astral code point
        {"ab cd", {{0, 1, false}, {1, 1, false}, {2, 1, true}, {3, 1, false}, {4, 1, false}}},
        {"\xE4\xB8\xAD\xE6\x96\x87", {{0, 3, true}, {3, 3, false}}},  // CJK breaks between
        {"\xE2\x82", {{0, 1, false}, {1, 1, false}}},                 // truncated form
    };
    for (const Case& c : cases) EXPECT_EQ(segment(c.text), c.clusters) << c.text;
}

TEST(QtGraphemeSegmenter, AppendsWithoutClearing) {
    std::vector<GraphemeCluster> out{{7, 7, true}};
    QtGraphemeSegmenter().segment("xy", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (GraphemeCluster{7, 7, true}));
    EXPECT_EQ(out[2], (GraphemeCluster{1, 1, false}));
}

TEST(QtGraphemeSegmenter, OverlongClusterIsCutAtCodePoints) {
    std::string text = "a";
    for (int i = 0; i < 5000; ++i) text += "\xCC\x81";  // 10001 bytes in one cluster
    text += " b";
    const auto clusters = segment(text);
    std::uint64_t pos = 0;
    for (const auto& c : clusters) {
        EXPECT_EQ(c.offset, pos);
        EXPECT_LE(c.length, QtGraphemeSegmenter::kMaxClusterBytes);
        // Every piece starts on a code point.
        EXPECT_NE(static_cast<unsigned char>(text[c.offset]) & 0xC0, 0x80);
        pos += c.length;
    }
    EXPECT_EQ(pos, text.size());
    ASSERT_EQ(clusters.size(), 5u);  // the marks in three pieces, then " " and "b"
    EXPECT_EQ(clusters[0].length, 4095u);
    EXPECT_EQ(clusters[1].length, 4096u);
    EXPECT_EQ(clusters[2].length, 1810u);
    EXPECT_FALSE(clusters[0].break_after);
    EXPECT_TRUE(clusters[3].break_after);
}

// One line of a Unicode break test: the text and, per code point boundary, whether it breaks.
struct BreakCase {
    int line = 0;
    std::string text;
    std::vector<std::uint64_t> offsets;  // byte offset of each inner boundary
    std::vector<bool> breaks;
    std::set<char32_t> code_points;
    bool has_surrogate = false;
};

std::vector<BreakCase> read_break_test(const QString& path) {
    QFile file(path);
    std::vector<BreakCase> cases;
    if (!file.open(QIODevice::ReadOnly)) return cases;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        QString line = QString::fromUtf8(file.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty()) continue;
        BreakCase c;
        c.line = number;
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 1; i + 1 < tokens.size(); i += 2) {
            const char32_t cp = tokens[i].toUInt(nullptr, 16);
            if (cp >= 0xD800 && cp <= 0xDFFF) c.has_surrogate = true;
            c.code_points.insert(cp);
            append_utf8(c.text, cp);
            if (i + 2 < tokens.size()) {
                c.offsets.push_back(c.text.size());
                c.breaks.push_back(tokens[i + 1] == QStringLiteral("\u00F7"));
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

const QString kUnicodeData = QStringLiteral("/usr/share/unicode/auxiliary/");

// Runs every case. A case may differ from the file only when it holds one of `known`, the code
// points on which Qt's tables differ from the file's Unicode version; those cases are listed.
template <typename Check>
void check_file(const std::vector<BreakCase>& cases, const std::set<char32_t>& known,
                Check&& check) {
    std::string listed;
    int differing = 0;
    for (const BreakCase& c : cases) {
        // Encoded surrogates are one-byte clusters by contract, not code points.
        if (c.has_surrogate || check(c)) continue;
        ++differing;
        listed += " " + std::to_string(c.line);
        bool explained = false;
        for (const char32_t cp : known) explained = explained || c.code_points.contains(cp);
        EXPECT_TRUE(explained) << "line " << c.line;
    }
    std::printf("[          ] %d of %zu cases differ where Qt's tables do, lines:%s\n", differing,
                cases.size(), listed.c_str());
    EXPECT_LT(differing * 10, static_cast<int>(cases.size()));
}

TEST(QtGraphemeSegmenter, GraphemeBreakTestFile) {
    const auto cases = read_break_test(kUnicodeData + "GraphemeBreakTest.txt");
    ASSERT_GT(cases.size(), 500u) << "unicode-data is missing";
    // U+0903 DEVANAGARI SIGN VISARGA: Qt starts a cluster before it.
    check_file(cases, {0x0903}, [](const BreakCase& c) {
        std::set<std::uint64_t> ends;
        for (const auto& cl : segment(c.text)) ends.insert(cl.offset + cl.length);
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            if (ends.contains(c.offsets[i]) != c.breaks[i]) return false;
        return true;
    });
}

TEST(QtGraphemeSegmenter, LineBreakTestFile) {
    const auto cases = read_break_test(kUnicodeData + "LineBreakTest.txt");
    ASSERT_GT(cases.size(), 7000u) << "unicode-data is missing";
    // Thai (class SA: Qt has no dictionary breaks) and U+17D6 KHMER SIGN CAMNUC PII KUUH before
    // regional indicators, emoji modifiers and unassigned code points.
    check_file(cases, {0x0E01, 0x17D6}, [](const BreakCase& c) {
        const auto clusters = segment(c.text);
        for (std::size_t k = 0; k + 1 < clusters.size(); ++k) {
            const std::uint64_t end = clusters[k].offset + clusters[k].length;
            for (std::size_t i = 0; i < c.offsets.size(); ++i)
                if (c.offsets[i] == end && c.breaks[i] != clusters[k].break_after) return false;
        }
        return clusters.empty() || !clusters.back().break_after;
    });
}

}  // namespace
}  // namespace qel_app
