#pragma once

// Lists a folder tree with several threads and hands the folders to one consumer in depth-first
// order: a folder, then each subfolder's tree in name order. Listing threads run ahead of the
// consumer up to a bound; the consumer lists a folder itself when no thread has taken it yet, so
// the walk never waits on a thread held back by that bound. Files whose type the folder tells
// come without size and time (FolderListing::kUnknownSize): the searcher measures them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/FolderListing.h"
#include "editor/RootRules.h"
#include "editor/platform/FolderLister.h"

namespace editor {

class OrderedWalk {
  public:
    enum class State : uint8_t { Waiting = 0, Listing = 1, Listed = 2 };

    struct Folder {
        std::string relative;  // "" for the root
        std::shared_ptr<const IgnoreChain> parent_chain;
        int status = 0;  // as read_folder: 0 listed, 1 cannot be listed, 2 too large
        FolderListing listing;
        // The listing's files in name order, sorted by whoever lists the folder and not by the
        // consumer, which walks the folders one at a time.
        std::vector<uint32_t> file_order;
        std::vector<std::shared_ptr<Folder>> children;  // in name order
        State state = State::Waiting;
    };

    // Listed folders not yet handed out: listing threads pause beyond either bound.
    static constexpr uint64_t kAheadFiles = 0x20000;
    static constexpr uint64_t kAheadFolders = 0x2000;

    // `threads` listing threads beside the consumer (0: the consumer lists everything). A null
    // `lister` is the system's. The referenced objects outlive the walk.
    OrderedWalk(const std::filesystem::path& root, const RootRules& rules,
                const platform::FolderLister* lister, unsigned threads);
    OrderedWalk(const OrderedWalk&) = delete;
    OrderedWalk& operator=(const OrderedWalk&) = delete;
    // Stops and joins the listing threads.
    ~OrderedWalk();

    // The next folder in depth-first order, valid until the next call; null at the end or when
    // `cancel` says so. A folder whose status is not 0 has no children.
    const Folder* next(const std::function<bool()>& cancel);

  private:
    void run();
    void list(Folder& folder);
    void publish(const std::shared_ptr<Folder>& folder, std::unique_lock<std::mutex>& lock);
    bool may_run_ahead() const;  // lock held
    // The next folder of `work_` nobody has taken, or null; lock held.
    std::shared_ptr<Folder> take_waiting();

    const std::filesystem::path& root_;
    const RootRules& rules_;
    const platform::FolderLister* lister_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable listed_;
    std::vector<std::shared_ptr<Folder>> work_;   // folders to list; the last is taken first
    std::vector<std::shared_ptr<Folder>> order_;  // the consumer's stack
    std::shared_ptr<Folder> current_;
    const Folder* awaited_ = nullptr;
    uint64_t ahead_files_ = 0;
    uint64_t ahead_folders_ = 0;
    uint32_t idle_ = 0;
    bool stop_ = false;
    std::atomic<bool> stop_seen_{false};
    std::vector<std::thread> threads_;
};

}  // namespace editor
