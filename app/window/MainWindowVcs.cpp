/*
 * Links the main window to a version control plugin: it opens and refreshes diff tabs, passes
 * stage, unstage, commit, discard and ignore requests to the plugin, and fills the source control
 * panel. Plugin calls go through run, which does the work on one worker thread and handles the
 * result back on the window's thread, where tabs and status text may be touched. Operations that
 * change the repository end in vcs_target, which picks provider and root and starts a short timer.
 * When it fires, a refresh request goes to the worker, and on_source_control_refreshed takes the
 * answer only if its epoch is still current. The path lists kept from that answer are what the
 * stage, unstage and discard all commands act on.
 */
#include "app/window/MainWindowVcs.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/rich/RichEditorWidget.h"
#include "app/viewers/CsvTableWidget.h"
#include "app/viewers/DiffView.h"
#include "app/viewers/SourceControlPanel.h"
#include "app/viewers/SourceControlWorker.h"
#include "app/window/ActivityBar.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowLsp.h"
#include "app/window/WindowMenus.h"
#include "app/window/WindowPrompts.h"
#include "editor/BinarySniff.h"
#include "editor/PluginCall.h"
#include "editor/PluginManager.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

// Each vcs_target call restarts this delay, so operations that follow each other within 120 ms end
// in a single refresh.
constexpr int kRefreshMs = 120;
constexpr int kStatusMs = 4000;
constexpr int kLongStatusMs = 6000;
// A hunk that no longer matches the shown one: never handed to the provider.
constexpr int32_t kStaleHunk = -1000;

bool has_changes(const DiffModel& model) { return model.added != 0 || model.removed != 0; }

// Any value but 1 counts as axis 0, so the result can index the two-element arrays below: 0 gives
// 1, and 1 gives 0.
int other_axis(int axis) { return axis != 1 ? 1 : 0; }

QString tab_path(DocumentTab* tab) { return QString::fromStdWString(tab->path()); }

// A path shown as written: one that looks like markup is escaped for the tool tip.
QString plain_tip(const QString& text) {
    // Tool tips detect rich text by themselves. The qt tags make sure the escaped text is read as
    // markup, so that its entities turn back into the characters of the path.
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

// The repository root and message as the provider takes them.
struct Utf8 {
    // Owns the bytes that c_str points to. As a temporary in a call's argument list it lives until
    // that call has returned, which is as long as the pointer may be used.
    explicit Utf8(const QString& text) : bytes(text.toUtf8()) {}
    const char* c_str() const { return bytes.constData(); }
    QByteArray bytes;
};

// What a refresh of a path's diff tabs loaded: each axis at most once.
struct AxisLoads {
    // Indexed by axis. An empty entry means either that the axis was not needed or that its load
    // failed; the reader treats both alike.
    std::optional<DiffModel> model[2];
};

// Any refusal but None means that no diff was asked for. None with an empty model means that the
// load failed, and open_diff then ends without opening a tab.
struct OpenLoad {
    DiffRefusal refusal = DiffRefusal::None;
    std::optional<DiffModel> model;
};

}  // namespace

// For a.txt, axis 1 gives "HEAD ↔ a.txt" and any other axis gives "a.txt ↔ Index".
QString diff_tab_title(int axis, const QString& file_name) {
    return axis == 1 ? MainWindow::tr("HEAD \u2194 %1").arg(file_name) : MainWindow::tr("%1 \u2194 Index").arg(file_name);
}

