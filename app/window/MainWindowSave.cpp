// Saving and Save As: the path from the dialog, the refusal of a name another tab holds, the PDF
// copy, a new format reopened in a rich tab, and the dropped-formatting message.
#include <QFileInfo>
#include <QStatusBar>

#include <filesystem>
#include <system_error>

#include "app/editing/SaveDocument.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/window/MainWindow.h"
#include "app/window/PluginRichCodec.h"
#include "app/window/RichSaveLoss.h"
#include "app/window/RichTabAccess.h"
#include "app/window/TabKinds.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

// Writes the current tab to disk under its own or a chosen name. on_action_save tries the tab's
// path and falls back to on_action_save_as, which asks for a path and hands it to save_tab_as.
// There a name clash is ruled out first, then the formatting loss is judged, and then either a PDF
// copy is exported or the tab itself moves to the new path. After a move to another rich format,
// reopen_in_rich_tab puts a new tab in the old one's place.
constexpr int kExportedMs = 5000;

// Lower case lets suffixes be compared directly: "Notes.PDF" gives "pdf", and a name without a dot
// gives an empty string.
QString lower_suffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// One file under two spellings: the same weakly canonical form, or the same device and inode
// (a hard link, or a symbolic link to it).
bool same_file(const QString& a, const QString& b) {
    if (same_path(a, b)) return true;
    std::error_code ec;
    // The weakly canonical form also works for a name that does not exist yet, the usual case for
    // Save As. A failure here is not final: the check goes on to the file identity below.
    const std::filesystem::path ca = std::filesystem::weakly_canonical(fs_path(a), ec);
    if (!ec) {
        const std::filesystem::path cb = std::filesystem::weakly_canonical(fs_path(b), ec);
        if (!ec && ca == cb) return true;
    }
    ec.clear();
    const bool equivalent = std::filesystem::equivalent(fs_path(a), fs_path(b), ec);
    // An error, such as a target that does not exist, counts as "not the same file".
    return !ec && equivalent;
}

}  // namespace

void MainWindow::on_action_save() {
    DocumentTab* tab = current_tab();
    if (tab == nullptr) return;
    if (tab->is_untitled()) {
        on_action_save_as();
        return;
    }
    // A save the user cancelled stops here. Other failures go on to Save As, so that another name
    // can be chosen.
    if (!tab->save() && !tab->save_cancelled()) on_action_save_as();
}

void MainWindow::on_action_save_as() {
    if (current_tab() == nullptr) return;
    const QString path = prompts_->save_file(this, tr("Save As"), QString(), QString());
    // An empty path means the dialog was dismissed.
    if (!path.isEmpty()) save_tab_as(path);
}

// Returns true once the file is written, as a copy or as the tab's new home. A clash, a failed
// write or a cancelled save returns false.
bool MainWindow::save_tab_as(const QString& path) {
    DocumentTab* tab = current_tab();
    if (tab == nullptr) return false;
    if (check_name_clash(tab, path)) return false;
    // Judged before the write but shown only after it succeeds, so a failed save does not report
    // dropped formatting.
    const bool loses = loses_formatting(tab, path);
    const QString suffix = lower_suffix(path);
    auto* text = qobject_cast<EditorWidget*>(tab);
    RichTabAccess* rich = neighbours_->rich_tab(tab);
    const QString failed = tr("Could not save the document to:\n%1").arg(path);

    QTextDocument* rich_doc = rich != nullptr ? rich->rich_document() : nullptr;
    if (suffix == QLatin1String("pdf") &&
        (rich_doc != nullptr || (text != nullptr && text->document() != nullptr))) {
        // A copy: the tab keeps its own path, title and dirty state.
        SaveSource source;
        if (rich_doc != nullptr) {
            source.kind = 1;
            source.rich_document = rich_doc;
        } else {
            // Plain text takes its line ends, encoding and raw-byte flags along and is marked for
            // conversion to rich text, since this branch has no rich document to offer.
            const editor::Document* doc = text->document();
            source.document = text->document();
            source.eol = int32_t(doc->eol());
            source.encoding = int32_t(doc->encoding());
            source.keep_bytes = doc->keep_bytes();
            source.keep_breaks = doc->raw_breaks();
            source.convert_to_rich = true;
        }
        if (save_document(fs_path(path), source, *plugins_)) {
            if (loses) show_dropped_formatting(path);
            show_status(tr("Exported to %1").arg(path), kExportedMs);
            return true;
        }
        prompts_->message(this, QMessageBox::Warning, tr("Save As"), failed, QMessageBox::Ok,
                          QMessageBox::Ok);
        return false;
    }

    if (!tab->save_as(path.toStdWString())) {
        // A cancelled save gets no second message on top of it.
        if (!tab->save_cancelled())
            prompts_->message(this, QMessageBox::Warning, tr("Save As"), failed, QMessageBox::Ok,
                              QMessageBox::Ok);
        return false;
    }
    if (loses) show_dropped_formatting(path);
    if (project_panel_ != nullptr) project_panel_->reveal_path(path);
    const int index = tabs_->indexOf(tab);
    if (rich != nullptr) {
        // A rich tab is replaced only if the new suffix belongs to another codec. If no
        // replacement can be made, the old tab stays and its recovery base, which belongs to the
        // former codec, is dropped.
        if (rich->rich_codec() != rich_codec_for_suffix(suffix)) {
            if (reopen_in_rich_tab(index, fs_path(path), rich->cursor_position()) != nullptr)
                return true;
            drop_recovery_base_if_codec_changed(tab, path);
        }
    } else if (text != nullptr && text->writes_rich()) {
        // A text tab that now writes a rich format has no rich cursor position to carry over, so
        // the new tab starts at 0.
        if (reopen_in_rich_tab(index, fs_path(path), 0) != nullptr) return true;
    }
    tabs_->setTabText(index, QFileInfo(path).fileName());
    update_tab_label(tab);
    return true;
}

