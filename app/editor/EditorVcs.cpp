// The text tab's version control: change marks and branch from the provider on the pool, moves
// between changes, and the hunk popover with its revert and stage.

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

constexpr int kRecomputeDelayMs = 300;
constexpr int kHoverDelayMs = 400;

// Runs on a pool thread and works only on its arguments, never on the widget or document. If no
// marks come back the hunks stay empty and the branch is still looked up.
VcsResult run_vcs_job(const EditorPluginInfo* provider, const std::string& path, const std::string& text) {
    VcsResult result;
    try {
        if (const auto marks = editor::vcs_line_changes(*provider, path, text)) {
            result.hunks.reserve(marks->size());
            for (const editor::VcsLineChange& m : *marks) {
                result.hunks.push_back({static_cast<int32_t>(m.kind), static_cast<int32_t>(m.first_line),
                                        static_cast<int32_t>(m.line_count)});
            }
        }
        if (provider->vcs_branch != nullptr) {
            if (const auto name = editor::vcs_branch(*provider, path); name && !name->empty())
                result.branch = QString::fromUtf8(name->data(), qsizetype(name->size()));
        }
    } catch (...) {
        // An exception must not leave the pool thread, as that would end the program. Marks
        // already collected are dropped too, so a failed branch lookup yields an empty result.
        return {};
    }
    return result;
}

// Returns null when no provider is loaded. Callers must also test the single callback they need,
// since a provider may leave some unset.
const EditorPluginInfo* provider_of(const editor::PluginManager& plugins) {
    const editor::PluginManager::LoadedPlugin* loaded = plugins.vcs_provider();
    return loaded == nullptr ? nullptr : loaded->info;
}

}  // namespace

// A final line break adds no empty line: "a\r\nb\n" gives "a" and "b", because after "b" the
// position equals the size. "a\n\nb" gives three lines, the middle one empty, and empty text gives
// none.
QStringList split_lines(const std::string& text) {
    QStringList lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r') --stop;
        lines << QString::fromUtf8(text.data() + pos, qsizetype(stop - pos));
        pos = end + 1;
    }
    return lines;
}

// Builds the bytes the provider compares with its stored version, unsaved edits included. Line
// endings are applied while the text is still UTF-8, and only then is it encoded.
std::string EditorWidget::encoded_text() const {
    const editor::PieceTable& table = document_->table();
    std::string utf8 = table.text(0, table.size());
    // A decoded text holds line feeds; on disk it has the document's line ending.
    if (!document_->raw_breaks() && document_->eol() != editor::EolKind::Lf)
        utf8 = editor::apply_eol(utf8, document_->eol());
    const editor::encoding::TextEncoding encoding = document_->encoding();
    if (document_->keep_bytes() || encoding == editor::encoding::TextEncoding::Utf8) return utf8;
    editor::encoding::Encoder encoder(encoding);
    std::string out;
    // If the text cannot be encoded, the partial output is discarded and the UTF-8 text is
    // returned, so callers get no error.
    if (!encoder.feed(utf8, out) || !encoder.finish(out)) return utf8;
    return out;
}

bool EditorWidget::vcs_timer_active() const { return vcs_timer_ != nullptr && vcs_timer_->isActive(); }

bool EditorWidget::vcs_job_running() const { return vcs_watcher_ != nullptr && vcs_watcher_->isRunning(); }

void EditorWidget::on_vcs_change(const editor::Document::Change& change) {
    // This kind of change neither closes the popover nor schedules a job.
    if (change.kind == editor::Document::Change::Reindexed) return;
    hide_hunk_popover();
    // Hiding only clears the open flag; this also drops the line numbers and old text, which no
    // longer match the edited document.
    open_hunk_ = OpenHunk{};
    if (vcs_timer_ == nullptr) {
        vcs_timer_ = new QTimer(this);
        vcs_timer_->setSingleShot(true);
        vcs_timer_->setInterval(kRecomputeDelayMs);
        connect(vcs_timer_, &QTimer::timeout, this, &EditorWidget::recompute_vcs);
    }
    // Starting a running timer begins its delay anew. Edits at 0, 100 and 250 ms lead to one
    // recompute at about 550 ms.
    vcs_timer_->start();
}

// Signals only when a branch was known, so repeated calls stay silent.
void EditorWidget::clear_vcs() {
    view_->set_diff_hunks({});
    if (!branch_.isEmpty()) {
        branch_.clear();
        emit branchChanged(QString());
    }
}

