/*
 * Checks that AtomicFile replaces a target as a whole or leaves it as it was: bytes go to a
 * temporary beside the target, and commit puts that in its place. The parameterised tests run
 * twice, with the anonymous temporary of O_TMPFILE and with a named one, which a hook forces by
 * failing the anonymous open. Injected failures go through the same hook, so setting one replaces
 * the other. Separate tests cover the names of temporaries, drawing them from several threads, and
 * a writer killed halfway.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/AtomicFile.h"
#include "editor/Encoding.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using platform::WriteStep;

// Hidden names are listed too, so a leftover temporary shows up in the comparisons.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

// Injected failures: one step fails with the given errno while the guard lives.
WriteStep g_failing_step;
// Kept in globals because the hook is a plain function and can carry no state; a result of 0 lets
// the step go ahead.
int g_failing_errno = 0;
int fail_chosen_step(WriteStep step) {
    return step == g_failing_step ? g_failing_errno : 0;
}

class FaultGuard {
  public:
    FaultGuard(WriteStep step, int error) {
        g_failing_step = step;
        g_failing_errno = error;
        platform::set_write_fault_hook(&fail_chosen_step);
    }
    // This clears the hook and does not bring back the one set before, so a test with named
    // temporaries must set no_anonymous again if it opens another file.
    ~FaultGuard() { platform::set_write_fault_hook(nullptr); }
};

// Without O_TMPFILE the temporary has a name from the start: the file systems that lack it.
int no_anonymous(WriteStep step) {
    // EOPNOTSUPP is what open reports for O_TMPFILE on such file systems.
    return step == WriteStep::OpenAnonymous ? EOPNOTSUPP : 0;
}

// The parameter is true for named temporaries. The hook is cleared after each test so that it does
// not reach the next one.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) platform::set_write_fault_hook(&no_anonymous);
    }
    void TearDown() override { platform::set_write_fault_hook(nullptr); }
    bool named() const { return GetParam(); }
    test::TempDir dir;
};

TEST_P(AtomicFileTest, CreatesAndReplacesTargets) {
    AtomicFile f;
    EXPECT_FALSE(f.commit());  // never opened
    EXPECT_TRUE(names_in(dir.path()).empty());

    const auto target = dir.path() / "data.bin";
    ASSERT_TRUE(f.open(target));
    // The temporary must be in the target's folder, because a rename or link works only within one
    // file system.
    EXPECT_EQ(target.parent_path(), f.temp().parent_path());
    // An anonymous temporary has a path chosen for it as well, but nothing exists there yet.
    EXPECT_EQ(named(), std::filesystem::exists(f.temp()));
    EXPECT_TRUE(f.write("new "));
    EXPECT_TRUE(f.write(std::string(200000, 'x')));  // more than one buffer
    ASSERT_TRUE(f.commit());
    EXPECT_TRUE(f.committed());
    EXPECT_EQ("new " + std::string(200000, 'x'), test::read_all(target));
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
    EXPECT_FALSE(f.commit());  // closed after a commit

    ::chmod(target.c_str(), 0640);
    // The same object is used again after its commit. An empty write still replaces the content,
    // and the new file takes over the old one's mode 0640.
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write(""));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ("", test::read_all(target));
    struct stat st {};
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
}

TEST_P(AtomicFileTest, AbandonedWritersLeaveNoTemporary) {
    const auto target = dir.write("data.bin", "old");
    {
        AtomicFile f;
        ASSERT_TRUE(f.open(target));
        f.write("half");
    }
    // The destructor has removed the unfinished temporary.
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
    EXPECT_EQ("old", test::read_all(target));

    AtomicFile f;
    ASSERT_TRUE(f.open(target));
    const auto first = f.temp();
    // Opening again gives up the first temporary and draws another name.
    ASSERT_TRUE(f.open(target));
    EXPECT_NE(first, f.temp());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(named(), std::filesystem::exists(f.temp()));
    f.abandon();
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
    EXPECT_FALSE(f.write("x"));

    EXPECT_FALSE(f.open(dir.path() / "no-such-folder" / "x"));
    EXPECT_TRUE(f.temp().empty());
    EXPECT_TRUE(f.target().empty());
}

// Every failing step fails the commit, leaves the old target whole and no temporary behind.
TEST_P(AtomicFileTest, AFailingStepLeavesTheTargetUntouched) {
    const auto target = dir.write("data.bin", "old content");
    for (WriteStep step : {WriteStep::Write, WriteStep::Sync, WriteStep::Link, WriteStep::Close,
                           WriteStep::Replace}) {
        // A named temporary already has its name, so there is no link step to fail.
        if (step == WriteStep::Link && named()) continue;
        SCOPED_TRACE(static_cast<int>(step));
        AtomicFile f;
        // Opened before the guard, which replaces the hook that makes the temporary named.
        ASSERT_TRUE(f.open(target));
        {
            FaultGuard fault(step, step == WriteStep::Write ? ENOSPC : EIO);
            f.write(std::string(100000, 'n'));  // more than one buffer reaches the disk
            if (step == WriteStep::Write) {
                // The failure sticks: even four more bytes are refused.
                EXPECT_FALSE(f.write("more"));
            }
            EXPECT_FALSE(f.commit());
        }
        // The guard has just cleared the hook, and the next round opens a new file.
        if (named()) platform::set_write_fault_hook(&no_anonymous);
        EXPECT_FALSE(f.committed());
        EXPECT_EQ("old content", test::read_all(target));
        // f is still alive here, so it was the failed commit that cleaned up, not the destructor.
        EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
    }
}

// The rename has happened but is not known to be durable: the save is reported as failed.
TEST_P(AtomicFileTest, AFailedFolderSyncFailsTheCommit) {
    const auto target = dir.write("data.bin", "old");
    AtomicFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write("new"));
    {
        FaultGuard fault(WriteStep::SyncFolder, EIO);
        // Unlike for the steps above, false does not mean here that the old content is still in
        // place.
        EXPECT_FALSE(f.commit());
    }
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
}

TEST_P(AtomicFileTest, ReadOnlyTargetsAreRefused) {
    const auto target = dir.write("data.bin", "old");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0444));
    AtomicFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write("new"));
    // A rename needs write permission on the folder, not on the file, so it would replace a 0444
    // target; the refusal has to be made on purpose, and it comes at the commit.
    EXPECT_FALSE(f.commit());
    EXPECT_EQ("old", test::read_all(target));
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
}

TEST_P(AtomicFileTest, SymbolicLinksSurvive) {
    const auto real = dir.write("sub/real.txt", "old");
    const auto link = dir.path() / "link.txt";
    std::filesystem::create_symlink("sub/real.txt", link);
    AtomicFile f;
    ASSERT_TRUE(f.open(link));
    // The temporary goes beside the real file, not beside the link, so the rename replaces the
    // file and the link stays.
    EXPECT_EQ(real.parent_path(), f.temp().parent_path());
    ASSERT_TRUE(f.write("new"));
    ASSERT_TRUE(f.commit());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("new", test::read_all(real));

    // A dangling link: the file it names is created.
    const auto dangling = dir.path() / "dangling";
    std::filesystem::create_symlink(dir.path() / "made.txt", dangling);
    ASSERT_TRUE(f.open(dangling));
    ASSERT_TRUE(f.write("made"));
    ASSERT_TRUE(f.commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ("made", test::read_all(dir.path() / "made.txt"));
}

// An own mode is set on the temporary from the start (under a umask that would widen nothing)
// and survives the replace of a wider target; a plain open still takes the target's mode.
TEST_P(AtomicFileTest, OwnModeIsKeptOverTheTargetsMode) {
    const auto target = dir.write("private.bin", "old");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
    // With a umask of 0 no permission bits are masked off, so a 0600 seen below comes from the
    // argument. The umask belongs to the whole process and is put back before an assertion can
    // leave the test.
    const mode_t saved = ::umask(0);
    AtomicFile f;
    const bool opened = f.open(target, 0600);
    ::umask(saved);
    ASSERT_TRUE(opened);
    // An anonymous temporary has no entry in the folder to stat.
    if (named()) {
        struct stat temp_st {};
        ASSERT_EQ(0, ::stat(f.temp().c_str(), &temp_st));
        EXPECT_EQ(0600u, temp_st.st_mode & 07777);
    }
    ASSERT_TRUE(f.write("secret"));
    ASSERT_TRUE(f.commit());
    struct stat st {};
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    AtomicFile plain;
    ASSERT_TRUE(plain.open(target));
    ASSERT_TRUE(plain.write("public"));
    ASSERT_TRUE(plain.commit());
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Anonymous"; });

// ".data.bin." + decimal digits without leading zeros + ".tmp".
bool is_temp_name_of_data_bin(const std::string& name) {
    const std::string head = ".data.bin.";
    const std::string tail = ".tmp";
    // The size check asks for at least one character between head and tail, and keeps the two from
    // overlapping in a short name.
    if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // A lone "0" passes; "012" does not.
    if (digits.size() > 1 && digits[0] == '0') return false;
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

TEST(TempPathFor, NamePatternAndLongNames) {
    const std::filesystem::path target = "/some/folder/data.bin";
    const auto a = temp_path_for(target);
    const auto b = temp_path_for(target);
    EXPECT_EQ("/some/folder", a.parent_path());
    EXPECT_TRUE(is_temp_name_of_data_bin(a.filename().string())) << a;
    EXPECT_FALSE(is_temp_name_of_data_bin(".data.bin.012.tmp"));
    EXPECT_NE(a, b);
    // A bare file name stays relative, with no folder put in front.
    EXPECT_EQ("", temp_path_for("data.bin").parent_path());
    // ":" is an ordinary character in a name here.
    const auto colon = temp_path_for("/logs/10:00.log").filename().string();
    EXPECT_EQ(0u, colon.rfind(".10:00.log.", 0)) << colon;

    // 125 two-byte letters: the temporary must be cut to fit 255 bytes, between letters.
    test::TempDir dir;
    // The name takes 250 bytes; two dots, one digit and ".tmp" would make 257, over the limit of
    // 255.
    std::string name;
    for (int i = 0; i < 125; ++i) name += "\xD0\xB6";
    const auto target_long = dir.write(name, "old");
    const auto temp = temp_path_for(target_long).filename().string();
    EXPECT_LE(temp.size(), 255u);
    // A cut in the middle of a letter would leave an invalid byte.
    EXPECT_EQ(0u, encoding::scan_utf8(temp, false).invalid);
    AtomicFile f;
    platform::set_write_fault_hook(&no_anonymous);  // the named path creates the long name at once
    ASSERT_TRUE(f.open(target_long));
    platform::set_write_fault_hook(nullptr);
    ASSERT_TRUE(f.write("new"));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ("new", test::read_all(target_long));
    // The cut affects the temporary alone; the target keeps its full name.
    EXPECT_EQ(std::set<std::string>{name}, names_in(dir.path()));
}

TEST(TempPathFor, ThreadsDrawDistinctNumbers) {
    std::vector<std::vector<std::filesystem::path>> drawn(8);
    std::vector<std::thread> threads;
    // Each thread fills its own vector, and the outer one is sized beforehand, so no lock is
    // needed.
    for (auto& mine : drawn)
        threads.emplace_back([&mine] {
            for (int i = 0; i < 500; ++i) mine.push_back(temp_path_for("/x/data.bin"));
        });
    for (auto& t : threads) t.join();
    std::set<std::filesystem::path> all;
    for (const auto& mine : drawn) all.insert(mine.begin(), mine.end());
    // The set drops repeats, so a number drawn twice would give fewer than 4000.
    EXPECT_EQ(8u * 500u, all.size());
}

// A writer killed in the middle leaves the old target whole and nothing else.
TEST(AtomicFileKill, KilledWriterLeavesTheOldTarget) {
    test::TempDir dir;
    const auto target = dir.write("data.bin", "old content");
    // The child reports through this pipe, so the kill comes after the writing has begun.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        AtomicFile f;
        // _exit keeps the forked copy from running the rest of the test program; the codes tell
        // the failures apart.
        if (!f.open(target)) ::_exit(1);
        const std::string chunk(1 << 16, 'n');
        for (int i = 0; i < 10000; ++i) {
            if (!f.write(chunk)) ::_exit(2);
            // Sent after 17 chunks of 64 KiB, a little over 1 MiB. The remaining 9983 rounds sleep
            // a millisecond each, about ten seconds, so the child is still writing when the signal
            // comes.
            if (i == 16 && ::write(ready[1], "x", 1) != 1) ::_exit(3);
            if (i > 16) ::usleep(1000);
        }
        ::_exit(4);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0
    // instead of blocking.
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ("old content", test::read_all(target));
    // No hook is set here: an anonymous temporary has no name to leave behind, and the kernel
    // frees it with the process.
    EXPECT_EQ(std::set<std::string>{"data.bin"}, names_in(dir.path()));
}

}  // namespace
}  // namespace editor
