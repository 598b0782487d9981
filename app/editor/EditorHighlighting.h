#pragma once

// The text tab's syntax highlighting: the highlighter session for the document's extension, the
// window of lines the worker highlights (kept while the view stays well inside it, so scrolling
// does not ask again each step), the spans and folds the worker sends back, and the selection
// chains the view asks for. It hears the document to schedule a new pass after each edit;
// answers for an older request or an older text are dropped.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/view/SyntaxWorker.h"
#include "editor/Document.h"

namespace editor {
class PluginManager;
}

namespace qel_app {

class BackgroundScheduler;
class EditorWidget;
class SyntaxSession;

class EditorHighlighting : public QObject {
    Q_OBJECT

  public:
    // Connects itself to the tab's view, which must exist, and runs on `scheduler`.
    EditorHighlighting(EditorWidget& tab, const editor::PluginManager& plugins,
                       BackgroundScheduler& scheduler);
    ~EditorHighlighting() override;

    void request_highlighting(bool force);
    // Asks again when the document has a highlighter.
    void refresh();
    // The worker's answer; results of an older request are dropped.
    void on_syntax_ready(const SyntaxWorker::Result& result);
    // The text or its name changes: the session and the spans were the old one's. A new text
    // also voids the selection chains still on their way.
    void detach(bool other_text);
    // Finds the highlighter for the document's extension and hears the document.
    void attach();
    // Returns when no syntax job runs.
    void cancel();

    uint64_t syntax_generation() const { return generation_; }
    uint64_t request_count() const { return request_count_; }
    const std::optional<std::pair<uint32_t, uint32_t>>& window_lines() const {
        return window_lines_;
    }
    SyntaxSession* session() const { return session_.get(); }
    SyntaxWorker& worker() { return worker_; }

  private:
    struct HighlightKey {
        const void* document = nullptr;
        const void* session = nullptr;
        uint64_t change_count = 0;
        uint64_t start = 0;
        uint64_t end = 0;
        bool want_folds = false;
        bool operator==(const HighlightKey&) const = default;
    };

    void on_chains_requested(uint64_t serial, std::vector<size_t> points, size_t max_depth);
    void on_chains_ready(const SyntaxWorker::ChainResult& result);

    EditorWidget& tab_;
    const editor::PluginManager& plugins_;
    BackgroundScheduler& scheduler_;
    SyntaxWorker worker_;
    std::unique_ptr<SyntaxSession> session_;
    editor::Document::Subscription subscription_;
    uint64_t generation_ = 0;
    std::optional<std::pair<uint32_t, uint32_t>> window_lines_;
    HighlightKey key_;
    bool requested_ = false;
    bool rerequested_ = false;
    uint64_t request_count_ = 0;
    // Changes whenever another text is put into the tab; chain results of an older one are void.
    uint64_t text_stamp_ = 1;
};

}  // namespace qel_app
