#pragma once

// The text tab's version-control gutter: the change marks and the branch, computed by the
// provider plug-in on the pool a moment after the text stops changing, the moves between
// changes, and the hunk popover over a mark with its revert and stage. It hears the document
// for the refresh and owns the refresh and the hover timers; marks of a text the tab no longer
// holds are dropped.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "app/view/TextView.h"
#include "editor/Document.h"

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

    void on_change(const editor::Document::Change& change);
    void on_result();
    void clear();

    EditorWidget& tab_;
    const editor::PluginManager& plugins_;
    QTimer* timer_ = nullptr;
    QTimer* hover_timer_ = nullptr;
    editor::Document::Subscription subscription_;
    QFutureWatcher<VcsResult>* watcher_ = nullptr;
    bool again_ = false;
    // Changes whenever another text is put into the tab; the running job's copy of it.
    uint64_t text_stamp_ = 1;
    uint64_t job_stamp_ = 0;
    uint64_t jobs_started_ = 0;
    QString branch_;
    OpenHunk open_hunk_;
    DiffPeekPopover* popover_ = nullptr;
    QRect hover_rect_;
    int hover_line_ = -1;
};

}  // namespace qel_app
