#pragma once

// The window's side of source control: which repository the panel shows, its refresh on the
// source-control thread with stale answers dropped, and the stage, unstage, commit, discard,
// ignore and diff-tab operations. Every provider call runs on that thread, one after another;
// questions are asked first on the GUI thread and the follow-ups run there once the answer is
// back, so a slow provider never stops the window painting.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "app/viewers/ChangeItem.h"
#include "app/viewers/DiffModel.h"
#include "editor/PluginAPI.h"

class QThread;
class QTimer;

namespace editor {
class PluginManager;
}

namespace qel_app {

class DiffView;
class MainWindow;
class SourceControlPanel;
class SourceControlWorker;
class WindowPrompts;

inline constexpr qint64 kMaxDiffFileBytes = 16 * 1024 * 1024;

// Why a file gets no diff tab, or nothing when it may have one.
enum class DiffRefusal { None, TooLargeOrMissing, Unreadable, Binary };
DiffRefusal check_diff_file(const QString& path);

// "HEAD ↔ name" on the staged axis, "name ↔ Index" on the other.
QString diff_tab_title(int axis, const QString& file_name);

// The provider's diff of one file on one axis as a model; nothing when the provider refused.
std::optional<DiffModel> load_diff(const EditorPluginInfo& provider, const QString& path, int axis);

class WindowVcs : public QObject {
    Q_OBJECT

  public:
    WindowVcs(MainWindow& window, WindowPrompts& prompts, editor::PluginManager& plugins);
    ~WindowVcs() override;

    // The panel's nine signals, the change-list type and the source-control thread.
    void attach_panel(SourceControlPanel* panel);
    // Quits the thread and waits for it; an operation under way finishes first.
    void stop_thread();

    void vcs_target();
    // Drops whatever answer is still on its way.
    void advance_epoch() { ++epoch_; }
    void emit_scm_refresh();
    void on_source_control_refreshed(const QList<ChangeItem>& items, const QString& branch, qulonglong epoch);
    void update_vcs_activity();

    void stage_file(const QString& path);
    void unstage_file(const QString& path);
    void stage_all();
    void unstage_all();
    void on_commit(const QString& message);
    void on_discard_file(const QString& path);
    void on_discard_all();
    void on_ignore_file(const QString& path);
    void open_diff(const QString& path, int axis);
    // The hunk as the diff tab of the path on the op's axis shows it.
    void apply_hunk(const QString& path, int op, int hunk);
    void refresh_diff_tabs(const QString& path);
    bool is_source_dirty(const QString& path) const;
    void refresh_diff_dirty_marks();
    void reload_after_discard(const QString& path);
    void on_action_next_change() { go_to_change(true); }
    void on_action_prev_change() { go_to_change(false); }

    // For tests and benches.
    SourceControlPanel* panel() const { return panel_; }
    qulonglong epoch() const { return epoch_; }
    // The epoch of the last answer shown.
    qulonglong accepted_epoch() const { return accepted_epoch_; }
    const QString& repo_root() const { return repo_root_; }
    const QStringList& staged_paths() const { return staged_; }
    const QStringList& unstaged_paths() const { return unstaged_; }
    const QStringList& discardable_paths() const { return discardable_; }
    QTimer* refresh_timer() const { return refresh_timer_; }
    QThread* thread() const { return thread_; }
    SourceControlWorker* worker() const { return worker_; }
    // Operations posted and not yet followed up.
    int operations_in_flight() const { return in_flight_; }
    QList<DiffView*> diff_tabs() const;

  signals:
    void requestSourceControlRefresh(quintptr info_ptr, QString ctx, QString repo_root, qulonglong epoch);
    // An operation's follow-ups have run.
    void operationFinished();

  private:
    const EditorPluginInfo* provider() const;
    // Runs `work` on the source-control thread (here when there is none), then `then` here.
    template <class Result>
    void run(std::function<Result()> work, std::function<void(Result)> then);
    using PathCall = void (*)(const char* path);
    // Stages or unstages the paths one after another on the thread, then re-targets.
    void stage_paths(PathCall EditorPluginInfo::*entry, const QStringList& paths, bool refresh_tabs);
    void go_to_change(bool forward);
    void apply_hunk_in(DiffView* view, int op, int hunk);
    void retarget_off(const QString& message);

    MainWindow& window_;
    WindowPrompts& prompts_;
    editor::PluginManager& plugins_;
    SourceControlPanel* panel_ = nullptr;
    QThread* thread_ = nullptr;
    SourceControlWorker* worker_ = nullptr;

    QString repo_root_;
    const EditorPluginInfo* target_info_ = nullptr;
    QString target_ctx_;
    QString target_root_;
    qulonglong epoch_ = 0;
    qulonglong accepted_epoch_ = 0;
    QTimer* refresh_timer_ = nullptr;
    QStringList staged_;
    QStringList unstaged_;
    QStringList discardable_;
    bool committing_ = false;
    int in_flight_ = 0;
};

}  // namespace qel_app
