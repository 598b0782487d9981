/*
 * Asks a version-control plug-in about the tab's text on the thread pool and turns the answers
 * into gutter marks, a branch name and a popover over one hunk. An edit restarts a short timer;
 * its timeout calls recompute, whose job ends in on_result, which refills the cache read by
 * hovering and clicking. A popover asked for too early is parked in pending_ and tried again when
 * a job ends. text_stamp_ and revision_ tell whether an answer still fits the text. A document
 * swap needs detach before it, attach after it and then pathChanged, which starts the new refresh.
 */
#include "app/editor/EditorVcsGutter.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPromise>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>

#include "app/editing/EditController.h"
#include "app/editor/DiffPeekPopover.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/view/TextView.h"
#include "editor/Encoder.h"
#include "editor/LineEndings.h"
#include "editor/VcsHost.h"

namespace qel_app {

namespace {

// Counted from the last edit, since a change restarts the timer: edits at 0, 100 and 200 ms lead
// to one job at about 500 ms.
constexpr int kRecomputeDelayMs = 300;
constexpr int kHoverDelayMs = 400;

// Runs on a pool thread, so it works from its arguments alone and touches no widget. The marks and
// the branch are asked for separately: a provider that returns no marks may still name the branch.
VcsResult run_vcs_job(const EditorPluginInfo* provider, const std::string& path,
                      const std::string& text) {
    VcsResult result;
    try {
        if (const auto marks = editor::vcs_line_changes(*provider, path, text)) {
            result.hunks.reserve(marks->size());
            for (const editor::VcsLineChange& m : *marks) {
                result.hunks.push_back({static_cast<int32_t>(m.kind),
                                        static_cast<int32_t>(m.first_line),
                                        static_cast<int32_t>(m.line_count)});
            }
        }
        if (provider->vcs_branch != nullptr) {
            if (const auto name = editor::vcs_branch(*provider, path); name && !name->empty())
                result.branch = QString::fromUtf8(name->data(), qsizetype(name->size()));
        }
    } catch (...) {
        // An exception drops the marks already collected too, so the caller gets an empty result
        // and not half of one.
        return {};
    }
    return result;
}

const EditorPluginInfo* provider_of(const editor::PluginManager& plugins) {
    const editor::PluginManager::LoadedPlugin* loaded = plugins.vcs_provider();
    return loaded == nullptr ? nullptr : loaded->info;
}

}  // namespace

EditorVcsGutter::EditorVcsGutter(EditorWidget& tab, const editor::PluginManager& plugins)
    : tab_(tab), plugins_(plugins) {
    TextView* view = tab_.view();
    connect(view, &TextView::gutterDiffHovered, this, &EditorVcsGutter::on_gutter_hovered);
    connect(view, &TextView::gutterDiffHoverLeft, this, &EditorVcsGutter::on_gutter_hover_left);
    connect(view, &TextView::gutterDiffClicked, this, &EditorVcsGutter::on_gutter_clicked);
    // The popover stands at a fixed screen position, so a scroll would leave it beside the wrong
    // row.
    connect(view, &TextView::viewportScrolled, this, &EditorVcsGutter::hide_hunk_popover);
    connect(&tab_, &DocumentTab::pathChanged, this, &EditorVcsGutter::recompute);
}

// The pool tasks hold a raw provider pointer, so they are waited for before the gutter goes away.
EditorVcsGutter::~EditorVcsGutter() {
    wait_for_job();
}

// Puts the gutter back to having no text. Raising text_stamp_ makes on_result discard the answer
// of a job that still runs on the old text, and resetting the cache does the same for a hunk
// request.
void EditorVcsGutter::detach() {
    subscription_.reset();
    hide_hunk_popover();
    open_hunk_ = OpenHunk{};
    branch_.clear();
    tab_.view()->set_diff_hunks({});
    emit tab_.branchChanged(QString());
    ++text_stamp_;
    ++revision_;
    cache_ = HunkCache{};
}

void EditorVcsGutter::attach() {
    // A second call while subscribed does nothing. save_as under a new name relies on this: it
    // binds the listeners again without detaching the gutter first.
    if (subscription_.id() != 0) return;
    subscription_ = tab_.document()->add_listener(
        [this](const editor::Document::Change& change) { on_change(change); });
}

QStringList split_lines(const std::string& text) {
    QStringList lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        // The test against pos keeps an empty line from looking at the character before its own
        // start, which at pos 0 would lie outside the string.
        if (stop > pos && text[stop - 1] == '\r') --stop;
        lines << QString::fromUtf8(text.data() + pos, qsizetype(stop - pos));
        pos = end + 1;
    }
    return lines;
}

