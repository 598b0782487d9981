/*
 * Writes a window's documents to disk and decides what may close. A save goes from the current tab
 * to its own path or, through a prompt, to a new one; a new format may then replace the tab with a
 * rich one. Closing gathers the dirty tabs, leaves out those a recovery record covers and asks
 * once about the rest, and a refusal, a failed save or a name clash stops the close. A timer, once
 * start_autosave has made it, saves eligible text tabs; its state follows the settings and the
 * project overrides.
 */
#include "app/window/SaveCloseFlow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/editing/SaveDocument.h"
#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/frame/Restart.h"
#include "app/frame/SettingsStore.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichSaveLoss.h"
#include "app/search/FindInFilesDock.h"
#include "app/window/MainWindow.h"
#include "app/rich/RichTabAccess.h"
#include "app/window/TabKinds.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

constexpr int kExportedMs = 5000;

// Takes the part after the last dot only: "Notes.old.PDF" gives "pdf".
QString lower_suffix(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// One file under two spellings: the same weakly canonical form, or the same device and inode
// (a hard link, or a symbolic link to it).
bool same_file(const QString& a, const QString& b) {
    if (same_path(a, b)) return true;
    std::error_code ec;
    // The weakly canonical form also exists for a path whose last parts are not on disk yet, which
    // is usual for a Save As target.
    const std::filesystem::path ca = std::filesystem::weakly_canonical(fs_path(a), ec);
    if (!ec) {
        const std::filesystem::path cb = std::filesystem::weakly_canonical(fs_path(b), ec);
        if (!ec && ca == cb) return true;
    }
    ec.clear();
    // This asks the file system and so needs files that exist; an error counts as two different
    // files.
    const bool equivalent = std::filesystem::equivalent(fs_path(a), fs_path(b), ec);
    return !ec && equivalent;
}

constexpr int kAutosaveFailedMs = 8000;
constexpr int kDefaultIntervalSec = 30;
constexpr int kMinIntervalSec = 5;
constexpr int kMaxIntervalSec = 600;

}  // namespace

SaveCloseFlow::SaveCloseFlow(MainWindow& window, WindowPrompts& prompts,
                             WindowNeighbours& neighbours, editor::PluginManager& plugins)
    : window_(window), prompts_(prompts), neighbours_(neighbours), plugins_(plugins) {}

void SaveCloseFlow::start_autosave() {
    // The window is the timer's parent and deletes it. It is made before the settings connection
    // and the first restart, because restart_autosave_timer returns at once while there is no
    // timer.
    autosave_timer_ = new QTimer(&window_);
    QObject::connect(autosave_timer_, &QTimer::timeout, &window_, [this] { autosave_tick(); });
    QObject::connect(&SettingsStore::instance(), &SettingsStore::changed, &window_,
                     [this](const QString& key) {
                         if (key == QLatin1String("settings/autosave/enabled") ||
                             key == QLatin1String("settings/autosave/intervalSec"))
                             restart_autosave_timer();
                     });
    restart_autosave_timer();
}

void SaveCloseFlow::stop_autosave() {
    if (autosave_timer_ != nullptr) autosave_timer_->stop();
}

void SaveCloseFlow::on_action_save() {
    DocumentTab* tab = window_.current_tab();
    if (tab == nullptr) return;
    if (tab->is_untitled()) {
        on_action_save_as();
        return;
    }
    // A save that failed without being cancelled offers another path; one the user cancelled ends
    // here, with no second prompt.
    if (!tab->save() && !tab->save_cancelled()) on_action_save_as();
}

void SaveCloseFlow::on_action_save_as() {
    if (window_.current_tab() == nullptr) return;
    const QString path =
        prompts_.save_file(&window_, MainWindow::tr("Save As"), QString(), QString());
    if (!path.isEmpty()) save_tab_as(path);
}

