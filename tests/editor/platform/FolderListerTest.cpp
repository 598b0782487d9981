/*
 * Runs the system folder lister over real temporary folders and checks what its sink is given. A
 * Recorder keeps the entries by name, and its answer to wants_file_details decides whether a plain
 * file must arrive with its size. One test mixes entry types in a small folder, the other lists
 * 3000 long names.
 */
#include "editor/platform/FolderLister.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

struct Seen {
    EntryKind kind;
    uint64_t size;
    bool has_details;
};

// Copies each name into a string of its own, so the map stays usable after the listing ends.
// emplace keeps the first entry of a name, so the map's size counts distinct names.
class Recorder final : public FolderEntrySink {
  public:
    explicit Recorder(bool details) : details_(details) {}
    bool entry(const FolderEntry& e) override {
        seen.emplace(std::string(e.name), Seen{e.kind, e.size, e.has_details});
        return true;
    }
    bool wants_file_details() const override { return details_; }
    std::map<std::string, Seen> seen;

  private:
    bool details_;
};

TEST(FolderLister, FilesWithoutDetailsOnlyWhereTheTypeIsKnown) {
    test::TempDir dir;
    const auto target = dir.write("outside/target", "0123456789");
    const auto root = dir.path() / "root";
    dir.write("root/plain", "12345");
    std::filesystem::create_directories(root / "sub");
    std::filesystem::create_symlink(target, root / "link");
    std::filesystem::create_symlink(root / "nowhere", root / "broken");
    ASSERT_EQ(0, ::mkfifo((root / "fifo").c_str(), 0644));
    for (const bool details : {true, false}) {
        Recorder sink(details);
        ASSERT_EQ(ListStatus::listed, system_folder_lister().list(root, sink));
        // The folder holds five entries, but the fifo and the link that leads nowhere are not
        // reported, which leaves plain, sub and link.
        ASSERT_EQ(3u, sink.seen.size()) << details;
        EXPECT_EQ(EntryKind::folder, sink.seen.at("sub").kind);
        const Seen plain = sink.seen.at("plain");
        EXPECT_EQ(EntryKind::file, plain.kind);
        EXPECT_EQ(details, plain.has_details);
        EXPECT_EQ(details ? 5u : 0u, plain.size);
        // A link is followed to learn what it leads to, so its details come along.
        const Seen link = sink.seen.at("link");
        EXPECT_TRUE(link.has_details);
        EXPECT_EQ(10u, link.size);
    }
}

TEST(FolderLister, ListsAFolderLargerThanOneRead) {
    test::TempDir dir;
    const std::string tail(120, 'n');
    constexpr int kFiles = 3000;  // well over one read's worth of entries
    // Names are 121 to 124 bytes long, so together they take more than 360,000 bytes.
    for (int i = 0; i < kFiles; ++i) dir.write("big/" + std::to_string(i) + tail, "");
    Recorder sink(false);
    ASSERT_EQ(ListStatus::listed, system_folder_lister().list(dir.path() / "big", sink));
    EXPECT_EQ(static_cast<size_t>(kFiles), sink.seen.size());
    EXPECT_EQ(1u, sink.seen.count("2999" + tail));
}

}  // namespace
}  // namespace editor::platform
