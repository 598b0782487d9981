#include "app/window/RecentMenus.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QVariantMap>
#include <QWidgetAction>

#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/window/MainWindow.h"
#include "app/window/RecentMenuItem.h"
#include "app/window/SessionRestorer.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

const QString kProjectNames = QStringLiteral("recent/projectNames");

}  // namespace

RecentMenus::RecentMenus(MainWindow& window, WindowPrompts& prompts)
    : window_(window), prompts_(prompts) {}

QMenu* RecentMenus::add_files_menu(QMenu* file) {
    files_menu_ = file->addMenu(MainWindow::tr("Open &Recent"));
    files_menu_->installEventFilter(&window_);
    QObject::connect(files_menu_, &QMenu::aboutToShow, &window_, [this] { rebuild_files_menu(); });
    return files_menu_;
}

QMenu* RecentMenus::add_projects_menu(QMenu* project) {
    projects_menu_ = project->addMenu(MainWindow::tr("&Recent Projects"));
    projects_menu_->installEventFilter(&window_);
    QObject::connect(projects_menu_, &QMenu::aboutToShow, &window_,
                     [this] { rebuild_projects_menu(); });
    return projects_menu_;
}

void RecentMenus::rebuild(QMenu* menu, RecentFiles& list, bool projects) {
    menu->clear();
    const QStringList entries = list.paths();
    if (entries.isEmpty()) {
        QAction* none = menu->addAction(projects ? MainWindow::tr("No recent projects")
                                                 : MainWindow::tr("No recent files"));
        none->setEnabled(false);
        return;
    }
    auto name_of = [this, projects](const QString& path) {
        return projects ? project_name(path) : QFileInfo(path).fileName();
    };
    QHash<QString, int> names;
    for (const QString& path : entries) ++names[name_of(path)];
    for (int i = 0; i < entries.size(); ++i) {
        const QString& path = entries[i];
        auto* row = new RecentMenuItem(path, i, names.value(name_of(path)) > 1, nullptr);
        if (projects)
            row->set_path(name_of(path), is_project_file_path(path)
                                             ? project_home_dir(path)
                                             : QFileInfo(path).absolutePath());
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(row);
        QObject::connect(row, &RecentMenuItem::triggered, &window_,
                         [this, path, projects] { open_row(path, projects); });
        menu->addAction(action);
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(MainWindow::tr("Clear Recent")), &QAction::triggered, &window_,
                     [&list] { list.clear(); });
}

void RecentMenus::rebuild_files_menu() {
    rebuild(files_menu_, RecentFiles::files(), false);
}

void RecentMenus::rebuild_projects_menu() {
    rebuild(projects_menu_, RecentFiles::projects(), true);
}

void RecentMenus::open_row(const QString& path, bool projects) {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    if (!projects) {
        open_entry(path);
        return;
    }
    if (!window_.open_project(path)) return;
    QStringList folders;
    if (const ProjectEntry* entry = find_project_entry(window_.open_projects(), path))
        for (const ProjectFolder& folder : entry->folders)
            if (!folder.network) folders.append(folder.written_path);
    window_.maybe_exclude_from_defender(folders);
}

void RecentMenus::open_entry(const QString& path) {
    if (QFileInfo::exists(path)) {
        window_.open_file(path, false, std::nullopt);
        return;
    }
    const int remove = 1;
    const int answer = prompts_.choose(
        &window_, QMessageBox::Warning, MainWindow::tr("File not found"),
        MainWindow::tr("%1 is no longer at its saved path.").arg(QFileInfo(path).fileName()), path,
        {{MainWindow::tr("Keep in list"), QMessageBox::RejectRole},
         {MainWindow::tr("Remove from list"), QMessageBox::AcceptRole}},
        remove);
    if (answer == remove) RecentFiles::files().remove(path);
}

void RecentMenus::note_project_name(const QString& project_file, const QString& name) {
    QSettings settings;
    const QVariantMap stored = settings.value(kProjectNames).toMap();
    // Only the listed projects keep a name, so the map never outgrows the list.
    QVariantMap names;
    for (const QString& path : RecentFiles::projects().paths())
        if (stored.contains(path)) names.insert(path, stored.value(path));
    if (name.isEmpty())
        names.remove(project_file);
    else
        names.insert(project_file, name);
    if (names != stored) settings.setValue(kProjectNames, names);
}

QString RecentMenus::project_name(const QString& path) const {
    if (!is_project_file_path(path)) return project_display_name(path);
    if (const ProjectEntry* open = find_project_entry(window_.open_projects(), path);
        open != nullptr && !open->name.isEmpty())
        return open->name;
    const QVariantMap names = QSettings().value(kProjectNames).toMap();
    QString stored = names.value(path).toString();
    for (auto it = names.cbegin(); stored.isEmpty() && it != names.cend(); ++it)
        if (same_path(it.key(), path)) stored = it.value().toString();
    return stored.isEmpty() ? project_display_name(path) : stored;
}

void RecentMenus::note_file(const QString& path) {
    if (window_.session().opening_from_session()) return;
    // '/' separators on every platform, so that two spellings of one file give one entry.
    RecentFiles::files().add(canonical_path(QFileInfo(path).absoluteFilePath()));
}

void RecentMenus::apply_limit() {
    RecentFiles::files().set_max(
        SettingsStore::instance().value(QStringLiteral("settings/file/recentFilesMax")).toInt());
    RecentFiles::projects().set_max(RecentFiles::files().max());
    if (files_menu_ != nullptr)
        files_menu_->menuAction()->setEnabled(RecentFiles::files().max() > 0);
}

bool RecentMenus::menu_key(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const bool files = watched == files_menu_;
    if (!files && watched != projects_menu_) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key < Qt::Key_1 || key > Qt::Key_9) return false;
    const QStringList entries = (files ? RecentFiles::files() : RecentFiles::projects()).paths();
    const int i = key - Qt::Key_1;
    if (i >= entries.size()) return false;
    open_row(entries[i], !files);
    return true;
}

}  // namespace qel_app