// Works on the current tab and returns true when a file was written, be it the tab's own new file
// or a PDF copy. The clash check comes before any write, so a refused name leaves the disk
// untouched.
bool SaveCloseFlow::save_tab_as(const QString& path) {
    DocumentTab* tab = window_.current_tab();
    if (tab == nullptr) return false;
    if (check_name_clash(tab, path)) return false;
    // Worked out before the save, while the tab still holds its document in the old format, but
    // reported only once the write has succeeded.
    const bool loses = loses_formatting(tab, path);
    const QString suffix = lower_suffix(path);
    auto* text = qobject_cast<EditorWidget*>(tab);
    RichTabAccess* rich = neighbours_.rich_tab(tab);
    const QString failed = MainWindow::tr("Could not save the document to:\n%1").arg(path);

    QTextDocument* rich_doc = rich != nullptr ? rich->rich_document() : nullptr;
    // Holds for a tab with a rich document or a text document; any other tab falls through to its
    // own save_as, even with a ".pdf" name.
    if (suffix == QLatin1String("pdf") &&
        (rich_doc != nullptr || (text != nullptr && text->document() != nullptr))) {
        if (!pdf_writer_ready(path, MainWindow::tr("Save As"))) return false;
        // A copy: the tab keeps its own path, title and dirty state.
        SaveSource source;
        if (rich_doc != nullptr) {
            source.kind = 1;
            source.rich_document = rich_doc;
        } else {
            // A text tab hands over its line ends, encoding and raw-byte state along with the
            // text, and asks for a conversion to rich content, since the PDF goes through a rich
            // writer.
            const editor::Document* doc = text->document();
            source.document = text->document();
            source.eol = int32_t(doc->eol());
            source.encoding = int32_t(doc->encoding());
            source.keep_bytes = doc->keep_bytes();
            source.keep_breaks = doc->raw_breaks();
            source.convert_to_rich = true;
        }
        if (save_document(fs_path(path), source, plugins_)) {
            if (loses) show_dropped_formatting(path);
            window_.show_status(MainWindow::tr("Exported to %1").arg(path), kExportedMs);
            return true;
        }
        prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Save As"), failed,
                         QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }

    if (!tab->save_as(path.toStdWString())) {
        if (!tab->save_cancelled())
            prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Save As"), failed,
                             QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    if (loses) show_dropped_formatting(path);
    if (window_.project_panel() != nullptr) window_.project_panel()->reveal_path(path);
    const int index = window_.tabs()->indexOf(tab);
    if (rich != nullptr) {
        // The tab's codec is compared with the one for the new suffix. When they differ, the
        // written file is opened afresh in a tab of the new codec, at the same cursor position. If
        // no such tab can be made, the old tab stays and drops its recovery base, which belonged
        // to the former codec.
        if (rich->rich_codec() != window_.rich_codec_for_suffix(suffix)) {
            if (reopen_in_rich_tab(index, fs_path(path), rich->cursor_position()) != nullptr)
                return true;
            drop_recovery_base_if_codec_changed(tab, path);
        }
    } else if (text != nullptr && text->writes_rich()) {
        // A text tab whose save wrote rich content is replaced too, with the cursor at the start.
        // After a successful reopen the function returns at once, because `tab` is then out of the
        // tab bar and waiting for deletion.
        if (reopen_in_rich_tab(index, fs_path(path), 0) != nullptr) return true;
    }
    window_.tabs()->setTabText(index, QFileInfo(path).fileName());
    window_.update_tab_label(tab);
    return true;
}

// Compares `path` with every other titled document tab. The tab being saved is skipped, so saving
// it under its own name is no clash, and untitled tabs are skipped because they hold no file.
bool SaveCloseFlow::check_name_clash(DocumentTab* tab, const QString& path) {
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* other = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (other == nullptr || other == tab || other->is_untitled()) continue;
        if (!same_file(QString::fromStdWString(other->path()), path)) continue;
        prompts_.message(
            &window_, QMessageBox::Warning, MainWindow::tr("Save As"),
            MainWindow::tr("%1 is open in another tab. Close that tab or choose another name.")
                .arg(QFileInfo(path).fileName()),
            QMessageBox::Ok, QMessageBox::Ok);
        return true;
    }
    return false;
}

// False for a tab without a rich document. Otherwise the document is measured against what the
// writer for the new suffix can keep, so the same document may lose formatting under one suffix
// and none under another.
bool SaveCloseFlow::loses_formatting(DocumentTab* tab, const QString& path) {
    RichTabAccess* rich = neighbours_.rich_tab(tab);
    if (rich == nullptr || rich->rich_document() == nullptr) return false;
    return rich_save_loses_formatting(rich->rich_document(),
                                      rich_writer_traits(plugins_, lower_suffix(path)));
}

