/*
 * Runs the same searches over a walked folder tree, a scanned file table and a plain list of
 * paths, and checks that they report the same hits, with ripgrep as an outside judge. Most tests
 * write a small tree into a temporary folder, pass callbacks that append to a Collected, and
 * compare what was gathered once the search returns. Later tests cover overlays, unlistable
 * folders, size limits, links, extracted documents and very long matches. The last two check the
 * per-extension kind cache and the overlay's path prefixes on their own, without searching.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "editor/FileSearch.h"
#include "editor/FolderScan.h"
#include "editor/KindCache.h"
#include "editor/SearchSources.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;

// path, line, column: what every source must agree on.
using Hit = std::tuple<std::string, uint32_t, uint64_t>;

// Gathers what one search reports. Hits are a set, so sources that deliver files in a different
// order still compare equal. Files and progress are vectors, so a file delivered twice, or the
// last count reported, stays visible.
struct Collected {
    std::set<Hit> hits;
    std::vector<std::string> files;
    std::vector<unsigned long long> progress;
};

// The progress callback holds a reference to c, so c must outlive every search that uses these
// options. Three workers make the searches run with more than one thread's worth of work.
SearchOptions options_for(Collected& c) {
    SearchOptions options;
    options.workers = 3;
    options.progress = [&c](unsigned long long n) { c.progress.push_back(n); };
    return options;
}

// Flattens each file's matches into hits and notes its path once per callback. Like options_for,
// the sink refers to c and does not copy it. Returning true asks the search to go on;
// SinkTakesPositionsOnlyAndStopsTheSearch covers false.
SearchSink collect(Collected& c) {
    return [&c](const FileSearchResult& r) {
        c.files.push_back(r.path);
        for (const LineMatch& m : r.matches) c.hits.emplace(r.path, m.line, m.column);
        return true;
    };
}

// Built once, on first use, and shared by reference by the tests in this file. It excludes .git/
// by an explicit line and honours .gitignore files, which is what hides root/ignored/ in the tree
// below.
const RootRules& gitignore_rules() {
    static const RootRules rules([] {
        RootRules::Inputs in;
        in.exclude_lines = {".git/"};
        in.use_gitignore = true;
        return in;
    }());
    return rules;
}

// Writes five files that the rules admit: .gitignore, a.txt, sub/b.txt, sub/deep/c.md and bin.dat.
// The progress counts in the tests rest on that five, so a file added here changes them. Ignoring
// case, "needle" gives three hits in a.txt and one each in b.txt and c.md.
void make_tree_search_sources(const TempDir& dir) {
    dir.write("root/.gitignore", "ignored/\n");
    dir.write("root/a.txt", "needle one\nno\nneedle needle\n");
    dir.write("root/sub/b.txt", "x needle\r\n");
    dir.write("root/sub/deep/c.md", "Needle in caps\n");
    dir.write("root/ignored/d.txt", "needle hidden\n");
    // The length 7 is passed because the constructor from a plain literal would stop at the NUL,
    // and that NUL is what makes the file binary.
    dir.write("root/bin.dat", std::string("needle\0", 7));
    // The program's own files are never searched.
    dir.write("root/.qel/index-report.txt", "needle\n");
    dir.write("root/.qel/root.qelcidx/build-stats.txt", "needle\n");
    dir.write("root/.qel/root.qelftab", "needle\n");
}

// Scans with the same rules as the tree walk, so both admit the same files. The table moves into
// shared ownership because a TableSnapshot holds it by shared pointer, next to an optional
// overlay.
std::shared_ptr<const FileTable> scan(const std::filesystem::path& root) {
    ScanResult r = scan_root(root, gitignore_rules(), nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(ScanStatus::kDone, r.status) << r.message;
    return std::make_shared<const FileTable>(std::move(*r.table));
}

// Searches by tree, by table and by list, compares the three sets of hits, then compares the
// tree's set with ripgrep's. The two spellings must give the same hits, since the default query
// flags ignore case.
TEST(SearchSources, TreeTableAndListedAgreeWithRipgrep) {
    if (!test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    TempDir dir;
    make_tree_search_sources(dir);
    const auto root = dir.path() / "root";
    for (const char* text : {"needle", "NEEDLE"}) {
        Collected tree;
        SearchOptions options = options_for(tree);
        const TreeWalkResult walk = search_tree(root, gitignore_rules(), SearchQuery{text, {}},
                                                options, collect(tree), {}, nullptr);
        EXPECT_TRUE(walk.complete);
        EXPECT_EQ(0u, walk.unlisted_folders);
        Collected table;
        search_table(TableSnapshot{scan(root), nullptr}, SearchQuery{text, {}}, options_for(table),
                     collect(table), {}, nullptr);
        Collected listed;
        // The list is made of the files the walk found hits in, like a search within previous
        // results. Its final count is therefore 3 (a.txt, b.txt, c.md) and not the 5 of the other
        // two sources.
        std::vector<std::filesystem::path> previous(tree.files.begin(), tree.files.end());
        search_listed(previous, SearchQuery{text, {}}, options_for(listed), collect(listed), {},
                      nullptr);
        EXPECT_EQ(tree.hits, table.hits) << text;
        EXPECT_EQ(tree.hits, listed.hits) << text;
        // Every admitted file counts, and the final count is reported once more at the end.
        ASSERT_FALSE(tree.progress.empty());
        // The five are .gitignore, a.txt, b.txt, c.md and bin.dat. Files under ignored/ and .qel/
        // are not counted at all.
        EXPECT_EQ(5u, tree.progress.back());
        EXPECT_EQ(5u, table.progress.back());
        EXPECT_EQ(tree.files.size(), listed.progress.back());

        // The flags bring ripgrep to the same rules: -F and -i for a literal that ignores case,
        // --hidden for dot files, and --no-require-git because the temporary folder is no
        // repository. The --no-config, --no-ignore-global and --no-ignore-parent flags keep the
        // machine's own settings out of the result.
        const auto rg = test::run_tool(
            "rg --no-config --vimgrep -F -i --hidden -g '!.qel' --no-ignore-global "
            "--no-ignore-parent --no-require-git -e " +
                test::shell_quote(text) + " " + test::shell_quote(root.string()),
            "");
        std::set<Hit> theirs;
        std::istringstream lines(rg.out);
        for (std::string line; std::getline(lines, line);) {
            // Each output line is path:line:column:text. The path is cut at the first colon, so
            // this parsing needs a temporary folder whose path has none; the text after the third
            // colon is left unread.
            std::istringstream f(line);
            std::string path, l, c;
            std::getline(f, path, ':');
            std::getline(f, l, ':');
            std::getline(f, c, ':');
            // Ripgrep counts lines and columns from 1, LineMatch from 0. The second needle on
            // a.txt's last line is printed as 3:8 and stored as (2, 7).
            theirs.emplace(path, std::stoul(l) - 1, std::stoull(c) - 1);
        }
        EXPECT_EQ(theirs, tree.hits) << text << "\n" << rg.out;
    }
}

TEST(SearchSources, OverlayRowsReplaceRemovedFoldersAndBinaryRowsAreNotOpened) {
    TempDir dir;
    make_tree_search_sources(dir);
    const auto root = dir.path() / "root";
    const auto table = scan(root);
    // sub/ was rewritten after the scan: the overlay hides its old rows and lists the new ones.
    dir.write("root/sub/b.txt", "gone\n");
    dir.write("root/sub/e.txt", "needle e\n");
    const uint64_t sub = table->find_folder("sub");
    ASSERT_EQ("sub", table->folder_paths.at(sub));
    std::vector<FileTableOverlay::Folder> folders(1);
    folders[0].path = "sub";
    // The values 5 and 9 are the byte lengths of the two files just written, "gone\n" and "needle
    // e\n".
    folders[0].rows = {{"b.txt", 5, 0}, {"e.txt", 9, 0}};
    // One unknown verdict is given for each of the two overlay rows, so neither can be skipped as
    // binary and both have to be opened.
    auto overlay = std::make_shared<const FileTableOverlay>(
        std::vector<uint32_t>{static_cast<uint32_t>(sub)}, std::move(folders),
        std::vector<FileVerdict>(2, FileVerdict::kVerdictUnknown));
    std::string rel;
    for (uint64_t r = 0; r < table->file_count(); ++r) {
        table->relative_path(r, rel);
        // Verdicts can be set on a table that is otherwise const. With this one in place the
        // search must count bin.dat but not open it, which is why opened ends at 5 and progress at
        // 6.
        if (rel == "bin.dat") table->set_verdict(r, FileVerdict::kVerdictBinary);
    }
    Collected got;
    SearchOptions options = options_for(got);
    SearchStats stats;
    // The options keep only a pointer, so stats must stay alive until the search has returned.
    options.stats = &stats;
    search_table(TableSnapshot{table, overlay}, SearchQuery{"needle", {}}, options, collect(got),
                 {}, nullptr);
    std::set<std::string> files(got.files.begin(), got.files.end());
    EXPECT_EQ((std::set<std::string>{(root / "a.txt").string(), (root / "sub/deep/c.md").string(),
                                     (root / "sub/e.txt").string()}),
              files);
    // .gitignore, a.txt, c.md and the two overlay rows; bin.dat is known binary.
    EXPECT_EQ(5u, stats.opened.load());
    EXPECT_EQ(6u, got.progress.back());  // sub's old row is not counted

    // A filter applies to overlay rows by their root-relative path.
    Collected filtered;
    // Starting from fresh options also drops the stats pointer. The filter then takes names
    // matching *.txt except e.txt: c.md fails the first list, e.txt is caught by the second, and
    // b.txt passes but now holds no needle.
    options = options_for(filtered);
    options.filter = std::make_shared<const QueryFilter>(std::vector<std::string>{"*.txt"},
                                                         std::vector<std::string>{"e.txt"}, false);
    search_table(TableSnapshot{table, overlay}, SearchQuery{"needle", {}}, options,
                 collect(filtered), {}, nullptr);
    EXPECT_EQ((std::vector<std::string>{(root / "a.txt").string()}), filtered.files);
}

// Reports one chosen folder as unlistable and passes the others on to the real lister, so a
// listing failure can be tested without changing permissions on disk.
class SearchSourcesRefusingLister final : public platform::FolderLister {
  public:
    explicit SearchSourcesRefusingLister(std::filesystem::path refused)
        : refused_(std::move(refused)) {}
    platform::ListStatus list(const std::filesystem::path& folder,
                              platform::FolderEntrySink& sink) const override {
        // The paths are compared as they are spelled, so the refused path must be built in the
        // same form the walk uses, here root / "sub".
        if (folder == refused_) return platform::ListStatus::unlistable;
        return platform::FolderLister::list(folder, sink);
    }

  private:
    std::filesystem::path refused_;
};

// A refused folder takes its whole subtree with it: sub/deep/c.md is not found either, but the
// folder counts once in unlisted_folders and the rest of the tree is still searched.
TEST(SearchSources, UnlistableFolderMidWalkIsSkippedAndTheWalkIsNotComplete) {
    TempDir dir;
    make_tree_search_sources(dir);
    const auto root = dir.path() / "root";
    const SearchSourcesRefusingLister lister(root / "sub");
    Collected got;
    const TreeWalkResult walk = search_tree(root, gitignore_rules(), SearchQuery{"needle", {}},
                                            options_for(got), collect(got), {}, nullptr, &lister);
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(1u, walk.unlisted_folders);
    EXPECT_EQ((std::vector<std::string>{(root / "a.txt").string()}), got.files);

    // An unlistable root, an unusable query and a cancel before the first file: no callback.
    const SearchSourcesRefusingLister refuse_root(root);
    // The four searches below share this one collector, so a callback from any of them would show
    // in the two checks at the end.
    Collected none;
    EXPECT_FALSE(search_tree(root, gitignore_rules(), SearchQuery{"needle", {}}, options_for(none),
                             collect(none), {}, nullptr, &refuse_root)
                     .complete);
    search_tree(root, gitignore_rules(), SearchQuery{"", {}}, options_for(none), collect(none), {},
                nullptr);
    search_tree(
        root, gitignore_rules(), SearchQuery{"needle", {}}, options_for(none), collect(none),
        [] { return true; }, nullptr);
    // A snapshot that holds no table at all is accepted too, and must end without a callback.
    search_table(TableSnapshot{}, SearchQuery{"needle", {}}, options_for(none), collect(none), {},
                 nullptr);
    EXPECT_TRUE(none.files.empty());
    EXPECT_TRUE(none.progress.empty());
}

// The walk learns plain files' sizes only when it opens them: a file over the text limit, a
// link, a rich document over its limit and a root given with a trailing slash must come out as
// when every size was known up front.
TEST(SearchSources, WalkedFilesOfUnknownSizeKeepTheirLimitsAndPaths) {
    TempDir dir;
    const auto root = dir.path() / "root";
    dir.write("root/a.txt", "needle\n");
    // The needle starts at byte 301, well past the text limit of 64 set below, so it is found only
    // if a file over the limit is still searched to its end.
    dir.write("root/sub/big.txt", std::string(300, 'x') + "\nneedle at the end\n");
    dir.write("root/sub/no.txt", "nothing\n");
    // The target lies outside root, so only the link can lead to it. The hit must carry the link's
    // path and not the target's.
    const auto target = dir.write("outside/target.txt", "linked needle\n");
    std::filesystem::create_symlink(target, root / "sub" / "link.txt");
    dir.write("root/doc.epub", "short");
    dir.write("root/huge.epub", std::string(100, 'e'));
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".epub"; };
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>&) {
        // Each extraction gives a text with a hit, so huge.epub would appear among the results if
        // its 100 bytes were not held back by the rich limit of 50.
        return std::optional<std::string>("needle inside\n");
    };
    const std::set<std::string> expected = {
        (root / "a.txt").string(), (root / "doc.epub").string(), (root / "sub/big.txt").string(),
        (root / "sub/link.txt").string()};
    // The second round gives the root with a trailing slash. The expected paths stay the same, so
    // the slash must not turn up doubled in what is reported.
    for (const std::filesystem::path& given : {root, std::filesystem::path(root.string() + "/")}) {
        Collected got;
        SearchOptions options = options_for(got);
        options.text_limit = 64;
        options.rich_limit = 50;
        EXPECT_TRUE(search_tree(given, gitignore_rules(), SearchQuery{"needle", {}}, options,
                                collect(got), {}, &extractor)
                        .complete);
        EXPECT_EQ(expected, std::set<std::string>(got.files.begin(), got.files.end())) << given;
        EXPECT_EQ(6u, got.progress.back()) << given;  // huge.epub counts without being read
    }
}

// A sink that shows lines itself asks for positions only: plain files' matches then come as
// drop_line_texts leaves them (a match over a line break cut at the line's end), rich documents'
// keep their texts. A sink that returns false gets no further call.
TEST(SearchSources, SinkTakesPositionsOnlyAndStopsTheSearch) {
    TempDir dir;
    const std::vector<std::filesystem::path> files = {
        dir.write("a.txt", "a needle\nnext\n"),
        dir.write("long.txt", std::string(5000, 'x') + "needle\nnext\n"),
        dir.write("doc.epub", "bytes")};
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".epub"; };
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>&) {
        return std::optional<std::string>("the needle\nnext\n");
    };
    // The query spans a line break, so each match covers 11 bytes over two lines, and cutting it
    // at the line's end makes a difference that can be seen.
    const SearchQuery query{"needle\nnext", {}};
    // Runs one search over the three files and returns copies of the results, since the sink is
    // only lent a reference. The checks below index them by position, so results must come in the
    // order of the list even with two workers.
    auto search = [&](bool plain_texts, bool go_on) {
        SearchOptions options;
        options.workers = 2;
        options.plain_texts = plain_texts;
        std::vector<FileSearchResult> got;
        search_listed(
            files, query, options,
            [&](const FileSearchResult& r) {
                got.push_back(r);
                return go_on;
            },
            {}, &extractor);
        return got;
    };
    const std::vector<FileSearchResult> whole = search(true, true);
    ASSERT_EQ(3u, whole.size());
    std::vector<FileSearchResult> expected = whole;
    // Only the two plain files are stripped. Index 2 is doc.epub, whose text must be the same
    // whether or not plain texts are asked for.
    drop_line_texts(expected[0]);
    drop_line_texts(expected[1]);
    EXPECT_EQ(expected, search(false, true));
    // In "a needle" the match starts at column 2. Its length is 6, the part before the line break,
    // and not the full 11.
    EXPECT_EQ((LineMatch{0, 2, 6, "", 0}), expected[0].matches.at(0));
    EXPECT_EQ("the needle", expected[2].matches.at(0).text);
    EXPECT_EQ(1u, search(false, false).size());
}

// A match longer than 16 MiB keeps its exact length on every road its file can take, and a kept
// text holds all of it.
TEST(SearchSources, AMatchOver16MiBKeepsItsExactLengthOnEveryRoad) {
    // 17 MiB and 5 bytes, which is 17,825,797: above 16 MiB and not a multiple of any block or
    // part size used here.
    constexpr uint64_t kRun = (uint64_t{17} << 20) + 5;
    TempDir dir;
    const std::string run(kRun, 'a');
    const auto lf = dir.write("lf.txt", "top\n" + run + "\nend\n");
    const auto crlf = dir.write("crlf.txt", "top\r\n" + run + "\r\nend\r\n");
    constexpr uint64_t kSmall = uint64_t{4} << 20;
    constexpr uint64_t kLarge = uint64_t{64} << 20;
    // The limit picks the road: both files are a little over 17 MiB, so 64 MiB lets them be read
    // whole and 4 MiB does not. Under the small limit, the line ends, the worker count and
    // plain_texts choose between the remaining roads.
    const struct {
        const char* name;
        std::filesystem::path path;
        uint64_t text_limit;
        uint32_t workers;
        bool plain_texts;
    } cases[] = {
        {"read whole", lf, kLarge, 1, true},
        {"read whole, CRLF", crlf, kLarge, 1, true},
        {"read in blocks", lf, kSmall, 1, false},
        {"split across workers", lf, kSmall, 4, false},
        {"streamed for its CRs", crlf, kSmall, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchOptions options;
        options.text_limit = c.text_limit;
        // With parts of 4 MiB the run crosses the part ends at 4, 8, 12 and 16 MiB. The pieces
        // must be joined, or the single match expected below would come out as several.
        options.part_size = kSmall;
        options.workers = c.workers;
        options.plain_texts = c.plain_texts;
        std::vector<LineMatch> got;
        search_listed(
            {c.path}, SearchQuery{"a+", QueryFlags{true, false, true}}, options,
            [&](const FileSearchResult& r) {
                got.insert(got.end(), r.matches.begin(), r.matches.end());
                return true;
            },
            {}, nullptr);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(1u, got[0].line);
        EXPECT_EQ(0u, got[0].column);
        EXPECT_EQ(kRun, got[0].length);
        if (c.plain_texts) {
            // The match starts at column 0 and fills its line, so the kept text must end exactly
            // where the run does. For the CRLF file this also shows that the CR is not part of the
            // text.
            EXPECT_EQ(kRun, got[0].text_column + got[0].text.size());
        }
    }
}

// Each question that reaches the extractor is recorded, so the list shows which answers came from
// the cache. Bytewise comparison makes .epub and .EPUB two entries, while z.epub and the full path
// to w.epub reuse the first.
TEST(KindCache, AsksOncePerExtensionComparedBytewise) {
    std::vector<std::string> asked;
    TextExtractor extractor;
    extractor.can_extract = [&](const std::filesystem::path& p) {
        asked.push_back(p.string());
        return p.extension() == ".epub" || p.extension() == ".EPUB";
    };
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>&) { return std::optional<std::string>(); };
    KindCache kinds(&extractor);
    EXPECT_EQ(1, kinds.kind_of_name("x.epub"));
    EXPECT_EQ(1, kinds.kind_of_name("y.EPUB"));
    EXPECT_EQ(1, kinds.kind_of_name("z.epub"));
    EXPECT_EQ(0, kinds.kind_of_name("README"));
    EXPECT_EQ(0, kinds.kind_of_name(".bashrc"));  // shares the empty extension's answer
    EXPECT_EQ(1, kinds.kind_of_path("/some/dir/w.epub"));
    EXPECT_EQ((std::vector<std::string>{"x.epub", "y.EPUB", "README"}), asked);
    // Without an extractor no name can be a rich document, so the kind is 0 even for .epub.
    EXPECT_EQ(0, KindCache(nullptr).kind_of_name("x.epub"));

    // The extension starts at the last dot, unless that dot is the first character of the name. A
    // dot at the end is an extension by itself, and "." and ".." have none.
    const std::pair<const char*, const char*> ext[] = {
        {"a.tar.gz", ".gz"}, {"name.", "."}, {".gitignore", ""}, {"..", ""}, {".", ""}, {"", ""}};
    for (const auto& [name, want] : ext) EXPECT_EQ(want, KindCache::extension(name)) << name;
}

// The result is relative to root, whether the folder was given as relative or absolute. A folder
// gets a closing slash so that a file name can follow, but the root itself gives an empty prefix,
// since a lone slash would make the path absolute.
TEST(OverlayFolderPrefix, RelativeAbsoluteAndRoot) {
    const std::filesystem::path root = "/work/root";
    EXPECT_EQ("a/b/", overlay_folder_prefix(root, "a/b", ""));
    EXPECT_EQ("", overlay_folder_prefix(root, "", ""));
    EXPECT_EQ("x.txt", overlay_folder_prefix(root, "", "x.txt"));
    EXPECT_EQ("a/b/", overlay_folder_prefix(root, "/work/root/a/b", ""));
    EXPECT_EQ("", overlay_folder_prefix(root, "/work/root", ""));
    EXPECT_EQ("a/b/c.txt", overlay_folder_prefix(root, "a/b", "c.txt"));
}

}  // namespace
}  // namespace editor
