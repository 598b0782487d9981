/*
 * Holds the threaded folder walk to the exact order of a plain recursive one. A tree is written to
 * disk, walked once on a single thread for the expected list, then drained through next() until it
 * returns null. Both sides turn each folder into one string with the same helper, so order, files
 * and failures are compared together. A lister that refuses one chosen folder provides the failure
 * case, and the last test stops walks before they are finished.
 */
#include "editor/OrderedWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "editor/FolderScan.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;

// Both walks take the same rules, so they filter alike. The static keeps the returned reference
// valid for the whole run.
const RootRules& plain_rules_ordered_walk() {
    static const RootRules rules(RootRules::Inputs{});
    return rules;
}

// A tree wide and deep enough that listing threads race each other and the consumer.
void make_tree(const TempDir& dir) {
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 4; ++c) {
                const std::string folder =
                    "d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c);
                // File counts vary from 0 to 3: d1/e1/f1 gets three files, d0/e0/f0 none.
                for (int f = 0; f < (a + b + c) % 4; ++f) {
                    dir.write("root/" + folder + "/x" + std::to_string(f) + ".txt", "x");
                }
                // Folders with no files were not created by a write above, so they are made here;
                // otherwise they would be absent from the tree.
                std::filesystem::create_directories(dir.path() / "root" / folder);
            }
            dir.write("root/d" + std::to_string(a) + "/e" + std::to_string(b) + "/file", "y");
        }
    }
    dir.write("root/top.txt", "z");
}

// One line per folder: its path, its sorted files, or "!" when it could not be listed.
std::string describe(const std::string& relative, int status, const FolderListing& listing) {
    std::string line = relative + ":";
    // The listing is not read after a failure, so a refused folder yields just its path and the
    // mark, as in "d2/e1:!".
    if (status != 0) return line + "!";
    std::vector<std::string> names;
    for (uint64_t i = 0; i < listing.file_count(); ++i) names.emplace_back(listing.name(i));
    // Sorting removes the order in which the file names were listed, which this test does not
    // compare; the order of folders is left as delivered.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) line += " " + n;
    return line;
}

// The order a one-thread depth-first walk gives.
void expected_order(const std::filesystem::path& root, const std::string& relative,
                    const platform::FolderLister* lister, std::vector<std::string>& out) {
    FolderListing listing;
    listing.path = relative;
    std::vector<std::string> subfolders;
    // Joining an empty relative path would leave a trailing separator on the root, and such a path
    // no longer compares equal to the root itself.
    const std::filesystem::path full = relative.empty() ? root : root / relative;
    const int status = read_folder(full, listing, subfolders, nullptr, plain_rules_ordered_walk(),
                                   nullptr, lister);
    // A folder is recorded before its subfolders are entered, and also when listing it failed,
    // because the walk delivers failed folders too.
    out.push_back(describe(relative, status, listing));
    if (status != 0) return;
    // Siblings are visited in name order, whatever order the file system returned them in.
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& s : subfolders) {
        expected_order(root, relative.empty() ? s : relative + "/" + s, lister, out);
    }
}

// Fails for exactly one path and passes the others to the real lister, so the failure does not
// depend on file permissions or on the user running the test.
class RefusingLister final : public platform::FolderLister {
  public:
    explicit RefusingLister(std::filesystem::path refused) : refused_(std::move(refused)) {}
    platform::ListStatus list(const std::filesystem::path& folder,
                              platform::FolderEntrySink& sink) const override {
        if (folder == refused_) return platform::ListStatus::unlistable;
        return platform::FolderLister::list(folder, sink);
    }

  private:
    std::filesystem::path refused_;
};

TEST(OrderedWalk, DeliversDepthFirstInNameOrderWithAnyThreadCount) {
    TempDir dir;
    make_tree(dir);
    const auto root = dir.path() / "root";
    const RefusingLister lister(root / "d2" / "e1");
    std::vector<std::string> expected;
    expected_order(root, "", &lister, expected);
    // The tree has 157 folders including the root, which leaves 153 expected lines; d2/e1 itself
    // is still one of them. The check guards against comparing two equally short lists.
    ASSERT_EQ(1u + 6 + 30 + 120, expected.size() + 4);  // d2/e1's four subfolders drop out
    for (const unsigned threads : {0u, 1u, 3u, 8u}) {
        // Repeated because thread timing differs between runs, and an ordering mistake might show
        // in just some of them.
        for (int round = 0; round < 3; ++round) {
            OrderedWalk walk(root, plain_rules_ordered_walk(), &lister, threads);
            std::vector<std::string> got;
            while (const OrderedWalk::Folder* f = walk.next({})) {
                got.push_back(describe(f->relative, f->status, f->listing));
                if (f->status != 0) {
                    // A folder that could not be listed must not announce children, or the walk
                    // would descend into it.
                    EXPECT_TRUE(f->children.empty());
                }
            }
            EXPECT_EQ(expected, got) << threads << " threads";
            // Asking again after the end must give null once more, not block.
            EXPECT_EQ(nullptr, walk.next({}));
        }
    }
}

TEST(OrderedWalk, CancelAndEarlyDestructionStopTheThreads) {
    TempDir dir;
    make_tree(dir);
    const auto root = dir.path() / "root";
    {
        OrderedWalk walk(root, plain_rules_ordered_walk(), nullptr, 4);
        // The counter lives outside the loop, so it adds up over several next() calls: the
        // callback answers false twice and true from the third time on.
        int calls = 0;
        ASSERT_NE(nullptr, walk.next({}));
        // Cancelled while a folder may still be listed: no more folders.
        while (walk.next([&] { return ++calls > 2; }) != nullptr) {
        }
    }
    {
        // Destroyed with listing threads running ahead.
        OrderedWalk walk(root, plain_rules_ordered_walk(), nullptr, 4);
        // Taking one folder gets the walk going; the scope then ends with most of the tree
        // undelivered, and the test passes this point when the destructor returns.
        ASSERT_NE(nullptr, walk.next({}));
    }
    // Declared before the walk that holds its address, so it is destroyed after it.
    const RefusingLister refuse_root(root);
    OrderedWalk walk(root, plain_rules_ordered_walk(), &refuse_root, 2);
    const OrderedWalk::Folder* first = walk.next({});
    ASSERT_NE(nullptr, first);
    // An unlistable root is still delivered, with status 1, and the walk then ends.
    EXPECT_EQ(1, first->status);
    EXPECT_EQ(nullptr, walk.next({}));
}

}  // namespace
}  // namespace editor
