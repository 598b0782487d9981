// The search rules of the window: each root compiled with every project that lists it, across
// all windows, handed to the Search page and the file-table service once the plug-ins are loaded.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStatusBar>

#include <algorithm>

#include "app/search/FileSets.h"
#include "app/search/ProjectSearchFile.h"
#include "app/search/SearchRuleFiles.h"
#include "app/search/SearchRules.h"
#include "app/window/MainWindow.h"
#include "app/window/PluginLoading.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app {

namespace {

constexpr int kRuleStatusMs = 8000;

// The user's own sets in display order.
QList<FileSetEntry> user_sets_sorted() {
    QList<FileSetEntry> sets = FileSets::own_sets();
    std::stable_sort(sets.begin(), sets.end(), [](const FileSetEntry& a, const FileSetEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return sets;
}

QList<FilterSetEntry> entries_of(const QList<FileSetEntry>& sets) {
    QList<FilterSetEntry> out;
    for (const FileSetEntry& set : sets) out.append({set.name, set.name, set.patterns});
    return out;
}

}  // namespace

void MainWindow::refresh_search_rules() {
    if (find_dock_ == nullptr || project_panel_ == nullptr) return;
    // The neighbours hand the page its workspace: the active root, the roots, the project.
    pending("refresh_search_rules");
    if (closing_) return;

    QHash<QString, QString> owner;
    for (const ProjectEntry& entry : open_projects_)
        for (const QString& folder : project_panel_->project_folders(entry.project_file))
            owner.insert(folder, entry.project_file);

    // A root's projects are gathered over every window.
    QHash<QString, QStringList> projects;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window == nullptr || window->closing_ || window->project_panel_ == nullptr) continue;
        for (const ProjectEntry& entry : window->open_projects_) {
            for (const QString& folder :
                 window->project_panel_->project_folders(entry.project_file)) {
                QStringList& list = projects[folder];
                if (list.contains(entry.project_file)) continue;
                list.append(entry.project_file);
                list.sort(Qt::CaseSensitive);
            }
        }
    }

    SearchRulesHandover handover;
    for (const QString& root : project_panel_->roots()) {
        const QStringList list = projects.value(root);
        std::shared_ptr<const editor::RootRules> rules = SearchRules::compile(list);
        handover.rules.insert(root, rules);
        handover.specs.append({root, owner.value(root), rules});
        if (!list.isEmpty()) handover.summaries.insert(root, SearchRules::describe(list));
    }
    // Before the plug-ins are in, the "documents" set is not known yet: nothing is handed on.
    if (!plugins_loaded) return;
    neighbours_->hand_search_rules(find_dock_, this, handover);
    push_filter_sets(projects);
}

void MainWindow::push_filter_sets(const QHash<QString, QStringList>& projects) {
    FilterSetsHandover handover;
    for (const BuiltinFileSet& set : FileSets::all_sets()) {
        FilterSetEntry entry{set.id, QCoreApplication::translate("qel_app::FileSets", set.title),
                             set.patterns};
        handover.groups[set.group == FileSetGroup::Languages ? 0 : 1].append(entry);
    }
    handover.groups[2] = entries_of(user_sets_sorted());
    auto shared = std::make_shared<QHash<QString, QList<FileSetEntry>>>();
    for (const QString& root : project_panel_->roots()) {
        const QStringList list = projects.value(root);
        if (list.isEmpty()) continue;
        // The last good reading: a broken "search.json" keeps the sets it had.
        const QList<FileSetEntry> sets = SearchRules::collect_inputs(list.first()).rules.file_sets;
        shared->insert(root, sets);
        handover.project_sets.insert(root, entries_of(sets));
    }
    handover.resolver = [shared](const QString& root, const QStringList& names) {
        return FileSets::resolve_sets(names, {}, shared->value(root));
    };
    neighbours_->hand_filter_sets(find_dock_, handover);
}

void MainWindow::open_search_settings(const QString& project_file) {
    QString error;
    const QString path = ProjectSearchFile::ensure_file(project_file, &error);
    if (path.isEmpty()) {
        show_status(
            tr("Could not create %1: %2")
                .arg(QDir::toNativeSeparators(ProjectSearchFile::path_for(project_file)), error),
            kRuleStatusMs);
        return;
    }
    open_paths({path});
}

void MainWindow::report_rule_read_error(const RuleFileError& error) {
    pending("report_rule_read_error", {error.file, error.message});
    show_status(error.line > 0
                    ? tr("Search rules could not be read: %1:%2").arg(error.file).arg(error.line)
                    : tr("Search rules could not be read: %1 — %2").arg(error.file, error.message),
                kRuleStatusMs);
}

}  // namespace qel_app
