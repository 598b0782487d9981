/*
 * Builds small real trees in temporary folders, scans them and checks the tables that come out:
 * order, sizes, times, exclusions, failures, stopping and verdicts carried over from an earlier
 * table. Most tests go through scan(), which supplies the counters scan_root needs, and flatten
 * the result with dump_folder_scan() so that one comparison covers both content and order.
 * FakeLister sits between the scan and the OS to refuse chosen folders or run a hook before a
 * listing. Indexes such as `file_size[2]` are rows in table order, so adding a file to a test's
 * tree can shift them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "editor/FolderScan.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

namespace fs = std::filesystem;

// Only the exclude lines are set; the other inputs keep their defaults.
RootRules plain_rules(std::vector<std::string> excludes = {}) {
    RootRules::Inputs in;
    in.exclude_lines = std::move(excludes);
    return RootRules(std::move(in));
}

// Folders and files of a table in table order: "dir/" for folders, paths for files.
std::vector<std::string> dump_folder_scan(const FileTable& t) {
    std::vector<std::string> out;
    // Starts at 1 because row 0 is the scanned root itself, so an empty tree dumps as an empty
    // vector.
    for (uint64_t d = 1; d < t.folder_count(); ++d) out.push_back(t.folder_paths[d] + "/");
    std::string rel;
    for (uint64_t r = 0; r < t.file_count(); ++r) {
        t.relative_path(r, rel);
        out.push_back(rel);
    }
    return out;
}

// Runs scan_root with a stop flag that is never set. Whenever a table comes back, the progress
// counter must equal its number of file rows, so each test using this helper checks the counter
// too.
ScanResult scan(const fs::path& root, const RootRules& rules, const FileTable* previous = nullptr,
                unsigned workers = 2, const platform::FolderLister* lister = nullptr) {
    std::atomic<uint64_t> files{0};
    std::atomic<bool> stop{false};
    auto r = scan_root(root, rules, previous, workers, &files, &stop, lister);
    if (r.table) {
        EXPECT_EQ(r.table->file_count(), files.load());
    }
    return r;
}

// Follows links, so for a link it gives the target's time. The tick conversion comes from the
// platform code; tests that must check the conversion itself spell out the arithmetic instead.
uint64_t ticks_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(p.c_str(), &st));
    return platform::FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}.stamp_ticks();
}

// Sets access and modification time alike. A failed ASSERT leaves only this helper, and the
// calling test runs on.
void set_mtime(const fs::path& p, int64_t seconds, int64_t nanos) {
    const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, 0));
}

TEST(FolderScan, EmptyMissingAndNonFolderRoots) {
    test::TempDir dir;
    const RootRules rules = plain_rules();
    auto empty = scan(dir.path(), rules);
    ASSERT_EQ(ScanStatus::kDone, empty.status);
    ASSERT_TRUE(empty.table);
    EXPECT_EQ(1u, empty.table->folder_count());
    EXPECT_EQ(0u, empty.table->file_count());
    // With no previous table to compare against, even an empty result counts as changed.
    EXPECT_TRUE(empty.changed);

    // A plain file as the root fails in the same way as a path that does not exist.
    for (const fs::path& bad : {dir.path() / "missing", dir.write("file", "x")}) {
        auto r = scan(bad, rules);
        EXPECT_EQ(ScanStatus::kFailed, r.status) << bad;
        EXPECT_EQ("the folder cannot be listed", r.message);
        EXPECT_FALSE(r.table);
    }
}

TEST(FolderScan, ListsTheTreeInTableOrderWithSizesAndTimes) {
    test::TempDir dir;
    dir.write("b.txt", "12345");
    dir.write("a-b/x", "");
    dir.write("a/z", "zz");
    dir.write("a/b/y", "y");
    dir.write("a/B", "");
    // Folders without files must still get rows of their own.
    fs::create_directories(dir.path() / "empty/deeper");
    set_mtime(dir.path() / "a/z", 1700000000, 123456789);
    auto r = scan(dir.path(), plain_rules());
    ASSERT_EQ(ScanStatus::kDone, r.status) << r.message;
    const FileTable& t = *r.table;
    // Folders sort by the bytes of their whole path: `-` is below `/`, so "a-b" comes between "a"
    // and "a/b". Files follow grouped by folder in that same folder order, and by name bytes
    // within one folder, so "B" precedes "z".
    EXPECT_EQ((std::vector<std::string>{"a/", "a-b/", "a/b/", "empty/", "empty/deeper/", "b.txt",
                                        "a/B", "a/z", "a-b/x", "a/b/y"}),
              dump_folder_scan(t));
    EXPECT_EQ(5u, t.columns.file_size[0]);
    EXPECT_EQ(2u, t.columns.file_size[2]);
    // Ticks are steps of 100 ns, so 123456789 ns become 1234567 and the last two digits are cut
    // off, not rounded. Row 2 is a/z.
    EXPECT_EQ((1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567ULL, t.columns.file_mtime[2]);
    EXPECT_EQ(ticks_of(dir.path() / "b.txt"), t.columns.file_mtime[0]);
    // A scan without a previous table leaves each verdict unknown.
    for (uint64_t f = 0; f < t.file_count(); ++f)
        EXPECT_EQ(FileVerdict::kVerdictUnknown, t.verdict(f));
}

TEST(FolderScan, SizesAndTimesEqualFind) {
    test::TempDir dir;
    for (int i = 0; i < 40; ++i) {
        const fs::path p = dir.write(
            "d" + std::to_string(i % 6) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i),
            std::string(i * 37, 'x'));
        // The largest nanosecond part is 39 * 12345679 = 481481481, still below one second as
        // utimensat requires.
        set_mtime(p, 1000000000 + i * 86400, i * 12345679);
    }
    std::string out;
    {
        // `-printf` is a GNU extension; where find rejects it, the exit status turns the test into
        // a skip. `%P` prints the path relative to the start folder, which is the form
        // relative_path gives.
        std::FILE* p = ::popen(
            ("find '" + dir.path().string() + "' -type f -printf '%P\\t%s\\t%T@\\n'").c_str(), "r");
        ASSERT_NE(nullptr, p);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (::pclose(p) != 0) GTEST_SKIP() << "find is not usable";
    }
    // find prints seconds with ten fractional digits; ticks keep the first seven.
    std::set<std::string> expected;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // For i = 1 the line ends in "37", a tab and "1000086400.0123456790". The dot is searched
        // for only after the second tab. The first seven decimals, 0123456, give 123456 ticks, the
        // same as 12345679 ns cut to 100 ns steps.
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), dot = line.find('.', t2);
        const uint64_t secs = std::stoull(line.substr(t2 + 1, dot - t2 - 1));
        const uint64_t frac = std::stoull(line.substr(dot + 1, 7));
        expected.insert(line.substr(0, t2) + "\t" +
                        std::to_string((secs + 11644473600ULL) * 10000000ULL + frac));
    }
    auto r = scan(dir.path(), plain_rules());
    ASSERT_EQ(ScanStatus::kDone, r.status);
    std::set<std::string> ours;
    std::string rel;
    for (uint64_t row = 0; row < r.table->file_count(); ++row) {
        r.table->relative_path(row, rel);
        ours.insert(rel + "\t" + std::to_string(r.table->columns.file_size[row]) + "\t" +
                    std::to_string(r.table->columns.file_mtime[row]));
    }
    // Guards against two equal but incomplete sets.
    EXPECT_EQ(40u, ours.size());
    EXPECT_EQ(expected, ours);
}

TEST(FolderScan, LinksSpecialFilesAndNames) {
    test::TempDir dir;
    // The target lies beside the scanned root, so it can show up only through the link.
    const fs::path target = dir.write("outside/target.bin", "0123456789");
    set_mtime(target, 1600000000, 0);
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "real");
    dir.write("root/real/in", "");
    fs::create_symlink(target, root / "file-link");
    fs::create_directory_symlink(root / "real", root / "folder-link");
    fs::create_symlink(root / "nowhere", root / "broken-link");
    ASSERT_EQ(0, ::mkfifo((root / "fifo").c_str(), 0644));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (root / "sock").string();
    // `sun_path` is a short fixed array. The strict comparison keeps the copy inside it and leaves
    // a zero byte at the end, since `addr` starts zeroed.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    // bind creates the socket's entry in the folder, and closing the descriptor does not remove
    // it, so the scan still meets it.
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ::close(sock);
    // Names this platform allows and a table can store, and one it cannot (not UTF-8).
    dir.write("root/10:00.log", "");
    dir.write("root/nul.txt", "");
    dir.write("root/trailing ", "");
    dir.write("root/back\\slash", "");
    dir.write("root/\xff.txt", "");
    // The folder's name is not UTF-8, so its whole subtree drops out, even though "inside" is a
    // valid name.
    fs::create_directory(root / "\xfe-folder");
    dir.write("root/\xfe-folder/inside", "");

    auto r = scan(root, plain_rules());
    ASSERT_EQ(ScanStatus::kDone, r.status) << r.message;
    const FileTable& t = *r.table;
    // A link to a file is listed as a file. The link to a folder, the broken link, the fifo and
    // the socket get no rows.
    EXPECT_EQ((std::vector<std::string>{"real/", "10:00.log", "back\\slash", "file-link", "nul.txt",
                                        "trailing ", "real/in"}),
              dump_folder_scan(t));
    // Row 2 is file-link, which carries the size and time of its target, not of the link itself.
    EXPECT_EQ(10u, t.columns.file_size[2]);
    EXPECT_EQ(ticks_of(target), t.columns.file_mtime[2]);
}

TEST(FolderScan, LeavesOutOwnTableAndIndexFiles) {
    test::TempDir dir;
    for (const char* p : {".qel/index-report.txt", ".qel/.index-report.txt.42.tmp", ".qel/keep.txt",
                          "other/index-report.txt", "t.qelftab", "a/.t.qelftab.123.tmp",
                          "a/.qelftab.tmp", "a/x.qelftab.tmp", "x.qelcidx/manifest",
                          ".qel/y.qelcidx/1.seg", "file.qelcidx", "a/ok"}) {
        dir.write(p, "");
    }
    auto r = scan(dir.path(), plain_rules());
    ASSERT_EQ(ScanStatus::kDone, r.status);
    // index-report.txt is left out only directly under .qel, so other/index-report.txt stays. A
    // temporary table name must start with a dot to be left out, which is why a/x.qelftab.tmp
    // stays. Names ending in .qelcidx are dropped at any depth, folder or file.
    EXPECT_EQ((std::vector<std::string>{".qel/", "a/", "other/", ".qel/keep.txt", "a/ok",
                                        "a/x.qelftab.tmp", "other/index-report.txt"}),
              dump_folder_scan(*r.table));
}

TEST(FolderScan, RulesExcludeFoldersWithTheirContentsAndFiles) {
    test::TempDir dir;
    for (const char* p : {"build/out.o", "src/build/deep.o", "src/main.cpp", "skip.txt",
                          "src/skip.txt", "src/build.txt"}) {
        dir.write(p, "");
    }
    auto r = scan(dir.path(), plain_rules({"build/", "skip.txt"}));
    ASSERT_EQ(ScanStatus::kDone, r.status);
    // Both patterns apply at any depth. `build/` needs a folder with exactly that name, so
    // src/build.txt stays.
    EXPECT_EQ((std::vector<std::string>{"src/", "src/build.txt", "src/main.cpp"}),
              dump_folder_scan(*r.table));
}

// Pretends some folders are refused by the OS; tests run as root, which reads everything.
class FakeLister : public platform::FolderLister {
  public:
    // Matched against the last path component only, so a name here applies at any depth.
    std::set<std::string> denied, unlistable;
    // Called before each listing, possibly from several workers at once, so a hook may share only
    // state that is made for threads, such as atomics.
    std::function<void(const fs::path&)> before;
    platform::ListStatus list(const fs::path& folder,
                              platform::FolderEntrySink& sink) const override {
        if (before) before(folder);
        const std::string name = folder.filename().string();
        if (denied.count(name) != 0) return platform::ListStatus::denied;
        if (unlistable.count(name) != 0) return platform::ListStatus::unlistable;
        return FolderLister::list(folder, sink);
    }
};

TEST(FolderScan, RefusedFolders) {
    test::TempDir dir;
    for (const char* p : {"denied/a", "denied/sub/b", "gone/c", "gone/sub/d", "ok/e"})
        dir.write(p, "");
    FakeLister lister;
    lister.denied = {"denied"};
    lister.unlistable = {"gone"};
    auto r = scan(dir.path(), plain_rules(), nullptr, 3, &lister);
    ASSERT_EQ(ScanStatus::kDone, r.status);
    // Denied reads as an empty folder; one that cannot be listed drops out with its subtree.
    EXPECT_EQ((std::vector<std::string>{"denied/", "ok/", "ok/e"}), dump_folder_scan(*r.table));

    // A denied root follows the same rule as a denied subfolder and gives a finished table with no
    // files. An unlistable root leaves nothing to build a table on, so the scan fails.
    FakeLister root_denied;
    root_denied.denied = {dir.path().filename().string()};
    auto d = scan(dir.path(), plain_rules(), nullptr, 2, &root_denied);
    ASSERT_EQ(ScanStatus::kDone, d.status);
    EXPECT_EQ(1u, d.table->folder_count());
    EXPECT_EQ(0u, d.table->file_count());

    FakeLister root_gone;
    root_gone.unlistable = {dir.path().filename().string()};
    EXPECT_EQ(ScanStatus::kFailed, scan(dir.path(), plain_rules(), nullptr, 2, &root_gone).status);
}

TEST(FolderScan, StopFlagEndsTheWalk) {
    test::TempDir dir;
    for (int i = 0; i < 20; ++i) dir.write("d" + std::to_string(i) + "/f", "");
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> files{0};
    FakeLister lister;
    // The first folder after the root sets the flag and then holds its worker a little, so the
    // other workers are left waiting on an empty queue or reading.
    std::atomic<int> seen{0};
    lister.before = [&](const fs::path&) {
        // fetch_add returns the old value, so 1 picks out the second listing, whichever folder
        // that is.
        if (seen.fetch_add(1) == 1) {
            stop.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    const auto start = std::chrono::steady_clock::now();
    auto r = scan_root(dir.path(), plain_rules(), nullptr, 4, &files, &stop, &lister);
    // Workers waiting for work must notice the flag; if one slept on, the scan would hang or
    // overrun this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(ScanStatus::kStopped, r.status);
    EXPECT_FALSE(r.table);
    EXPECT_TRUE(r.message.empty());
    // The root and its 20 subfolders would take 21 listings, so a lower count shows that the walk
    // was cut short.
    EXPECT_LT(seen.load(), 21);

    // A flag that is already set on entry must yield no listings at all, not even the start
    // folder's.
    stop.store(true);
    auto again =
        list_folder(dir.path(), "", plain_rules().root_chain, plain_rules(), 1, &files, &stop);
    EXPECT_EQ(ScanStatus::kStopped, again.status);
    EXPECT_TRUE(again.listings.empty());
}

TEST(FolderScan, WorkerCountsAgree) {
    // Zero, which std::thread::hardware_concurrency may return when it cannot tell, still gives
    // one worker.
    EXPECT_EQ(1u, default_listing_workers(0));
    EXPECT_EQ(1u, default_listing_workers(1));
    EXPECT_EQ(6u, default_listing_workers(8));
    EXPECT_EQ(12u, default_listing_workers(64));

    test::TempDir dir;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 4; ++j) {
            dir.write(
                "f" + std::to_string(i % 5) + "/g" + std::to_string(i) + "/h" + std::to_string(j),
                "x");
        }
    }
    const RootRules rules = plain_rules();
    const auto one = dump_folder_scan(*scan(dir.path(), rules, nullptr, 1).table);
    // Worker timing must not show in the table. Zero workers is accepted too and gives the same
    // rows.
    for (unsigned workers : {2u, 8u, 0u})
        EXPECT_EQ(one, dump_folder_scan(*scan(dir.path(), rules, nullptr, workers).table));
    // i % 5 makes 5 outer folders, each i adds one inner folder (30), and each of those holds 4
    // files (120).
    EXPECT_EQ(5u + 30u + 120u, one.size());
}

TEST(FolderScan, ListingFromASubfolder) {
    test::TempDir dir;
    for (const char* p : {"top", "a/x", "a/b/y"}) dir.write(p, "");
    // Starts at 99 to show that the count is set afresh: it must end at 2 (a/x and a/b/y), not
    // 101.
    std::atomic<uint64_t> files{99};
    const RootRules rules = plain_rules();
    auto r = list_folder(dir.path(), "a", rules.root_chain, rules, 2, &files, nullptr);
    ASSERT_EQ(ScanStatus::kDone, r.status);
    EXPECT_EQ(2u, files.load());
    std::set<std::string> paths;
    for (const auto& l : r.listings) paths.insert(l.path);
    // Starting below the root, the listing paths still count from the root: "a/b", not "b".
    EXPECT_EQ((std::set<std::string>{"a", "a/b"}), paths);
    // The counter and the stop flag may both be null. A missing start folder fails just as a
    // missing root does.
    EXPECT_EQ(
        ScanStatus::kFailed,
        list_folder(dir.path(), "missing", rules.root_chain, rules, 1, nullptr, nullptr).status);
}

TEST(FolderScan, VerdictsCarryOverWhileFilesStayTheSame) {
    test::TempDir dir;
    for (const char* p : {"a.txt", "sub/b.bin", "sub/c.txt", "other/d"}) dir.write(p, "data");
    const RootRules rules = plain_rules();
    auto first = scan(dir.path(), rules);
    ASSERT_EQ(ScanStatus::kDone, first.status);
    const FileTable& t1 = *first.table;
    // Verdicts can be set through a const table. Even rows become text and odd rows binary, so a
    // verdict carried to a neighbouring row would be noticed.
    for (uint64_t r = 0; r < t1.file_count(); ++r)
        t1.set_verdict(r, r % 2 ? FileVerdict::kVerdictBinary : FileVerdict::kVerdictText);

    auto same = scan(dir.path(), rules, &t1);
    ASSERT_EQ(ScanStatus::kDone, same.status);
    EXPECT_FALSE(same.changed);
    for (uint64_t r = 0; r < t1.file_count(); ++r)
        EXPECT_EQ(t1.verdict(r), same.table->verdict(r)) << r;
    // Verdicts taken over from the previous table do not count as learned by the new one.
    EXPECT_EQ(0u, same.table->learned_count());

    // The learned verdicts survive a save and a read, and carry over from the table read back.
    const fs::path saved = dir.path() / "t.qelftab";
    // The file is saved inside the scanned tree; a *.qelftab file gets no row, so it does not
    // count as a change in later scans.
    ASSERT_TRUE(same.table->save("root", 5, saved));
    auto back = read_file_table(saved, "root", 5, dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(dump_folder_scan(*same.table), dump_folder_scan(*back));

    // The size stays the same; the time alone must be enough to drop the old verdict.
    set_mtime(dir.path() / "sub/c.txt", 1500000000, 1);
    auto touched = scan(dir.path(), rules, &*back);
    ASSERT_EQ(ScanStatus::kDone, touched.status);
    EXPECT_TRUE(touched.changed);
    std::string rel;
    for (uint64_t r = 0; r < touched.table->file_count(); ++r) {
        touched.table->relative_path(r, rel);
        // No file came or went, so row r is still the same file as in `t1`. Only sub/c.txt, row 3,
        // loses its verdict.
        EXPECT_EQ(rel == "sub/c.txt" ? FileVerdict::kVerdictUnknown : t1.verdict(r),
                  touched.table->verdict(r))
            << rel;
    }

    // The file inside keeps its size and time, so the change has to be seen from the path.
    fs::rename(dir.path() / "other", dir.path() / "renamed");
    auto renamed = scan(dir.path(), rules, &*touched.table);
    EXPECT_TRUE(renamed.changed);
    // Compared with the renamed scan's own table nothing differs any more, so a change is reported
    // once and not again.
    auto settled = scan(dir.path(), rules, &*renamed.table);
    EXPECT_FALSE(settled.changed);

    // One file goes and one comes, so the count stays at four and cannot reveal the change.
    fs::remove(dir.path() / "a.txt");
    dir.write("sub/new", "");
    EXPECT_TRUE(scan(dir.path(), rules, &*settled.table).changed);
}

// Each file's size is the length of its name and its time is 7. Verdicts stay empty, which
// assemble_table accepts whatever the number of files.
FolderListing listing(std::string path, std::vector<std::string> names) {
    FolderListing l;
    l.path = std::move(path);
    for (const auto& n : names) EXPECT_TRUE(l.add_file(n, n.size(), 7));
    return l;
}

TEST(FolderScan, AssemblySortsAndChecks) {
    std::vector<FolderListing> ls;
    // The listings are added out of order on purpose, with a child before its parent.
    ls.push_back(listing("a/b", {"z", "y"}));
    ls.push_back(listing("", {"root2", "root1"}));
    ls.push_back(listing("a", {}));
    ls.back().verdicts = {};
    ls.push_back(listing("a-b", {"q"}));
    ls.back().verdicts = {FileVerdict::kVerdictBinary};
    auto r = assemble_table(std::move(ls), nullptr);
    ASSERT_TRUE(r.columns) << r.message;
    EXPECT_TRUE(r.changed);
    FileTable t("/r", std::move(*r.columns));
    EXPECT_EQ((std::vector<std::string>{"a/", "a-b/", "a/b/", "root1", "root2", "a-b/q", "a/b/y",
                                        "a/b/z"}),
              dump_folder_scan(t));
    // Parents are row numbers: "a/b" (row 3) points to "a" (row 1), and the root points to itself.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1}), t.columns.folder_parent);
    EXPECT_EQ(FileVerdict::kVerdictBinary, t.verdict(2));
    // Each folder's own name is followed by its files' names.
    EXPECT_EQ("root1root2aa-bqbyz", t.columns.names);

    struct Bad {
        const char* message;
        std::vector<FolderListing> listings;
    };
    std::vector<Bad> bad;
    // With no listings at all there is not even a root, and the general message is given.
    bad.push_back({"the folder holds a name the table cannot store", {}});
    {
        std::vector<FolderListing> v;
        v.push_back(listing("", {}));
        v.push_back(listing("a/b", {"x"}));
        bad.push_back({"a directory's parent is missing", std::move(v)});
    }
    {
        // The root needs a listing as well: "a" alone counts as having no parent.
        std::vector<FolderListing> v;
        v.push_back(listing("a", {}));
        bad.push_back({"a directory's parent is missing", std::move(v)});
    }
    {
        std::vector<FolderListing> v;
        // Two files but one verdict. An empty verdict list passes, a partial one does not.
        v.push_back(listing("", {"x", "y"}));
        v.back().verdicts = {FileVerdict::kVerdictText};
        bad.push_back({"a listing's verdicts do not match its files", std::move(v)});
    }
    {
        std::vector<FolderListing> v;
        // add_file takes this name; it is refused only when the table is assembled.
        v.push_back(listing("", {"bad\xff"}));
        bad.push_back({"the folder holds a name the table cannot store", std::move(v)});
    }
    for (auto& b : bad) {
        auto res = assemble_table(std::move(b.listings), nullptr);
        EXPECT_FALSE(res.columns);
        EXPECT_EQ(b.message, res.message);
    }
}

TEST(FolderScan, ScanSaveReadBackCompare) {
    test::TempDir dir;
    for (int i = 0; i < 50; ++i)
        dir.write("d" + std::to_string(i % 7) + "/n" + std::to_string(i), std::string(i, 'x'));
    auto r = scan(dir.path(), plain_rules(), nullptr, 4);
    ASSERT_EQ(ScanStatus::kDone, r.status);
    r.table->set_verdict(3, FileVerdict::kVerdictBinary);
    // The folder must exist before the save, and it then becomes part of the scanned tree.
    const fs::path file = dir.path() / ".qel" / "root.qelftab";
    fs::create_directory(file.parent_path());
    ASSERT_TRUE(r.table->save("key", 11, file));
    // The key and the number are the ones given to save.
    auto back = read_file_table(file, "key", 11, dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(dump_folder_scan(*r.table), dump_folder_scan(*back));
    EXPECT_EQ(r.table->columns.file_size, back->columns.file_size);
    EXPECT_EQ(r.table->columns.file_mtime, back->columns.file_mtime);
    EXPECT_EQ(FileVerdict::kVerdictBinary, back->verdict(3));
    // The stored table is not listed by the next scan.
    auto again = scan(dir.path(), plain_rules(), &*back);
    EXPECT_TRUE(again.changed);  // the ".qel" folder is new
    // The .qel folder sorts ahead of d0 and shifts the folder rows, but it adds no file rows, so
    // file row 3 is still the same file and keeps its verdict.
    EXPECT_EQ(r.table->file_count(), again.table->file_count());
    EXPECT_EQ(FileVerdict::kVerdictBinary, again.table->verdict(3));
}

}  // namespace
}  // namespace editor