bool SaveCloseFlow::pdf_writer_ready(const QString& path, const QString& title) {
    // Without a PDF writer the save road would write the document's plain text under ".pdf"; a
    // text tab goes through the rich writer too, so a text writer for the suffix does not count.
    const std::string extension = "pdf";
    if (plugins_.rich_writer_for(extension) != nullptr) return true;
    prompts_.message(&window_, QMessageBox::Warning, title,
                     MainWindow::tr("Cannot save %1: no enabled plug-in writes .%2 files")
                         .arg(QFileInfo(path).fileName(), QString::fromStdString(extension)),
                     QMessageBox::Ok, QMessageBox::Ok);
    return false;
}

void SaveCloseFlow::show_dropped_formatting(const QString& path) {
    prompts_.message(&window_, QMessageBox::Information, MainWindow::tr("Save As"),
                     dropped_formatting_text(QFileInfo(path).suffix()), QMessageBox::Ok,
                     QMessageBox::Ok);
}

// Replaces the tab at `index` with a rich tab on `path` and returns the new tab. It returns null,
// with the old tab untouched, when the page is no document tab, no codec serves the suffix, rich
// tabs are not available or the new tab cannot be made. The file must already be written, as the
// new tab is made from its path.
DocumentTab* SaveCloseFlow::reopen_in_rich_tab(int index, const std::filesystem::path& path,
                                               int position) {
    auto* old = qobject_cast<DocumentTab*>(window_.tabs()->widget(index));
    // u8string yields char8_t, which fromUtf8 is given here as plain char; the bytes are the same
    // UTF-8.
    const std::u8string utf8 = path.u8string();
    const QString file =
        QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
    PluginRichCodec* codec = window_.rich_codec_for_suffix(lower_suffix(file));
    const TabKinds& kinds = tab_kinds();
    if (old == nullptr || codec == nullptr || !kinds.rich) return nullptr;
    std::unique_ptr<DocumentTab> made = kinds.rich(*codec, plugins_, file, &window_);
    if (made == nullptr) return nullptr;
    // The unique_ptr gives the tab up here; insertTab below hands it to the tab widget, its new
    // owner.
    DocumentTab* tab = made.release();
    if (RichTabAccess* rich = neighbours_.rich_tab(tab)) rich->set_cursor_position(position);

    // From here on nothing can fail, so the old tab may go. It leaves the recovery keeper and
    // loses its signals to the window first, so that its removal sets off no window handler on a
    // tab that is going away.
    window_.recovery_keeper()->untrack(old, true);
    QObject::disconnect(old, nullptr, &window_, nullptr);
    window_.tabs()->removeTab(index);
    // Deleted from the event loop and not at once, because save_tab_as, further up the stack,
    // still holds pointers to this tab.
    old->deleteLater();

    window_.tabs()->insertTab(index, tab, QFileInfo(file).fileName());
    window_.tabs()->setTabToolTip(index, file);
    window_.tabs()->setCurrentIndex(index);
    // Wired last, once the tab is in place and current, so the window's handlers do not see the
    // steps of the swap.
    window_.wire_tab(tab);
    return tab;
}

// Does nothing for a tab that is not rich or whose codec also serves the new suffix; only a change
// of codec makes the recovery base useless.
void SaveCloseFlow::drop_recovery_base_if_codec_changed(DocumentTab* tab, const QString& path) {
    RichTabAccess* rich = neighbours_.rich_tab(tab);
    if (rich == nullptr) return;
    if (rich->rich_codec() != window_.rich_codec_for_suffix(lower_suffix(path)))
        rich->drop_recovery_base();
}

