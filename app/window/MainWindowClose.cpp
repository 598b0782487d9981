// Closing a tab, a window and the program: the questions about unsaved text, the saving an answer
// starts, and what a window lets go of once its close is accepted.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/Restart.h"
#include "app/search/FindInFilesDock.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/RecoveryKeeper.h"

namespace qel_app {

void MainWindow::on_tab_close(int index) {
    QWidget* page = tabs_->widget(index);
    if (page == nullptr) return;
    auto* tab = qobject_cast<DocumentTab*>(page);
    if (tab == nullptr) {
        tabs_->removeTab(index);
        return;
    }
    // A waiting recovery banner holds text that exists only in its record.
    if ((tab->is_dirty() || tab->recovery_pending()) &&
        prompts_->message(this, QMessageBox::Question, tr("Close"),
                          tr("Document has unsaved changes. Close anyway?"),
                          QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    recovery_keeper_->untrack(tab, true);
    tabs_->removeTab(tabs_->indexOf(tab));
    delete tab;
}

QList<DocumentTab*> MainWindow::dirty_tabs() const {
    QList<DocumentTab*> dirty;
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(tabs_->widget(i));
        if (tab != nullptr && tab->is_dirty()) dirty.append(tab);
    }
    return dirty;
}

QList<DocumentTab*> MainWindow::tabs_needing_answer(const QList<DocumentTab*>& tabs) {
    QList<DocumentTab*> left;
    for (DocumentTab* tab : tabs) {
        // Only a record that the next start brings back makes the question unnecessary. A flush
        // that found nothing to keep does not count: changes too large to copy read as clean.
        const bool safe =
            records_restored_at_start_ &&
            ((recovery_keeper_->flush(tab) && !recovery_keeper_->recovery_path(tab).isEmpty()) ||
             (tab->recovery_pending() && !recovery_keeper_->recovery_path(tab).isEmpty()));
        if (!safe) left.append(tab);
    }
    recovery_keeper_->wait_for_writes();
    return left;
}

bool MainWindow::confirm_close(const QList<DocumentTab*>& tabs) {
    if (tabs.isEmpty()) return true;
    const QMessageBox::StandardButton answer = prompts_->message(
        this, QMessageBox::Question, tr("Unsaved changes"),
        tr("%1 document(s) have unsaved changes. Save before closing?").arg(tabs.size()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel) return false;
    if (answer != QMessageBox::Save) {
        for (DocumentTab* tab : tabs) recovery_keeper_->discard(tab);
        recovery_keeper_->wait_for_writes();
        return true;
    }
    auto failed = [this](DocumentTab* tab) {
        if (!tab->save_cancelled())
            prompts_->message(this, QMessageBox::Warning, tr("Save failed"),
                              tr("Could not write to disk."), QMessageBox::Ok, QMessageBox::Ok);
        return false;
    };
    for (DocumentTab* tab : tabs) {
        if (!tab->is_untitled()) {
            if (!tab->save()) return failed(tab);
            continue;
        }
        tabs_->setCurrentWidget(tab);
        const QString path = prompts_->save_file(this, tr("Save As"), QString(), QString());
        if (path.isEmpty() || check_name_clash(tab, path)) return false;
        const bool loses = loses_formatting(tab, path);
        if (!tab->save_as(path.toStdWString())) return failed(tab);
        drop_recovery_base_if_codec_changed(tab, path);
        if (loses) show_dropped_formatting(path);
    }
    return true;
}

bool MainWindow::ask_before_close() {
    if (closing_) return true;
    return confirm_close(tabs_needing_answer(dirty_tabs()));
}

bool MainWindow::ask_before_quit() {
    if (!ask_before_close()) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<MainWindow*>(w);
        if (other == nullptr || other == this || other->closing_) continue;
        const QList<DocumentTab*> tabs = other->tabs_needing_answer(other->dirty_tabs());
        if (tabs.isEmpty()) continue;
        other->raise();
        other->activateWindow();
        if (!other->confirm_close(tabs)) return false;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool forced = neighbours_->update_installing() || restart_requested();
    if (!forced && !ask_before_close()) {
        event->ignore();
        return;
    }
    close_window_now(event);
}

void MainWindow::close_window_now(QCloseEvent* event) {
    if (event != nullptr) event->accept();
    if (std::exchange(closing_, true)) return;
    // Hidden, not destroyed: nothing of this window may be written after the user let it go.
    autosave_timer_->stop();
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* tab = qobject_cast<DocumentTab*>(tabs_->widget(i)))
            recovery_keeper_->untrack(tab, false);
    store_doc_caches();
    neighbours_->release_owner(this);
    // A running PDF extraction is stopped here once extraction exists.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window != nullptr && !window->closing_) window->refresh_search_rules();
    }
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock_)) search->clear_results();
}

}  // namespace qel_app
