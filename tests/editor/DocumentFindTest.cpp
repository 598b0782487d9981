#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/Document.h"
#include "editor/DocumentFind.h"
#include "tests/editor/GrepMatches.h"
#include "tests/editor/MatchSpanPrinter.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using encoding::TextEncoding;

constexpr QueryFlags kCase{1, 0, 0};
constexpr QueryFlags kNoCase{0, 0, 0};
constexpr QueryFlags kWord{1, 1, 0};
constexpr QueryFlags kRegex{1, 0, 1};

// The text in pieces of 1 to 55 bytes, so most matches of a longer pattern straddle a piece
// border. Each piece goes in at the front, back to front: text typed after a short piece would
// join it.
void fill_in_pieces(Document& doc, const std::string& text) {
    doc.set_text("", TextEncoding::Utf8);
    static const uint64_t sizes[] = {1, 2, 3, 5, 8, 13, 21, 34, 55};
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint64_t at = 0, i = 0; at < text.size(); ++i) {
        const uint64_t n = std::min<uint64_t>(sizes[i % 9], text.size() - at);
        spans.emplace_back(at, n);
        at += n;
    }
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        doc.insert(0, std::string_view(text).substr(it->first, it->second));
    ASSERT_EQ(text, doc.table().text(0, doc.table().size()));
    ASSERT_EQ(spans.size(), editor::PieceTable::pieces(doc.table().root()).size());
}

std::vector<uint64_t> begins(const std::vector<MatchSpan>& spans) {
    std::vector<uint64_t> out;
    for (const auto& s : spans) out.push_back(s.begin);
    return out;
}

std::vector<MatchSpan> all_by_find_next(const Document& doc, const std::string& pattern,
                                        QueryFlags flags) {
    std::vector<MatchSpan> out;
    uint64_t at = 0;
    while (auto hit = find_next(doc, pattern, at, flags)) {
        out.push_back(*hit);
        at = hit->end;
    }
    return out;
}

TEST(DocumentFind, OverlapsOnlyInFindAll) {
    Document doc;
    doc.set_text("aaa", TextEncoding::Utf8);
    EXPECT_EQ((std::vector<uint64_t>{0, 1}), begins(find_all(doc, "aa", 0, 3, kCase)));
    EXPECT_EQ((std::vector<uint64_t>{0}), begins(find_matches(doc, "aa", kCase, {})));
    // A match is taken when it begins in the range, wherever it ends.
    doc.set_text("abcabc", TextEncoding::Utf8);
    EXPECT_EQ((std::vector<MatchSpan>{{1, 4}}), find_all(doc, "bca", 0, 2, kCase));
    EXPECT_TRUE(find_all(doc, "bca", 2, 2, kCase).empty());
    EXPECT_TRUE(find_all(doc, "", 0, 6, kCase).empty());
    EXPECT_EQ((std::vector<uint64_t>{0, 3}), begins(find_all(doc, "abc", 0, 100, kCase)));
}

TEST(DocumentFind, MatchesAcrossPieceBordersAreFoundOnce) {
    Document doc;
    doc.set_text("abcdef", TextEncoding::Utf8);
    doc.insert(3, "XYZ");
    EXPECT_EQ((std::vector<MatchSpan>{{2, 7}}), find_all(doc, "cXYZd", 0, 9, kCase));
    EXPECT_EQ((MatchSpan{2, 7}), find_next(doc, "cxyzD", 0, kNoCase));
    EXPECT_FALSE(find_next(doc, "cXYZd", 3, kCase).has_value());
    // The word test reads neighbours in other pieces.
    doc.set_text("foo", TextEncoding::Utf8);
    doc.insert(3, "bar foo");
    EXPECT_EQ((std::vector<uint64_t>{7}), begins(find_all(doc, "foo", 0, 10, kWord)));
    EXPECT_EQ((MatchSpan{7, 10}), find_next(doc, "foo", 0, kWord));
    // Case folding of Cyrillic characters cut by piece borders.
    doc.set_text("ну ", TextEncoding::Utf8);
    doc.insert(doc.table().size(), "\xD0");
    doc.insert(doc.table().size(),
               "\xBF"
               "ривет");
    EXPECT_EQ((MatchSpan{5, 17}), find_next(doc, "ПРИВЕТ", 0, kNoCase));
}

// Ignoring case, characters are compared whole: a character cut by a piece border is still one
// character, so a lone lead byte in the pattern does not match half of it.
TEST(DocumentFind, CaseBlindMatchesDoNotDependOnPieceBorders) {
    Document doc;
    doc.set_text("a", TextEncoding::Utf8);
    doc.insert(1, "\xD0");
    doc.insert(2,
               "\xBF"
               "x");  // "aпx" with п cut in two
    for (const std::string p : {"\xD0", "a\xD0", "\xBF"}) {
        auto flat = make_text_query(p, kNoCase);
        const auto want = match_ranges(*flat, "a\xD0\xBFx");
        EXPECT_EQ(want, find_all(doc, p, 0, 4, kNoCase)) << p;
        EXPECT_EQ(want, find_matches(doc, p, kNoCase, {})) << p;
    }
    EXPECT_EQ((MatchSpan{1, 3}), find_next(doc, "\xD0\x9F", 0, kNoCase));  // П finds п
}