// Checks whether marks can exist at all, then starts at most one job for this tab. The result
// comes back through the watcher to on_vcs_result.
void EditorWidget::recompute_vcs() {
    if (view_ == nullptr || document_ == nullptr) return;
    const EditorPluginInfo* provider = provider_of(plugins_);
    // A provider without line changes clears the branch as well, even if it could name one,
    // because both come from the same job.
    if (document_->path().empty() || document_->mode() != editor::DocumentMode::Normal || provider == nullptr ||
        provider->vcs_line_changes == nullptr) {
        clear_vcs();
        return;
    }
    if (vcs_watcher_ == nullptr) {
        vcs_watcher_ = new QFutureWatcher<VcsResult>(this);
        connect(vcs_watcher_, &QFutureWatcherBase::finished, this, &EditorWidget::on_vcs_result);
    }
    if (vcs_watcher_->isRunning()) {
        // Any number of requests made during a job collapse into this flag, and on_vcs_result
        // starts one more job with the text of that moment.
        vcs_again_ = true;
        return;
    }
    // A QPromise can be moved but not copied; the shared pointer lets the lambda be copied and
    // keeps the promise alive until the job ends.
    auto promise = std::make_shared<QPromise<VcsResult>>();
    // Started here, so the watcher counts the job as running before the pool picks it up.
    promise->start();
    // Remembers which version the text below belongs to, for the comparison in on_vcs_result.
    vcs_job_stamp_ = version_stamp_;
    ++vcs_jobs_started_;
    vcs_watcher_->setFuture(promise->future());
    // Path and text are copied here, before the job starts, so later edits cannot race with it.
    // The provider is captured as a bare pointer and must stay loaded until the job has finished.
    QThreadPool::globalInstance()->start(
        [promise, provider, path = document_->path().string(), text = encoded_text()] {
            promise->addResult(run_vcs_job(provider, path, text));
            promise->finish();
        });
}

void EditorWidget::on_vcs_result() {
    const QFuture<VcsResult> future = vcs_watcher_->future();
    // Marks of a text the tab no longer holds are dropped.
    if (vcs_job_stamp_ == version_stamp_ && view_ != nullptr) {
        // A future without a result counts as an empty one, which removes the old marks.
        VcsResult result = future.resultCount() > 0 ? future.result() : VcsResult{};
        view_->set_diff_hunks(std::move(result.hunks));
        if (result.branch != branch_) {
            branch_ = result.branch;
            emit branchChanged(branch_);
        }
    }
    if (vcs_again_) {
        // Cleared before the call, since recompute_vcs may set it again.
        vcs_again_ = false;
        recompute_vcs();
    }
}

// Blocks the calling thread until the job ends. The result is not applied here; that still happens
// when the watcher reports the end.
void EditorWidget::wait_for_vcs_job() {
    // The provider's own time limit bounds this wait.
    if (vcs_watcher_ != nullptr && vcs_watcher_->isRunning()) vcs_watcher_->future().waitForFinished();
}

ChangeNavigation EditorWidget::goto_change(bool forward) {
    if (view_ == nullptr || document_ == nullptr) return {};
    std::vector<int32_t> lines;
    for (const DiffHunk& hunk : view_->diff_hunks()) lines.push_back(hunk.first_line);
    if (lines.empty()) return {};
    std::sort(lines.begin(), lines.end());
    const editor::PieceTable& table = document_->table();
    const uint64_t caret = view_->selections().ranges.empty() ? 0 : view_->selections().ranges[0].caret;
    const int64_t v = table.line_of(std::min(caret, table.size()));
    size_t index = 0;
    if (forward) {
        // The upper bound skips a change on the caret's own line, as the lower bound less one does
        // backward; otherwise repeated moves would stay in place.
        const auto it = std::upper_bound(lines.begin(), lines.end(), v);
        index = it == lines.end() ? 0 : size_t(it - lines.begin());
    } else {
        const auto it = std::lower_bound(lines.begin(), lines.end(), v);
        index = it == lines.begin() ? lines.size() - 1 : size_t(it - lines.begin()) - 1;
    }
    const int32_t line = lines[index];
    const uint32_t last = std::max<uint32_t>(1, table.line_count()) - 1;
    // A mark may lie outside the current text, so its line is held between 0 and the last line
    // before the start is looked up.
    const uint64_t start = table.line_start(std::min<uint32_t>(uint32_t(std::max(line, 0)), last));
    view_->selections().set_primary(start, start);
    controller_->close_undo_group();
    view_->scroll_to_primary();
    emit_cursor_position();
    // The line is returned as the mark gave it, not clamped, and the position counts from 1.
    return {true, line, int32_t(index + 1), int32_t(lines.size())};
}

