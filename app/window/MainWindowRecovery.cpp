// Recovery records at start: a session entry with a record comes back with its unsaved text,
// records no session names are adopted, and files and records that crashed a run are held back.
#include <QFile>
#include <QFileInfo>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/QuarantineList.h"
#include "app/workspace/RecoveryId.h"
#include "app/workspace/RecoveryKeeper.h"
#include "app/workspace/RecoveryPaths.h"
#include "app/workspace/WorkspacePaths.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

namespace {

// Brings unsaved text back from recovery records. For one session entry, restore_recovery_record
// opens or creates the tab and applies the record only if it can be read, matches the entry, is
// not quarantined and fits the tab; otherwise the record file stays on disk.
// adopt_recovery_orphans turns records that no session names into queue entries of the same form.
// A quarantined record is parked in held_recovery_entry_ and quarantine_banner_path_ until
// on_quarantine_restore hands both back to the same method.
const QLatin1String kPluginKind("plugin:");

}  // namespace

// Returns the tab that now stands for the entry, or null if there is none. A tab does not prove
// that the record was applied: most checks leave the record alone and still return the tab already
// opened.
DocumentTab* MainWindow::restore_recovery_record(const OwnerTab& entry, const QString& file) {
    const QString path = entry.tab.path;
    // Tested before anything else, because even the existence check below would reach out to a
    // network path.
    if (!entry.owner.isEmpty() && !path.isEmpty() &&
        network_path_kind(entry.owner, path) != NetworkPathKind::Local)
        return nullptr;
    std::optional<editor::encoding::TextEncoding> encoding;
    if (!entry.tab.encoding.isEmpty())
        encoding = editor::encoding::from_name(entry.tab.encoding.toStdString());

    editor::recovery::RecordResult read = editor::recovery::read_record(fs_path(file));
    // A text record holds the text of a tab that was open as text: its file opens as text again,
    // a binary one included, without a question the restore may not ask.
    const bool text_record = read.status == editor::recovery::RecordStatus::ok &&
                             !QString::fromStdString(read.record.kind).startsWith(kPluginKind);
    DocumentTab* tab = nullptr;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Opening as text is asked for only if the file is not open yet.
        if (!open_file(path, text_record && index_of_open_file(path) < 0, encoding)) return nullptr;
        // open_file reports only success, so the current tab is taken and checked to be this very
        // file; otherwise the text could end up in an unrelated tab.
        tab = current_tab();
        if (tab == nullptr || tab->is_untitled() ||
            !same_path(QString::fromStdWString(tab->path()), path))
            return nullptr;
        if (qobject_cast<EditorWidget*>(tab) == nullptr && neighbours_->rich_tab(tab) == nullptr) {
            qWarning("recovery: %s did not open in an editor; %s left as it is",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
    }

    // Comes after the opening, so a file whose record is unreadable still gets its tab.
    if (read.status != editor::recovery::RecordStatus::ok) {
        qWarning("recovery: %s cannot be read (error %d); left as it is", qUtf8Printable(file),
                 int(read.status));
        return tab;
    }
    editor::recovery::Record& record = read.record;
    // Catches an untitled record paired with a file entry, or the reverse. Two different non-empty
    // paths pass, and the entry's path then replaces the record's.
    if (record.path.empty() != path.isEmpty()) {
        qWarning("recovery: %s does not belong to its session record; left as it is",
                 qUtf8Printable(file));
        return tab;
    }
    record.path = path.toStdString();

    // Has to come before the text is applied. The entry and the record file are both kept, since a
    // later restore from the banner needs the pair.
    if (is_quarantined(file)) {
        qWarning("recovery: %s not restored: quarantined after a previous abnormal termination",
                 qUtf8Printable(file));
        held_recovery_entry_ = entry;
        quarantine_banner_path_ = file;
        if (quarantine_banner_ != nullptr) {
            QString name = path.isEmpty() ? entry.tab.title : QFileInfo(path).fileName();
            if (name.isEmpty()) name = QStringLiteral("[Untitled]");
            crashed_on_recovery_message(*quarantine_banner_, name);
        }
        return tab;
    }

    const bool rich = QString::fromStdString(record.kind).startsWith(kPluginKind);
    if (tab != nullptr) {
        const bool fits = rich ? neighbours_->rich_tab(tab) != nullptr
                               : qobject_cast<EditorWidget*>(tab) != nullptr;
        if (!fits) {
            qWarning("recovery: %s is open in another kind of tab than %s needs; left as it is",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
        // The tab's own changes, or a record already tracked for it, must not be overwritten by
        // this text.
        if (tab->is_dirty() || !recovery_keeper_->recovery_path(tab).isEmpty()) {
            qWarning("recovery: %s is open with changes; %s left for the next start",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
    }

    if (rich) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (path.isEmpty() || plugins_->rich_reader_for(suffix.toStdString()) == nullptr) {
            qWarning("recovery: no plugin opens %s; %s left as it is", qUtf8Printable(path),
                     qUtf8Printable(file));
            return tab;
        }
        // Rich records are applied by the rich editor's own session restore, which this window
        // has no tab for yet; the record waits for it.
        qWarning("recovery: no rich editor restores %s; %s left as it is", qUtf8Printable(path),
                 qUtf8Printable(file));
        return tab;
    }

    bool created = false;
    // No tab exists here if the record is untitled or its file is gone from disk; the text then
    // gets a new editor tab.
    if (tab == nullptr) {
        auto* text = new EditorWidget(*plugins_, web_preview_host_.get(), this);
        text->set_title(entry.tab.title);
        const int index = tabs_->addTab(text, tab_title(text));
        if (!path.isEmpty()) tabs_->setTabToolTip(index, path);
        tabs_->setCurrentIndex(index);
        wire_tab(text);
        tab = text;
        created = true;
    }

    // Cannot be null: rich records have returned above, an existing tab has passed the check of
    // its kind, and a new one is an EditorWidget.
    auto* text = qobject_cast<EditorWidget*>(tab);
    {
        // Set up before the text is applied, as that is the step in which a bad record could end
        // the run.
        PendingOpenGuard guard(file);
        text->restore_from_recovery(record, encoding);
        guard.release_later(file);
    }

    if (tab->is_dirty() || tab->recovery_pending()) {
        // The tab takes the id under which the session named the record, and it does so before
        // save_session below.
        tab->set_tab_id(entry.tab.recovery);
        recovery_keeper_->track_restored(tab, file);
        update_tab_label(tab);
        update_eol_actions();
        update_actions();
        update_status_bar();
        save_session();
        return tab;
    }

    // Nothing left to apply: the record has served its purpose.
    if (is_recovery_record_path(file)) QFile::remove(file);
    // A tab made only for this record has nothing to show and goes again, while the tab of an
    // existing file stays open.
    if (created) {
        recovery_keeper_->untrack(tab, true);
        tabs_->removeTab(tabs_->indexOf(tab));
        delete tab;
        return nullptr;
    }
    return tab;
}

// Only queues entries; no text is applied here. The scopes are moved out of the member, so a
// second call finds none and queues nothing twice.
void MainWindow::adopt_recovery_orphans() {
    const QList<RecoveryScope> scopes = std::exchange(recovery_scopes_, {});
    // An id is added only once its record has passed the checks, so an unreadable copy in one
    // scope does not block a good one in a later scope.
    QSet<QString> adopted;
    for (const RecoveryScope& scope : scopes) {
        for (const QString& id : list_orphan_recovery_files(scope.dir, scope.session_ids)) {
            if (!is_recovery_id(id) || adopted.contains(id)) continue;
            const QString file = recovery_file_path(scope.dir, id);
            const editor::recovery::RecordResult read = editor::recovery::read_record(fs_path(file));
            if (read.status != editor::recovery::RecordStatus::ok) {
                qWarning("recovery: orphan %s cannot be read (error %d); left as it is",
                         qUtf8Printable(file), int(read.status));
                continue;
            }
            const QString path = QString::fromStdString(read.record.path);
            // In a project's scope, a record with a path must name a local file of that same
            // project. Records without a path, and scopes without a project, skip this test.
            if (!scope.project.isEmpty() && !path.isEmpty() &&
                (network_path_kind(scope.project, path) != NetworkPathKind::Local ||
                 !same_path(project_of_path(path), scope.project))) {
                qWarning("recovery: orphan %s names a path outside the project; left as it is",
                         qUtf8Printable(file));
                continue;
            }
            adopted.insert(id);
            // The queued entry carries only the id, so the file it came from is remembered here.
            orphan_files_.insert(id, file);
            OwnerTab entry;
            entry.tab.path = path;
            entry.tab.recovery = id;
            entry.tab.title = QString::fromStdString(read.record.title);
            entry.owner = project_of_path(path);
            restore_queue_.append(entry);
        }
    }
}

void MainWindow::show_quarantined(const QString& path) {
    entry("show_quarantined", {path});
    if (quarantine_banner_ == nullptr || path.endsWith(QLatin1String(".qelrec"))) return;
    // Kept for on_quarantine_restore, which acts on the path shown last.
    quarantine_banner_path_ = path;
    crashed_on_open_message(*quarantine_banner_, QFileInfo(path).fileName());
}

// Drops the path from the stored session of each open project.
void MainWindow::forget_in_sessions(const QString& path) {
    entry("forget_in_sessions", {path});
    for (const ProjectEntry& project : open_projects_) {
        const QString file = session_file_for_project(project.project_file);
        QStringList paths{path};
        const QString written = to_written_path(open_projects_, path);
        // A session may name the file by its written path, so that spelling is dropped too if it
        // differs.
        if (written != path) paths.append(written);
        // The cached copy goes as well, or it could bring the dropped path back.
        if (drop_session_paths(file, paths)) session_cache_.remove(file);
    }
}

void MainWindow::on_quarantine_restore() {
    // Emptied as it is read, so a second click finds no path and does nothing.
    const QString path = std::exchange(quarantine_banner_path_, QString());
    if (path.isEmpty()) return;
    // Must precede the restore, which would otherwise find the record quarantined and hold it back
    // again.
    unquarantine(path);
    const OwnerTab held = std::exchange(held_recovery_entry_, OwnerTab());
    restore_recovery_record(held, path);
}

}  // namespace qel_app