TEST(DocumentFind, EveryPathAgreesWithAFlatSearch) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "ab" + std::string(i % 7, 'a') + "b_x" + std::to_string(i);
    Document doc;
    fill_in_pieces(doc, text);
    for (const std::string p : {"ab", "aab", "bab", "aaaaab_x1", "x19", "b_x199", "q"}) {
        std::vector<uint64_t> overlapping;
        for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1)) {
            overlapping.push_back(at);
        }
        EXPECT_EQ(overlapping, begins(find_all(doc, p, 0, text.size(), kCase))) << p;
        std::vector<uint64_t> disjoint;
        for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + p.size())) {
            disjoint.push_back(at);
        }
        EXPECT_EQ(disjoint, begins(all_by_find_next(doc, p, kCase))) << p;
        EXPECT_EQ(disjoint, begins(find_matches(doc, p, kCase, {}))) << p;
    }
}

TEST(DocumentFind, RegexAnchorsOnMiddleLines) {
    Document doc;
    fill_in_pieces(doc, "ab\nxa\nxb a\nlast x");
    EXPECT_EQ((MatchSpan{3, 4}), find_next(doc, "^x", 0, kRegex));
    EXPECT_EQ((MatchSpan{6, 7}), find_next(doc, "^x", 4, kRegex));
    EXPECT_EQ((MatchSpan{4, 5}), find_next(doc, "a$", 0, kRegex));
    EXPECT_EQ((std::vector<uint64_t>{4, 9}), begins(find_matches(doc, "a$", kRegex, {})));
    EXPECT_EQ((std::vector<uint64_t>{16}), begins(find_matches(doc, "x$", kRegex, {})));
    EXPECT_FALSE(find_next(doc, "b\\nx", 0, kRegex).has_value());
    EXPECT_EQ((std::vector<MatchSpan>{{3, 5}, {6, 8}}), find_matches(doc, "X.", {0, 0, 1}, {}));
    // Empty matches are stepped over.
    EXPECT_EQ((std::vector<MatchSpan>{{1, 2}, {7, 8}}), find_matches(doc, "b*", kRegex, {}));
    EXPECT_FALSE(find_next(doc, "(", 0, kRegex).has_value());
    EXPECT_TRUE(find_matches(doc, "(", kRegex, {}).empty());
}

// The editor's cap: a callback counting its calls that answers true once the count before the
// call exceeds the limit, so limit + 1 matches come back only when there are more than limit.
TEST(DocumentFind, StopCapsMatchesNotLines) {
    Document doc;
    fill_in_pieces(doc, "a1 a2 a3\na4 a5 a6\na7 a8 a9\n");
    for (const QueryFlags flags : {QueryFlags{1, 0, 0}, QueryFlags{1, 0, 1}}) {
        const std::string pattern = flags.regex ? "a\\d" : "a";
        for (const auto& [limit, want] :
             std::vector<std::pair<uint64_t, size_t>>{{4, 5}, {8, 9}, {9, 9}, {20, 9}}) {
            uint64_t calls = 0;
            const auto got = find_matches(doc, pattern, flags, [&] { return calls++ > limit; });
            EXPECT_EQ(want, got.size()) << pattern << " limit " << limit;
        }
    }
}

// Real text against grep: offsets of find next (and of the last match before a caret, the
// previous match) with case, ignoring case on ASCII and whole words; regex find against grep -P.
class DocumentGrepComparison : public ::testing::Test {
  protected:
    void SetUp() override {
        text_ = test::real_text();
        if (text_.empty() || !test::have_grep()) GTEST_SKIP() << "no text or no grep";
        fill_in_pieces(doc_, text_);
    }

    std::vector<MatchSpan> grep(const std::string& options, const std::string& pattern) {
        const auto spans = test::grep_matches(options, pattern, text_);
        EXPECT_TRUE(spans.has_value()) << options << " " << pattern;
        return spans.value_or(std::vector<MatchSpan>{});
    }

    std::string text_;
    Document doc_;
};

TEST_F(DocumentGrepComparison, FindNextAndPreviousMatchGrepFixedStrings) {
    struct Case {
        std::string pattern;
        QueryFlags flags;
        std::string options;
    };
    const std::vector<Case> cases = {
        {"License", kCase, "-F"},        {"the Program", kCase, "-F"},
        {"copyright", kNoCase, "-F -i"}, {"WORK", kNoCase, "-F -i"},
        {"you", kWord, "-F -w"},         {"an", kWord, "-F -w"},
        {"Or", {0, 1, 0}, "-F -w -i"},
    };
    for (const auto& c : cases) {
        const auto want = grep(c.options, c.pattern);
        ASSERT_FALSE(want.empty()) << c.pattern;
        EXPECT_EQ(want, all_by_find_next(doc_, c.pattern, c.flags)) << c.pattern;
        for (uint64_t caret = 0; caret < text_.size(); caret += text_.size() / 7) {
            std::optional<uint64_t> previous;
            for (const auto& m : want) {
                if (m.begin < caret) previous = m.begin;
            }
            const auto before = find_all(doc_, c.pattern, 0, caret, c.flags);
            std::optional<uint64_t> got;
            if (!before.empty()) got = before.back().begin;
            EXPECT_EQ(previous, got) << c.pattern << " before " << caret;
        }
    }
}

