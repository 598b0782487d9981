/*
 * Drives SyntaxSession and SyntaxWorker with a fake highlighter plug-in whose results, return
 * codes and array counts are set by each test. The fixture wires C callbacks into an
 * EditorPluginInfo, and the callbacks read and record through the global fake pointer. The session
 * tests check what is kept, clipped and released. The worker tests call run_highlight and
 * run_chains directly or go through a BackgroundScheduler and wait for the signals. Two texts
 * steer the fake: "poll" runs until it is cancelled, and "deaf" runs on without asking.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view/BackgroundScheduler.h"
#include "app/view/SyntaxSession.h"
#include "app/view/SyntaxWorker.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// One fake highlighter at a time; the tests of this file run one after the other.
struct Fake {
    int creates = 0;
    std::vector<void*> destroyed;
    int token_frees = 0;
    std::vector<uint64_t> syntax_frees;  // counts passed to syntax_free
    // Returned by the highlight, fold and chain callbacks alike, so a test that sets it to a
    // failure has to reset it before it expects success again.
    int32_t rc = 0;
    std::vector<EditorToken> tokens;
    bool null_tokens = false;
    std::vector<EditorSyntaxNode> nodes;
    bool null_nodes = false;
    // Kept apart from nodes so that a test can report a count that does not match the array, such
    // as 2 with no items.
    uint64_t node_count = 0;
    std::vector<uint64_t> chain_counts;
    // Atomic because the callback can run on a scheduler thread while the test waits for the
    // number on its own.
    std::atomic<int> highlight_calls{0};
};
// The callbacks are plain C functions, and some get no session argument, so they reach the test's
// state through this pointer.
Fake* fake = nullptr;
// Its address serves as a session handle that is not null; the value is not used.
int handle_tag = 0;

void* fake_create(const char*) {
    ++fake->creates;
    return &handle_tag;
}
void fake_destroy(void* session) {
    fake->destroyed.push_back(session);
}
void fake_free(EditorToken* tokens) {
    ++fake->token_frees;
    std::free(tokens);
}
// Hands out the tokens even when rc is a failure, so that a test can see whether the caller
// releases them in that case too.
int32_t fake_highlight(void*, const char* text, uint64_t length, uint64_t, EditorIsCancelledFn cb,
                       void* ctx, EditorToken** out, uint64_t* count) {
    ++fake->highlight_calls;
    const std::string_view t(text, length);
    const auto start = std::chrono::steady_clock::now();
    // Returns before it writes the array or the count. Without a callback that says stop, this
    // loop does not end.
    if (t == "poll") {  // stops only when told to
        while (cb == nullptr || cb(ctx) == 0) {
        }
        return EDITOR_ERR_CANCELLED;
    }
    if (t == "deaf") {  // never asks, runs past the deadline
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
        }
    }
    if (!fake->null_tokens) {
        // One element more than needed, so that malloc is not asked for 0 bytes and an empty list
        // still comes with a pointer that has to be freed.
        auto* a =
            static_cast<EditorToken*>(std::malloc(sizeof(EditorToken) * (fake->tokens.size() + 1)));
        std::copy(fake->tokens.begin(), fake->tokens.end(), a);
        *out = a;
    }
    *count = fake->tokens.size();
    return fake->rc;
}
int32_t fake_folds(void*, EditorSyntaxNode** items, uint64_t* count) {
    if (!fake->null_nodes) {
        auto* a = static_cast<EditorSyntaxNode*>(
            std::malloc(sizeof(EditorSyntaxNode) * (fake->nodes.size() + 1)));
        std::copy(fake->nodes.begin(), fake->nodes.end(), a);
        *items = a;
    }
    *count = fake->node_count;
    return fake->rc;
}
void fake_syntax_free(EditorSyntaxNode* items, uint64_t count) {
    fake->syntax_frees.push_back(count);
    std::free(items);
}
// out is one flat array with depth slots for each point, so the chain of point i starts at i *
// depth. counts can be set higher than depth to see whether the caller reads past its slots.
// chain_counts needs an entry for each point.
int32_t fake_chains(void*, const uint64_t* points, uint64_t n, uint64_t depth, EditorRange* out,
                    uint64_t* counts) {
    for (uint64_t i = 0; i < n; ++i) {
        counts[i] = fake->chain_counts[i];
        // Ranges grow by one on both sides: point 2 gives {2, 3}, {1, 4}, {0, 5}. A point has to
        // be at least depth - 1, or the unsigned start wraps.
        for (uint64_t k = 0; k < depth; ++k)
            out[i * depth + k] = {points[i] - k, points[i] + k + 1};
    }
    return fake->rc;
}

class SyntaxHostTest : public ::testing::Test {
  protected:
    SyntaxHostTest() {
        // Sessions are locals of the tests and go before the fixture does, so fake is still set
        // when their destroy callback runs.
        fake = &state;
        info.api_version = EDITOR_PLUGIN_API_VERSION;
        info.capabilities = EDITOR_CAP_HIGHLIGHTER | EDITOR_CAP_SYNTAX_TREE;
        info.highlight_create = &fake_create;
        info.highlight_destroy = &fake_destroy;
        info.highlight = &fake_highlight;
        info.highlight_free = &fake_free;
        info.syntax_folds = &fake_folds;
        info.syntax_free = &fake_syntax_free;
        info.syntax_selection_chains = &fake_chains;
        // The plug-in points at info, so a test can change a capability or a callback after this.
        plugin.info = &info;
    }
    ~SyntaxHostTest() override { fake = nullptr; }

    Fake state;
    EditorPluginInfo info{};
    editor::PluginManager::LoadedPlugin plugin;
};

TEST_F(SyntaxHostTest, SessionNeedsTheHighlighterRole) {
    EXPECT_EQ(SyntaxSession::create(nullptr, "cpp"), nullptr);
    info.capabilities = EDITOR_CAP_SYNTAX_TREE;
    EXPECT_EQ(SyntaxSession::create(&plugin, "cpp"), nullptr);
    info.capabilities = EDITOR_CAP_HIGHLIGHTER;
    // A missing create callback does not prevent a session; its handle is null. syntax_folds is
    // still set here, so has_folds does not follow from that pointer alone.
    info.highlight_create = nullptr;
    auto session = SyntaxSession::create(&plugin, "cpp");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->handle(), nullptr);
    EXPECT_FALSE(session->has_folds());
    session.reset();
    EXPECT_EQ(state.destroyed, std::vector<void*>{nullptr});  // destroy runs for a null handle
}

TEST_F(SyntaxHostTest, HighlightReturnsAndReleases) {
    struct Case {
        int32_t rc;
        bool null_tokens;
        std::vector<EditorToken> tokens;
        std::size_t kept;
        int frees;
    };
    const uint64_t huge = ~uint64_t{0};
    // The text "int x" has 5 bytes. In the success case the tokens end at 2 and 5 and both stay;
    // in the last case one starts at 9 and the other has length 0, so none is kept although the
    // array is still freed.
    const std::vector<Case> cases = {
        {0, true, {}, 0, 0},                       // 0 with a null array: nothing to free
        {-3, false, {{0, 2, 1}}, 0, 1},            // failure still releases
        {0, false, {}, 0, 1},                      // count 0 with a pointer
        {0, false, {{0, 2, 1}, {2, 3, 4}}, 2, 1},  // plain success
        {0, false, {{9, 1, 1}, {1, 0, 2}}, 0, 1},  // past the end, empty
    };
    for (const Case& c : cases) {
        state.token_frees = 0;
        state.rc = c.rc;
        state.null_tokens = c.null_tokens;
        state.tokens = c.tokens;
        auto session = SyntaxSession::create(&plugin, "cpp");
        EXPECT_EQ(session->highlight("int x", 0, {}).size(), c.kept);
        EXPECT_EQ(state.token_frees, c.frees);
    }
    state.rc = 0;
    // Added in 64 bits, 3 + huge wraps to 2 and huge + 4 to 3, and both would look like ends
    // inside the text. The first token must be cut to the 2 bytes left after offset 3 and the
    // second dropped.
    state.tokens = {{3, huge, 2}, {huge, 4, 2}};  // overflowing sums are clipped, not wrapped
    auto session = SyntaxSession::create(&plugin, "cpp");
    const auto kept = session->highlight("int x", 0, {});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].offset, 3u);
    EXPECT_EQ(kept[0].length, 2u);
    EXPECT_TRUE(session->highlight("", 0, {}).empty());
}

TEST_F(SyntaxHostTest, FoldItemsAreCopiedAndReleased) {
    auto session = SyntaxSession::create(&plugin, "cpp");
    // The third and fourth values are the first and last line, the fifth is the parent. A parent
    // that is the item's own index, as in items 0 and 2, or negative, as in item 3, comes out as
    // -1.
    state.nodes = {{1, 2, 0, 5, 0, 7, "outer"},
                   {0, 0, 1, 3, 0, 0, nullptr},
                   {0, 0, 2, 3, 2, 0, nullptr},
                   {0, 0, (uint64_t{1} << 32) + 2, (uint64_t{1} << 32) + 3, -4, 0, nullptr}};
    state.node_count = state.nodes.size();
    auto folds = session->fold_ranges();
    ASSERT_TRUE(folds);
    ASSERT_EQ(folds->size(), 4u);
    EXPECT_EQ((*folds)[0].parent, -1);  // its own index
    EXPECT_EQ((*folds)[0].name, "outer");
    EXPECT_EQ((*folds)[0].reserved1, 2u);
    EXPECT_EQ((*folds)[1].parent, 0);
    EXPECT_EQ((*folds)[2].parent, -1);
    EXPECT_EQ((*folds)[3].parent, -1);  // negative
    EXPECT_EQ((*folds)[3].start_line, (uint64_t{1} << 32) + 2);  // lines keep their 64 bits
    EXPECT_EQ((*folds)[3].end_line, (uint64_t{1} << 32) + 3);
    state.nodes.clear();
    state.node_count = 0;
    folds = session->fold_ranges();
    ASSERT_TRUE(folds);
    EXPECT_TRUE(folds->empty());
    // The array goes back with the count that came with it, and an empty one is released as well.
    EXPECT_EQ(state.syntax_frees, (std::vector<uint64_t>{4, 0}));
    state.null_nodes = true;
    // No result and an empty result differ: a count without items gives no value, while a count of
    // 0 without items gives an empty list.
    state.node_count = 2;
    EXPECT_FALSE(session->fold_ranges());  // a count without items
    state.node_count = 0;
    EXPECT_TRUE(session->fold_ranges().value().empty());
    state.null_nodes = false;
    state.rc = -3;
    EXPECT_FALSE(session->fold_ranges());
    // The failed call released its array and is the third entry. The two calls with null items
    // released nothing.
    EXPECT_EQ(state.syntax_frees.size(), 3u);
}

TEST_F(SyntaxHostTest, ChainsKeepAtMostTheDepth) {
    auto session = SyntaxSession::create(&plugin, "cpp");
    // The first point reports 5 ranges, but there are 3 slots for it, so 3 are kept.
    state.chain_counts = {5, 1};
    const auto chains = session->selection_chains({10, 20}, 3);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].size(), 3u);
    ASSERT_EQ(chains[1].size(), 1u);
    // The second point's ranges start at slot 3, so this also shows that the chains are not mixed
    // up.
    EXPECT_EQ(chains[1][0], (SyntaxSession::Range{20, 21}));
    EXPECT_TRUE(session->selection_chains({10}, 0).empty());
    EXPECT_TRUE(session->selection_chains({}, 3).empty());
    state.rc = -3;
    EXPECT_TRUE(session->selection_chains({10, 20}, 3).empty());
    info.syntax_selection_chains = nullptr;
    EXPECT_FALSE(session->has_chains());
}

TEST_F(SyntaxHostTest, ChainJobDropsRangesOutsideTheDocument) {
    auto session = SyntaxSession::create(&plugin, "cpp");
    state.chain_counts = {3};
    SyntaxWorker::ChainRequest request;
    request.serial = 4;
    request.session = session.get();
    request.points = {2};
    request.max_depth = 3;
    request.document_size = 4;  // {2,3} {1,4} fit, {0,5} does not
    // Runs on the test's own thread, without a worker or a scheduler. The serial comes back
    // unchanged, so a result can be matched to its request.
    const auto result = SyntaxWorker::run_chains(request);
    EXPECT_EQ(result.serial, 4u);
    ASSERT_EQ(result.chains.size(), 1u);
    EXPECT_EQ(result.chains[0].size(), 2u);
}

TEST_F(SyntaxHostTest, FoldLinesOutsideTheTextAreDropped) {
    auto session = SyntaxSession::create(&plugin, "cpp");
    state.nodes = {{0, 0, 0, 2, -1, 0, nullptr},
                   {0, 0, 1, 3, -1, 0, nullptr},                         // past the last line
                   {0, 0, (uint64_t{1} << 32) + 1, 2, -1, 0, nullptr}};  // would narrow to 1
    state.node_count = state.nodes.size();
    SyntaxWorker::Request request;
    request.session = session.get();
    request.text = "a{\nb\n}";
    request.want_folds = true;
    const auto result = SyntaxWorker::run_highlight(request, nullptr);
    EXPECT_TRUE(result.has_folds);
    EXPECT_EQ(result.folds, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
}

// The request holds a bare session pointer, so the session has to outlive the run. Folds are asked
// for here, so has_folds tells whether the run got that far.
SyntaxWorker::Request request_for(SyntaxSession* session, uint64_t generation, std::string text) {
    SyntaxWorker::Request r;
    r.generation = generation;
    r.session = session;
    r.text = std::move(text);
    r.want_folds = true;
    return r;
}

TEST_F(SyntaxHostTest, NewerRequestStopsTheOlder) {
    // Declared before the scheduler and the worker and therefore destroyed after them, while a run
    // could still hold the pointer.
    auto session = SyntaxSession::create(&plugin, "cpp");
    state.tokens = {{0, 1, 2}};
    BackgroundScheduler scheduler(2);
    SyntaxWorker worker;
    worker.set_scheduler(&scheduler);
    QSignalSpy spy(&worker, &SyntaxWorker::ready);
    worker.enqueue(request_for(session.get(), 1, "poll"));
    // The first request has to be running before the next one comes, or it could be dropped unrun
    // and the test would not see a cancelled result.
    QTRY_COMPARE(state.highlight_calls.load(), 1);  // running
    worker.enqueue(request_for(session.get(), 2, "int"));
    // Two signals: a request that is stopped while it runs still reports a result, with no tokens
    // and no folds.
    QTRY_COMPARE(spy.count(), 2);
    const auto first = spy.at(0).at(0).value<SyntaxWorker::Result>();
    const auto second = spy.at(1).at(0).value<SyntaxWorker::Result>();
    EXPECT_EQ(first.generation, 1u);
    EXPECT_TRUE(first.tokens.empty());
    EXPECT_FALSE(first.timed_out);  // cancelled, not timed out
    EXPECT_FALSE(first.has_folds);
    EXPECT_EQ(second.generation, 2u);
    EXPECT_EQ(second.tokens.size(), 1u);
    EXPECT_TRUE(second.has_folds);

    // Queued behind a running one, the older is dropped unrun.
    worker.enqueue(request_for(session.get(), 3, "poll"));
    QTRY_COMPARE(state.highlight_calls.load(), 3);
    worker.enqueue(request_for(session.get(), 4, "int"));
    worker.enqueue(request_for(session.get(), 5, "int"));
    QTRY_COMPARE(spy.count(), 4);
    EXPECT_EQ(spy.at(3).at(0).value<SyntaxWorker::Result>().generation, 5u);
    worker.cancel();
    // Five requests but four runs: 1, 2, 3 and 5. Generation 4 was dropped and sent no signal
    // either.
    EXPECT_EQ(worker.highlight_runs(), 4u);
}

TEST_F(SyntaxHostTest, DeadlineDecidesTimedOut) {
    auto session = SyntaxSession::create(&plugin, "cpp");
    state.tokens = {{0, 1, 2}};
    // A polling plug-in is stopped by the deadline: timed out, no folds.
    auto polled = SyntaxWorker::run_highlight(request_for(session.get(), 1, "poll"), nullptr);
    EXPECT_TRUE(polled.timed_out);
    EXPECT_FALSE(polled.has_folds);
    EXPECT_TRUE(polled.tokens.empty());
    // One that never asks runs to its end and is not stopped.
    auto deaf = SyntaxWorker::run_highlight(request_for(session.get(), 2, "deaf"), nullptr);
    // timed_out tells that the run was stopped, not how long it took. This one took 1100 ms,
    // returned success and keeps its tokens and folds.
    EXPECT_FALSE(deaf.timed_out);
    EXPECT_EQ(deaf.tokens.size(), 1u);
    EXPECT_TRUE(deaf.has_folds);
}

TEST_F(SyntaxHostTest, WorkerWithoutSchedulerOrSession) {
    SyntaxWorker worker;
    QSignalSpy spy(&worker, &SyntaxWorker::ready);
    // Without a scheduler both requests are dropped and not kept for later: the first result to
    // arrive below is generation 7.
    worker.enqueue(request_for(nullptr, 1, "int"));
    worker.request_chains({});
    worker.cancel();
    EXPECT_EQ(worker.highlight_runs(), 0u);
    BackgroundScheduler scheduler(1);
    worker.set_scheduler(&scheduler);
    QSignalSpy chains(&worker, &SyntaxWorker::chains_ready);
    // With a scheduler, a null session still gets an answer, so a caller waiting for this
    // generation is not left without one.
    worker.enqueue(request_for(nullptr, 7, "int"));
    SyntaxWorker::ChainRequest c;
    c.serial = 9;
    c.points = {1};
    worker.request_chains(c);
    QTRY_COMPARE(spy.count(), 1);
    QTRY_COMPARE(chains.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<SyntaxWorker::Result>().generation, 7u);
    EXPECT_EQ(chains.at(0).at(0).value<SyntaxWorker::ChainResult>().points,
              std::vector<uint64_t>{1});
    // The chain request made before the scheduler was set is not counted.
    EXPECT_EQ(worker.chain_runs(), 1u);
}

}  // namespace
}  // namespace qel_app
