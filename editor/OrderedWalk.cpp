/*
 * Walks a folder tree depth first while helper threads list folders ahead of the consumer. A
 * folder sits on two stacks: work_ offers it for listing, and order_ holds its turn for next().
 * Its state changes under mutex_, and whoever sets it to Listing has the folder alone until
 * publish() marks it Listed. publish() puts the children on work_ at once, but they reach order_
 * only when the consumer is done with their parent.
 */
#include "editor/OrderedWalk.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "editor/FolderScan.h"

namespace editor {
namespace {

constexpr auto kCancelPoll = std::chrono::milliseconds(10);

std::filesystem::path utf8_path(std::string_view s) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

}  // namespace

OrderedWalk::OrderedWalk(const std::filesystem::path& root, const RootRules& rules,
                         const platform::FolderLister* lister, unsigned threads)
    : root_(root), rules_(rules), lister_(lister) {
    // The root goes on both stacks, so a thread can list it and next() can hand it out. Its empty
    // relative path makes list() use root_ itself.
    auto first = std::make_shared<Folder>();
    first->parent_chain = rules.root_chain;
    order_.push_back(first);
    work_.push_back(std::move(first));
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::exception&) {
        // Fewer threads only make the walk slower: the consumer lists what nobody took.
    }
}

OrderedWalk::~OrderedWalk() {
    {
        // Setting stop_ under the lock keeps a thread from testing it, missing the notify and then
        // sleeping for good. stop_seen_ carries the same news to read_folder(), which runs without
        // the lock.
        std::lock_guard lock(mutex_);
        stop_ = true;
        stop_seen_.store(true, std::memory_order_relaxed);
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// Tested before a folder is taken, so the totals can pass the bounds: at 131071 files ahead, one
// more folder is still listed, whatever its size.
bool OrderedWalk::may_run_ahead() const {
    return ahead_files_ < kAheadFiles && ahead_folders_ < kAheadFolders;
}

void OrderedWalk::list(Folder& folder) {
    try {
        // A folder's rule file is read only when the walk enters it.
        const std::shared_ptr<const IgnoreChain> chain =
            load_ignore_chain(folder.parent_chain, rules_, root_, folder.relative);
        const std::filesystem::path full =
            folder.relative.empty() ? root_ : root_ / utf8_path(folder.relative);
        folder.listing.path = folder.relative;
        std::vector<std::string> subfolders;
        // The scan's own admission: rules, names that fit a table, and never the program's own
        // index, table and report files.
        folder.status = read_folder(full, folder.listing, subfolders, &stop_seen_, rules_,
                                    chain.get(), lister_, false);
        if (folder.status != 0) return;
        const FolderListing& listing = folder.listing;
        // Sorts indices and leaves the listing as it is: names c, a, b give 1, 2, 0.
        folder.file_order.resize(listing.file_count());
        std::iota(folder.file_order.begin(), folder.file_order.end(), 0u);
        std::sort(folder.file_order.begin(), folder.file_order.end(),
                  [&](uint32_t a, uint32_t b) { return listing.name(a) < listing.name(b); });
        std::sort(subfolders.begin(), subfolders.end());
        folder.children.reserve(subfolders.size());
        for (std::string& name : subfolders) {
            auto child = std::make_shared<Folder>();
            child->relative =
                folder.relative.empty() ? std::move(name) : folder.relative + "/" + name;
            child->parent_chain = chain;
            folder.children.push_back(std::move(child));
        }
    } catch (const std::exception&) {
        // Partial results are dropped and the folder is still published, so next() does not wait
        // for it forever.
        folder.listing.clear_files();
        folder.file_order.clear();
        folder.children.clear();
        folder.status = 1;
    }
}

// Marks a listed folder and offers its subfolders to the listing threads, first child on top.
void OrderedWalk::publish(const std::shared_ptr<Folder>& folder,
                          std::unique_lock<std::mutex>& lock) {
    folder->state = State::Listed;
    ahead_files_ += folder->listing.file_count();
    ahead_folders_ += 1;
    for (auto it = folder->children.rbegin(); it != folder->children.rend(); ++it) {
        work_.push_back(*it);
    }
    // awaited_ and idle_ are read under the lock; the notifies follow without it, so a woken
    // thread does not run straight into it. With 3 idle threads and 2 children, 2 are woken.
    const bool wake_consumer = awaited_ == folder.get();
    const size_t wake = std::min<size_t>(idle_, folder->children.size());
    lock.unlock();
    if (wake_consumer) listed_.notify_one();
    for (size_t i = 0; i < wake; ++i) work_ready_.notify_one();
    lock.lock();
}

void OrderedWalk::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!stop_ && (work_.empty() || !may_run_ahead())) {
            ++idle_;
            work_ready_.wait(lock);
            --idle_;
        }
        if (stop_) return;
        std::shared_ptr<Folder> folder = take_waiting();
        if (!folder) continue;  // the consumer took them
        folder->state = State::Listing;
        lock.unlock();
        list(*folder);
        lock.lock();
        publish(folder, lock);
    }
}

const OrderedWalk::Folder* OrderedWalk::next(const std::function<bool()>& cancel) {
    std::unique_lock lock(mutex_);
    if (current_) {
        // The folder handed out last counts as ahead until this call.
        ahead_files_ -= current_->listing.file_count();
        ahead_folders_ -= 1;
        // Pushed in reverse, so the first child's whole tree comes before the second child.
        for (auto it = current_->children.rbegin(); it != current_->children.rend(); ++it) {
            order_.push_back(std::move(*it));
        }
        // Idle threads beside a filled work_ may be held back by the bound; the totals fall here,
        // so the wake-up belongs here.
        const bool was_held = idle_ > 0 && !work_.empty();
        current_.reset();
        if (was_held && may_run_ahead()) {
            lock.unlock();
            work_ready_.notify_all();
            lock.lock();
        }
    }
    if (order_.empty()) return nullptr;
    std::shared_ptr<Folder> folder = std::move(order_.back());
    order_.pop_back();
    while (folder->state != State::Listed) {
        if (cancel && cancel()) return nullptr;
        // Nobody took it: listing it here beats waiting, and it is never held back. While a
        // thread lists it, this thread lists the next folder nobody has taken instead of
        // sleeping: those come soon after in the order.
        std::shared_ptr<Folder> own = folder->state == State::Waiting ? folder : take_waiting();
        if (own) {
            own->state = State::Listing;
            lock.unlock();
            list(*own);
            lock.lock();
            publish(own, lock);
            continue;
        }
        // Makes publish() signal listed_ for this folder alone. The timed wait lets cancel be
        // asked again.
        awaited_ = folder.get();
        listed_.wait_for(lock, kCancelPoll);
        awaited_ = nullptr;
    }
    current_ = std::move(folder);
    return current_.get();
}

// A folder that next() took straight from order_ is still on work_ with another state; such
// entries are dropped here.
std::shared_ptr<OrderedWalk::Folder> OrderedWalk::take_waiting() {
    while (!work_.empty()) {
        std::shared_ptr<Folder> next = std::move(work_.back());
        work_.pop_back();
        if (next->state == State::Waiting) return next;
    }
    return nullptr;
}

}  // namespace editor