bool EditorVcsGutter::timer_active() const {
    return timer_ != nullptr && timer_->isActive();
}

bool EditorVcsGutter::job_running() const {
    return watcher_ != nullptr && watcher_->isRunning();
}

// An edit makes the open hunk's line numbers stale, so the popover and a pending request are
// dropped before the new revision starts. A Reindexed change is left out and keeps the revision.
void EditorVcsGutter::on_change(const editor::Document::Change& change) {
    if (change.kind == editor::Document::Change::Reindexed) return;
    hide_hunk_popover();
    open_hunk_ = OpenHunk{};
    ++revision_;
    if (timer_ == nullptr) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setInterval(kRecomputeDelayMs);
        connect(timer_, &QTimer::timeout, this, &EditorVcsGutter::recompute);
    }
    timer_->start();
}

void EditorVcsGutter::clear() {
    tab_.view()->set_diff_hunks({});
    if (!branch_.isEmpty()) {
        branch_.clear();
        emit tab_.branchChanged(QString());
    }
}

void EditorVcsGutter::recompute() {
    if (tab_.view() == nullptr || tab_.document() == nullptr) return;
    const EditorPluginInfo* provider = provider_of(plugins_);
    // Untitled texts, modes other than Normal and a provider without vcs_line_changes get no
    // marks. The last also means no branch, even if the provider has vcs_branch, since the same
    // job asks for both.
    if (tab_.document()->path().empty() ||
        tab_.document()->mode() != editor::DocumentMode::Normal || provider == nullptr ||
        provider->vcs_line_changes == nullptr) {
        clear();
        return;
    }
    if (watcher_ == nullptr) {
        watcher_ = new QFutureWatcher<VcsResult>(this);
        connect(watcher_, &QFutureWatcherBase::finished, this, &EditorVcsGutter::on_result);
    }
    // One job at a time: a request during a run just sets again_, so ten of them still lead to a
    // single follow-up job from on_result.
    if (watcher_->isRunning()) {
        again_ = true;
        return;
    }
    // Shared because QPromise can be moved but not copied, and both this function and the pool
    // task need it.
    auto promise = std::make_shared<QPromise<VcsResult>>();
    // Started here, so the watcher counts the job as running before the pool picks it up.
    promise->start();
    job_stamp_ = text_stamp_;
    job_revision_ = revision_;
    job_text_ = std::make_shared<const std::string>(tab_.encoded_text());
    job_path_ = tab_.document()->path().string();
    ++jobs_started_;
    watcher_->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, provider, path = job_path_, text = job_text_] {
        promise->addResult(run_vcs_job(provider, path, *text));
        promise->finish();
    });
}

void EditorVcsGutter::on_result() {
    const QFuture<VcsResult> future = watcher_->future();
    // Marks of a text the tab no longer holds are dropped.
    if (job_stamp_ == text_stamp_ && tab_.view() != nullptr) {
        VcsResult result = future.resultCount() > 0 ? future.result() : VcsResult{};
        // A new answer for the same text may differ too (a commit moved HEAD): the hunks asked
        // of the old one go with it.
        cache_ = HunkCache{};
        // After an edit during the run the marks are still drawn, but the cache stays empty, so no
        // popover is answered from line numbers of an older text. The edit's timer brings the next
        // job.
        if (job_revision_ == revision_)
            cache_ = HunkCache{job_revision_, job_text_, job_path_, result.hunks, {}};
        tab_.view()->set_diff_hunks(std::move(result.hunks));
        if (result.branch != branch_) {
            branch_ = result.branch;
            emit tab_.branchChanged(branch_);
        }
    }
    job_text_.reset();
    if (again_) {
        again_ = false;
        recompute();
    } else if (pending_.active) {
        const PendingShow pending = pending_;
        show_hunk_popover(pending.line, pending.row_rect, pending.pinned);
    }
}

void EditorVcsGutter::wait_for_job() {
    // The provider's own time limit bounds this wait.
    if (watcher_ != nullptr && watcher_->isRunning()) watcher_->future().waitForFinished();
    if (hunk_watcher_ != nullptr && hunk_watcher_->isRunning())
        hunk_watcher_->future().waitForFinished();
}

