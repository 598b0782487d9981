/*
 * Highlight and chain requests go in as plain structs, and their answers come back through the
 * signals ready and chains_ready. The two job bodies are static, so what they work on comes from
 * their arguments and not from the object. Results repeat the identifying fields of their request,
 * which lets a receiver match an answer to what it asked for.
 */
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/view/PriorityKey.h"
#include "editor/PluginAPI.h"

namespace qel_app {

class BackgroundScheduler;
class SyntaxSession;

// Runs highlight and selection-chain requests of one tab on its scheduler (kind 3).
class SyntaxWorker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::uint8_t kKind = 3;

    // The text is owned by the request, but session is a raw pointer, so the session has to
    // outlive the job that uses it.
    struct Request {
        std::uint64_t generation = 0;
        SyntaxSession* session = nullptr;
        std::string text;  // UTF-8 of the window
        std::uint64_t start = 0;
        PriorityKey key{0, 0, 0};
        std::uint64_t anchor = 0;
        bool want_folds = false;  // only when the window is the whole document
        std::uint64_t edit_serial = 0;
    };

    // has_folds is kept apart from folds because an empty list alone can't tell "no folds" from
    // "folds not computed".
    struct Result {
        std::uint64_t generation = 0;
        std::uint64_t start = 0;
        std::vector<EditorToken> tokens;
        bool has_folds = false;
        bool want_folds = false;
        std::uint64_t edit_serial = 0;
        bool timed_out = false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> folds;
    };

    struct ChainRequest {
        std::uint64_t serial = 0;
        std::uint64_t stamp = 0;
        SyntaxSession* session = nullptr;
        std::vector<std::uint64_t> points;
        std::uint64_t max_depth = 0;
        PriorityKey key{0, 0, 0};
        // The default document_size is the largest 64-bit value, so no range is dropped unless a
        // caller sets a real size.
        std::uint64_t anchor = 0;
        // Ranges reaching past it are dropped.
        std::uint64_t document_size = std::numeric_limits<std::uint64_t>::max();
    };

    struct ChainResult {
        std::uint64_t serial = 0;
        std::uint64_t stamp = 0;
        std::vector<std::uint64_t> points;
        std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> chains;
    };

    // One second, in nanoseconds.
    static constexpr std::int64_t kDeadlineNs = 1000000000;

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    BackgroundScheduler* scheduler() const { return scheduler_; }

    void enqueue(Request request);
    void request_chains(ChainRequest request);
    // Returns when no syntax job runs.
    void cancel();

    // The counters are atomic, so one thread can read them while another raises them.
    std::uint64_t chain_runs() const { return chain_runs_.load(); }
    std::uint64_t highlight_runs() const { return highlight_runs_.load(); }

    // The job bodies, on the calling thread.
    static Result run_highlight(const Request& request, const std::atomic<bool>* cancel_flag);
    static ChainResult run_chains(const ChainRequest& request);

  signals:
    // The argument types are written with their namespace because Qt matches signal arguments by
    // their spelled type name.
    void ready(const qel_app::SyntaxWorker::Result& result);
    void chains_ready(const qel_app::SyntaxWorker::ChainResult& result);

  private:
    BackgroundScheduler* scheduler_ = nullptr;
    std::atomic<std::uint64_t> chain_runs_{0};
    std::atomic<std::uint64_t> highlight_runs_{0};
};

}  // namespace qel_app

// These declarations have to stand outside the namespace; they let the results be stored in a
// QVariant and, once registered, cross threads in queued connections.
Q_DECLARE_METATYPE(qel_app::SyntaxWorker::Result)
Q_DECLARE_METATYPE(qel_app::SyntaxWorker::ChainResult)