// Decides whether a file may be opened as a text diff, from its size and its first bytes. A
// deleted file is refused as well, because stat fails on it. Only open_diff asks this; refreshing
// a tab and applying a hunk call load_diff directly.
DiffRefusal check_diff_file(const QString& path) {
    const std::filesystem::path native = fs_path(path);
    struct stat st {};
    // The size first: a missing file or one over the limit is never opened.
    if (::stat(native.c_str(), &st) != 0 || qint64(st.st_size) > kMaxDiffFileBytes)
        return DiffRefusal::TooLargeOrMissing;
    editor::platform::FileInfo info;
    std::optional<editor::platform::ReadHandle> handle = editor::platform::open_regular_for_read(native, info);
    if (!handle || !handle->valid()) return DiffRefusal::Unreadable;
    // The size is tested a second time with what the open reported, since the file can grow or be
    // replaced between the stat and the open.
    if (info.size > uint64_t(kMaxDiffFileBytes)) return DiffRefusal::TooLargeOrMissing;
    char probe[editor::kBinarySniffBytes];
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the probe is full or
    // the file ends. Only the bytes really read are judged: a 10 byte file is probed with got at
    // 10.
    while (got < sizeof probe) {
        const ssize_t n = ::read(handle->fd(), probe + got, sizeof probe - got);
        if (n < 0) return DiffRefusal::Unreadable;
        if (n == 0) break;
        got += size_t(n);
    }
    return editor::looks_binary({probe, got}) ? DiffRefusal::Binary : DiffRefusal::None;
}

// Gets one axis of a file's diff from the provider and builds a model from it. The result is empty
// if the provider has no diff entry, returns a nonzero code, or if building the model throws.
std::optional<DiffModel> load_diff(const EditorPluginInfo& p, const QString& path, int axis) {
    if (p.vcs_diff == nullptr) return std::nullopt;
    const Utf8 file(path);
    EditorVcsDiff* diff = nullptr;
    EditorVcsHunkList* text = nullptr;
    const int32_t rc = editor::call_plugin([&] { return p.vcs_diff(file.c_str(), axis, &diff, &text); });
    std::optional<DiffModel> model;
    if (rc == 0) {
        try {
            model = build_diff_model(diff, text, path, axis);
        } catch (...) {
            // Caught here so that the provider's buffers are still freed below; the caller just
            // sees an empty model.
            model.reset();
        }
    }
    // Both buffers belong to the provider and go back through its own free functions, after
    // build_diff_model has finished reading them. This does not depend on rc, as a provider may
    // set a pointer and then fail.
    if (diff != nullptr && p.vcs_free_diff != nullptr) editor::call_plugin_void([&] { p.vcs_free_diff(diff); });
    if (text != nullptr && p.vcs_free_text != nullptr) editor::call_plugin_void([&] { p.vcs_free_text(text); });
    if (model && p.vcs_file_status != nullptr) {
        // The status only refines the model: if this call fails, the diff is still returned, with
        // untracked left as the build set it.
        int32_t status = 0;
        if (editor::call_plugin([&] { return p.vcs_file_status(file.c_str(), &status); }) == 0)
            model->untracked = status == 4;
    }
    return model;
}

WindowVcs::WindowVcs(MainWindow& window, WindowPrompts& prompts, editor::PluginManager& plugins)
    : window_(window), prompts_(prompts), plugins_(plugins) {}

// The thread has to end before the members go, because jobs on the worker post their results back
// to this object.
WindowVcs::~WindowVcs() { stop_thread(); }