std::optional<size_t> EditorVcsGutter::cached_mark_at(int line) const {
    if (cache_.revision != revision_ || cache_.text == nullptr || line < 0) return std::nullopt;
    // The provider's rule: a removal marks the line after it, the others their lines.
    for (size_t i = 0; i < cache_.marks.size(); ++i) {
        const DiffHunk& m = cache_.marks[i];
        if (m.kind == 2
                ? line == m.first_line
                : m.first_line <= line && int64_t{line} < int64_t{m.first_line} + m.line_count)
            return i;
    }
    return std::nullopt;
}

// Asks for the old lines of one mark of the cached revision. If a request is already running
// nothing is queued: on_hunk_result repeats the pending popover, which comes back here for its own
// mark.
void EditorVcsGutter::fetch_hunk(size_t mark, int line) {
    const EditorPluginInfo* provider = provider_of(plugins_);
    if (provider == nullptr || provider->vcs_hunk_at == nullptr) return;
    if (hunk_watcher_ == nullptr) {
        hunk_watcher_ = new QFutureWatcher<std::optional<editor::VcsHunk>>(this);
        connect(hunk_watcher_, &QFutureWatcherBase::finished, this,
                &EditorVcsGutter::on_hunk_result);
    }
    // One at a time; the finished one asks again for what is still wanted.
    if (hunk_watcher_->isRunning()) return;
    auto promise = std::make_shared<QPromise<std::optional<editor::VcsHunk>>>();
    promise->start();
    hunk_job_revision_ = cache_.revision;
    hunk_job_mark_ = mark;
    hunk_watcher_->setFuture(promise->future());
    QThreadPool::globalInstance()->start(
        [promise, provider, path = cache_.path, text = cache_.text, line] {
            std::optional<editor::VcsHunk> hunk;
            try {
                hunk = editor::vcs_hunk_at(*provider, path, *text, uint64_t(line));
            } catch (...) {
                // A failure is stored as an empty answer, so the same mark is not asked again in
                // this revision.
                hunk.reset();
            }
            promise->addResult(std::move(hunk));
            promise->finish();
        });
}

void EditorVcsGutter::on_hunk_result() {
    const QFuture<std::optional<editor::VcsHunk>> future = hunk_watcher_->future();
    // An answer for another revision is dropped, since the mark's index may mean a different hunk
    // there. A future without a result counts as an empty answer.
    if (hunk_job_revision_ == cache_.revision && cache_.text != nullptr)
        cache_.hunks[hunk_job_mark_] =
            future.resultCount() > 0 ? future.result() : std::optional<editor::VcsHunk>();
    if (pending_.active) {
        const PendingShow pending = pending_;
        show_hunk_popover(pending.line, pending.row_rect, pending.pinned);
    }
}

ChangeNavigation EditorVcsGutter::goto_change(bool forward) {
    if (tab_.view() == nullptr || tab_.document() == nullptr) return {};
    std::vector<int32_t> lines;
    for (const DiffHunk& hunk : tab_.view()->diff_hunks()) lines.push_back(hunk.first_line);
    if (lines.empty()) return {};
    std::sort(lines.begin(), lines.end());
    const editor::PieceTable& table = tab_.document()->table();
    const uint64_t caret =
        tab_.view()->selections().ranges.empty() ? 0 : tab_.view()->selections().ranges[0].caret;
    const int64_t v = table.line_of(std::min(caret, table.size()));
    size_t index = 0;
    if (forward) {
        const auto it = std::upper_bound(lines.begin(), lines.end(), v);
        index = it == lines.end() ? 0 : size_t(it - lines.begin());
    } else {
        const auto it = std::lower_bound(lines.begin(), lines.end(), v);
        index = it == lines.begin() ? lines.size() - 1 : size_t(it - lines.begin()) - 1;
    }
    const int32_t line = lines[index];
    const uint32_t last = std::max<uint32_t>(1, table.line_count()) - 1;
    // A mark may lie past the last line, such as a removal at the end of the text, so the caret's
    // line is clamped; the returned line stays the mark's own.
    const uint64_t start = table.line_start(std::min<uint32_t>(uint32_t(std::max(line, 0)), last));
    tab_.view()->selections().set_primary(start, start);
    tab_.controller()->close_undo_group();
    tab_.view()->scroll_to_primary();
    tab_.emit_cursor_position();
    return {true, line, int32_t(index + 1), int32_t(lines.size())};
}