void SaveCloseFlow::on_tab_close(int index) {
    QWidget* page = window_.tabs()->widget(index);
    if (page == nullptr) return;
    auto* tab = qobject_cast<DocumentTab*>(page);
    // A page that is no document has nothing to save, so it closes without a question.
    if (tab == nullptr) {
        window_.tabs()->removeTab(index);
        return;
    }
    // A waiting recovery banner holds text that exists only in its record.
    if ((tab->is_dirty() || tab->recovery_pending()) &&
        prompts_.message(&window_, QMessageBox::Question, MainWindow::tr("Close"),
                         MainWindow::tr("Document has unsaved changes. Close anyway?"),
                         QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    // The keeper must let go of the tab before it is deleted, or it would be left with a dangling
    // pointer.
    window_.recovery_keeper()->untrack(tab, true);
    // The index is looked up again because the question ran a nested event loop in which tabs may
    // have moved. removeTab only takes the page out of the widget, hence the delete after it.
    window_.tabs()->removeTab(window_.tabs()->indexOf(tab));
    delete tab;
}

QList<DocumentTab*> SaveCloseFlow::dirty_tabs() const {
    QList<DocumentTab*> dirty;
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (tab != nullptr && tab->is_dirty()) dirty.append(tab);
    }
    return dirty;
}

// Returns the tabs of `tabs` that still need the question, in the same order. With
// records_restored_at_start_ off, the test stops at once, nothing is flushed and every tab is
// returned. With it on, a tab is left out when its flush succeeded or its recovery banner is
// waiting, and in both cases only if it has a record path.
QList<DocumentTab*> SaveCloseFlow::tabs_needing_answer(const QList<DocumentTab*>& tabs) {
    QList<DocumentTab*> left;
    for (DocumentTab* tab : tabs) {
        // Only a record that the next start brings back makes the question unnecessary. A flush
        // that found nothing to keep does not count: changes too large to copy read as clean.
        const bool safe =
            records_restored_at_start_ &&
            ((window_.recovery_keeper()->flush(tab) &&
              !window_.recovery_keeper()->recovery_path(tab).isEmpty()) ||
             (tab->recovery_pending() && !window_.recovery_keeper()->recovery_path(tab).isEmpty()));
        if (!safe) left.append(tab);
    }
    // One wait after the loop covers the flushes of all tabs, so the records that spared a
    // question are written before the caller goes on to close.
    window_.recovery_keeper()->wait_for_writes();
    return left;
}

// Asks one question for all of `tabs` and returns whether the close may go on; an empty list needs
// no question. Cancel changes nothing. Any answer but Cancel and Save discards the recovery
// records, so the next start does not bring back text the user gave up.
bool SaveCloseFlow::confirm_close(const QList<DocumentTab*>& tabs) {
    if (tabs.isEmpty()) return true;
    const QMessageBox::StandardButton answer = prompts_.message(
        &window_, QMessageBox::Question, MainWindow::tr("Unsaved changes"),
        MainWindow::tr("%n document(s) have unsaved changes. Save before closing?", nullptr,
                       int(tabs.size())),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel) return false;
    if (answer != QMessageBox::Save) {
        for (DocumentTab* tab : tabs) window_.recovery_keeper()->discard(tab);
        window_.recovery_keeper()->wait_for_writes();
        return true;
    }
    // Always returns false, so that a failed save ends the close; the message is left out when the
    // user cancelled the save.
    auto failed = [this](DocumentTab* tab) {
        if (!tab->save_cancelled())
            prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Save failed"),
                             MainWindow::tr("Could not write to disk."), QMessageBox::Ok,
                             QMessageBox::Ok);
        return false;
    };
    // Tabs are saved in order and the first failure stops the loop: with three tabs and a failure
    // in the second, the first is saved, the third is not tried and the window stays open.
    for (DocumentTab* tab : tabs) {
        if (!tab->is_untitled()) {
            if (!tab->save()) return failed(tab);
            continue;
        }
        // Brought to the front so that the user sees which untitled document the file prompt is
        // about.
        window_.tabs()->setCurrentWidget(tab);
        const QString path =
            prompts_.save_file(&window_, MainWindow::tr("Save As"), QString(), QString());
        if (path.isEmpty() || check_name_clash(tab, path)) return false;
        const bool loses = loses_formatting(tab, path);
        if (!tab->save_as(path.toStdWString())) return failed(tab);
        // The tab is about to close, so it is not reopened in a rich tab as in save_tab_as; only
        // the recovery base of the former codec is dropped.
        drop_recovery_base_if_codec_changed(tab, path);
        if (loses) show_dropped_formatting(path);
    }
    return true;
}