// Runs work on the worker thread, then hands its result to then on this object's thread. Without a
// worker both run before run returns, so callers must set up their state first. As work may run
// off the window's thread, it should capture copies and leave widgets and members to then.
template <class Result>
void WindowVcs::run(std::function<Result()> work, std::function<void(Result)> then) {
    ++in_flight_;
    auto finish = [this, then](Result result) {
        // Lowered before then is called, because then may start another run, as staging does
        // through refresh_diff_tabs. With a worker, operationFinished is then emitted while
        // in_flight_ still counts that new job, so the signal alone does not mean that everything
        // is idle.
        --in_flight_;
        then(std::move(result));
        emit operationFinished();
    };
    if (worker_ == nullptr) {
        finish(work());
        return;
    }
    // Queued behind any refresh or operation already posted: the thread serves them in order.
    QMetaObject::invokeMethod(
        worker_,
        [this, work, finish] {
            Result result = work();
            // Posts the result back to this object's thread; Qt discards the call if the object is
            // gone by then.
            QMetaObject::invokeMethod(this, [finish, result] { finish(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Wires the panel's signals and starts the worker thread. Call it once with a panel, since each
// such call creates a new thread. A null panel only clears panel_, which makes vcs_target and the
// refresh handler return early.
void WindowVcs::attach_panel(SourceControlPanel* panel) {
    panel_ = panel;
    if (panel_ == nullptr) return;
    connect(panel_, &SourceControlPanel::openDiff, this, [this](const QString& path, int axis) { open_diff(path, axis); });
    connect(panel_, &SourceControlPanel::stageFile, this, [this](const QString& path) { stage_file(path); });
    connect(panel_, &SourceControlPanel::unstageFile, this, [this](const QString& path) { unstage_file(path); });
    connect(panel_, &SourceControlPanel::stageAll, this, [this] { stage_all(); });
    connect(panel_, &SourceControlPanel::unstageAll, this, [this] { unstage_all(); });
    connect(panel_, &SourceControlPanel::commitRequested, this, [this](const QString& message) { on_commit(message); });
    connect(panel_, &SourceControlPanel::discardFile, this, [this](const QString& path) { on_discard_file(path); });
    connect(panel_, &SourceControlPanel::discardAll, this, [this] { on_discard_all(); });
    connect(panel_, &SourceControlPanel::ignoreFile, this, [this](const QString& path) { on_ignore_file(path); });

    // Comes before the connections below, because a queued signal needs its argument types known
    // to Qt to copy them from one thread to the other.
    register_change_item_types();
    thread_ = new QThread(&window_);
    thread_->setObjectName(QStringLiteral("sourceControl"));
    // Created without a parent, as Qt does not move an object with a parent to another thread. The
    // connection from finished to deleteLater frees it instead.
    worker_ = new SourceControlWorker;
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The worker lives in another thread, so both connections are queued: refresh runs over there,
    // and its answer is handled back here.
    connect(this, &WindowVcs::requestSourceControlRefresh, worker_, &SourceControlWorker::refresh);
    connect(worker_, &SourceControlWorker::refreshed, this, &WindowVcs::on_source_control_refreshed);
    thread_->start(QThread::InheritPriority);
}

// Blocks until the job in progress has returned, so a slow provider call delays this too. The
// worker is deleted by the finished connection and the thread object by its parent, so the
// pointers are only cleared. A later run would do its work inline.
void WindowVcs::stop_thread() {
    if (thread_ == nullptr) return;
    thread_->quit();
    thread_->wait();
    thread_ = nullptr;
    worker_ = nullptr;
}

// Looked up anew for each operation, so a changed provider takes effect with the next one. Diff
// and hunk jobs carry the returned pointer to the worker, so it has to stay valid until they have
// run.
const EditorPluginInfo* WindowVcs::provider() const {
    const editor::PluginManager::LoadedPlugin* plugin = plugins_.vcs_provider();
    return plugin == nullptr ? nullptr : plugin->info;
}

// Leaves the panel with a message and nothing to refresh; panel_ must not be null. Raising epoch_
// makes the answer to a refresh already under way stale, so it cannot overwrite the message.
void WindowVcs::retarget_off(const QString& message) {
    panel_->show_message(message);
    if (refresh_timer_ != nullptr) refresh_timer_->stop();
    target_info_ = nullptr;
    ++epoch_;
}

// Chooses what to refresh and starts the delay, but does not contact the provider itself. The
// target fields hold the choice until the timer fires, so the last call before that wins.
void WindowVcs::vcs_target() {
    if (panel_ == nullptr) return;
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_status == nullptr) {
        retarget_off(MainWindow::tr("No version control provider"));
        return;
    }
    const QString ctx = window_.vcs_context_path();
    if (ctx.isEmpty()) {
        retarget_off(MainWindow::tr("No folder open"));
        return;
    }
    const std::wstring found = find_repository_root(ctx.toStdWString());
    // With no repository found, the context path itself stands in as the root, and the refresh
    // answer decides what the panel says.
    const QString root = found.empty() ? ctx : QString::fromStdWString(found);
    repo_root_ = root;
    target_info_ = p;
    target_ctx_ = ctx;
    target_root_ = root;
    if (refresh_timer_ == nullptr) {
        refresh_timer_ = new QTimer(&window_);
        refresh_timer_->setSingleShot(true);
        refresh_timer_->setInterval(kRefreshMs);
        connect(refresh_timer_, &QTimer::timeout, this, [this] { emit_scm_refresh(); });
    }
    refresh_timer_->start();
}

// Each request carries a new epoch, so only the answer to the latest one counts: after requests 5
// and 6, answer 5 is dropped because epoch_ is 6. The provider pointer travels as an integer,
// which a queued signal can copy.
void WindowVcs::emit_scm_refresh() {
    if (target_info_ == nullptr) return;
    ++epoch_;
    emit requestSourceControlRefresh(quintptr(target_info_), target_ctx_, target_root_, epoch_);
}

void WindowVcs::on_source_control_refreshed(const QList<ChangeItem>& items, const QString& branch,
                                            qulonglong epoch) {
    if (epoch != epoch_ || panel_ == nullptr) return;
    accepted_epoch_ = epoch;
    staged_.clear();
    unstaged_.clear();
    discardable_.clear();
    for (const ChangeItem& item : items) {
        // A file changed in both index and worktree lands in both lists, so it can be staged
        // further as well as unstaged.
        if (item.index_status != 0) staged_.append(item.abs_path);
        if (item.worktree_status != 0) unstaged_.append(item.abs_path);
        // Worktree status 4 is left out here but not above: stage all includes such a file,
        // discard all passes over it.
        if (item.worktree_status != 0 && item.worktree_status != 4) discardable_.append(item.abs_path);
    }
    panel_->set_branch(branch);
    // With no items to show, an empty branch name is taken to mean that there is no repository.
    if (!items.isEmpty())
        panel_->set_changes(items);
    else
        panel_->show_message(branch.isEmpty() ? MainWindow::tr("Not a git repository") : MainWindow::tr("No changes"));
}

// Any provider counts as available here, even one without vcs_status, for which vcs_target shows
// its message instead. An open git page is closed when the provider goes, since its activity bar
// item is then disabled.
void WindowVcs::update_vcs_activity() {
    const bool available = provider() != nullptr;
    if (ActivityBar* bar = window_.activity_bar()) bar->set_item_available(QStringLiteral("git"), available);
    if (QAction* action = window_.menus().source_control_action()) action->setEnabled(available);
    if (!available && window_.side_page() == QLatin1String("git")) window_.hide_side_panel();
}

// The entry names a slot in the provider's function table, so staging and unstaging share this
// code, and an empty slot makes the call do nothing. Single results are not looked at; the refresh
// afterwards shows what really changed.
void WindowVcs::stage_paths(PathCall EditorPluginInfo::*entry, const QStringList& paths, bool refresh_tabs) {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->*entry == nullptr) return;
    const PathCall call = p->*entry;
    // Both callbacks copy paths. Stage all and unstage all pass in the member lists, which a
    // refresh may refill before the job runs.
    run<int>(
        [call, paths] {
            for (const QString& path : paths) editor::call_plugin_void([&] { call(Utf8(path).c_str()); });
            return 0;
        },
        [this, paths, refresh_tabs](int) {
            if (refresh_tabs)
                for (const QString& path : paths) refresh_diff_tabs(path);
            vcs_target();
        });
}

void WindowVcs::stage_file(const QString& path) { stage_paths(&EditorPluginInfo::vcs_stage, {path}, true); }

void WindowVcs::unstage_file(const QString& path) { stage_paths(&EditorPluginInfo::vcs_unstage, {path}, true); }

// The lists as the last accepted refresh left them; open diff tabs stay as they are.
void WindowVcs::stage_all() { stage_paths(&EditorPluginInfo::vcs_stage, unstaged_, false); }

void WindowVcs::unstage_all() { stage_paths(&EditorPluginInfo::vcs_unstage, staged_, false); }

void WindowVcs::on_commit(const QString& message) {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_commit == nullptr) return;
    // Only the test trims: a message of blanks is refused, but any other goes to the provider as
    // typed.
    if (repo_root_.isEmpty() || message.trimmed().isEmpty()) return;
    // One commit at a time: a second press while the first runs does nothing.
    if (committing_) return;
    // Set before run, because without a worker the callback that clears it runs inside that call.
    committing_ = true;
    const auto call = p->vcs_commit;
    const QString root = repo_root_;
    run<int>([call, root, message] { return editor::call_plugin([&] { return call(Utf8(root).c_str(), Utf8(message).c_str()); }); },
             [this](int rc) {
                 committing_ = false;
                 if (rc == 0) {
                     // Cleared on success only, so that a failed commit leaves the typed message
                     // in place for another try.
                     if (panel_ != nullptr) panel_->clear_message();
                     vcs_target();
                     // One file can have a diff tab for each axis, and refresh_diff_tabs serves
                     // all tabs of a path at once, so each path is collected only once.
                     QStringList paths;
                     for (int i = 0; i < window_.tabs()->count(); ++i) {
                         QWidget* tab = window_.tabs()->widget(i);
                         if (auto* text = qobject_cast<EditorWidget*>(tab)) text->recompute_vcs();
                         if (auto* diff = qobject_cast<DiffView*>(tab); diff != nullptr && !paths.contains(tab_path(diff)))
                             paths.append(tab_path(diff));
                     }
                     for (const QString& path : std::as_const(paths)) refresh_diff_tabs(path);
                     window_.show_status(MainWindow::tr("Committed"), kStatusMs);
                 } else if (rc == -7) {
                     window_.show_status(MainWindow::tr("Set git user.name and user.email to commit"), kLongStatusMs);
                 } else if (rc == -8) {
                     window_.show_status(MainWindow::tr("Nothing staged to commit"), kStatusMs);
                 } else {
                     window_.show_status(MainWindow::tr("Commit failed"), kStatusMs);
                 }
             });
}

// Asks first, with No as the default answer. The file's tab, its diff tabs and the panel are
// updated only if the provider reports success; on failure they stay as they are.
void WindowVcs::on_discard_file(const QString& path) {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_discard == nullptr) return;
    const QString name = QFileInfo(path).fileName();
    if (prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Discard changes"),
                         MainWindow::tr("Discard changes to %1? This cannot be undone.").arg(name),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const auto call = p->vcs_discard;
    run<int>([call, path] { return editor::call_plugin([&] { return call(Utf8(path).c_str()); }); },
             [this, path](int rc) {
                 if (rc != 0) {
                     window_.show_status(MainWindow::tr("Discard failed"), kStatusMs);
                     return;
                 }
                 reload_after_discard(path);
                 refresh_diff_tabs(path);
                 vcs_target();
             });
}

void WindowVcs::on_discard_all() {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_discard == nullptr || discardable_.isEmpty()) return;
    // Copied before the question, since a refresh may refill discardable_ while it is open. The
    // files discarded are then exactly those counted in the prompt.
    const QStringList paths = discardable_;
    if (prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Discard all changes"),
                         MainWindow::tr("Discard changes to %1 file(s)? This cannot be undone.").arg(paths.size()),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const auto call = p->vcs_discard;
    run<QList<int>>(
        [call, paths] {
            QList<int> results;
            for (const QString& path : paths)
                results.append(editor::call_plugin([&] { return call(Utf8(path).c_str()); }));
            return results;
        },
        [this, paths](QList<int> results) {
            int failures = 0;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                // Results stand in the order of paths, and a missing one would count as a failure.
                // With results 0, -1, 0 the first and third files are reloaded and failures is 1.
                if (results.value(i, 1) != 0)
                    ++failures;
                else
                    reload_after_discard(paths[i]);
            }
            vcs_target();
            if (failures > 0)
                window_.show_status(MainWindow::tr("%1 file(s) could not be discarded").arg(failures), kStatusMs);
        });
}

void WindowVcs::on_ignore_file(const QString& path) {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_ignore == nullptr) return;
    const auto call = p->vcs_ignore;
    run<int>([call, path] { return editor::call_plugin([&] { return call(Utf8(path).c_str()); }); },
             [this, path](int rc) {
                 if (rc != 0) {
                     window_.show_status(MainWindow::tr("Failed to update .gitignore"), kStatusMs);
                     return;
                 }
                 window_.show_status(MainWindow::tr("Added %1 to .gitignore").arg(QFileInfo(path).fileName()), kStatusMs);
                 vcs_target();
             });
}

// Collected from the tab widget on each call, in tab order, so there is no separate list to keep
// in step when tabs open or close.
QList<DiffView*> WindowVcs::diff_tabs() const {
    QList<DiffView*> out;
    if (window_.tabs() == nullptr) return out;
    for (int i = 0; i < window_.tabs()->count(); ++i)
        if (auto* view = qobject_cast<DiffView*>(window_.tabs()->widget(i))) out.append(view);
    return out;
}

// A tab that already shows this path and axis is brought to the front without loading again.
// Otherwise the worker checks and loads the file, and the tab is created in the second callback,
// because widgets may only be made on the window's thread.
void WindowVcs::open_diff(const QString& path, int axis) {
    // Captures by value, as it is used again in the callback, after open_diff has returned.
    const auto find_open = [this, path, axis]() -> DiffView* {
        for (DiffView* view : diff_tabs())
            if (tab_path(view) == path && view->axis() == axis) return view;
        return nullptr;
    };
    if (DiffView* open = find_open()) {
        window_.tabs()->setCurrentWidget(open);
        return;
    }
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_diff == nullptr) return;
    run<OpenLoad>(
        [p, path, axis] {
            OpenLoad load;
            load.refusal = check_diff_file(path);
            if (load.refusal == DiffRefusal::None) load.model = load_diff(*p, path, axis);
            return load;
        },
        [this, path, axis, find_open](OpenLoad load) {
            switch (load.refusal) {
                case DiffRefusal::TooLargeOrMissing:
                    window_.show_status(MainWindow::tr("File too large or missing for diff"), kStatusMs);
                    return;
                case DiffRefusal::Unreadable:
                    window_.show_status(MainWindow::tr("Cannot read %1").arg(path), kStatusMs);
                    return;
                case DiffRefusal::Binary:
                    window_.show_status(MainWindow::tr("Binary file \u2014 no text diff"), kStatusMs);
                    return;
                case DiffRefusal::None:
                    break;
            }
            if (!load.model) return;
            // Asked twice while the first load ran: the first tab serves both.
            if (DiffView* open = find_open()) {
                window_.tabs()->setCurrentWidget(open);
                return;
            }
            auto* view = new DiffView(&window_);
            view->set_diff(*load.model);
            const int index = window_.tabs()->addTab(view, diff_tab_title(axis, load.model->file_name));
            window_.tabs()->setTabToolTip(index, plain_tip(path));
            window_.tabs()->setCurrentIndex(index);
            window_.wire_tab(view);
            connect(view, &DiffView::stageRequested, this, [this](const QString& file) { stage_file(file); });
            connect(view, &DiffView::unstageRequested, this, [this](const QString& file) { unstage_file(file); });
            QPointer<DiffView> guard(view);
            // The path in the signal is not used. The hunk number only has meaning in the view
            // that sent it, so that view is passed on.
            connect(view, &DiffView::hunkApplyRequested, this, [this, guard](const QString&, int op, int hunk) {
                if (guard) apply_hunk_in(guard, op, hunk);
            });
            view->set_source_dirty(is_source_dirty(path), MainWindow::tr("Save the file to stage hunks"));
        });
}