bool MainWindow::check_name_clash(DocumentTab* tab, const QString& path) {
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* other = qobject_cast<DocumentTab*>(tabs_->widget(i));
        // The tab being saved is skipped, so saving onto its own name is no clash. Untitled tabs
        // hold no file.
        if (other == nullptr || other == tab || other->is_untitled()) continue;
        if (!same_file(QString::fromStdWString(other->path()), path)) continue;
        prompts_->message(this, QMessageBox::Warning, tr("Save As"),
                          tr("%1 is open in another tab. Close that tab or choose another name.")
                              .arg(QFileInfo(path).fileName()),
                          QMessageBox::Ok, QMessageBox::Ok);
        return true;
    }
    return false;
}

bool MainWindow::loses_formatting(DocumentTab* tab, const QString& path) {
    RichTabAccess* rich = neighbours_->rich_tab(tab);
    // Tabs without a rich document have no formatting to lose.
    if (rich == nullptr || rich->rich_document() == nullptr) return false;
    return rich_save_loses_formatting(rich->rich_document(),
                                      rich_writer_traits(*plugins_, lower_suffix(path)));
}

void MainWindow::show_dropped_formatting(const QString& path) {
    prompts_->message(this, QMessageBox::Information, tr("Save As"),
                      dropped_formatting_text(QFileInfo(path).suffix()), QMessageBox::Ok,
                      QMessageBox::Ok);
}

// Returns null with the old tab untouched if the suffix has no codec, rich tabs cannot be made or
// the making fails; callers then go on with the old tab. On success the old tab is on its way to
// deletion and must not be used again.
DocumentTab* MainWindow::reopen_in_rich_tab(int index, const std::filesystem::path& path,
                                            int position) {
    auto* old = qobject_cast<DocumentTab*>(tabs_->widget(index));
    const std::u8string utf8 = path.u8string();
    const QString file =
        QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
    PluginRichCodec* codec = rich_codec_for_suffix(lower_suffix(file));
    const TabKinds& kinds = tab_kinds();
    if (old == nullptr || codec == nullptr || !kinds.rich) return nullptr;
    std::unique_ptr<DocumentTab> made = kinds.rich(*codec, *plugins_, file, this);
    if (made == nullptr) return nullptr;
    DocumentTab* tab = made.release();
    if (RichTabAccess* rich = neighbours_->rich_tab(tab)) rich->set_cursor_position(position);

    // The keeper and the window's connections let go of the old tab before it is removed, so no
    // late signal from it reaches the window. removeTab does not delete the page; deleteLater does
    // so once control is back in the event loop.
    recovery_keeper_->untrack(old, true);
    QObject::disconnect(old, nullptr, this, nullptr);
    tabs_->removeTab(index);
    old->deleteLater();

    // The same index keeps the tab's place in the row.
    tabs_->insertTab(index, tab, QFileInfo(file).fileName());
    tabs_->setTabToolTip(index, file);
    tabs_->setCurrentIndex(index);
    wire_tab(tab);
    return tab;
}

void MainWindow::drop_recovery_base_if_codec_changed(DocumentTab* tab, const QString& path) {
    RichTabAccess* rich = neighbours_->rich_tab(tab);
    if (rich == nullptr) return;
    // With an unchanged codec the recovery base stays.
    if (rich->rich_codec() != rich_codec_for_suffix(lower_suffix(path))) rich->drop_recovery_base();
}

}  // namespace qel_app
