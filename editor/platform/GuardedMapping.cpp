#include "editor/platform/GuardedMapping.h"

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace editor::platform {
namespace {

// Slots are read by the signal handler, so they are plain lock-free atomics in static storage.
// A slot is live while `begin` is non-zero; `end` is written before `begin` is published.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> changed{false};
};

Slot g_slots[GuardedMapping::kMaxMappings];
std::mutex g_slot_mutex;  // serialises claiming and releasing slots (never taken in the handler)
struct sigaction g_previous {};
uintptr_t g_page_size = 4096;  // read before the handler is installed; sysconf is not signal-safe
std::once_flag g_install_once;

void chain_to_previous(int sig, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
        g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
        return;
    }
    // Default action: restore it and return, so the fault repeats and ends the process as usual.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || addr < begin) continue;
        uintptr_t end = slot.end.load(std::memory_order_relaxed);
        if (addr >= end) continue;
        uintptr_t page = g_page_size;
        uintptr_t from = addr & ~(page - 1);
        uintptr_t to = (end + page - 1) & ~(page - 1);
        // The file has shrunk: everything from this page on is gone, so zero it all at once.
        void* p = ::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED) break;
        slot.changed.store(true, std::memory_order_relaxed);
        return;
    }
    chain_to_previous(sig, info, context);
}

void install_handler() {
    long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_page_size = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

int claim_slot(uintptr_t begin, uintptr_t end) {
    std::lock_guard lock(g_slot_mutex);
    for (int i = 0; i < GuardedMapping::kMaxMappings; ++i) {
        Slot& slot = g_slots[i];
        if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
        slot.changed.store(false, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
        slot.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

void release_slot(int i) {
    std::lock_guard lock(g_slot_mutex);
    g_slots[i].begin.store(0, std::memory_order_release);
}

// One thread unmaps what is handed over, oldest first. It starts with the first large mapping
// and is never joined: at exit the system unmaps what is left, and a forked child, which has
// no such thread, never waits for it.
class Releaser {
  public:
    void add(GuardedMapping mapping) {
        {
            std::lock_guard lock(mutex_);
            if (!started_) {
                std::thread([this] { run(); }).detach();
                started_ = true;
            }
            queue_.push_back(std::move(mapping));
            ++handed_;
        }
        wake_.notify_one();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        const uint64_t target = handed_;
        done_.wait(lock, [&] { return released_ >= target; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            GuardedMapping next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next.reset();
            lock.lock();
            ++released_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<GuardedMapping> queue_;
    uint64_t handed_ = 0;
    uint64_t released_ = 0;
    bool started_ = false;
};

// Never destroyed, so the detached thread never outlives it.
Releaser& releaser() {
    static auto* r = new Releaser;
    return *r;
}

}  // namespace

void release_in_background(GuardedMapping mapping) {
    if (!mapping.valid()) return;
    if (mapping.size() < kBackgroundReleaseBytes) {
        mapping.reset();
        return;
    }
    releaser().add(std::move(mapping));
}

void wait_for_background_releases() {
    releaser().wait();
}

GuardedMapping::GuardedMapping(GuardedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

GuardedMapping& GuardedMapping::operator=(GuardedMapping&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

GuardedMapping GuardedMapping::map(const ReadHandle& handle, uint64_t size, bool sequential) {
    GuardedMapping out;
    std::call_once(g_install_once, install_handler);
    const void* p = map_read_only(handle, size, sequential);
    if (p == nullptr) return out;
    auto begin = reinterpret_cast<uintptr_t>(p);
    int slot = claim_slot(begin, begin + size);
    if (slot < 0) {
        unmap(p, size);
        return out;
    }
    out.data_ = static_cast<const unsigned char*>(p);
    out.size_ = size;
    out.slot_ = slot;
    return out;
}

void GuardedMapping::reset() {
    if (data_ == nullptr) return;
    if (slot_ >= 0) release_slot(slot_);
    unmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

bool GuardedMapping::changed_on_disk() const {
    return slot_ >= 0 && g_slots[slot_].changed.load(std::memory_order_relaxed);
}

}  // namespace editor::platform