// Each call replaces the remembered row and restarts the delay, and the timer reads the fields
// when it fires, so only the row the pointer rests on opens. A pinned popover is left as it is.
void EditorWidget::on_gutter_hovered(int line, QRect rowRect) {
    if (popover_ != nullptr && popover_->isVisible() && popover_->pinned()) return;
    gutter_hover_line_ = line;
    gutter_hover_rect_ = rowRect;
    if (hover_timer_ == nullptr) {
        hover_timer_ = new QTimer(this);
        hover_timer_->setSingleShot(true);
        hover_timer_->setInterval(kHoverDelayMs);
        connect(hover_timer_, &QTimer::timeout, this, [this] {
            if (gutter_hover_line_ != -1) show_hunk_popover(gutter_hover_line_, gutter_hover_rect_, false);
        });
    }
    hover_timer_->start();
}

void EditorWidget::on_gutter_hover_left() {
    if (hover_timer_ != nullptr) hover_timer_->stop();
    gutter_hover_line_ = -1;
    if (popover_ != nullptr && popover_->isVisible() && !popover_->pinned()) hide_hunk_popover();
}

void EditorWidget::on_gutter_clicked(int line, QRect rowRect) {
    // A hover still waiting would otherwise fire after the click and replace the pinned popover
    // with an unpinned one.
    if (hover_timer_ != nullptr) hover_timer_->stop();
    show_hunk_popover(line, rowRect, true);
}

// May be called with nothing open, and before the popover exists. Clearing the open flag makes a
// later revert or stage do nothing.
void EditorWidget::hide_hunk_popover() {
    if (hover_timer_ != nullptr) hover_timer_->stop();
    gutter_hover_line_ = -1;
    open_hunk_.open = false;
    if (popover_ != nullptr) popover_->hide();
}

void EditorWidget::hideEvent(QHideEvent* event) {
    hide_hunk_popover();
    DocumentTab::hideEvent(event);
}

// Asks the provider directly on the calling thread, not through the pool, with the text as it is
// now. If it has no hunk for the line, nothing is changed.
void EditorWidget::show_hunk_popover(int line, QRect row_rect, bool pinned) {
    const EditorPluginInfo* provider = provider_of(plugins_);
    if (document_ == nullptr || view_ == nullptr || document_->path().empty() ||
        document_->mode() != editor::DocumentMode::Normal || provider == nullptr || provider->vcs_hunk_at == nullptr)
        return;
    const std::optional<editor::VcsHunk> hunk =
        editor::vcs_hunk_at(*provider, document_->path().string(), encoded_text(), uint64_t(std::max(line, 0)));
    if (!hunk) return;
    // Kept because revert and stage arrive later as signals that carry no hunk.
    open_hunk_ = OpenHunk{true, hunk->first_line, hunk->last_line, hunk->text, hunk->index};

    DiffPeek peek;
    peek.base_label = QString::fromUtf8(hunk->label.data(), qsizetype(hunk->label.size()));
    peek.kind = hunk->index;
    peek.removed_lines = split_lines(hunk->text);
    const editor::PieceTable& table = document_->table();
    const uint32_t lines = table.line_count();
    for (int64_t l = std::max(0, hunk->first_line); l < int64_t{hunk->first_line} + hunk->last_line && l < lines; ++l) {
        const uint64_t start = table.line_start(uint32_t(l));
        // The last line has no successor, so it runs to the end of the table.
        const uint64_t end = l + 1 < lines ? table.line_start(uint32_t(l + 1)) : table.size();
        std::string text = table.text(start, end - start);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        peek.added_lines << QString::fromStdString(text);
    }
    peek.pinned = pinned;
    // Reverting edits the document, so it needs a writable one; staging works on the file on disk,
    // so it needs a saved text.
    peek.can_revert = !is_read_only();
    peek.can_stage = !is_dirty();

    if (popover_ == nullptr) {
        popover_ = new DiffPeekPopover(this);
        connect(popover_, &DiffPeekPopover::revertRequested, this, &EditorWidget::revert_open_hunk);
        connect(popover_, &DiffPeekPopover::stageRequested, this, &EditorWidget::stage_open_hunk);
        connect(popover_, &DiffPeekPopover::dismissed, this, &EditorWidget::hide_hunk_popover);
    }
    popover_->set_hunk(peek);
    // Resized before it is placed, because the checks against the screen edges need the final
    // size.
    popover_->resize(popover_->sizeHint());
    const QSize size = popover_->size();
    QWidget* viewport = view_->viewport();
    QPoint top_left = viewport->mapToGlobal(QPoint(row_rect.left() + 60, row_rect.bottom() + 4));
    QScreen* screen = QGuiApplication::screenAt(top_left);
    // screenAt gives null for a point outside every screen.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect available = screen->availableGeometry();
        // Flips above the row when there is no room below. With the row from 981 to 1000, a height
        // of 200 and a screen ending at 1079, the top would be 1004 and the end 1203, so the top
        // becomes 777.
        if (top_left.y() + size.height() - 1 > available.bottom())
            top_left = viewport->mapToGlobal(QPoint(row_rect.left() + 60, row_rect.top() - size.height() - 4));
        // With a right edge of 1919 and a width of 400, x becomes 1516, leaving four pixels free.
        if (top_left.x() + size.width() - 1 > available.right())
            top_left.setX(available.right() - 4 - size.width() + 1);
        // Checked last, so on a screen too narrow for the popover the left edge stays visible.
        if (top_left.x() < available.left()) top_left.setX(available.left() + 4);
    }
    popover_->move(top_left);
    popover_->show();
    popover_->activate();
}