// Op 1 works on the axis 1 tab, every other op on the axis 0 tab. Without such a tab nothing
// happens, since hunk is an index into what a tab shows.
void WindowVcs::apply_hunk(const QString& path, int op, int hunk) {
    const int axis = op == 1 ? 1 : 0;
    for (DiffView* view : diff_tabs()) {
        if (tab_path(view) == path && view->axis() == axis) {
            apply_hunk_in(view, op, hunk);
            return;
        }
    }
}

// Op 2 discards the hunk and therefore asks first. The worker then loads the diff again and
// compares the hunk with the one shown, because the index may point at a different hunk once the
// file has changed on disk.
void WindowVcs::apply_hunk_in(DiffView* view, int op, int hunk) {
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_apply_hunk == nullptr) return;
    const QString path = tab_path(view);
    // The tab may be closed while the question is open; guard is then null, and the view must not
    // be touched.
    QPointer<DiffView> guard(view);
    if (op == 2 &&
        prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Discard hunk"),
                         MainWindow::tr("Discard this hunk in %1? This cannot be undone.").arg(QFileInfo(path).fileName()),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!guard) return;
    // The hunk as painted: the provider applies it only while the file still has that hunk there.
    const DiffModel shown = guard->shown_model();
    run<int>(
        [p, shown, path, op, hunk] {
            // Loaded in the same job as the apply, so no other job on the worker can change the
            // file between the comparison and the call.
            const std::optional<DiffModel> fresh = load_diff(*p, path, shown.axis);
            if (!fresh || !same_hunk(shown, hunk, *fresh)) return kStaleHunk;
            return editor::call_plugin([&] { return p->vcs_apply_hunk(Utf8(path).c_str(), op, hunk); });
        },
        [this, path, op](int rc) {
            if (rc != 0)
                window_.show_status(MainWindow::tr("Could not apply hunk"), kStatusMs);
            else if (op == 2)
                reload_after_discard(path);
            // Done after a failure too: a stale hunk means that the tab shows an outdated diff,
            // and this loads the present one.
            refresh_diff_tabs(path);
            vcs_target();
        });
}