TEST_F(DocumentGrepComparison, RegexFindMatchesGrepPerl) {
    if (!test::grep_has_perl()) GTEST_SKIP() << "grep lacks -P";
    for (const std::string p : {"[A-Z][a-z]+", "\\bwork\\w*", "^\\s+\\S+", "\\.$", "^[0-9]+\\.",
                                "(?i)licen[sc]e", "\\w+ing\\b", "\\s{2,}\\w"}) {
        const auto want = grep("-P", p);
        EXPECT_EQ(want, find_matches(doc_, p, kRegex, {})) << p;
        std::vector<MatchSpan> stepped;
        uint64_t at = 0;
        while (auto hit = find_next(doc_, p, at, kRegex)) {
            stepped.push_back(*hit);
            at = hit->end;
        }
        EXPECT_EQ(want, stepped) << p;
    }
}

// A regex scan of a document still being indexed cuts lines at real line feeds: no estimated
// line start is used, and the document stays as it was.
TEST(DocumentFind, RegexInADocumentStillBeingIndexed) {
    test::TempDir dir;
    std::string text;
    // Sparse newlines first, dense later: estimates from the first block are far off.
    text += std::string(200, 'w') + "\n";
    for (int i = 0; i < 300; ++i) text += "l" + std::to_string(i) + "\n";
    DocumentOpenLimits limits;
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 128;
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("huge.txt", text), std::nullopt, limits));
    ASSERT_TRUE(doc.table().huge_mode());
    const uint64_t at = text.find("\nl250\n") + 1;
    EXPECT_EQ((MatchSpan{at, at + 4}), find_next(doc, "^l250$", 0, kRegex));
    EXPECT_EQ((MatchSpan{at + 1, at + 4}), find_next(doc, "\\d+$", at + 1, kRegex));
    EXPECT_EQ(300u, find_matches(doc, "^l\\d+$", kRegex, {}).size());
    EXPECT_EQ((MatchSpan{at, at + 5}), find_next(doc, "l250\n", 0, kCase));
    EXPECT_TRUE(doc.table().huge_mode());
}

}  // namespace
}  // namespace editor

namespace editor {
namespace {

TEST(DocumentFindSnapshot, ReadsTheSnapshotNotTheEditsAfterIt) {
    Document doc;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "aaa word_x word ";
    fill_in_pieces(doc, text);
    const PieceTable::Snapshot before = doc.table().snapshot();
    doc.insert(0, "word word ");
    struct Case {
        const char* pattern;
        QueryFlags flags;
        uint64_t start, end;
        size_t count;
        MatchSpan first;
    };
    const Case cases[] = {
        {"aa", kCase, 0, text.size(), 400, {0, 2}},        // never overlapping
        {"word", kCase, 0, text.size(), 800, {4, 8}},
        {"word", kWord, 0, text.size(), 400, {11, 15}},   // not in "word_x"
        {"WORD", kNoCase, 5, 15, 1, {11, 15}},            // begins at or after the start
        {"word", kCase, 0, 14, 1, {4, 8}},                // ends by the end
        {"zzz", kCase, 0, text.size(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto found =
            find_all_in_snapshot(doc.table(), before, c.pattern, c.start, c.end, c.flags, {});
        ASSERT_EQ(c.count, found.size());
        if (c.count > 0) {
            EXPECT_EQ(c.first, found.front());
        }
        for (size_t i = 1; i < found.size(); ++i) {
            EXPECT_LE(found[i - 1].end, found[i].begin);
        }
    }
}

TEST(DocumentFindSnapshot, StopCapsAndCancelEndsEarly) {
    Document doc;
    std::string text(20 * 1024 * 1024, '.');
    for (uint64_t at = 0; at < text.size(); at += 1024 * 1024) text.replace(at, 3, "abc");
    doc.set_text(text, TextEncoding::Utf8);
    const auto snapshot = doc.table().snapshot();
    uint64_t asked = 0;
    const auto capped = find_all_in_snapshot(doc.table(), snapshot, "abc", 0, text.size(), kCase,
                                             [&asked] { return asked++ > 5; });
    EXPECT_EQ(6u, capped.size());
    int slices = 0;
    const auto cancelled = find_all_in_snapshot(doc.table(), snapshot, "abc", 0, text.size(),
                                                kCase, {}, [&slices] { return ++slices > 1; });
    EXPECT_EQ(8u, cancelled.size());  // the first 8 MiB slice only
    EXPECT_EQ(20u, find_all_in_snapshot(doc.table(), snapshot, "abc", 0, text.size(), kCase, {}).size());
}

}  // namespace
}  // namespace editor
