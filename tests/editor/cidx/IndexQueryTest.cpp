/*
 * Checks that the trigram index gives the same answers as a plain search of the same files in a
 * temporary folder. A scan yields a FileTable, its rows are written as a segment, a manifest names
 * the segment, and loading both gives a SearchIndex. match_table then ties table rows to indexed
 * files, and query turns a text into hits and candidates per row, which serve as a row mask for
 * search_table. Row numbers belong to one FileTable, so matches, query results and masks must be
 * used with the table they were made from. Segments have to be on disk before the manifest is
 * loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "editor/FolderScan.h"
#include "editor/SearchSources.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/cidx/Manifest.h"
#include "editor/cidx/SearchIndex.h"
#include "editor/cidx/SegmentWriter.h"
#include "editor/cidx/SortPairs.h"
#include "editor/cidx/TrigramCollector.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor::cidx {
namespace {

using test::TempDir;

// Goes into the manifests written here and is passed again on loading. The two must agree: asking
// for stamp 8 instead of 7 makes the index unusable.
const IndexIdentity kIndexQueryIdentity{"root-key", 7, 0x400000};

// Each call reads the folder anew and returns a new table, so a row number from an earlier scan
// need not name the same file in a later one. The rules are static and shared by the scans.
std::shared_ptr<const FileTable> scan_index_query(const std::filesystem::path& root) {
    static const RootRules rules(RootRules::Inputs{});
    ScanResult r = scan_root(root, rules, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(ScanStatus::kDone, r.status) << r.message;
    return std::make_shared<const FileTable>(std::move(*r.table));
}

// One segment holding the given rows of the table as they are on disk now; `texts` gives a
// stored text (and the indexed content) for rich rows by relative path.
void write_index_segment(const std::filesystem::path& folder, uint32_t id, const FileTable& table,
                         const std::vector<uint64_t>& rows,
                         const std::map<std::string, std::string>& texts = {},
                         uint32_t version = kSegmentVersion) {
    TrigramCollector collector;
    std::vector<PendingFile> files;
    std::vector<uint64_t> pairs;
    std::string rel;
    for (const uint64_t r : rows) {
        table.relative_path(r, rel);
        // Size and time come from the scan while the content is read below, so the files must not
        // change between the scan and this call.
        PendingFile f;
        f.path = rel;
        f.size = table.columns.file_size[r];
        f.mtime = table.columns.file_mtime[r];
        std::string content;
        // A given text replaces the file's bytes for indexing, but size and time stay those of the
        // file on disk, so the row still matches the table.
        if (auto it = texts.find(rel); it != texts.end()) {
            content = it->second;
            f.text = it->second;
        } else {
            content = test::read_all(table.path(r));
        }
        for (const uint32_t key : collector.trigram_keys(content)) {
            // The key takes the upper 32 bits and the file's position in this segment the lower
            // 32. files.size() is read before the push below, so it is the position this file is
            // about to get: key 5 in the third file gives 5 << 32 | 2, or 0x500000002.
            pairs.push_back(uint64_t{key} << 32 | files.size());
        }
        files.push_back(std::move(f));
    }
    std::vector<uint64_t> scratch;
    // With the key in the upper half, ordering by the whole number brings the pairs of one key
    // together and puts them in file order within the key.
    sort_pairs(pairs, scratch, nullptr);
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper only; the
    // calling test goes on.
    ASSERT_TRUE(write_segment(segment_path(folder, id), pairs, files, nullptr, nullptr, version));
}

// A segment written from this list has its files in table order, so file position and row number
// are equal for that table.
std::vector<uint64_t> all_rows(const FileTable& t) {
    std::vector<uint64_t> rows(t.file_count());
    for (uint64_t r = 0; r < rows.size(); ++r) rows[r] = r;
    return rows;
}

// Compares the whole relative path, with case and forward slashes as written. An unknown path
// records a test failure and yields row 0, so later checks in that test then speak about the wrong
// file.
uint64_t row_of(const FileTable& t, std::string_view rel) {
    std::string p;
    for (uint64_t r = 0; r < t.file_count(); ++r) {
        t.relative_path(r, p);
        if (p == rel) return r;
    }
    ADD_FAILURE() << rel;
    return 0;
}

// Replaces the folder's manifest with one naming these ids, then loads it. Write the segments
// first; an empty list is allowed and gives a usable index that holds no files.
std::shared_ptr<const SearchIndex> load(const std::filesystem::path& folder,
                                        std::vector<uint32_t> ids) {
    EXPECT_TRUE(write_manifest(folder, Manifest{kIndexQueryIdentity, std::move(ids)}));
    LoadedIndex loaded = load_index(folder, kIndexQueryIdentity);
    EXPECT_TRUE(loaded.usable);
    return std::make_shared<const SearchIndex>(std::move(loaded));
}

// The index folder lies beside the root, not in it, so a scan of the root never meets the
// segments. dir is declared first because the other two paths are built from it.
struct IndexQueryFixture {
    TempDir dir;
    std::filesystem::path root = dir.path() / "root";
    std::filesystem::path index = dir.path() / "idx";
    IndexQueryFixture() {
        dir.write("root/a.txt", "The quick brown fox\njumps\n");
        dir.write("root/b.txt", "lazy dog sleeps\n");
        dir.write("root/sub/c.txt", "quick QUICK quick\n");
        dir.write("root/sub/deep/d.txt", "nothing here\n");
        // The length is needed because of the NUL: 5 + 1 + 3 = 9 bytes. Without it the string
        // would end after "quick" and the file would hold no binary byte.
        dir.write("root/e.bin", std::string("quick\0bin", 9));
        std::filesystem::create_directories(index);
    }
};

// Runs the real table search, over the masked rows or, with a null mask, over the whole table. The
// set drops the order in which two workers deliver results, so two runs can be compared directly.
std::set<std::string> matched_files(const TableSnapshot& snap, std::string_view text,
                                    std::shared_ptr<const std::vector<bool>> mask) {
    SearchOptions options;
    options.workers = 2;
    options.row_mask = std::move(mask);
    std::set<std::string> files;
    search_table(
        snap, SearchQuery{std::string(text), {}}, options,
        [&](const FileSearchResult& r) {
            files.insert(r.path);
            return true;
        },
        {}, nullptr);
    return files;
}

TEST(IndexQuery, CandidatesNarrowWithoutLosingFilesAndAgreeWithRipgrep) {
    IndexQueryFixture fx;
    // A file created after indexing is missing from the index; one rewritten since is stale.
    const auto before = scan_index_query(fx.root);
    write_index_segment(fx.index, 1, *before, all_rows(*before));
    fx.dir.write("root/new.txt", "a quick new file\n");
    // The new text is longer, 26 bytes against 16, so the row turns stale by its size even if both
    // writes get the same file time.
    fx.dir.write("root/b.txt", "now quick too, and longer\n");
    const auto table = scan_index_query(fx.root);
    const auto index = load(fx.index, {1});
    const auto match = index->match_table(table, nullptr);
    ASSERT_TRUE(match);
    EXPECT_EQ(1u, match->missing);
    EXPECT_EQ(1u, match->stale);
    // The verdict is held by the table, not the index. e.bin was indexed and contains "quick", so
    // query has to consult the table to leave it out.
    table->set_verdict(row_of(*table, "e.bin"), FileVerdict::kVerdictBinary);

    for (const char* text : {"quick", "QUICK", "brown fox", "sleeps", "zzzz", "here"}) {
        const QueryResult q = query(*index, match->rows, *table, text, {}, nullptr);
        ASSERT_TRUE(q.valid) << text;
        // The candidates become the search mask below, so a hit outside them would be a file the
        // search never opens.
        for (uint64_t r = 0; r < table->file_count(); ++r) {
            EXPECT_TRUE(!q.hits[r] || q.candidates[r]) << text << " " << r;
        }
        // Rows the index cannot vouch for are always candidates, never hits.
        for (const char* rel : {"new.txt", "b.txt"}) {
            EXPECT_TRUE(q.candidates[row_of(*table, rel)]) << text << " " << rel;
            EXPECT_FALSE(q.hits[row_of(*table, rel)]) << text << " " << rel;
        }
        EXPECT_FALSE(q.candidates[row_of(*table, "e.bin")]);
        // The two are new.txt and b.txt. The count does not depend on the text, so it holds for
        // "zzzz" as well.
        EXPECT_EQ(2u, q.unverified_count) << text;
        const TableSnapshot snap{table, nullptr};
        // Masked and full search must find the same files. For "sleeps" the index still knows the
        // old b.txt, which had the word; as a stale row it is a candidate, gets read, and matches
        // in neither search.
        const auto with_mask =
            matched_files(snap, text, std::make_shared<const std::vector<bool>>(q.candidates));
        EXPECT_EQ(matched_files(snap, text, nullptr), with_mask) << text;
        if (test::have_tool("rg")) {
            // The flags make ripgrep search for literal text without regard to case and include
            // ignored and hidden files. It prints paths starting with the root it was given, which
            // is the form the results are compared in.
            const auto rg = test::run_tool("rg --no-config -l -F -i --no-ignore --hidden -e " +
                                               test::shell_quote(text) + " " +
                                               test::shell_quote(fx.root.string()),
                                           "");
            std::set<std::string> theirs;
            std::istringstream lines(rg.out);
            for (std::string line; std::getline(lines, line);) theirs.insert(line);
            EXPECT_EQ(theirs, with_mask) << text;
        }
    }
    // Capital letters in the query find the small letters of c.txt and a.txt among the hits.
    const QueryResult caps = query(*index, match->rows, *table, "QUICK", {}, nullptr);
    EXPECT_TRUE(caps.hits[row_of(*table, "a.txt")]);
    EXPECT_TRUE(caps.hits[row_of(*table, "sub/c.txt")]);
    EXPECT_FALSE(caps.candidates[row_of(*table, "sub/deep/d.txt")]);
    // The two are a.txt and sub/c.txt. e.bin is binary, and b.txt and new.txt hold the word but
    // are unverified, so none of these three counts as a hit.
    EXPECT_EQ(2u, caps.hit_count);
}

// An index the older writer made (version 3: varint blocks of 128) answers as a fresh one does,
// also beside a newer segment, and a build keeps it and adds only what it lacks.
TEST(IndexQuery, SegmentsOfTheOlderWriterStillAnswer) {
    IndexQueryFixture fx;
    // 200 of the 300 files hold "quick", so its list is longer than one older block of 128. "dog"
    // is in 100 of them and b.txt, which stays below 128, so both lengths are covered.
    for (int i = 0; i < 300; ++i)
        fx.dir.write("root/many/f" + std::to_string(i) + ".txt", i % 3 ? "quick fox\n" : "dog\n");
    const auto table = scan_index_query(fx.root);
    const std::filesystem::path fresh = fx.dir.path() / "fresh";
    std::filesystem::create_directories(fresh);
    write_index_segment(fresh, 1, *table, all_rows(*table));
    std::vector<uint64_t> old_rows = all_rows(*table);
    // Copied before old_rows is shortened. Of the 305 rows, 303 go to the older segment and the
    // last 2 to the newer one, with none in both.
    const std::vector<uint64_t> new_rows(old_rows.end() - 2, old_rows.end());
    old_rows.resize(old_rows.size() - 2);
    write_index_segment(fx.index, 1, *table, old_rows, {}, kSegmentVersionTexts);
    write_index_segment(fx.index, 2, *table, new_rows);
    const auto both = load(fx.index, {1, 2});
    ASSERT_EQ(kSegmentVersionTexts, both->loaded().segments[0].version);
    const auto reference = load(fresh, {1});
    // Matched rows say where a file lies within one index. The two indexes divide the same files
    // differently, so each query needs the match made by its own index.
    const auto old_match = both->match_table(table, nullptr);
    const auto new_match = reference->match_table(table, nullptr);
    for (const char* text : {"quick", "dog", "brown fox", "zzzz", "here"}) {
        const QueryResult a = query(*both, old_match->rows, *table, text, {}, nullptr);
        const QueryResult b = query(*reference, new_match->rows, *table, text, {}, nullptr);
        ASSERT_TRUE(a.valid && b.valid) << text;
        // Both results are indexed by row of the same table, so equal vectors mean that the
        // division into segments does not show in the answer.
        EXPECT_EQ(b.hits, a.hits) << text;
        EXPECT_EQ(b.candidates, a.candidates) << text;
    }

    // A build over the older index keeps its segments and adds one for the file they lack.
    fx.dir.write("root/late.txt", "a quick late file\n");
    const auto later = scan_index_query(fx.root);
    BuildSettings s;
    s.index_dir = fx.index;
    s.identity = kIndexQueryIdentity;
    // Reports unlimited space, so the result of the build does not depend on the disk of the
    // machine running the test.
    s.free_space = [] { return UINT64_MAX; };
    const BuildResult r = build({later, nullptr}, s);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), read_manifest(fx.index)->segment_ids);
    // Counts the files the index covers after the build, 5 + 300 + 1 = 306, not just the one added
    // by this run.
    EXPECT_EQ(later->file_count(), r.stats.indexed);
    // Loaded again because the index held in both was read from a manifest that named segments 1
    // and 2 only.
    const auto extended =
        std::make_shared<const SearchIndex>(load_index(fx.index, kIndexQueryIdentity));
    const auto match = extended->match_table(later, nullptr);
    const QueryResult q = query(*extended, match->rows, *later, "late", {}, nullptr);
    ASSERT_TRUE(q.valid);
    EXPECT_EQ(1u, q.hit_count);
    EXPECT_TRUE(q.hits[row_of(*later, "late.txt")]);
}

TEST(IndexQuery, QueriesTheIndexCannotAnswerAreInvalid) {
    IndexQueryFixture fx;
    const auto table = scan_index_query(fx.root);
    write_index_segment(fx.index, 1, *table, all_rows(*table));
    const auto index = load(fx.index, {1});
    const auto match = index->match_table(table, nullptr);
    // "ab" is shorter than one trigram, the next two contain a line break, and the last two are
    // broken UTF-8: a stray continuation byte and a lead byte with nothing after it. An invalid
    // result means the index cannot tell, which is not the same as finding nothing.
    for (const char* text : {"ab", "qu\nck", "qu\rck", "q\x80uick", "quic\xC3"}) {
        EXPECT_FALSE(query(*index, match->rows, *table, text, {}, nullptr).valid) << text;
    }
    // The matched rows must cover the table exactly; one entry too few makes the query invalid.
    const std::vector<uint64_t> short_rows(match->rows.begin(), match->rows.end() - 1);
    EXPECT_FALSE(query(*index, short_rows, *table, "quick", {}, nullptr).valid);
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(query(*index, match->rows, *table, "quick", {}, &stop).valid);
    // Uses a new table because the match for the first one was already made above and could be
    // handed out again without looking at the stop flag.
    EXPECT_EQ(nullptr,
              index->match_table(std::make_shared<const FileTable>(scan_index_query(fx.root)->root,
                                                                   FileTable::Columns{}),
                                 &stop));
}

TEST(IndexQuery, ChangedPathsMakeCandidates) {
    IndexQueryFixture fx;
    const auto table = scan_index_query(fx.root);
    write_index_segment(fx.index, 1, *table, all_rows(*table));
    const auto index = load(fx.index, {1});
    const auto match = index->match_table(table, nullptr);
    const uint64_t d = row_of(*table, "sub/deep/d.txt");
    const uint64_t b = row_of(*table, "b.txt");
    struct Case {
        std::vector<std::string> changed;
        bool d_candidate;
        bool b_candidate;
    };
    // "brown" stands in a.txt alone, so d.txt and b.txt can become candidates only through the
    // changed paths. Case is ignored, and a folder covers the files below it at any depth. Whole
    // path parts must agree: "sub" covers sub/deep/d.txt, but "su" does not.
    const Case cases[] = {{{}, false, false},     {{"SUB/deep/D.txt"}, true, false},
                          {{"sub"}, true, false}, {{"sub/deep"}, true, false},
                          {{"su"}, false, false}, {{""}, true, true}};
    for (const Case& c : cases) {
        const QueryResult q = query(*index, match->rows, *table, "brown", c.changed, nullptr);
        ASSERT_TRUE(q.valid);
        EXPECT_EQ(c.d_candidate, q.candidates[d]) << testing::PrintToString(c.changed);
        EXPECT_EQ(c.b_candidate, q.candidates[b]) << testing::PrintToString(c.changed);
    }
}

TEST(IndexQuery, EmptyIndexLaterSegmentsAndTheMatchCache) {
    IndexQueryFixture fx;
    const auto table = scan_index_query(fx.root);
    {
        const auto empty = load(fx.index, {});
        const auto match = empty->match_table(table, nullptr);
        const QueryResult q = query(*empty, match->rows, *table, "quick", {}, nullptr);
        ASSERT_TRUE(q.valid);
        EXPECT_EQ(0u, q.hit_count);
        // With no segments nothing can be ruled out, so the query is valid but leaves the whole
        // table to be searched.
        EXPECT_EQ(table->file_count(), q.unverified_count);
    }
    // a.txt is held by both segments; the later one wins.
    const uint64_t a = row_of(*table, "a.txt");
    write_index_segment(fx.index, 1, *table, all_rows(*table));
    write_index_segment(fx.index, 2, *table, {row_of(*table, "b.txt"), a});
    std::ofstream(segment_path(fx.index, 3)) << "damaged";
    ASSERT_TRUE(write_manifest(fx.index, Manifest{kIndexQueryIdentity, {1, 2, 3, 4}}));
    LoadedIndex loaded = load_index(fx.index, kIndexQueryIdentity);
    EXPECT_TRUE(loaded.usable);
    // Segment 3 is damaged and 4 has no file. Both are left out and counted, while the index stays
    // usable with the other two.
    EXPECT_EQ(2u, loaded.failed_segments);
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), loaded.segment_ids);
    EXPECT_FALSE(load_index(fx.index, IndexIdentity{"root-key", 8, 0x400000}).usable);
    const auto index = std::make_shared<const SearchIndex>(std::move(loaded));

    std::shared_ptr<const TableMatch> m1;
    std::shared_ptr<const TableMatch> m2;
    // Both threads ask for the same table at once and must end up with the same object. Each
    // writes its own pointer, and the joins come before either is read.
    std::thread t1([&] { m1 = index->match_table(table, nullptr); });
    std::thread t2([&] { m2 = index->match_table(table, nullptr); });
    t1.join();
    t2.join();
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1, m2);
    // The upper half is the segment's place in the loaded list, from 0, and the lower half the
    // file's place in that segment. Id 2 is at place 1, and a.txt was written there after b.txt,
    // so it is also at 1.
    EXPECT_EQ(uint64_t{1} << 32 | 1, m1->rows[a]);
    // Matches are kept per table object, not per content: a second scan of unchanged files gets
    // its own. m1 is still alive here, so the new match cannot share its address.
    EXPECT_NE(m1, index->match_table(scan_index_query(fx.root), nullptr));
    EXPECT_EQ(nullptr, index->match_table(nullptr, nullptr));
}

TEST(IndexQuery, StoredTextsOfRichDocumentsAreReadBack) {
    IndexQueryFixture fx;
    // These bytes do not contain "whale", so a hit on the book can only come from the stored text.
    fx.dir.write("root/book.epub", "PK zipped bytes");
    const auto table = scan_index_query(fx.root);
    const uint64_t book = row_of(*table, "book.epub");
    write_index_segment(fx.index, 1, *table, all_rows(*table),
                        {{"book.epub", "Chapter one: the whale"}});
    const auto index = load(fx.index, {1});
    const auto match = index->match_table(table, nullptr);
    const QueryResult q = query(*index, match->rows, *table, "whale", {}, nullptr);
    ASSERT_TRUE(q.valid);
    EXPECT_TRUE(q.hits[book]);
    EXPECT_EQ(1u, q.hit_count);
    auto hits = std::make_shared<const std::vector<bool>>(q.hits);
    // Gives a function from row to stored text. It returns nothing for rows outside the mask, rows
    // without a stored text and rows beyond the table.
    const auto texts = stored_texts(index, match, hits);
    const auto got = texts(book);
    ASSERT_TRUE(got);
    EXPECT_EQ("Chapter one: the whale", got->text);
    // Size and time are those of the file, not of the text: 15 bytes on disk against 22 characters
    // stored.
    EXPECT_EQ(table->columns.file_size[book], got->size);
    EXPECT_EQ(table->columns.file_mtime[book], got->modified);
    auto everything = std::make_shared<const std::vector<bool>>(table->file_count(), true);
    EXPECT_FALSE(stored_texts(index, match, everything)(row_of(*table, "a.txt")));  // plain
    EXPECT_FALSE(stored_texts(index, match, everything)(table->file_count()));      // beyond
    EXPECT_FALSE(texts(row_of(*table, "a.txt")));                                   // masked out

    // The table search answers the book from its stored text, without an extractor.
    TextExtractor extractor;
    // Claims .epub files as extractable but never delivers a text, so a match in the book must
    // come from stored_text.
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".epub"; };
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>&) -> std::optional<std::string> {
        return std::nullopt;
    };
    SearchOptions options;
    options.workers = 1;
    options.row_mask = std::make_shared<const std::vector<bool>>(q.candidates);
    options.stored_text = texts;
    std::vector<FileSearchResult> results;
    search_table(
        TableSnapshot{table, nullptr}, SearchQuery{"whale", {}}, options,
        [&](const FileSearchResult& r) {
            results.push_back(r);
            return true;
        },
        {}, &extractor);
    ASSERT_EQ(1u, results.size());
    // at(0) throws if the result carries no match, which fails the test instead of reading past
    // the end.
    EXPECT_EQ("Chapter one: the whale", results[0].matches.at(0).text);
}

}  // namespace
}  // namespace editor::cidx
