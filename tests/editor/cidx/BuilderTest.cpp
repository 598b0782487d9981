/*
 * Builds search indexes over small real folder trees and checks what is stored, counted, reported
 * and left on disk. The usual path is to scan the root into a FileTable, run build with adjusted
 * settings, then read the result back through the manifest, the saved statistics or a query.
 * Several tests build twice on the same index folder, since reuse, resuming and resetting depend
 * on what the first run left there. The after_read hook runs on the worker threads, so tests use
 * it to count reads, slow them down or change a file at a critical moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "editor/FolderScan.h"
#include "editor/cidx/BuildStats.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/cidx/Manifest.h"
#include "editor/cidx/SearchIndex.h"
#include "editor/platform/BackgroundMode.h"
#include "tests/editor/FileTableBuilder.h"
#include "tests/editor/TempDir.h"

namespace editor::cidx {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// settings() builds with this and hits() loads with it, so the tests that change the identity look
// at the manifest instead.
const IndexIdentity kIdentity{"root-key", 7, 0x400000};

// The returned table is a snapshot: files changed afterwards keep their old rows, which some tests
// rely on. The rules are built once and shared by all calls.
std::shared_ptr<const FileTable> scan(const fs::path& root) {
    static const RootRules rules(RootRules::Inputs{});
    ScanResult r = scan_root(root, rules, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(ScanStatus::kDone, r.status) << r.message;
    return std::make_shared<const FileTable>(std::move(*r.table));
}

// Four text files and one binary. "quick" is in a.txt, in upper case in sub/c.txt, and in e.bin,
// so a search for it also tests case folding and the exclusion of binaries. dir must be declared
// first because root and index are built from it. The index folder itself isn't created here.
struct Fixture {
    TempDir dir;
    fs::path root = dir.path() / "root";
    fs::path index = dir.path() / "idx";
    Fixture() {
        dir.write("root/a.txt", "The quick brown fox\n");
        dir.write("root/b.txt", "lazy dog sleeps\n");
        dir.write("root/sub/c.txt", "QUICK again\n");
        dir.write("root/sub/d.txt", "nothing here\n");
        dir.write("root/e.bin", std::string("quick\0bin", 9));
    }
    BuildSettings settings() const {
        BuildSettings s;
        s.index_dir = index;
        s.identity = kIdentity;
        s.workers = 2;
        // Pretends that the disk has unlimited room, so results don't depend on the machine
        // running the test.
        s.free_space = [] { return UINT64_MAX; };
        return s;
    }
};

// Loads the index anew from disk and returns the relative paths of the table rows that the query
// marks. match_table links indexed files to rows, so q.hits is indexed by table row and not by
// position in a segment.
std::set<std::string> hits(const fs::path& index, const std::shared_ptr<const FileTable>& table,
                           std::string_view text) {
    auto loaded = std::make_shared<const SearchIndex>(load_index(index, kIdentity));
    EXPECT_TRUE(loaded->loaded().usable);
    const auto match = loaded->match_table(table, nullptr);
    const QueryResult q = query(*loaded, match->rows, *table, text, {}, nullptr);
    EXPECT_TRUE(q.valid);
    std::set<std::string> out;
    std::string rel;
    for (uint64_t r = 0; r < table->file_count(); ++r) {
        if (!q.hits[r]) continue;
        table->relative_path(r, rel);
        out.insert(rel);
    }
    return out;
}

std::vector<uint32_t> listed(const fs::path& index) {
    // A missing or unreadable manifest gives an empty list, so builds that stored nothing can be
    // checked for zero segments.
    const auto m = read_manifest(index);
    return m ? m->segment_ids : std::vector<uint32_t>{};
}

TEST(IndexBuilder, BuildsLoadsAndQueriesARealTreeThenAddsNothingTwice) {
    Fixture fx;
    const auto table = scan(fx.root);
    BuildResult r = build({table, nullptr}, fx.settings());
    ASSERT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ("finished", r.stats.outcome);
    EXPECT_EQ(5u, r.stats.table_files);
    EXPECT_EQ(4u, r.stats.indexed);
    EXPECT_EQ(1u, r.stats.binary_learned);
    EXPECT_EQ(0u, r.stats.files_left);
    // Compared with a literal on purpose: indexes record the builder number, so a change to it has
    // to be made here too.
    EXPECT_EQ(4u, r.stats.builder);
    EXPECT_EQ((std::set<std::string>{"a.txt", "sub/c.txt"}), hits(fx.index, table, "quick"));
    EXPECT_EQ((std::set<std::string>{"b.txt"}), hits(fx.index, table, "dog"));
    const auto on_disk = read_build_stats(fx.index);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ("finished", on_disk->outcome);
    EXPECT_EQ(1u, listed(fx.index).size());

    // The verdict learned for the binary is kept, so a second build has nothing to read.
    std::atomic<int> reads{0};
    // The same table object is passed again, since it carries the verdict for e.bin. A fresh scan
    // wouldn't test the same thing.
    BuildSettings again = fx.settings();
    again.after_read = [&](const fs::path&, const BuildStamp&, uint64_t) { ++reads; };
    r = build({table, nullptr}, again);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(0, reads.load());
    EXPECT_EQ(4u, r.stats.indexed);
    EXPECT_EQ(1u, r.stats.binary_known);
    EXPECT_EQ(1u, listed(fx.index).size());

    // Another identity throws the old index away.
    again.identity.stamp = 8;
    r = build({table, nullptr}, again);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    // Only the four text files are read: the reset drops the index but not the verdict in the
    // table. Segment numbers start again at 1.
    EXPECT_EQ(4, reads.load());
    EXPECT_EQ((std::vector<uint32_t>{1}), listed(fx.index));
    EXPECT_EQ(8u, read_manifest(fx.index)->identity.stamp);
}

TEST(IndexBuilder, EveryOutcome) {
    struct Case {
        const char* name;
        BuildOutcome outcome;
        // Runs after the default settings are made and before the scan, so a case can change the
        // settings, the tree or the cancel flag.
        std::function<void(Fixture&, BuildSettings&, std::atomic<bool>&)> setup;
        size_t segments;
    };
    const std::vector<Case> cases = {
        {"done", BuildOutcome::finished, [](Fixture&, BuildSettings&, std::atomic<bool>&) {}, 1},
        {"disk space", BuildOutcome::disk_space,
         [](Fixture&, BuildSettings& s, std::atomic<bool>&) {
             // One byte below 5,000,000,000, with disk_reserve left at its default: too little to
             // start.
             s.free_space = [] { return uint64_t{4'999'999'999}; };
         },
         0},
        {"disk space before a segment", BuildOutcome::disk_space,
         [](Fixture&, BuildSettings& s, std::atomic<bool>&) {
             s.disk_reserve = 1000;
             // Only 10 bytes above the reserve of 1000, so the build gets past the first check and
             // stops before it writes a segment.
             s.free_space = [] { return uint64_t{1010}; };  // enough to start, not for the pairs
         },
         0},
        {"segment limit", BuildOutcome::interrupted,
         [](Fixture&, BuildSettings& s, std::atomic<bool>&) {
             s.memory_budget = 16 * 12;  // room for one small file's keys per batch
             // With a budget of 192 bytes the four files need several batches, so a limit of one
             // segment stops the build with files left over.
             s.max_segments = 1;
         },
         1},
        {"cancelled", BuildOutcome::interrupted,
         [](Fixture&, BuildSettings& s, std::atomic<bool>& cancel) {
             cancel = true;
             // The settings hold only a pointer; the flag lives in the test loop and outlasts the
             // build.
             s.cancel = &cancel;
         },
         0},
        {"index folder is a file", BuildOutcome::write_failed,
         [](Fixture& fx, BuildSettings&, std::atomic<bool>&) { fx.dir.write("idx", "mine"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        std::atomic<bool> cancel{false};
        BuildSettings s = fx.settings();
        c.setup(fx, s, cancel);
        const BuildResult r = build({scan(fx.root), nullptr}, s);
        EXPECT_EQ(c.outcome, r.outcome);
        EXPECT_EQ(outcome_text(c.outcome), r.stats.outcome);
        EXPECT_EQ(c.segments, listed(fx.index).size());
        // The index path is a plain file here, so there is no place for statistics. What counts is
        // that its content is untouched.
        if (c.outcome == BuildOutcome::write_failed) {
            std::ifstream in(fx.index);
            std::string kept((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ("mine", kept);
        } else {
            const auto st = read_build_stats(fx.index);
            ASSERT_TRUE(st);
            EXPECT_EQ(outcome_text(c.outcome), st->outcome);
        }
    }
}

TEST(IndexBuilder, InterruptedBuildResumesWithoutReadingTheFilesAgain) {
    Fixture fx;
    const auto table = scan(fx.root);
    BuildSettings s = fx.settings();
    s.workers = 1;
    s.memory_budget = 16 * 12;
    s.max_segments = 1;
    // The hook runs on a worker thread, so the set is guarded while the build runs. It is read
    // without the lock only after build has returned.
    std::mutex m;
    std::multiset<std::string> read;
    s.after_read = [&](const fs::path& p, const BuildStamp&, uint64_t) {
        std::lock_guard lock(m);
        read.insert(p.filename().string());
    };
    BuildResult r = build({table, nullptr}, s);
    ASSERT_EQ(BuildOutcome::interrupted, r.outcome);
    EXPECT_GT(r.stats.files_left, 0u);
    EXPECT_GE(r.stats.indexed, 1u);
    std::set<std::string> stored;
    const LoadedIndex first = load_index(fx.index, kIdentity);
    ASSERT_EQ(1u, first.segments.size());
    // Collects the names the first run managed to store. Bare file names are enough because the
    // fixture uses each name once.
    for (uint32_t f = 0; f < first.segments[0].file_count; ++f)
        stored.insert(fs::path(first.segments[0].file(f)->path).filename().string());
    EXPECT_EQ(r.stats.indexed, stored.size());

    read.clear();
    // 0 lifts the limit. The small memory budget stays, so the second run still works in several
    // batches.
    s.max_segments = 0;
    r = build({table, nullptr}, s);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(4u, r.stats.indexed);
    EXPECT_EQ(0u, r.stats.files_left);
    // Files stored by the interrupted run must not be read again, although that run never reached
    // its end.
    for (const auto& name : stored) EXPECT_EQ(0u, read.count(name)) << name;
    EXPECT_EQ((std::set<std::string>{"a.txt", "sub/c.txt"}), hits(fx.index, table, "quick"));
}

TEST(IndexBuilder, NeverErasesWhatIsNotItsOwn) {
    Fixture fx;
    // A wrong index path: a folder of user files without a manifest.
    fx.dir.write("idx/notes.txt", "precious");
    fx.dir.write("idx/1.seg", "user data under an index-like name");
    // Without a manifest the folder isn't recognised as an index, so the build refuses it whole:
    // even a file named like a segment stays, and no manifest is added.
    BuildResult r = build({scan(fx.root), nullptr}, fx.settings());
    EXPECT_EQ(BuildOutcome::write_failed, r.outcome);
    EXPECT_TRUE(fs::exists(fx.index / "notes.txt"));
    EXPECT_TRUE(fs::exists(fx.index / "1.seg"));
    EXPECT_FALSE(fs::exists(fx.index / "manifest"));

    // Our own folder: strays with our names go, anything else stays.
    fs::remove_all(fx.index);
    ASSERT_EQ(BuildOutcome::finished, build({scan(fx.root), nullptr}, fx.settings()).outcome);
    fx.dir.write("idx/notes.txt", "precious");
    fx.dir.write("idx/9.seg", "stray");
    fx.dir.write("idx/.manifest.123.tmp", "stray");
    BuildSettings other = fx.settings();
    other.identity.key = "other";  // forces a reset
    // The reset removes files by name pattern, and only in a folder already known to be an index.
    // 9.seg goes although no manifest lists it, while notes.txt matches no pattern.
    r = build({scan(fx.root), nullptr}, other);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_TRUE(fs::exists(fx.index / "notes.txt"));
    EXPECT_FALSE(fs::exists(fx.index / "9.seg"));
    EXPECT_FALSE(fs::exists(fx.index / ".manifest.123.tmp"));
    EXPECT_EQ((std::vector<uint32_t>{1}), listed(fx.index));
}

TEST(IndexBuilder, ReportsProgressAtMostTenTimesASecond) {
    Fixture fx;
    for (int i = 0; i < 12; ++i) fx.dir.write("root/many/f" + std::to_string(i) + ".txt", "abcdef");
    BuildSettings s = fx.settings();
    s.workers = 1;
    s.after_read = [](const fs::path&, const BuildStamp&, uint64_t) {
        // 16 text files at 25 ms each on one worker take about 400 ms, long enough for progress to
        // be reported at least once.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };
    std::vector<std::pair<std::chrono::steady_clock::time_point, BuildProgress>> seen;
    const auto start = std::chrono::steady_clock::now();
    s.progress = [&](const BuildProgress& p) {
        seen.emplace_back(std::chrono::steady_clock::now(), p);
    };
    const BuildResult r = build({scan(fx.root), nullptr}, s);
    ASSERT_EQ(BuildOutcome::finished, r.outcome);
    ASSERT_FALSE(seen.empty());
    // Starting from the time before the build means that the first report must also wait 100 ms,
    // so very short builds report nothing.
    auto last = start;
    uint64_t done = 0;
    for (const auto& [when, p] : seen) {
        EXPECT_GE(when - last, std::chrono::milliseconds(100));
        // 5 fixture files and 12 new ones, the binary included. The plan is fixed before the first
        // report and must not change later.
        EXPECT_EQ(17u, p.files_planned);
        EXPECT_GE(p.files_done, done);
        EXPECT_LE(p.bytes_done, p.bytes_planned);
        done = p.files_done;
        last = when;
    }
}

TEST(IndexBuilder, RichDocumentsGoThroughTheExtractorAndAreStored) {
    Fixture fx;
    fx.dir.write("root/book.epub", "raw container bytes");
    fx.dir.write("root/blank.epub", "nothing to extract");
    std::atomic<int> extracted{0};
    TextExtractor ex;
    // The extension alone decides which files go to the extractor; the settings keep a pointer to
    // it, so it must outlive both builds.
    ex.can_extract = [](const fs::path& p) { return p.extension() == ".epub"; };
    ex.extract = [&](const fs::path& p, std::string_view bytes,
                     const std::function<bool()>&) -> std::optional<std::string> {
        ++extracted;
        // No text is a valid result and not an error: the file is stored with empty text, which
        // keeps later builds from trying it again.
        if (p.filename() == "blank.epub") return std::nullopt;
        EXPECT_EQ("raw container bytes", bytes);
        return std::string("Zebra crossing");
    };
    BuildSettings s = fx.settings();
    s.extractor = &ex;
    const auto table = scan(fx.root);
    BuildResult r = build({table, nullptr}, s);
    ASSERT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(2, extracted.load());
    EXPECT_EQ(2u, r.stats.rich);
    // Four plain files and both documents; the one without text counts as well.
    EXPECT_EQ(6u, r.stats.indexed);
    EXPECT_EQ((std::set<std::string>{"book.epub"}), hits(fx.index, table, "zebra"));
    const LoadedIndex loaded = load_index(fx.index, kIdentity);
    std::map<std::string, std::string> texts;
    for (const SegmentView& seg : loaded.segments)
        for (uint32_t f = 0; f < seg.file_count; ++f)
            if (auto t = seg.stored_text(f)) texts[seg.file(f)->path] = std::string(*t);
    EXPECT_EQ("Zebra crossing", texts["book.epub"]);
    // at() throws if the file has no entry, while operator[] would create an empty one and hide
    // the loss.
    EXPECT_EQ("", texts.at("blank.epub"));

    r = build({table, nullptr}, s);
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(2, extracted.load());  // neither is tried again
}

TEST(IndexBuilder, WorkersRunInBackgroundModeAndLeaveTheCallerAlone) {
    Fixture fx;
    const int caller_nice = platform::current_thread_nice();
    std::atomic<int> niced{0}, reads{0}, idle{0};
    BuildSettings s = fx.settings();
    s.after_read = [&](const fs::path&, const BuildStamp&, uint64_t) {
        ++reads;
        // 19 is the lowest CPU priority and I/O class 3 is the idle class on Linux. Both are read
        // inside the hook because they belong to the calling thread.
        if (platform::current_thread_nice() == 19) ++niced;
        if (platform::current_thread_io_class() == 3) ++idle;
    };
    ASSERT_EQ(BuildOutcome::finished, build({scan(fx.root), nullptr}, s).outcome);
    EXPECT_EQ(5, reads.load() + 1);  // the binary is dropped before its stamp check
    EXPECT_EQ(reads.load(), niced.load());
    EXPECT_EQ(reads.load(), idle.load());
    // The build must lower its own threads only; a priority lowered on the caller would slow the
    // editor after the build.
    EXPECT_EQ(caller_nice, platform::current_thread_nice());
}

TEST(IndexBuilder, AFileChangedWhileReadStaysLeft) {
    Fixture fx;
    BuildSettings s = fx.settings();
    s.after_read = [&](const fs::path& p, const BuildStamp&, uint64_t) {
        // The hook runs between the read and the second look at the file, so the append makes the
        // text just read out of date.
        if (p.filename() == "b.txt") std::ofstream(p, std::ios::app) << "more";
    };
    const auto table = scan(fx.root);
    const BuildResult r = build({table, nullptr}, s);
    // A changed file isn't an error: the build finishes with the other three and counts this one
    // as left for a later run.
    EXPECT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(3u, r.stats.indexed);
    EXPECT_EQ(1u, r.stats.files_left);
}

TEST(IndexBuilder, WithoutATableKeepsTheIndexAndRecordsInterrupted) {
    Fixture fx;
    ASSERT_EQ(BuildOutcome::finished, build({scan(fx.root), nullptr}, fx.settings()).outcome);
    const BuildResult r = build({nullptr, nullptr}, fx.settings());
    EXPECT_EQ(BuildOutcome::interrupted, r.outcome);
    // With no table there is nothing to count, so the numbers from the earlier build are carried
    // over and only the outcome changes.
    EXPECT_EQ(4u, r.stats.indexed);
    EXPECT_EQ(5u, r.stats.table_files);
    EXPECT_EQ("interrupted", read_build_stats(fx.index)->outcome);
    EXPECT_EQ(1u, listed(fx.index).size());
}

TEST(IndexBuilder, OverlayRowsReplaceTheFoldersTheyHide) {
    Fixture fx;
    const auto table = scan(fx.root);
    // sub/ was rewritten after the scan: the overlay hides its table rows and lists new ones.
    fx.dir.write("root/sub/c.txt", "calm now\n");
    fx.dir.write("root/sub/n.txt", "a quick newcomer\n");
    std::vector<FileTableOverlay::Folder> folders(2);
    folders[0].path = "sub";
    // Sizes match the files just written: "calm now\n" has 9 bytes and "a quick newcomer\n" has
    // 17.
    folders[0].rows = {{"c.txt", 9, 0}, {"n.txt", 17, 0}};
    folders[1].path = "bad/../x";  // no storable relative path
    folders[1].rows = {{"z.txt", 1, 0}};
    // The overlay hides table folders by index, so the index must come from the same table that is
    // passed to build.
    const auto sub = static_cast<uint32_t>(table->find_folder("sub"));
    // One verdict per overlay row, counted across folders: two in the first and one in the second
    // make three.
    auto overlay = std::make_shared<const FileTableOverlay>(
        std::vector<uint32_t>{sub}, std::move(folders),
        std::vector<FileVerdict>(3, FileVerdict::kVerdictUnknown));
    const BuildResult r = build({table, overlay}, fx.settings());
    ASSERT_EQ(BuildOutcome::finished, r.outcome);
    EXPECT_EQ(6u, r.stats.table_files);  // a, b, e.bin, two overlay rows, the unstorable one
    EXPECT_EQ(1u, r.stats.unreadable);
    EXPECT_EQ(4u, r.stats.indexed);  // a, b, sub/c, sub/n
    // Row 1 is n.txt. The build writes what it learns back into the overlay, even though it is
    // shared as const.
    EXPECT_EQ(FileVerdict::kVerdictText, overlay->verdict(1));
    std::set<std::string> paths;
    const LoadedIndex loaded = load_index(fx.index, kIdentity);
    for (const SegmentView& seg : loaded.segments)
        for (uint32_t f = 0; f < seg.file_count; ++f) paths.insert(seg.file(f)->path);
    // sub/d.txt is still on disk but missing here: hiding a folder removes all its table rows, and
    // the overlay doesn't list that file.
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "sub/c.txt", "sub/n.txt"}), paths);
}

TEST(IndexBuilder, CancelWhilePlanningKeepsTheOldPlanningCounters) {
    Fixture fx;
    ASSERT_EQ(BuildOutcome::finished, build({scan(fx.root), nullptr}, fx.settings()).outcome);
    test::TableBuilder big;
    // These files exist only as table rows. The flag is set before the build starts, so none of
    // them is needed on disk.
    for (int i = 0; i < 5000; ++i) big.file(0, "f" + std::to_string(i) + ".txt", 10);
    auto table = std::make_shared<const FileTable>(fx.root, big.columns());
    std::atomic<bool> cancel{true};
    BuildSettings s = fx.settings();
    s.cancel = &cancel;
    const BuildResult r = build({table, nullptr}, s);
    EXPECT_EQ(BuildOutcome::interrupted, r.outcome);
    // Still the 5 of the first build, not 5000 or a partial count: an unfinished plan must not
    // replace complete numbers.
    EXPECT_EQ(5u, r.stats.table_files);
    EXPECT_EQ(4u, r.stats.indexed);
    const auto st = read_build_stats(fx.index);
    ASSERT_TRUE(st);
    EXPECT_EQ("interrupted", st->outcome);
    EXPECT_EQ(5u, st->table_files);
}

TEST(IndexBuilder, DefaultWorkerCount) {
    // Half the hardware threads, rounded down, but at least one: 3 gives 1 and 16 gives 8. The 0
    // case matters because std::thread::hardware_concurrency may return 0 when the number is
    // unknown.
    for (const auto& [hw, want] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}, {3, 1}, {4, 2}, {16, 8}})
        EXPECT_EQ(want, default_build_workers(hw)) << hw;
}

}  // namespace
}  // namespace editor::cidx