// A pinned popover, shown or still waiting, is not disturbed by hovering. Otherwise each hover
// restarts the delay, so moving along the gutter opens nothing until the pointer rests.
void EditorVcsGutter::on_gutter_hovered(int line, QRect rowRect) {
    if (popover_ != nullptr && popover_->isVisible() && popover_->pinned()) return;
    if (pending_.active && pending_.pinned) return;
    hover_line_ = line;
    hover_rect_ = rowRect;
    // Asked now, the old lines are usually in by the end of the hover delay.
    if (const std::optional<size_t> mark = cached_mark_at(line); mark && !cache_.hunks.count(*mark))
        fetch_hunk(*mark, line);
    if (hover_timer_ == nullptr) {
        hover_timer_ = new QTimer(this);
        hover_timer_->setSingleShot(true);
        hover_timer_->setInterval(kHoverDelayMs);
        connect(hover_timer_, &QTimer::timeout, this, [this] {
            if (hover_line_ != -1) show_hunk_popover(hover_line_, hover_rect_, false);
        });
    }
    hover_timer_->start();
}

void EditorVcsGutter::on_gutter_hover_left() {
    if (hover_timer_ != nullptr) hover_timer_->stop();
    hover_line_ = -1;
    if (pending_.active && !pending_.pinned) pending_ = PendingShow{};
    if (popover_ != nullptr && popover_->isVisible() && !popover_->pinned()) hide_hunk_popover();
}

void EditorVcsGutter::on_gutter_clicked(int line, QRect rowRect) {
    if (hover_timer_ != nullptr) hover_timer_->stop();
    show_hunk_popover(line, rowRect, true);
}

void EditorVcsGutter::hide_hunk_popover() {
    if (hover_timer_ != nullptr) hover_timer_->stop();
    hover_line_ = -1;
    // Just the flag is cleared, yet revert and stage test it first, so a hidden popover's hunk
    // cannot be applied.
    open_hunk_.open = false;
    pending_ = PendingShow{};
    if (popover_ != nullptr) popover_->hide();
}

// Called again with the same arguments as data comes in: the first call may wait for the marks,
// the second for the hunk's old lines, and the third opens the popover. A new request replaces the
// one that was waiting.
void EditorVcsGutter::show_hunk_popover(int line, QRect row_rect, bool pinned) {
    const EditorPluginInfo* provider = provider_of(plugins_);
    if (tab_.document() == nullptr || tab_.view() == nullptr || tab_.document()->path().empty() ||
        tab_.document()->mode() != editor::DocumentMode::Normal || provider == nullptr ||
        provider->vcs_hunk_at == nullptr)
        return;
    pending_ = PendingShow{};
    // Until the refresh has the marks of this revision, the request waits for it.
    if (cache_.revision != revision_ || cache_.text == nullptr) {
        pending_ = PendingShow{true, line, row_rect, pinned};
        // With a timer or a job under way on_result will answer the request; otherwise nothing
        // else would start a refresh.
        if (!timer_active() && !job_running()) recompute();
        return;
    }
    const std::optional<size_t> mark = cached_mark_at(line);
    if (!mark) return;
    const auto known = cache_.hunks.find(*mark);
    if (known == cache_.hunks.end()) {
        pending_ = PendingShow{true, line, row_rect, pinned};
        fetch_hunk(*mark, line);
        return;
    }
    if (!known->second) return;
    open_popover(*known->second, row_rect, pinned);
}

void EditorVcsGutter::open_popover(const editor::VcsHunk& hunk, QRect row_rect, bool pinned) {
    open_hunk_ = OpenHunk{true, hunk.first_line, hunk.last_line, hunk.text, hunk.index};

    DiffPeek peek;
    peek.base_label = QString::fromUtf8(hunk.label.data(), qsizetype(hunk.label.size()));
    peek.kind = hunk.index;
    peek.removed_lines = split_lines(hunk.text);
    const editor::PieceTable& table = tab_.document()->table();
    const uint32_t lines = table.line_count();
    for (int64_t l = std::max(0, hunk.first_line);
         l < int64_t{hunk.first_line} + hunk.last_line && l < lines; ++l) {
        const uint64_t start = table.line_start(uint32_t(l));
        const uint64_t end = l + 1 < lines ? table.line_start(uint32_t(l + 1)) : table.size();
        std::string text = table.text(start, end - start);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        peek.added_lines << QString::fromStdString(text);
    }
    peek.pinned = pinned;
    peek.can_revert = !tab_.is_read_only();
    peek.can_stage = !tab_.is_dirty();

    if (popover_ == nullptr) {
        popover_ = new DiffPeekPopover(&tab_);
        connect(popover_, &DiffPeekPopover::revertRequested, this,
                &EditorVcsGutter::revert_open_hunk);
        connect(popover_, &DiffPeekPopover::stageRequested, this,
                &EditorVcsGutter::stage_open_hunk);
        connect(popover_, &DiffPeekPopover::dismissed, this, &EditorVcsGutter::hide_hunk_popover);
    }
    popover_->set_hunk(peek);
    popover_->resize(popover_->sizeHint());
    const QSize size = popover_->size();
    QWidget* viewport = tab_.view()->viewport();
    QPoint top_left = viewport->mapToGlobal(QPoint(row_rect.left() + 60, row_rect.bottom() + 4));
    QScreen* screen = QGuiApplication::screenAt(top_left);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect available = screen->availableGeometry();
        // QRect::bottom() is the last row inside, hence the minus one: with bottom 1079 and a
        // height of 200, a top of 880 still fits and 881 moves the popover above the row.
        if (top_left.y() + size.height() - 1 > available.bottom())
            top_left = viewport->mapToGlobal(
                QPoint(row_rect.left() + 60, row_rect.top() - size.height() - 4));
        if (top_left.x() + size.width() - 1 > available.right())
            top_left.setX(available.right() - 4 - size.width() + 1);
        if (top_left.x() < available.left()) top_left.setX(available.left() + 4);
    }
    popover_->move(top_left);
    popover_->show();
    popover_->activate();
}

