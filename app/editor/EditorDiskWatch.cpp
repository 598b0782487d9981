/*
 * Notices when the tab's file changes, disappears or comes back on disk, and either reloads it or
 * signals through the tab. Watcher events lead to check_external_change, which sets the watch
 * again and compares the file's size and time with the pair recorded last. Whoever writes the file
 * through the tab has to call record_disk_stat afterwards, or that write counts as an outside
 * change.
 */
#include "app/editor/EditorDiskWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/editor/EditorWidget.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/frame/EditorSettings.h"
#include "app/view/TextView.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace fs = std::filesystem;

namespace {

QString path_text(const fs::path& path) {
    return QString::fromStdWString(path.wstring());
}

}  // namespace

EditorDiskWatch::EditorDiskWatch(EditorWidget& tab) : tab_(tab) {}

// Empty both for a document without a path and for a file whose details cannot be read.
std::optional<DiskStat> EditorDiskWatch::read_disk_stat() const {
    const editor::Document& document = *tab_.document();
    if (document.path().empty()) return std::nullopt;
    const std::optional<editor::platform::FileInfo> info =
        editor::platform::file_info(document.path());
    if (!info) return std::nullopt;
    return DiskStat{info->size, info->modified.unix_ms()};
}

void EditorDiskWatch::record_disk_stat() {
    last_disk_stat_ = read_disk_stat();
}

void EditorDiskWatch::watch_file() {
    if (watcher_ == nullptr) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this,
                &EditorDiskWatch::check_external_change);
        // While the file is missing its folder is watched, so a file put back is seen.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            // The folder reports changes to other files too, so only the return of this one is
            // passed on.
            const fs::path& path = tab_.document()->path();
            if (!path.empty() && fs::exists(path)) check_external_change(path_text(path));
        });
    }
    const QStringList watched = watcher_->files() + watcher_->directories();
    // Paths are dropped and added again because the watcher forgets a file that was removed or
    // replaced. The check avoids a call with an empty list, which Qt warns about.
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    const fs::path& path = tab_.document()->path();
    if (path.empty() || !EditorSettings::instance().watch_external_changes()) return;
    const QString text = path_text(path);
    if (QFileInfo::exists(text))
        watcher_->addPath(text);
    else
        watch_missing_folder();
}

void EditorDiskWatch::watch_missing_folder() {
    const QString folder = path_text(tab_.document()->path().parent_path());
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) watcher_->addPath(folder);
}

void EditorDiskWatch::check_external_change(const QString&) {
    editor::Document* document = tab_.document();
    if (document->path().empty()) return;
    watch_file();
    const std::optional<DiskStat> now = read_disk_stat();
    std::error_code error;
    const bool exists = fs::exists(document->path(), error);
    if (exists) {
        // A mapped file cut short behind us reads as zeros: never reload that silently.
        const bool shrunk = document->table().base_changed_on_disk();
        // Equal size and time mean a repeated event or a write already recorded. A shrunk file
        // goes on regardless.
        if (!shrunk && now && last_disk_stat_ && *now == *last_disk_stat_) return;
        if (tab_.is_dirty() || document->table().mapped() || shrunk ||
            document->table().size() >= kSilentReloadBytes) {
            // Recorded before the signal, so another event for the same change is not announced
            // twice.
            last_disk_stat_ = now;
            emit tab_.externalChangeDetected();
            return;
        }
        TextView* view = tab_.view();
        uint32_t line = 1;
        if (!view->selections().ranges.empty())
            line = document->table().line_of(view->selections().ranges[0].caret) + 1;
        if (tab_.load_file(document->path().wstring(), std::nullopt) == 0) {
            // The load put another document into the tab.
            document = tab_.document();
            const uint32_t count = std::max<uint32_t>(1, document->table().line_count());
            const uint32_t target = std::clamp<uint32_t>(line, 1, count) - 1;
            const uint64_t offset = document->table().line_start(target);
            view->selections().set_primary(offset, offset);
            view->scroll_to_primary();
            tab_.emit_cursor_position();
            emit tab_.statusMessage(tr("File reloaded (changed on disk)"));
        } else {
            // Undecodable now, or no longer a regular file: keep the text and say so.
            last_disk_stat_ = now;
            emit tab_.externalChangeDetected();
        }
        return;
    }
    // An active banner with no recorded pair means the deletion was already announced.
    if (tab_.external_banner()->is_active() && !last_disk_stat_) return;
    // With nothing recorded, a file put back counts as changed even if its size and time are the
    // same.
    last_disk_stat_.reset();
    emit tab_.externalFileDeleted();
    emit tab_.statusMessage(tr("File deleted on disk"));
}

}  // namespace qel_app