bool SaveCloseFlow::ask_before_close() {
    // A window already closing has had its answer and is not asked again.
    if (window_.closing()) return true;
    return confirm_close(tabs_needing_answer(dirty_tabs()));
}

// Asks for this window first, then for each other main window that is not closing. Windows whose
// tabs are all covered by recovery records are passed over without being raised. One refusal stops
// the quit and leaves the remaining windows unasked.
bool SaveCloseFlow::ask_before_quit() {
    if (!ask_before_close()) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<MainWindow*>(w);
        if (other == nullptr || other == &window_ || other->closing()) continue;
        const QList<DocumentTab*> tabs = other->tabs_needing_answer(other->dirty_tabs());
        if (tabs.isEmpty()) continue;
        // Raised before its question, so that the box appears with the window it speaks of.
        other->raise();
        other->activateWindow();
        if (!other->confirm_close(tabs)) return false;
    }
    return true;
}

// Starts from the application settings and lets the project `owner` override them value by value;
// an empty or unknown owner gets the settings alone. With autosave off in the settings and a
// project that sets only autosave to true, the result has autosave on and keep_unsaved as in the
// settings.
UnsavedPolicy SaveCloseFlow::unsaved_policy(const QString& owner) const {
    const SettingsStore& store = SettingsStore::instance();
    UnsavedPolicy policy;
    policy.keep_unsaved = store.value(QStringLiteral("settings/session/keepUnsaved")).toBool();
    policy.autosave = store.value(QStringLiteral("settings/autosave/enabled")).toBool();
    if (owner.isEmpty()) return policy;
    const auto it = window_.project_overrides().constFind(owner);
    if (it == window_.project_overrides().constEnd()) return policy;
    if (it->keep_unsaved) policy.keep_unsaved = *it->keep_unsaved;
    if (it->autosave) policy.autosave = *it->autosave;
    return policy;
}

void SaveCloseFlow::restart_autosave_timer() {
    // A closed window stays alive hidden; it must never save what the user left behind.
    if (window_.closing() || autosave_timer_ == nullptr) return;
    // One timer serves the whole window, so it must run as soon as the settings or any single
    // project want autosave; autosave_tick then sorts out the tabs by their own project.
    bool on = unsaved_policy(QString()).autosave;
    for (auto it = window_.project_overrides().cbegin();
         !on && it != window_.project_overrides().cend(); ++it)
        on = unsaved_policy(it.key()).autosave;
    bool ok = false;
    int seconds =
        SettingsStore::instance().value(QStringLiteral("settings/autosave/intervalSec")).toInt(&ok);
    // A missing, unreadable, zero or negative value becomes 30 seconds, and the rest is held
    // between 5 and 600: 0 gives 30, 2 gives 5 and 5000 gives 600.
    if (!ok || seconds <= 0) seconds = kDefaultIntervalSec;
    seconds = std::clamp(seconds, kMinIntervalSec, kMaxIntervalSec);
    if (!on) {
        autosave_timer_->stop();
        return;
    }
    // setInterval already restarts a running timer with the new interval, so start is needed only
    // for a stopped one.
    autosave_timer_->setInterval(seconds * 1000);
    if (!autosave_timer_->isActive()) autosave_timer_->start();
}

// Saves each tab that passes all the checks below, and skips the others until a later tick. Only
// text editors count; rich tabs are never saved here.
void SaveCloseFlow::autosave_tick() {
    if (window_.closing()) return;
    // Inside a question's nested loop nothing is written behind the user's back.
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return;
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* text = qobject_cast<EditorWidget*>(window_.tabs()->widget(i));
        // An untitled tab has no path to write to, and a tick must not open a prompt for one.
        if (text == nullptr || !text->is_dirty() || text->is_untitled() || text->is_read_only())
            continue;
        // A waiting recovery banner means the user has not yet chosen between the file and the
        // record, so the file must stay as it is.
        if (neighbours_.preview_state(text).block_editing || text->recovery_pending()) continue;
        // Another program's change is never overwritten, even before the watcher reports it.
        if (text->external_change_pending() || !text->disk_unchanged()) continue;
        const editor::Document* doc = text->document();
        // Text with a character its encoding cannot hold is left for a save by hand.
        if (doc == nullptr || doc->first_unencodable()) continue;
        const QString path = QString::fromStdWString(text->path());
        // The timer may be running for another project's sake, so the policy is checked again for
        // the project this path belongs to.
        if (!unsaved_policy(window_.project_of_path(path)).autosave) continue;
        // A failure shows in the status bar only, and the loop goes on with the next tab.
        if (!text->save())
            window_.show_status(
                MainWindow::tr("Autosave failed: %1").arg(QFileInfo(path).fileName()),
                kAutosaveFailedMs);
    }
}

