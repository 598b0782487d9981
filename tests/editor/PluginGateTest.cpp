/*
 * Checks, with real threads, that the gate lets one call at a time into a plug-in and admits top
 * before high before background. The usual pattern is to take a ticket first so that later
 * requests must queue, start threads that ask for entry, and poll with wait_until until a counter
 * or a waiting flag proves they are registered. Only then does the holder leave, so the outcome
 * depends on the gate and not on how fast threads start. The cancel callback doubles as a probe
 * here: being asked shows that a request is waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/PluginGate.h"

namespace editor {
namespace {

using Kind = PluginGate::Kind;
using namespace std::chrono_literals;

// Gates live for the whole process and are keyed by the record's address, so each test makes
// its own record and gets a fresh gate.
struct FakePlugin {
    // The plugin member points into the same object, so a copied FakePlugin would still refer to
    // the original's record and share its gate.
    EditorPluginInfo info{};
    PluginManager::LoadedPlugin plugin{nullptr, &info, "fake"};
};

// The predicate is tested before the deadline, so a condition that already holds returns without
// sleeping. The 10 s limit turns a gate that never reacts into a false result instead of an
// endless loop.
template <class Pred>
bool wait_until(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

char letter(Kind kind) {
    switch (kind) {
        case Kind::top:
            return 'T';
        case Kind::high:
            return 'H';
        default:
            return 'B';
    }
}

// Holds the gate, lines up the requests one after the other (each registered before the next
// starts), then leaves and records the order in which they entered.
std::string admission_order(const std::vector<Kind>& requests) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    // The gate is free here, so this enters at once, and it keeps all later requests queued until
    // leave(holder).
    PluginGate::Ticket holder = PluginGate::enter(plugin, Kind::top);

    std::mutex order_mutex;
    std::string order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    // The threads keep raw pointers to these counters. Holding them by unique_ptr keeps their
    // addresses fixed when push_back makes the vector grow.
    std::vector<std::unique_ptr<std::atomic<int>>> polls;
    std::vector<std::thread> threads;
    for (Kind kind : requests) {
        polls.push_back(std::make_unique<std::atomic<int>>(0));
        std::atomic<int>* count = polls.back().get();
        // The loop variables are captured by value because they change with each pass. The rest is
        // captured by reference, which holds because the threads are joined before the function
        // returns.
        threads.emplace_back([&, kind, count] {
            PluginGate::Ticket ticket = PluginGate::enter(plugin, kind, [count] {
                ++*count;
                return false;
            });
            if (ticket == nullptr) return;
            if (++inside > 1) ++overlap;
            {
                std::lock_guard lock(order_mutex);
                order.push_back(letter(kind));
            }
            // Staying inside for a moment gives a wrongly admitted second thread time to raise the
            // overlap count.
            std::this_thread::sleep_for(2ms);
            // Must come before leave(): the next thread may enter at once, and would count two
            // inside although the gate worked.
            --inside;
            PluginGate::leave(ticket);
        });
        // The cancel test is first asked once the request is registered and cannot enter.
        EXPECT_TRUE(wait_until([count] { return count->load() > 0; }));
    }
    PluginGate::leave(holder);
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, overlap.load()) << "two calls were inside the plug-in at once";
    EXPECT_FALSE(PluginGate::priority_waiting(plugin));
    EXPECT_FALSE(PluginGate::top_waiting(plugin));
    return order;
}

// Equal kinds share a letter, so "TBB" shows that top overtook two earlier background requests,
// but not which of those two went first.
TEST(PluginGate, AdmitsOneCallAtATimeByPriority) {
    struct Case {
        std::vector<Kind> requests;  // in order of arrival
        std::string expected;        // order of entry
    };
    const std::vector<Case> cases = {
        {{Kind::background, Kind::background, Kind::top}, "TBB"},
        {{Kind::high, Kind::top}, "TH"},
        {{Kind::background, Kind::high}, "HB"},
        {{Kind::background, Kind::high, Kind::top}, "THB"},
        {{Kind::top, Kind::high, Kind::top, Kind::background}, "TTHB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, admission_order(c.requests));
    }
}

TEST(PluginGate, ReportsWaitingRequestsByKind) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    EXPECT_FALSE(PluginGate::priority_waiting(plugin));
    PluginGate::Ticket holder = PluginGate::enter_background(plugin, nullptr);
    // A ticket is the address of the plug-in's gate, which lets null stand for "not admitted".
    ASSERT_EQ(&PluginGate::of(plugin), holder);

    std::atomic<bool> high_in{false};
    std::thread high([&] {
        PluginGate::Ticket t = PluginGate::enter(plugin, Kind::high);
        high_in = true;
        PluginGate::leave(t);
    });
    ASSERT_TRUE(wait_until([&] { return PluginGate::priority_waiting(plugin); }));
    // A high request counts for priority_waiting alone; a top request raises top_waiting as well.
    EXPECT_FALSE(PluginGate::top_waiting(plugin));

    std::atomic<bool> top_in{false};
    std::thread top([&] {
        PluginGate::Ticket t = PluginGate::enter(plugin, Kind::top);
        top_in = true;
        PluginGate::leave(t);
    });
    ASSERT_TRUE(wait_until([&] { return PluginGate::top_waiting(plugin); }));
    EXPECT_FALSE(high_in.load());
    EXPECT_FALSE(top_in.load());

    PluginGate::leave(holder);
    high.join();
    top.join();
    EXPECT_TRUE(high_in && top_in);
    EXPECT_FALSE(PluginGate::priority_waiting(plugin));
    EXPECT_FALSE(PluginGate::top_waiting(plugin));
}

// A background read polls priority_waiting, stops, steps aside and reads again from the start.
TEST(PluginGate, AWaitingInteractiveCallMakesABackgroundReadYield) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    std::mutex log_mutex;
    std::vector<std::string> log;
    // Both threads append to the log, so each event is added under the mutex. The final comparison
    // needs no lock because it runs after the join.
    auto note = [&](const std::string& event) {
        std::lock_guard lock(log_mutex);
        log.push_back(event);
    };
    std::atomic<bool> background_reading{false};

    std::thread background([&] {
        int attempt = 0;
        for (;;) {
            ++attempt;
            PluginGate::Ticket ticket = PluginGate::enter_background(plugin, [] { return false; });
            ASSERT_NE(nullptr, ticket);
            bool yielded = false;
            // The flag is sticky: once a waiting call has been seen, the read counts as yielded
            // even if the waiting state changes afterwards.
            auto is_cancelled = [&] {
                if (PluginGate::priority_waiting(plugin)) yielded = true;
                return yielded;
            };
            note("background read " + std::to_string(attempt));
            background_reading = true;
            // A long read that asks its cancel test between units of work.
            int32_t status = EDITOR_OK;
            // The first attempt sleeps 100000 times 100 us, at least 10 s in total, so in practice
            // it ends by yielding. Later attempts do 3 units and finish.
            for (int unit = 0; unit < (attempt == 1 ? 100000 : 3); ++unit) {
                if (is_cancelled()) {
                    status = EDITOR_ERR_CANCELLED;
                    break;
                }
                std::this_thread::sleep_for(100us);
            }
            const bool yield = status == EDITOR_ERR_CANCELLED && yielded;
            // Logged while the ticket is still held, so this event must precede "top inside".
            note(yield ? "background yielded" : "background done");
            PluginGate::leave(ticket);
            if (!yield) return;
        }
    });
    // Without this wait the top call could enter first and there would be no read to interrupt.
    ASSERT_TRUE(wait_until([&] { return background_reading.load(); }));
    PluginGate::Ticket top = PluginGate::enter(plugin, Kind::top);
    note("top inside");
    // Gives the background thread time to ask for entry again; "background read 2" would show up
    // before "top leaves" if it were let in now.
    std::this_thread::sleep_for(5ms);
    note("top leaves");
    PluginGate::leave(top);
    background.join();

    EXPECT_EQ((std::vector<std::string>{"background read 1", "background yielded", "top inside",
                                        "top leaves", "background read 2", "background done"}),
              log);
}

TEST(PluginGate, ACancelledWaitReturnsNullAndLeavesTheCountersAsTheyWere) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    PluginGate::Ticket holder = PluginGate::enter(plugin, Kind::top);
    // All three rounds use the same gate, so a counter left raised by one round would show in the
    // checks of the next.
    for (Kind kind : {Kind::background, Kind::high, Kind::top}) {
        SCOPED_TRACE(letter(kind));
        std::atomic<bool> stop{false};
        // Reaching three polls proves that the cancel test is repeated during the wait and not
        // merely asked on arrival.
        std::atomic<int> polls{0};
        // A non-null start value that is never dereferenced; the later null check can then pass
        // only if enter() really returned null.
        PluginGate::Ticket ticket = reinterpret_cast<PluginGate::Ticket>(1);
        std::thread waiter([&] {
            ticket = PluginGate::enter(plugin, kind, [&] {
                ++polls;
                return stop.load();
            });
        });
        // Asked once before the first wait, then again at least every 25 ms.
        ASSERT_TRUE(wait_until([&] { return polls.load() >= 3; }));
        EXPECT_EQ(kind != Kind::background, PluginGate::priority_waiting(plugin));
        EXPECT_EQ(kind == Kind::top, PluginGate::top_waiting(plugin));
        stop = true;
        waiter.join();
        EXPECT_EQ(nullptr, ticket);
        EXPECT_FALSE(PluginGate::priority_waiting(plugin));
        EXPECT_FALSE(PluginGate::top_waiting(plugin));
    }
    PluginGate::leave(holder);
    // The gate is free again: nothing was left registered or busy.
    PluginGate::Ticket again = PluginGate::enter(plugin, Kind::background, [] { return false; });
    EXPECT_NE(nullptr, again);
    PluginGate::leave(again);
}

TEST(PluginGate, AHighRequestThatGivesUpLetsBackgroundWorkIn) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    PluginGate::Ticket holder = PluginGate::enter(plugin, Kind::top);
    std::atomic<bool> give_up{false};
    std::thread high([&] {
        EXPECT_EQ(nullptr, PluginGate::enter(plugin, Kind::high, [&] { return give_up.load(); }));
    });
    ASSERT_TRUE(wait_until([&] { return PluginGate::priority_waiting(plugin); }));
    std::atomic<bool> background_in{false};
    // Nothing waits for this thread to register; the checks below hold whether it queues before or
    // after the high request withdraws.
    std::thread background([&] {
        PluginGate::Ticket t = PluginGate::enter(plugin, Kind::background);
        background_in = true;
        PluginGate::leave(t);
    });
    give_up = true;
    high.join();
    EXPECT_FALSE(PluginGate::priority_waiting(plugin));
    // The holder is still inside, so the withdrawal alone must not admit anyone.
    EXPECT_FALSE(background_in.load());
    PluginGate::leave(holder);
    background.join();
    EXPECT_TRUE(background_in.load());
}

TEST(PluginGate, ACancelTestThatThrowsWithdrawsTheRequest) {
    FakePlugin fake;
    const auto& plugin = fake.plugin;
    // The gate has to be busy, so that the top request must wait and its cancel test gets asked.
    PluginGate::Ticket holder = PluginGate::enter(plugin, Kind::background);
    EXPECT_THROW(PluginGate::enter(plugin, Kind::top,
                                   []() -> bool { throw std::runtime_error("cancel test"); }),
                 std::runtime_error);
    EXPECT_FALSE(PluginGate::priority_waiting(plugin));
    EXPECT_FALSE(PluginGate::top_waiting(plugin));
    PluginGate::leave(holder);
    // Has no cancel test, so it would block for good if the failed top request were still
    // registered ahead of it.
    PluginGate::Ticket again = PluginGate::enter(plugin, Kind::high);
    EXPECT_EQ(&PluginGate::of(plugin), again);
    PluginGate::leave(again);
}

TEST(PluginGate, GatesOfDifferentPluginsAreIndependentAndLeaveOfNullIsHarmless) {
    FakePlugin first;
    FakePlugin second;
    EXPECT_NE(&PluginGate::of(first.plugin), &PluginGate::of(second.plugin));
    EXPECT_EQ(&PluginGate::of(first.plugin), &PluginGate::of(first.plugin));
    PluginGate::Ticket a = PluginGate::enter(first.plugin, Kind::background);
    // Enters while the first gate is held. With a shared gate this would never return, because its
    // cancel test never says stop.
    PluginGate::Ticket b = PluginGate::enter(second.plugin, Kind::background, [] { return false; });
    EXPECT_NE(nullptr, b);
    PluginGate::leave(nullptr);
    // Still busy: a request with a cancel test that says stop gets nothing.
    EXPECT_EQ(nullptr, PluginGate::enter(first.plugin, Kind::top, [] { return true; }));
    PluginGate::leave(a);
    PluginGate::leave(b);
}

}  // namespace
}  // namespace editor