void EditorWidget::revert_open_hunk() {
    if (document_ == nullptr || !open_hunk_.open || is_read_only()) {
        hide_hunk_popover();
        return;
    }
    // A copy, because on_vcs_change resets open_hunk_ and the old text is still needed after the
    // erase.
    OpenHunk hunk = open_hunk_;
    // The old lines come as on disk; a decoded text holds line feeds where the file has its
    // line ending, which the save writes back.
    if (!document_->raw_breaks() && document_->eol() != editor::EolKind::Lf)
        editor::normalize_line_endings(hunk.old_text);
    const editor::PieceTable& table = document_->table();
    const uint32_t lines = table.line_count();
    // A line past the end maps to the end of the text, so a hunk that reaches the last line has a
    // valid end.
    const auto start_of = [&](int64_t line) {
        return line < int64_t{lines} ? table.line_start(uint32_t(std::max<int64_t>(line, 0))) : table.size();
    };
    // Both offsets are taken before the erase, which shifts everything after it. If they are equal
    // there is nothing to erase and the old lines are only inserted.
    const uint64_t from = start_of(hunk.first_line);
    const uint64_t to = std::max(from, start_of(int64_t{hunk.first_line} + hunk.line_count));
    ++undo_group_counter_;
    // One undo step of the controller's, which keeps the carets for undo.
    const uint64_t group = controller_->begin_undo_step();
    if (to > from) document_->erase(from, to - from, group);
    // Empty old text means the hunk only added lines, and the erase alone undoes it.
    if (!hunk.old_text.empty()) document_->insert(from, hunk.old_text, group);
    controller_->close_undo_group();
    view_->after_edit_refresh();
    emit dirtyChanged(is_dirty());
    hide_hunk_popover();
}

void EditorWidget::stage_open_hunk() {
    // Only what the user sees is staged: a saved text with no unanswered change on disk.
    if (is_dirty() || !open_hunk_.open || document_ == nullptr || external_change_pending()) {
        hide_hunk_popover();
        return;
    }
    const EditorPluginInfo* provider = provider_of(plugins_);
    if (provider == nullptr || provider->vcs_diff == nullptr || provider->vcs_apply_hunk == nullptr) {
        hide_hunk_popover();
        return;
    }
    const std::string path = document_->path().string();
    // Asks for a fresh diff of unstaged changes, since the index passed to the provider must count
    // hunks in that diff; the one remembered from the popover is not used.
    const std::optional<editor::VcsDiff> diff = editor::vcs_diff(*provider, path, editor::kVcsDiffUnstaged);
    if (!diff) {
        hide_hunk_popover();
        emit statusMessage(tr("Failed to stage hunk"));
        return;
    }
    QString message;
    // No unstaged hunk at this line is reported as already staged, not as a failure.
    const std::optional<int32_t> index = editor::hunk_for_line(diff->hunks, uint64_t(std::max(0, open_hunk_.first_line)));
    if (!index) {
        message = tr("Changes in this hunk are already staged");
    } else if (editor::vcs_apply_hunk(*provider, path, editor::kVcsHunkStage, *index) != 0) {
        message = tr("Failed to stage hunk");
    } else {
        message = tr("Hunk staged");
        emit sourceControlChanged(QString::fromStdString(path));
    }
    hide_hunk_popover();
    emit statusMessage(message);
}

}  // namespace qel_app
