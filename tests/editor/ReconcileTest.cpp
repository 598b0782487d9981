/*
 * Runs reconcile_root over real folder trees in a temporary directory and checks the overlay it
 * returns. A pass takes a snapshot (a scanned table plus an optional overlay) and the reported
 * paths, and yields an overlay that hides some table folders and supplies new rows for others. The
 * main check flattens table and overlay into one table and compares its dump with a fresh scan
 * that carries over the verdicts known before the pass. The overlay of one pass is fed to the
 * next, so the state before a pass must be captured before it is replaced. Fixed scenarios come
 * first, then seeded random edits and a wide tree.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "editor/FolderScan.h"
#include "editor/Reconcile.h"
#include "tests/editor/FileTableBuilder.h"
#include "tests/editor/TableTestSupport.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

namespace fs = std::filesystem;

// With use_gitignore false a .gitignore is listed like an ordinary file and its lines hide
// nothing. The default exclude keeps the .git folder out of the scans.
RootRules rules_of(bool use_gitignore, std::vector<std::string> excludes = {".git/"}) {
    RootRules::Inputs in;
    in.exclude_lines = std::move(excludes);
    in.use_gitignore = use_gitignore;
    return RootRules(std::move(in));
}

using test::dump;
using test::scan_table;
using enum FileVerdict;

// Folder paths of the overlay and the table paths it hides, for structural checks.
std::vector<std::string> overlay_folders(const FileTableOverlay& o) {
    // Keeps the overlay's own order, so a comparison with a literal list checks the order of the
    // folders as well as their names.
    std::vector<std::string> out;
    for (const auto& f : o.folders) out.push_back(f.path);
    return out;
}
std::vector<std::string> hidden_folders(const FileTable& t, const FileTableOverlay& o) {
    std::vector<std::string> out;
    // The overlay stores hidden folders as indexes into the table's folder paths, so t must be the
    // table the overlay was made for.
    for (uint32_t i : o.removed_folders) out.push_back(t.folder_paths[i]);
    return out;
}

void set_mtime(const fs::path& p, int64_t seconds) {
    // Access and modification time both get whole seconds with zero nanoseconds, so equal seconds
    // mean equal times.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT leaves only this helper; the calling test goes on after it.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, 0));
}

uint64_t row_of(const FileTable& t, const std::string& path) {
    std::string rel;
    for (uint64_t r = 0; r < t.file_count(); ++r) {
        t.relative_path(r, rel);
        if (rel == path) return r;
    }
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and row
    // 0 handed back. The caller goes on with a real but unrelated row.
    ADD_FAILURE() << "no row " << path;
    return 0;
}

// The overlay row of a file, or ~0 when the overlay does not hold it.
uint64_t overlay_row(const FileTableOverlay& o, const std::string& folder,
                     const std::string& name) {
    // Overlay rows are numbered through all folders in order. With one file in the first folder
    // and two in the second, folder_first_row[1] is 1 and the last file is row 2.
    for (size_t i = 0; i < o.folders.size(); ++i) {
        if (o.folders[i].path != folder) continue;
        for (size_t j = 0; j < o.folders[i].rows.size(); ++j)
            if (o.folders[i].rows[j].name == name) return o.folder_first_row[i] + j;
    }
    return ~uint64_t{0};
}

// Gives each test a new tree of seven files, scanned into a table before the test changes anything
// on disk. The tests edit the tree, call run() with the paths a watcher would report, and compare
// the result with the oracle.
class ReconcileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("top.txt", "t");
        dir.write("a/one.txt", "1");
        dir.write("a/b/x.txt", "xx");
        dir.write("a/b/y.txt", "yyy");
        dir.write("a/b/c/deep.txt", "d");
        dir.write("a/x/in.txt", "i");
        dir.write("z/z.txt", "z");
        // The scan has to follow the writes above, since the table is the picture of the disk that
        // later passes compare with.
        table = scan_table(dir.path(), rules);
        ASSERT_TRUE(table);
        // Even rows become text and odd rows binary, so no row starts as unknown and a verdict
        // that was kept can be told from one that was reset. Verdicts can be set through a pointer
        // to a const table.
        for (uint64_t r = 0; r < table->file_count(); ++r)
            table->set_verdict(r, r % 2 ? kVerdictBinary : kVerdictText);
    }

    ReconcileResult run(const std::vector<std::string>& changed,
                        const std::vector<std::string>& added = {},
                        std::shared_ptr<const FileTableOverlay> overlay = nullptr) {
        // The null pointer means no stop flag, and the default lister is used. The rules member is
        // read at the time of the call, so a test can swap it between two passes.
        return reconcile_root({table, std::move(overlay)}, rules, changed, added, nullptr);
    }

    // The oracle: a fresh scan carrying the verdicts of the state before the pass (the table, or
    // the table under `before`).
    void expect_matches_scan(const ReconcileResult& r,
                             std::shared_ptr<const FileTableOverlay> before = nullptr) {
        ASSERT_EQ(ReconcileStatus::kDone, r.status);
        auto previous = flatten_overlay({table, std::move(before)});
        ASSERT_TRUE(previous);
        auto flat = flatten_overlay({table, r.overlay});
        ASSERT_TRUE(flat);
        // The scan gets the flattened earlier state as its source of verdicts. The dump prints
        // size, time and verdict of each file, so a lost or wrongly kept verdict fails the
        // comparison as surely as a wrong name.
        auto fresh = scan_table(dir.path(), rules, &*previous);
        EXPECT_EQ(dump(*fresh), dump(*flat));
    }

    test::TempDir dir;
    RootRules rules = rules_of(true);
    // Stays the same table for the whole test, so consecutive passes differ in their overlay and
    // not in their base.
    std::shared_ptr<const FileTable> table;
};

TEST_F(ReconcileTest, NothingChangedReturnsTheSnapshotOverlay) {
    auto r = run({});
    EXPECT_EQ(ReconcileStatus::kDone, r.status);
    EXPECT_FALSE(r.changed);
    // A pass that starts without an overlay and finds nothing gives back null, so a null overlay
    // together with kDone is a normal result.
    EXPECT_EQ(nullptr, r.overlay);

    auto overlay = std::make_shared<const FileTableOverlay>(std::vector<uint32_t>{},
                                                            std::vector<FileTableOverlay::Folder>{},
                                                            std::vector<FileVerdict>{});
    r = run({}, {}, overlay);
    EXPECT_EQ(ReconcileStatus::kDone, r.status);
    // Shared pointers compare by address: the pass must hand back the very overlay it was given,
    // not an equal copy.
    EXPECT_EQ(overlay, r.overlay);

    // An event on a file whose size and time did not change is no change either.
    r = run({"a/b/x.txt", "top.txt"}, {}, overlay);
    EXPECT_EQ(ReconcileStatus::kDone, r.status);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(overlay, r.overlay);
}

TEST_F(ReconcileTest, ChangedFileReplacesItsFolderAndKeepsOtherVerdicts) {
    const FileVerdict y_verdict = table->verdict(row_of(*table, "a/b/y.txt"));
    // The size goes from 2 to 10 bytes, so the change shows even if the clock gives the file the
    // same time as before.
    dir.write("a/b/x.txt", "longer now");
    auto r = run({"a/b/x.txt"});
    ASSERT_EQ(ReconcileStatus::kDone, r.status);
    ASSERT_TRUE(r.changed);
    ASSERT_TRUE(r.overlay);
    // A folder is the unit of replacement. One changed file hides the table's a/b and lists both
    // of its files again in the overlay, while a/b/c stays visible in the table because hiding a
    // folder does not hide its subfolders.
    EXPECT_EQ(std::vector<std::string>{"a/b"}, overlay_folders(*r.overlay));
    EXPECT_EQ(std::vector<std::string>{"a/b"}, hidden_folders(*table, *r.overlay));
    ASSERT_EQ(2u, r.overlay->folders[0].rows.size());
    // The changed file loses its verdict, since its content may now be of the other type; its
    // neighbour keeps the one it had in the table.
    EXPECT_EQ(kVerdictUnknown, r.overlay->verdict(overlay_row(*r.overlay, "a/b", "x.txt")));
    EXPECT_EQ(y_verdict, r.overlay->verdict(overlay_row(*r.overlay, "a/b", "y.txt")));
    expect_matches_scan(r);

    // A second pass over the overlay with a time change keeps the same single folder.
    set_mtime(dir.path() / "a/b/y.txt", 1'000'000'000);
    auto again = run({"a/b/y.txt"}, {}, r.overlay);
    ASSERT_EQ(ReconcileStatus::kDone, again.status);
    EXPECT_TRUE(again.changed);
    EXPECT_EQ(std::vector<std::string>{"a/b"}, overlay_folders(*again.overlay));
    // The earlier overlay is passed as the state before, because the verdicts to carry over now
    // live partly in it.
    expect_matches_scan(again, r.overlay);
}

TEST_F(ReconcileTest, DeletedFolderIsHiddenWithItsSubtree) {
    fs::remove_all(dir.path() / "a/b");
    auto r = run({"a/b"});
    ASSERT_TRUE(r.changed);
    // Only a/b was reported, yet a/b/c must be hidden by its own index as well, or its file would
    // survive in the flattened table.
    EXPECT_EQ((std::vector<std::string>{"a/b", "a/b/c"}), hidden_folders(*table, *r.overlay));
    // Folder "a" kept its own files, so it is not replaced.
    EXPECT_TRUE(overlay_folders(*r.overlay).empty());
    expect_matches_scan(r);
}

TEST_F(ReconcileTest, NewFolderIsListedAsATreeWithUnknownVerdicts) {
    dir.write("a/n/new.txt", "n");
    dir.write("a/n/m/more.txt", "m");
    // Four reports cover one new tree. The folders must still come out once each, with a/n before
    // a/n/m.
    auto r = run({"a/n", "a/n/new.txt", "a/n/m", "a/n/m/more.txt"},
                 {"a/n", "a/n/new.txt", "a/n/m", "a/n/m/more.txt"});
    ASSERT_TRUE(r.changed);
    EXPECT_EQ((std::vector<std::string>{"a/n", "a/n/m"}), overlay_folders(*r.overlay));
    // The table never held a/n, and its parent lost no files, so there is nothing to hide.
    EXPECT_TRUE(hidden_folders(*table, *r.overlay).empty());
    for (uint64_t row = 0; row < r.overlay->row_count(); ++row)
        EXPECT_EQ(kVerdictUnknown, r.overlay->verdict(row));
    expect_matches_scan(r);
}

TEST_F(ReconcileTest, RenamedFolderIsErasedAndRelistedUnderItsNewName) {
    fs::rename(dir.path() / "a/x", dir.path() / "a/y");
    // A rename arrives as two paths: the old name is reported as changed only, the new one as
    // changed and added.
    auto r = run({"a/x", "a/y"}, {"a/y"});
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(std::vector<std::string>{"a/y"}, overlay_folders(*r.overlay));
    EXPECT_EQ(std::vector<std::string>{"a/x"}, hidden_folders(*table, *r.overlay));
    expect_matches_scan(r);

    // Renamed back in a later pass: the overlay's "a/y" goes and "a/x" is a known name again.
    fs::rename(dir.path() / "a/y", dir.path() / "a/x");
    auto back = run({"a/y", "a/x"}, {"a/x"}, r.overlay);
    ASSERT_EQ(ReconcileStatus::kDone, back.status);
    // The folder comes back as new overlay rows under its old name, not by showing the table's a/x
    // again.
    EXPECT_EQ(std::vector<std::string>{"a/x"}, overlay_folders(*back.overlay));
    expect_matches_scan(back, r.overlay);
}

TEST_F(ReconcileTest, KnownFolderReportedAsAddedIsRelistedWhole) {
    // A folder replaced by another of the same name: its deep contents changed unseen.
    fs::remove_all(dir.path() / "a/b");
    dir.write("a/b/c/other.txt", "o");
    // The replaced a/b/c is not reported, so the added mark on a/b is what tells the pass to read
    // the whole tree below it.
    auto r = run({"a/b"}, {"a/b"});
    ASSERT_TRUE(r.changed);
    // The new a/b holds no files of its own, only the folder c, and still gets an overlay entry
    // without rows.
    EXPECT_EQ((std::vector<std::string>{"a/b", "a/b/c"}), overlay_folders(*r.overlay));
    expect_matches_scan(r);
}

TEST_F(ReconcileTest, RuleFileEditRelistsTheFolderTreeUnderTheNewRules) {
    // The first line drops the folder a/b/c and the second drops a/one.txt, so a single edit takes
    // effect both in the folder itself and deeper down.
    dir.write("a/.gitignore", "c/\none.txt\n");
    auto r = run({"a/.gitignore"}, {"a/.gitignore"});
    ASSERT_EQ(ReconcileStatus::kDone, r.status);
    ASSERT_TRUE(r.changed);
    auto flat = flatten_overlay({table, r.overlay});
    ASSERT_TRUE(flat);
    const std::string text = dump(*flat);
    EXPECT_EQ(std::string::npos, text.find("a/one.txt"));
    // The trailing slash makes the search hit the folder's own line in the dump as well as the
    // lines of files inside it.
    EXPECT_EQ(std::string::npos, text.find("a/b/c/"));
    EXPECT_NE(std::string::npos, text.find("a/.gitignore"));
    expect_matches_scan(r);
    // Unchanged files below the edited rule file keep their verdicts.
    const uint64_t y = overlay_row(*r.overlay, "a/b", "y.txt");
    // Checked before the row is used, because ~0 is no valid row. It also shows that a/b was
    // listed again although nothing in it changed.
    ASSERT_NE(~uint64_t{0}, y);
    EXPECT_EQ(table->verdict(row_of(*table, "a/b/y.txt")), r.overlay->verdict(y));

    // Removing the rule file brings the ignored entries back.
    fs::remove(dir.path() / "a/.gitignore");
    // The deletion is reported as a plain change; the rule file's path is enough to have the tree
    // below a listed again.
    auto back = run({"a/.gitignore"}, {}, r.overlay);
    expect_matches_scan(back, r.overlay);
}

TEST_F(ReconcileTest, RootRuleFilesAskForAFullListingOnlyWithGitignoreRules) {
    // Neither file exists on disk here, so the reported path alone triggers the request. Rules at
    // the root can affect the whole tree, which a full listing covers.
    for (const char* path : {".gitignore", ".git/info/exclude"}) {
        EXPECT_EQ(ReconcileStatus::kRelist, run({path}).status) << path;
    }
    rules = rules_of(false);
    // With the rules off this is just a new file: it gets listed, and top.txt stays visible
    // although a line names it.
    dir.write(".gitignore", "top.txt\n");
    auto r = run({".gitignore"});
    ASSERT_EQ(ReconcileStatus::kDone, r.status);
    EXPECT_TRUE(r.changed);
    expect_matches_scan(r);
    // The path lies under the excluded .git folder and has no meaning as a rule file now, so the
    // pass ends normally.
    r = run({".git/info/exclude"});
    EXPECT_EQ(ReconcileStatus::kDone, r.status);
}

TEST_F(ReconcileTest, MissingRootAndUnlistableRootAskForAFullListing) {
    // Answers that no folder can be listed, which imitates an unreadable root without touching
    // permissions on disk.
    class Refusing final : public platform::FolderLister {
      public:
        platform::ListStatus list(const fs::path&, platform::FolderEntrySink&) const override {
            return platform::ListStatus::unlistable;
        }
    } refusing;
    EXPECT_EQ(ReconcileStatus::kRelist,
              reconcile_root({table, nullptr}, rules, {"top.txt"}, {}, nullptr, &refusing).status);
    // From here the root itself is gone; the last check covers a snapshot that has no table at
    // all.
    fs::remove_all(dir.path());
    EXPECT_EQ(ReconcileStatus::kRelist, run({"top.txt"}).status);
    EXPECT_EQ(ReconcileStatus::kRelist,
              reconcile_root({nullptr, nullptr}, rules, {}, {}, nullptr).status);
}

TEST_F(ReconcileTest, FolderReplacedByASymbolicLinkIsDropped) {
    fs::remove_all(dir.path() / "a/b");
    // The target z is a listed folder with a file in it. If the link were followed, z.txt would
    // show up a second time below a/b.
    fs::create_directory_symlink(dir.path() / "z", dir.path() / "a/b");
    auto r = run({"a/b"}, {"a/b"});
    ASSERT_TRUE(r.changed);
    EXPECT_EQ((std::vector<std::string>{"a/b", "a/b/c"}), hidden_folders(*table, *r.overlay));
    EXPECT_TRUE(overlay_folders(*r.overlay).empty());
    expect_matches_scan(r);
    // A file event inside the link's target path relists nothing below the link.
    auto later = run({"a/b/c/deep.txt"}, {}, r.overlay);
    EXPECT_FALSE(later.changed);
    expect_matches_scan(later, r.overlay);
}

TEST_F(ReconcileTest, StopFlagEndsThePassWithoutOverlay) {
    dir.write("a/b/x.txt", "changed");
    dir.write("a/n/f.txt", "new");
    const std::atomic<bool> stop{true};
    // Three kinds of pass are stopped: a changed file, a new folder and a rule file. Each may take
    // another route through the code, and each has to notice the flag.
    for (const auto& [changed, added] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"a/b/x.txt"}, {}}, {{"a/n"}, {"a/n"}}, {{"a/.gitignore"}, {}}}) {
        auto r = reconcile_root({table, nullptr}, rules, changed, added, &stop);
        EXPECT_EQ(ReconcileStatus::kStopped, r.status) << changed[0];
        // Nothing partial is returned. Null can also mean a finished pass without an overlay, so a
        // caller has to look at the status before taking the overlay over.
        EXPECT_EQ(nullptr, r.overlay);
    }
}

TEST(FileTableOverlay, LearnedCountsFirstKnownVerdictsOnly) {
    // The arguments are the hidden folders, the folders with their rows (name, size, time) and one
    // verdict for each row in row order.
    FileTableOverlay o({}, {{"", {{"a", 1, 2}, {"b", 3, 4}}}}, {kVerdictUnknown, kVerdictBinary});
    EXPECT_EQ(2u, o.row_count());
    EXPECT_EQ(kVerdictBinary, o.verdict(1));
    o.set_verdict(0, kVerdictText);
    o.set_verdict(0, kVerdictText);
    o.set_verdict(0, kVerdictBinary);
    o.set_verdict(1, kVerdictText);
    o.set_verdict(1, kVerdictUnknown);
    // Row 0 counts once, when it goes from unknown to text; setting it again adds nothing. Row 1
    // was known from the start, so it never counts, although its verdict does change.
    EXPECT_EQ(1u, o.learned_count());
    EXPECT_EQ(kVerdictBinary, o.verdict(0));
    EXPECT_EQ(kVerdictUnknown, o.verdict(1));
}

TEST(FlattenOverlay, TableRowsOutsideHiddenFoldersThenOverlayRowsInTableOrder) {
    test::TableBuilder b;
    b.folder("a").folder("a/b").folder("c");
    // The first argument is a folder index: 0 is the root, and a, a/b and c follow as 1, 2 and 3
    // in the order they were added.
    b.file(0, "r.txt", 1, 10, kVerdictText)
        .file(1, "a1", 2, 20, kVerdictBinary)
        .file(2, "old", 3, 30, kVerdictText)
        .file(3, "c1", 4, 40, kVerdictBinary);
    auto table = std::make_shared<const FileTable>("/r", b.columns());
    // The minus sign sorts before the slash, so a-x belongs between a and its child a/b. A merge
    // that expected children directly after their parent would get this order wrong.
    std::vector<FileTableOverlay::Folder> folders{{"a-x", {{"n", 5, 50}}},
                                                  {"a/b", {{"new", 6, 60}, {"old", 3, 30}}}};
    // Index 2 hides the table's a/b. The three verdicts belong to n, new and old, numbered through
    // both overlay folders.
    auto overlay = std::make_shared<const FileTableOverlay>(
        std::vector<uint32_t>{2}, std::move(folders),
        std::vector<FileVerdict>{kVerdictBinary, kVerdictUnknown, kVerdictText});
    auto flat = flatten_overlay({table, overlay});
    ASSERT_TRUE(flat);
    // A file line shows path, size, time and verdict, where 0 is unknown, 1 is text and 2 is
    // binary. The row old comes from the overlay; the table's copy is hidden.
    EXPECT_EQ(
        "a/\na-x/\na/b/\nc/\n"
        "r.txt 1 10 1\na/a1 2 20 2\na-x/n 5 50 2\na/b/new 6 60 0\na/b/old 3 30 1\n"
        "c/c1 4 40 2\n",
        dump(*flat));
    EXPECT_EQ(fs::path("/r"), flat->root);
    // Verdicts a table is built with do not count as learned, only those set on it later.
    EXPECT_EQ(0u, flat->learned_count());

    auto plain = flatten_overlay({table, nullptr});
    ASSERT_TRUE(plain);
    EXPECT_EQ(dump(*table), dump(*plain));
    EXPECT_FALSE(flatten_overlay({nullptr, overlay}));

    // An overlay folder whose parent is hidden and not replaced cannot be tabled.
    auto orphan = std::make_shared<const FileTableOverlay>(
        std::vector<uint32_t>{1, 2}, std::vector<FileTableOverlay::Folder>{{"a/b", {}}},
        std::vector<FileVerdict>{});
    EXPECT_FALSE(flatten_overlay({table, orphan}));
}

// Random creates, deletes, folder renames, rule-file edits and time changes on a real tree; after
// every pass the flattened table must equal a fresh scan carrying the verdicts of the previous
// state, and the overlay is now and then folded into a new table.
class RandomEdits {
  public:
    // The seed fixes the sequence of picks, so a failing run can be repeated.
    RandomEdits(const fs::path& root, uint32_t seed) : root_(root), rng_(seed) {}

    void build_start() {
        // The first scan sees these files anyway, so their reports are dropped below and the first
        // pass hears only of later edits.
        for (int i = 0; i < 12; ++i) create_file();
        changed.clear();
        added.clear();
    }

    // One operation, with the paths a watcher would report for it.
    void step() {
        // Creating files and renaming folders take two of the ten numbers each, the other
        // operations one; 9 falls through to noise.
        switch (pick(10)) {
            case 0:
            case 1:
                create_file();
                break;
            case 2:
                rewrite_file();
                break;
            case 3:
                touch_file();
                break;
            case 4:
                delete_file();
                break;
            case 5:
                delete_folder();
                break;
            case 6:
            case 7:
                rename_folder();
                break;
            case 8:
                edit_rules();
                break;
            default:
                noise();
                break;
        }
    }

    // Reports pile up until the caller clears them. Each path in added is also in changed, a path
    // can occur twice, and a reported entry may be gone again before the pass runs.
    std::vector<std::string> changed, added;

  private:
    // The distribution includes both ends, hence n - 1. With n = 0 that would wrap around to the
    // largest value, so callers rule out empty lists first.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    std::vector<std::string> entries(bool folders) const {
        std::vector<std::string> out;
        // The empty string stands for the root, so the list of folders has at least one entry.
        if (folders) out.push_back("");
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
            const std::string rel = fs::relative(it->path(), root_).generic_string();
            if (it->is_directory() == folders) out.push_back(rel);
        }
        // Directory iteration has no fixed order. Sorting lets a seed pick the same entries each
        // time and puts the root's empty string first, which delete_folder and rename_folder rely
        // on.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string any(const std::vector<std::string>& from) { return from[pick(from.size())]; }

    void report(const std::string& path, bool is_new) {
        changed.push_back(path);
        if (is_new) added.push_back(path);
    }

    void create_file() {
        std::string folder = any(entries(true));
        // Sometimes inside new folders, made one level at a time like a watcher sees them.
        for (uint32_t depth = pick(3);
             depth > 0 && std::count(folder.begin(), folder.end(), '/') < 3; --depth) {
            // The slash is left out at the root: "/d1" would be an absolute path, and joining it
            // to root_ would discard root_.
            const std::string sub =
                (folder.empty() ? "" : folder + "/") + "d" + std::to_string(pick(4));
            if (fs::exists(root_ / sub) && !fs::is_directory(root_ / sub)) break;
            if (!fs::exists(root_ / sub)) {
                fs::create_directory(root_ / sub);
                // Each new level is reported as added on its own, parent before child.
                report(sub, true);
            }
            folder = sub;
        }
        static const char* names[] = {"a.txt", "b.txt", "c.log", "d.bin", "keep.log", "e"};
        const std::string path = (folder.empty() ? "" : folder + "/") + names[pick(6)];
        if (fs::is_directory(root_ / path)) return;
        // Has to be asked before the write, which creates the file.
        const bool is_new = !fs::exists(root_ / path);
        write(path, std::string(pick(40), 'x'));
        report(path, is_new);
    }

    void write(const std::string& path, const std::string& bytes) {
        std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << bytes;
    }

    void rewrite_file() {
        const auto files = entries(false);
        if (files.empty()) return create_file();
        const std::string path = any(files);
        // New files have 0 to 39 bytes and rewritten ones 40 to 79, so the first rewrite changes
        // the size even within one clock tick. If the pick is a .gitignore, its rules change too.
        write(path, std::string(40 + pick(40), 'y'));
        report(path, false);
    }

    void touch_file() {
        const auto files = entries(false);
        if (files.empty()) return;
        const std::string path = any(files);
        // There are 1000 possible times, so a file can get the time it already has; that is then
        // an event without a change.
        set_mtime(root_ / path, 1'500'000'000 + pick(1000));
        report(path, false);
    }

    void delete_file() {
        const auto files = entries(false);
        if (files.empty()) return;
        const std::string path = any(files);
        fs::remove(root_ / path);
        report(path, false);
    }

    void delete_folder() {
        auto folders = entries(true);
        folders.erase(folders.begin());  // never the root
        if (folders.empty()) return;
        const std::string path = any(folders);
        fs::remove_all(root_ / path);
        // Only the folder is reported, not what was inside, so the pass must work out the lost
        // subtree itself.
        report(path, false);
    }

    void rename_folder() {
        auto folders = entries(true);
        if (folders.size() < 2) return;
        // Index 0 is the root, which cannot be renamed. With three folders pick(2) gives 0 or 1,
        // and so index 1 or 2.
        const std::string from = folders[1 + pick(folders.size() - 1)];
        const std::string into = any(folders);
        // A folder cannot move into itself or its own subtree. The added slash makes r1 rule out
        // r1/d0 but not a sibling whose name merely starts with r1.
        if (into == from || into.rfind(from + "/", 0) == 0) return;
        const std::string to = (into.empty() ? "" : into + "/") + "r" + std::to_string(pick(3));
        if (fs::exists(root_ / to)) return;
        fs::rename(root_ / from, root_ / to);
        report(from, false);
        report(to, true);
    }

    void edit_rules() {
        // The root's rule file asks for a full listing; keep that rare.
        auto folders = entries(true);
        std::string folder = any(folders);
        // When the root is picked, only one time in four goes on.
        if (folder.empty() && pick(4) != 0) return;
        const std::string path = (folder.empty() ? "" : folder + "/") + ".gitignore";
        if (pick(4) == 0) {
            if (!fs::exists(root_ / path)) return;
            fs::remove(root_ / path);
            report(path, false);
            return;
        }
        // The patterns are chosen to hit the names used above: files, the d folders and the r
        // folders that renames make.
        static const char* lines[] = {"*.log", "!keep.log", "d1/", "b.txt", "/d2", "r*", "e"};
        std::string text;
        // One or two lines in random order. A later line wins in ignore files, so "!keep.log" has
        // an effect after "*.log" and none before it.
        for (uint32_t n = 1 + pick(2); n > 0; --n) text += std::string(lines[pick(7)]) + "\n";
        const bool is_new = !fs::exists(root_ / path);
        write(path, text);
        report(path, is_new);
    }

    void noise() {
        // Events on entries that did not change, as a watcher may deliver after a burst.
        const auto files = entries(false);
        if (!files.empty()) report(any(files), false);
        // No operation makes a folder called never, so this path has no entry in the table or on
        // disk, and often no parent either.
        report("d0/never/was/here.txt", false);
    }

    fs::path root_;
    std::mt19937 rng_;
};

// The parameter holds the seed and whether .gitignore files count as rules.
class RandomReconcile : public ::testing::TestWithParam<std::pair<uint32_t, bool>> {};

TEST_P(RandomReconcile, FlattenedOverlayEqualsAFreshScan) {
    const auto [seed, use_gitignore] = GetParam();
    test::TempDir dir;
    const RootRules rules = rules_of(use_gitignore);
    RandomEdits edits(dir.path(), seed);
    edits.build_start();
    // A second generator with another seed keeps the verdicts and the shuffling apart from the
    // choice of edits.
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    TableSnapshot snap{scan_table(dir.path(), rules), nullptr};
    ASSERT_TRUE(snap.table);
    int operations = 0, full_listings = 0, folds = 0, passes_with_overlay = 0;
    for (int round = 0; round < 70; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Searches learn verdicts in the table and in the overlay between passes.
        for (uint64_t r = 0; r < snap.table->file_count(); ++r)
            if (rng() % 3 == 0)
                snap.table->set_verdict(r, rng() % 2 ? kVerdictBinary : kVerdictText);
        if (snap.overlay) {
            for (uint64_t r = 0; r < snap.overlay->row_count(); ++r)
                if (rng() % 3 == 0)
                    snap.overlay->set_verdict(r, rng() % 2 ? kVerdictBinary : kVerdictText);
        }
        // Taken after the verdicts were set and before the edits, because this is the state whose
        // verdicts the pass has to preserve.
        auto before = flatten_overlay(snap);
        ASSERT_TRUE(before);

        edits.changed.clear();
        edits.added.clear();
        for (uint32_t n = 1 + rng() % 5; n > 0; --n, ++operations) edits.step();
        auto changed = edits.changed;
        // The result must not depend on the order of the reports, so children can arrive before
        // their parents.
        std::shuffle(changed.begin(), changed.end(), rng);

        auto r = reconcile_root(snap, rules, changed, edits.added, nullptr);
        auto fresh = scan_table(dir.path(), rules, &*before);
        ASSERT_TRUE(fresh);
        if (r.status == ReconcileStatus::kRelist) {
            // Only the root's own rule files may ask for this here.
            ASSERT_TRUE(use_gitignore);
            ASSERT_TRUE(std::find(changed.begin(), changed.end(), ".gitignore") != changed.end());
            // The fresh scan already carries the earlier verdicts, so it can serve as the new
            // table. The overlay belonged to the old table and is dropped with it.
            snap = {fresh, nullptr};
            ++full_listings;
            continue;
        }
        ASSERT_EQ(ReconcileStatus::kDone, r.status);
        if (!r.changed) {
            EXPECT_EQ(snap.overlay, r.overlay);
        }
        snap.overlay = r.overlay;
        if (snap.overlay) ++passes_with_overlay;
        auto flat = flatten_overlay(snap);
        ASSERT_TRUE(flat);
        // Fatal, because the next round builds on this state and would only repeat the same
        // difference.
        ASSERT_EQ(dump(*fresh), dump(*flat));
        if (!r.changed) {
            EXPECT_EQ(dump(*before), dump(*flat));
        }
        if (rng() % 6 == 0) {
            // Fold the grown overlay into a new table; later passes build on it.
            snap = {std::make_shared<const FileTable>(std::move(*flat)), nullptr};
            ++folds;
        }
    }
    // These bounds show that the run did real work. Seventy rounds of 1 to 5 steps average about
    // 210 operations, and folding one round in six gives at most about 11 folds on average.
    EXPECT_GT(operations, 150);
    EXPECT_GT(folds, 3);
    EXPECT_GT(passes_with_overlay, 20);
    if (use_gitignore) {
        EXPECT_LT(full_listings, 20);
    }
}

// A pass over many folders reads them on several threads; the result is the one a pass that
// reads them one by one (through a lister of its own, which is never shared) gives, and that of a
// fresh scan.
TEST(ReconcileWide, ManyFoldersGiveTheOverlayOfAOneByOnePass) {
    test::TempDir dir;
    const RootRules rules = rules_of(true);
    // Spreads 80 folders over four parents, 20 in each, with files of 1 to 6 bytes.
    for (int f = 0; f < 80; ++f) {
        for (int n = 0; n < 6; ++n)
            dir.write("p" + std::to_string(f % 4) + "/f" + std::to_string(f) + "/n" +
                          std::to_string(n) + ".txt",
                      std::string(size_t(n + 1), 'a'));
    }
    auto table = scan_table(dir.path(), rules);
    ASSERT_TRUE(table);
    for (uint64_t r = 0; r < table->file_count(); ++r)
        table->set_verdict(r, r % 2 ? kVerdictBinary : kVerdictText);

    std::vector<std::string> changed, added;
    const auto folder = [](int f) {
        return "p" + std::to_string(f % 4) + "/f" + std::to_string(f);
    };
    for (int f = 0; f < 80; ++f) {
        const std::string at = folder(f);
        // Each kind of change hits ten folders. The parent is f % 4, so p0 gets cases 0 and 4, p1
        // gets 1 and 5, and so on.
        switch (f % 8) {
            case 0:  // rewritten
                dir.write(at + "/n1.txt", "rewritten");
                changed.push_back(at + "/n1.txt");
                break;
            case 1:  // deleted file
                fs::remove(dir.path() / at / "n2.txt");
                changed.push_back(at + "/n2.txt");
                break;
            case 2:  // new file
                dir.write(at + "/new.txt", "new");
                changed.push_back(at + "/new.txt");
                added.push_back(at + "/new.txt");
                break;
            case 3:  // new subfolder with a file
                dir.write(at + "/sub/inner.txt", "in");
                changed.push_back(at + "/sub");
                // Only the subfolder is reported; inner.txt has to be found by listing it.
                added.push_back(at + "/sub");
                break;
            case 4:  // deleted folder
                fs::remove_all(dir.path() / at);
                changed.push_back(at);
                break;
            case 5:  // only the time
                set_mtime(dir.path() / at / "n0.txt", 1'200'000'000 + f);
                changed.push_back(at + "/n0.txt");
                break;
            case 6:  // an event on a file that did not change
                changed.push_back(at + "/n3.txt");
                break;
            case 7:  // a rule file of the folder
                dir.write(at + "/.gitignore", "n4.txt\n");
                // The file is new but reported as changed only, which must be enough to apply its
                // rule and hide n4.txt.
                changed.push_back(at + "/.gitignore");
                break;
        }
    }
    std::mt19937 rng(7);
    std::shuffle(changed.begin(), changed.end(), rng);

    const platform::FolderLister one_by_one;
    const TableSnapshot snap{table, nullptr};
    const auto wide = reconcile_root(snap, rules, changed, added, nullptr);
    const auto single = reconcile_root(snap, rules, changed, added, nullptr, &one_by_one);
    ASSERT_EQ(ReconcileStatus::kDone, wide.status);
    ASSERT_EQ(ReconcileStatus::kDone, single.status);
    ASSERT_TRUE(wide.changed);
    ASSERT_TRUE(wide.overlay && single.overlay);
    // The lists are compared in order, so it must not show which thread finished first.
    EXPECT_EQ(overlay_folders(*single.overlay), overlay_folders(*wide.overlay));
    EXPECT_EQ(hidden_folders(*table, *single.overlay), hidden_folders(*table, *wide.overlay));
    auto flat = flatten_overlay({table, wide.overlay});
    auto flat_single = flatten_overlay({table, single.overlay});
    ASSERT_TRUE(flat && flat_single);
    EXPECT_EQ(dump(*flat_single), dump(*flat));
    // There was no overlay before this pass, so the table alone supplies the verdicts to carry
    // over.
    auto fresh = scan_table(dir.path(), rules, table.get());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(dump(*fresh), dump(*flat));
    // Unchanged files kept their verdicts through the pass.
    EXPECT_EQ(int(table->verdict(row_of(*table, "p1/f1/n0.txt"))),
              int(flat->verdict(row_of(*flat, "p1/f1/n0.txt"))));

    // A stop set before the pass ends it as stopped, parallel reading or not.
    std::atomic<bool> stop{true};
    EXPECT_EQ(ReconcileStatus::kStopped, reconcile_root(snap, rules, changed, added, &stop).status);
}

// The fourth run has the rules switched off, and there a request for a full listing counts as a
// failure.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomReconcile,
                         ::testing::Values(std::make_pair(1u, true), std::make_pair(2u, true),
                                           std::make_pair(3u, true), std::make_pair(4u, false)));

}  // namespace
}  // namespace editor
