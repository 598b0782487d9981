#pragma once

// The text tab's version-control gutter: the change marks and the branch, computed by the
// provider plug-in on the pool a moment after the text stops changing, the moves between
// changes, and the hunk popover over a mark with its revert and stage. It hears the document
// for the refresh and owns the refresh and the hover timers; marks of a text the tab no longer
// holds are dropped. The popover is answered from the marks of the current revision and the
// text they came from: a hunk's old lines are asked of the provider on the pool, once per hunk
// and revision, so hovering never waits on a process.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/view/TextView.h"
#include "editor/Document.h"
#include "editor/VcsHost.h"

class QTimer;
template <typename T>
class QFutureWatcher;

namespace editor {
class PluginManager;
}

namespace qel_app {

class DiffPeekPopover;
class EditorWidget;

// The result of one version-control job: the change marks and the branch (empty when unknown).
struct VcsResult {
    std::vector<DiffHunk> hunks;
    QString branch;
};

// Where a move between changes went.
struct ChangeNavigation {
    bool found = false;
    int32_t line = 0;     // 0-based
    int32_t ordinal = 0;  // 1-based
    int32_t total = 0;
};

// Text split at line feeds, a last empty part dropped, one carriage return cut from each line.
QStringList split_lines(const std::string& text);

class EditorVcsGutter : public QObject {
    Q_OBJECT

  public:
    // Connects itself to the tab's view, which must exist.
    EditorVcsGutter(EditorWidget& tab, const editor::PluginManager& plugins);
    ~EditorVcsGutter() override;

    void recompute();
    ChangeNavigation goto_change(bool forward);
    void show_hunk_popover(int line, QRect row_rect, bool pinned);
    void hide_hunk_popover();
    void revert_open_hunk();
    void stage_open_hunk();
    void on_gutter_hovered(int line, QRect rowRect);
    void on_gutter_hover_left();
    void on_gutter_clicked(int line, QRect rowRect);

    // Another text goes into the tab: its marks, branch and open hunk go with the old one.
    void detach();
    // Hears the new document.
    void attach();
    // The provider's own time limit bounds this wait.
    void wait_for_job();

    const QString& branch() const { return branch_; }
    bool job_running() const;
    // A change came while a job ran: one more job follows it.
    bool recompute_pending() const { return again_; }
    uint64_t jobs_started() const { return jobs_started_; }
    bool timer_active() const;
    bool hunk_open() const { return open_hunk_.open; }
    // A popover asked for waits for the marks of this revision or for its hunk's old lines.
    bool hunk_pending() const { return pending_.active; }
    DiffPeekPopover* popover() const { return popover_; }
    int hovered_line() const { return hover_line_; }

  private:
    struct OpenHunk {
        bool open = false;
        int32_t first_line = 0;
        int32_t line_count = 0;
        std::string old_text;
        int32_t leading = 0;  // the provider's first record field: the hunk's kind
    };

    // The marks of one revision, the text they were computed on and the hunks asked so far
    // (keyed by the mark's index; a null value: the provider had none there).
    struct HunkCache {
        uint64_t revision = 0;
        std::shared_ptr<const std::string> text;
        std::string path;
        std::vector<DiffHunk> marks;
        std::map<size_t, std::optional<editor::VcsHunk>> hunks;
    };
    struct PendingShow {
        bool active = false;
        int line = 0;
        QRect row_rect;
        bool pinned = false;
    };

    void on_change(const editor::Document::Change& change);
    void on_result();
    void on_hunk_result();
    void clear();
    // The index of the cached mark covering the line, when the cache holds this revision.
    std::optional<size_t> cached_mark_at(int line) const;
    void fetch_hunk(size_t mark, int line);
    void open_popover(const editor::VcsHunk& hunk, QRect row_rect, bool pinned);

    EditorWidget& tab_;
    const editor::PluginManager& plugins_;
    QTimer* timer_ = nullptr;
    QTimer* hover_timer_ = nullptr;
    editor::Document::Subscription subscription_;
    QFutureWatcher<VcsResult>* watcher_ = nullptr;
    QFutureWatcher<std::optional<editor::VcsHunk>>* hunk_watcher_ = nullptr;
    bool again_ = false;
    // Changes whenever another text is put into the tab; the running job's copy of it.
    uint64_t text_stamp_ = 1;
    uint64_t job_stamp_ = 0;
    // Changes with every edit and every other text; the running jobs' copies of it.
    uint64_t revision_ = 1;
    uint64_t job_revision_ = 0;
    std::shared_ptr<const std::string> job_text_;
    std::string job_path_;
    uint64_t hunk_job_revision_ = 0;
    size_t hunk_job_mark_ = 0;
    HunkCache cache_;
    PendingShow pending_;
    uint64_t jobs_started_ = 0;
    QString branch_;
    OpenHunk open_hunk_;
    DiffPeekPopover* popover_ = nullptr;
    QRect hover_rect_;
    int hover_line_ = -1;
};

}  // namespace qel_app
