// The recent-files and recent-projects menus: rows rebuilt from their lists at every showing,
// the digit keys, the missing-file question, noting opened files and the shared length limit.
#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QWidgetAction>

#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/window/MainWindow.h"
#include "app/window/RecentMenuItem.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

// Fills the recent-files and recent-projects menus and carries out a choice made in them. One
// builder serves both menus, and a click on a row and a digit key both end in open_recent_row,
// which closes open popups before it opens the file or project. The entries live in the
// RecentFiles lists, so a change there shows at the next rebuild. Both lists share one length
// limit, read from the settings.
void MainWindow::rebuild_recent_menus(QMenu* menu, RecentFiles& list, bool projects) {
    menu->clear();
    const QStringList entries = list.paths();
    if (entries.isEmpty()) {
        QAction* none =
            menu->addAction(projects ? tr("No recent projects") : tr("No recent files"));
        none->setEnabled(false);
        return;
    }
    auto name_of = [projects](const QString& path) {
        return projects ? project_display_name(path) : QFileInfo(path).fileName();
    };
    // Counts how often each displayed name occurs, so that a row knows if its name is shared: for
    // a/x.txt and b/x.txt the count is 2, and both rows are created with true.
    QHash<QString, int> names;
    for (const QString& path : entries) ++names[name_of(path)];
    for (int i = 0; i < entries.size(); ++i) {
        const QString& path = entries[i];
        auto* row = new RecentMenuItem(path, i, names.value(name_of(path)) > 1, nullptr);
        if (projects)
            row->set_path(project_display_name(path), is_project_file_path(path)
                                                          ? project_home_dir(path)
                                                          : QFileInfo(path).absolutePath());
        auto* action = new QWidgetAction(menu);
        // QWidgetAction takes ownership of the row, which is why the row was created without a
        // parent.
        action->setDefaultWidget(row);
        // The path is captured by value, because entries is gone by the time a row is clicked.
        connect(row, &RecentMenuItem::triggered, this,
                [this, path, projects] { open_recent_row(path, projects); });
        menu->addAction(action);
    }
    menu->addSeparator();
    connect(menu->addAction(tr("Clear Recent")), &QAction::triggered, this,
            [&list] { list.clear(); });
}

void MainWindow::rebuild_recent_files_menu() {
    rebuild_recent_menus(recent_files_menu_, RecentFiles::files(), false);
}

void MainWindow::rebuild_recent_projects_menu() {
    rebuild_recent_menus(recent_projects_menu_, RecentFiles::projects(), true);
}

void MainWindow::open_recent_row(const QString& path, bool projects) {
    // Popups go first, because open_project refuses while one is active. If one will not close,
    // the loop gives up.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    if (!projects) {
        open_recent_entry(path);
        return;
    }
    if (!open_project(path)) return;
    QStringList folders;
    if (const ProjectEntry* entry = find_project_entry(open_projects_, path))
        for (const ProjectFolder& folder : entry->folders)
            if (!folder.network) folders.append(folder.written_path);
    maybe_exclude_from_defender(folders);
}

void MainWindow::open_recent_entry(const QString& path) {
    if (QFileInfo::exists(path)) {
        open_file(path, false, std::nullopt);
        return;
    }
    // Position of the second button below; any other answer keeps the entry.
    const int remove = 1;
    const int answer = prompts_->choose(
        this, QMessageBox::Warning, tr("File not found"),
        tr("%1 is no longer at its saved path.").arg(QFileInfo(path).fileName()), path,
        {{tr("Keep in list"), QMessageBox::RejectRole},
         {tr("Remove from list"), QMessageBox::AcceptRole}},
        remove);
    if (answer == remove) RecentFiles::files().remove(path);
}

void MainWindow::note_recent_file(const QString& path) {
    // Tabs reopened from a session do not count as newly opened, so a restart leaves the order of
    // the list alone.
    if (opening_from_session_) return;
    // '/' separators on every platform, so that two spellings of one file give one entry.
    RecentFiles::files().add(canonical_path(QFileInfo(path).absoluteFilePath()));
}

void MainWindow::apply_recent_limit() {
    RecentFiles::files().set_max(
        SettingsStore::instance().value(QStringLiteral("settings/file/recentFilesMax")).toInt());
    // Takes the limit as the file list kept it, not the raw setting. A setting that is not a
    // number reads as 0.
    RecentFiles::projects().set_max(RecentFiles::files().max());
    if (recent_files_menu_ != nullptr)
        recent_files_menu_->menuAction()->setEnabled(RecentFiles::files().max() > 0);
}

// '1' to '9' open that entry of the focused recent menu, as a click on its row would.
bool MainWindow::recent_menu_key(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const bool files = watched == recent_files_menu_;
    if (!files && watched != recent_projects_menu_) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key < Qt::Key_1 || key > Qt::Key_9) return false;
    const QStringList entries = (files ? RecentFiles::files() : RecentFiles::projects()).paths();
    // Key 1 is row 0 and key 9 is row 8. With five entries, key 6 gives 5, which is past the end,
    // and the event is left unhandled.
    const int i = key - Qt::Key_1;
    if (i >= entries.size()) return false;
    open_recent_row(entries[i], !files);
    return true;
}

}  // namespace qel_app