void EditorVcsGutter::revert_open_hunk() {
    if (tab_.document() == nullptr || !open_hunk_.open || tab_.is_read_only()) {
        hide_hunk_popover();
        return;
    }
    // A copy, because the erase below notifies on_change, which resets open_hunk_ before the
    // insert has read the old text.
    OpenHunk hunk = open_hunk_;
    // The old lines come as on disk; a decoded text holds line feeds where the file has its
    // line ending, which the save writes back.
    if (!tab_.document()->raw_breaks() && tab_.document()->eol() != editor::EolKind::Lf)
        editor::normalize_line_endings(hunk.old_text);
    const editor::PieceTable& table = tab_.document()->table();
    const uint32_t lines = table.line_count();
    const auto start_of = [&](int64_t line) {
        return line < int64_t{lines} ? table.line_start(uint32_t(std::max<int64_t>(line, 0)))
                                     : table.size();
    };
    const uint64_t from = start_of(hunk.first_line);
    const uint64_t to = std::max(from, start_of(int64_t{hunk.first_line} + hunk.line_count));
    // One undo step of the controller's, which keeps the carets for undo.
    const uint64_t group = tab_.controller()->begin_undo_step();
    if (to > from) tab_.document()->erase(from, to - from, group);
    if (!hunk.old_text.empty()) tab_.document()->insert(from, hunk.old_text, group);
    tab_.controller()->close_undo_group();
    tab_.view()->after_edit_refresh();
    emit tab_.dirtyChanged(tab_.is_dirty());
    hide_hunk_popover();
}

void EditorVcsGutter::stage_open_hunk() {
    // Only what the user sees is staged: a saved text with no unanswered change on disk.
    if (tab_.is_dirty() || !open_hunk_.open || tab_.document() == nullptr ||
        tab_.external_change_pending()) {
        hide_hunk_popover();
        return;
    }
    const EditorPluginInfo* provider = provider_of(plugins_);
    if (provider == nullptr || provider->vcs_diff == nullptr ||
        provider->vcs_apply_hunk == nullptr) {
        hide_hunk_popover();
        return;
    }
    const std::string path = tab_.document()->path().string();
    // The diff is read afresh, since staging needs the hunk's index in the provider's present
    // unstaged list, which shifts as hunks are staged. This and the staging call block the calling
    // thread.
    const std::optional<editor::VcsDiff> diff =
        editor::vcs_diff(*provider, path, editor::VcsDiffAxis::kVcsDiffUnstaged);
    if (!diff) {
        hide_hunk_popover();
        emit tab_.statusMessage(tr("Failed to stage hunk"));
        return;
    }
    QString message;
    const std::optional<int32_t> index =
        editor::hunk_for_line(diff->hunks, uint64_t(std::max(0, open_hunk_.first_line)));
    if (!index) {
        message = tr("Changes in this hunk are already staged");
    } else if (editor::vcs_apply_hunk(*provider, path, editor::VcsHunkMode::kVcsHunkStage,
                                      *index) != 0) {
        message = tr("Failed to stage hunk");
    } else {
        message = tr("Hunk staged");
        emit tab_.sourceControlChanged(QString::fromStdString(path));
    }
    hide_hunk_popover();
    emit tab_.statusMessage(message);
}

}  // namespace qel_app