// Reloads all diff tabs of a path. A tab whose own axis has no changes left moves to the other
// axis if that has some and no other tab shows it. For example, once a file is fully staged, its
// axis 0 tab finds nothing and turns into the axis 1 diff. If the own axis failed to load and
// there is nothing to switch to, the old diff stays.
void WindowVcs::refresh_diff_tabs(const QString& path) {
    // Guarded pointers, because a tab can be closed while the worker is loading.
    QList<QPointer<DiffView>> views;
    bool wanted[2] = {false, false};
    for (DiffView* view : diff_tabs()) {
        if (tab_path(view) != path) continue;
        views.append(view);
        wanted[view->axis() == 1 ? 1 : 0] = true;
    }
    if (views.isEmpty()) return;
    const EditorPluginInfo* p = provider();
    if (p == nullptr || p->vcs_diff == nullptr) return;
    run<AxisLoads>(
        [p, path, wanted] {
            AxisLoads loads;
            // Marks attempts rather than successes, so a failed load is not repeated. With both
            // axes wanted and both empty, each asks for the other, yet only two loads are made.
            bool tried[2] = {false, false};
            const auto load = [&](int axis) {
                if (tried[axis]) return;
                tried[axis] = true;
                loads.model[axis] = load_diff(*p, path, axis);
            };
            for (int axis = 0; axis < 2; ++axis) {
                if (!wanted[axis]) continue;
                load(axis);
                // The tab may switch to the other axis when its own has nothing left.
                if (!loads.model[axis] || !has_changes(*loads.model[axis])) load(other_axis(axis));
            }
            return loads;
        },
        [this, views, path](AxisLoads loads) {
            for (const QPointer<DiffView>& view : views) {
                if (!view) continue;
                // Read again instead of remembered, since an earlier refresh may have switched
                // this tab while the job was waiting.
                const int axis = view->axis() == 1 ? 1 : 0;
                const int other = other_axis(axis);
                const std::optional<DiffModel>& own = loads.model[axis];
                if (own && has_changes(*own)) {
                    view->set_diff(*own);
                } else {
                    bool other_shown = false;
                    // Looks at the tabs as they are now, including those switched earlier in this
                    // loop, so that two tabs do not end up on the same axis.
                    for (DiffView* tab : diff_tabs())
                        if (tab != view && tab_path(tab) == path && tab->axis() == other) other_shown = true;
                    const std::optional<DiffModel>& switched = loads.model[other];
                    if (!other_shown && switched && has_changes(*switched)) {
                        view->set_diff(*switched);
                    } else if (own) {
                        view->set_diff(*own);
                    }
                }
                // The title names the axis, which may just have been switched, so it is set again.
                const int index = window_.tabs()->indexOf(view);
                if (index >= 0) window_.tabs()->setTabText(index, diff_tab_title(view->axis(), QFileInfo(path).fileName()));
                view->set_source_dirty(is_source_dirty(path), MainWindow::tr("Save the file to stage hunks"));
            }
        });
}

