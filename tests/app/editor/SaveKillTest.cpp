// A save killed at any moment leaves the old or the new file whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "app/editing/SaveDocument.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"

namespace qel_app {
namespace {

constexpr uint64_t kDocumentBytes = 256ull << 20;
const std::string kLine = std::string(63, 'q').replace(0, 10, "0123456789") + "\n";

// True when the file is exactly `copies` repetitions of `unit`.
bool file_repeats(const std::string& path, const std::string& unit, uint64_t copies) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string block;
    for (int i = 0; i < 4096; ++i) block += unit;
    std::string buffer(block.size(), '\0');
    uint64_t left = unit.size() * copies;
    bool same = true;
    while (same) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        same = uint64_t(got) <= left && std::memcmp(buffer.data(), block.data(), size_t(got)) == 0;
        // Reads of a regular file return whole blocks until its end.
        same = same && (size_t(got) == block.size() || uint64_t(got) == left);
        left -= uint64_t(got);
    }
    ::close(fd);
    return same && left == 0;
}

TEST(SaveKill, KilledSaveLeavesOldOrNewFileWhole) {
    // Memory-backed when possible: what is under test is the replacement, not the disk's speed.
    QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/qel-save-kill-XXXXXX"
                                                : QDir::tempPath() + "/qel-save-kill-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const uint64_t lines = kDocumentBytes / kLine.size();
    std::string text;
    text.reserve(size_t(lines * kLine.size()));
    for (uint64_t i = 0; i < lines; ++i) text += kLine;
    editor::Document document;
    document.set_text(std::move(text), editor::encoding::TextEncoding::Utf8);
    editor::PluginManager plugins;
    const std::string target = dir.filePath("big.txt").toStdString();
    SaveSource lf{0, &document, 0, nullptr, 0, false};
    SaveSource crlf = lf;
    crlf.eol = 1;
    const std::string crlf_line = kLine.substr(0, kLine.size() - 1) + "\r\n";

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_document(target, lf, plugins));
    const auto one_save = std::chrono::steady_clock::now() - started;

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(2 * one_save).count());
    for (int round = 0; round < 100; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                save_document(target, crlf, plugins);
                save_document(target, lf, plugins);
            }
        }
        // The kill moment is the thing varied here, not a wait for a condition.
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(file_repeats(target, kLine, lines) || file_repeats(target, crlf_line, lines))
            << "round " << round << ", seed " << seed;
    }
}

}  // namespace
}  // namespace qel_app