void SaveCloseFlow::store_doc_caches() {
    if (window_.tabs() == nullptr) return;
    // Searches all child widgets, so editors nested deeper than the tab pages are reached too.
    // Each cache is stored before it is released.
    for (EditorWidget* text : window_.findChildren<EditorWidget*>()) {
        text->store_doc_cache();
        text->release_doc_cache();
    }
}

// Export to PDF: a rich tab through the PDF writer, a Markdown tab through its preview's printer.

// '/' stays: on this platform '\' would be part of a file name.
std::string SaveCloseFlow::default_pdf_name(const std::wstring& path) {
    // Only the last extension is replaced: "docs/a.md" proposes "docs/a.pdf" and "b.tar.gz"
    // proposes "b.tar.pdf".
    if (path.empty()) return "untitled.pdf";
    std::filesystem::path pdf = fs_path(QString::fromStdWString(path));
    pdf.replace_extension(".pdf");
    const std::u8string text = pdf.u8string();
    return std::string(text.begin(), text.end());
}

// A rich tab is written at once through save_document, after the check for a PDF writer. Otherwise
// only a Markdown tab with its preview shown can export, and that export reports its result later
// through a callback. Any other tab returns silently, before a file prompt appears.
void SaveCloseFlow::on_action_export_pdf() {
    DocumentTab* tab = window_.current_tab();
    if (tab == nullptr) return;
    const QString proposed =
        QString::fromStdString(default_pdf_name(tab->is_untitled() ? std::wstring() : tab->path()));
    const QString title = MainWindow::tr("Export to PDF");
    const QString filter = MainWindow::tr("PDF (*.pdf)");

    RichTabAccess* rich = neighbours_.rich_tab(tab);
    if (rich != nullptr && rich->rich_document() != nullptr) {
        const QString chosen = prompts_.save_file(&window_, title, proposed, filter);
        if (chosen.isEmpty() || !pdf_writer_ready(chosen, title)) return;
        SaveSource source;
        source.kind = 1;
        source.rich_document = rich->rich_document();
        if (save_document(fs_path(chosen), source, plugins_))
            window_.show_status(MainWindow::tr("Exported to %1").arg(chosen), kExportedMs);
        else
            prompts_.message(&window_, QMessageBox::Warning, title,
                             MainWindow::tr("Failed to write file: %1").arg(chosen),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    auto* text = qobject_cast<EditorWidget*>(tab);
    if (text == nullptr || text->document() == nullptr) return;
    const std::string extension = text->document()->extension();
    if (extension != "md" && extension != "markdown") return;
    if (!neighbours_.preview_state(text).shown) return;
    const QString chosen = prompts_.save_file(&window_, title, proposed, filter);
    if (chosen.isEmpty()) return;
    // The export may finish after the window is gone, so the callback holds a guarded pointer that
    // turns null and copies `chosen` instead of referring to it.
    QPointer<MainWindow> self(&window_);
    const bool started = text->export_preview_pdf(chosen, [self, chosen](bool ok) {
        if (self == nullptr) return;
        self->show_status(ok ? MainWindow::tr("Exported to %1").arg(chosen)
                             : MainWindow::tr("Failed to save the PDF"),
                          kExportedMs);
    });
    // This covers an export that never began; one that began and then failed is reported by the
    // callback in the status bar.
    if (!started)
        prompts_.message(&window_, QMessageBox::Warning, title,
                         MainWindow::tr("Markdown preview is not available."), QMessageBox::Ok,
                         QMessageBox::Ok);
}

}  // namespace qel_app