// Diff tabs are document tabs with the same path, so they are skipped; otherwise one could answer
// for the file itself. The first other tab with the path decides, and a file that is not open
// counts as not dirty.
bool WindowVcs::is_source_dirty(const QString& path) const {
    if (window_.tabs() == nullptr) return false;
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (tab == nullptr || qobject_cast<DiffView*>(tab) != nullptr) continue;
        if (tab_path(tab) == path) return tab->is_dirty();
    }
    return false;
}

// Updates the marks from the tabs' present state without loading any diff, so it needs no worker
// job.
void WindowVcs::refresh_diff_dirty_marks() {
    for (DiffView* view : diff_tabs())
        view->set_source_dirty(is_source_dirty(tab_path(view)), MainWindow::tr("Save the file to stage hunks"));
}

// Brings the file's open tab in line with the disk after a discard. Only the first matching tab
// that is not a diff is handled, and a file without one needs nothing. A failed reload does not
// undo the discard, so it is only reported.
void WindowVcs::reload_after_discard(const QString& path) {
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (tab == nullptr || qobject_cast<DiffView*>(tab) != nullptr || tab_path(tab) != path) continue;
        // Unsaved edits are not part of the change: the tab keeps them, and its banner tells of
        // the file changed on disk.
        if (tab->is_dirty()) return;
        bool reloaded = true;
        if (auto* text = qobject_cast<EditorWidget*>(tab))
            reloaded = text->try_load_file(path.toStdWString());
        else if (auto* table = qobject_cast<CsvTableWidget*>(tab))
            reloaded = table->load_file(path.toStdWString());
        else if (auto* rich = qobject_cast<RichEditorWidget*>(tab))
            reloaded = rich->load(path.toStdWString());
        if (!reloaded)
            window_.show_status(
                MainWindow::tr("Could not reload %1 after discard \u2014 its tab may be stale").arg(QFileInfo(path).fileName()),
                kLongStatusMs);
        return;
    }
}

// Works on the current tab only. The cast gives null for a diff, a table or no tab at all, and
// each of these ends in the same message.
void WindowVcs::go_to_change(bool forward) {
    auto* text = qobject_cast<EditorWidget*>(window_.tabs()->currentWidget());
    if (text == nullptr) {
        window_.show_status(MainWindow::tr("Change navigation is available in the text editor"), kStatusMs);
        return;
    }
    // The editor does the search and moves to the change; ordinal and total only feed the message,
    // such as "Change 2 of 5".
    const ChangeNavigation nav = forward ? text->next_change() : text->prev_change();
    window_.show_status(nav.found ? MainWindow::tr("Change %1 of %2").arg(nav.ordinal).arg(nav.total)
                                  : MainWindow::tr("No changes in the file"),
                        kStatusMs);
}

}  // namespace qel_app
