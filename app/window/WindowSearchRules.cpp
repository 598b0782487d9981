/*
 * Rebuilds the search rules and filter sets of one window from what is open at that moment and
 * hands both to the find dock through the neighbours. A changed setting or rule file leads to
 * refresh(), which collects the projects of each root across the windows, compiles them and hands
 * the rules over. It then passes the same map of roots to projects to push_filter_sets(), so both
 * handovers rest on one reading. Read errors take a separate way that ends in the status bar.
 */
#include "app/window/WindowSearchRules.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStatusBar>

#include <algorithm>
#include <optional>

#include "app/frame/SettingsStore.h"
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

// In milliseconds, so a message about the rules stays in the status bar for eight seconds.
constexpr int kRuleStatusMs = 8000;

// The user's own sets in display order.
QList<FileSetEntry> user_sets_sorted() {
    QList<FileSetEntry> sets = FileSets::own_sets();
    // The sort is stable because the comparison ignores case: "Docs" and "docs" count as equal and
    // keep the order in which own_sets() gave them.
    std::stable_sort(sets.begin(), sets.end(), [](const FileSetEntry& a, const FileSetEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return sets;
}

QList<FilterSetEntry> entries_of(const QList<FileSetEntry>& sets) {
    QList<FilterSetEntry> out;
    // The name is given twice since these sets have no id of their own; it fills the place that
    // the built-in sets fill with their id.
    for (const FileSetEntry& set : sets) out.append({set.name, set.name, set.patterns});
    return out;
}

QString read_error_text(const RuleFileError& error) {
    // With a line number the text ends in file and line, such as name:12, and leaves the message
    // out; a line of 0 or less means no position is known, so the message stands instead.
    return error.line > 0 ? MainWindow::tr("Search rules could not be read: %1:%2")
                                .arg(error.file)
                                .arg(error.line)
                          : MainWindow::tr("Search rules could not be read: %1 — %2")
                                .arg(error.file, error.message);
}

}  // namespace

WindowSearchRules::WindowSearchRules(MainWindow& window, WindowNeighbours& neighbours)
    : window_(window), neighbours_(neighbours) {}

void WindowSearchRules::connect_hooks() {
    // The window is the context object, so the connection ends with it. The lambda uses this
    // object, which therefore has to exist for as long as the signal can arrive.
    QObject::connect(&SettingsStore::instance(), &SettingsStore::changed, &window_,
                     [this](const QString& key) {
                         if (key == QLatin1String("settings/search/useGitignore")) refresh();
                     });
    SearchRuleFiles& rules = SearchRuleFiles::instance();
    QObject::connect(&rules, &SearchRuleFiles::changed, &window_, [this] { refresh(); });
    QObject::connect(
        &rules, &SearchRuleFiles::readFailed, &window_, [this](const RuleFileError& e) {
            // One window reports it: the active one, else the first that is not closing.
            MainWindow* target = qobject_cast<MainWindow*>(QApplication::activeWindow());
            // The cast also gives null when a dialog is active or no window of the program is, and
            // the search below then picks a substitute.
            if (target == nullptr || target->closing()) {
                target = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* window = qobject_cast<MainWindow*>(w);
                    if (window != nullptr && !window->closing()) {
                        target = window;
                        break;
                    }
                }
            }
            // Every connected window gets the signal and works out the same target, so comparing
            // it with the own window leaves a single reporter.
            if (target == &window_) report_read_error(e);
        });
}

void WindowSearchRules::refresh() {
    QWidget* find_dock = window_.find_dock();
    ProjectTreePanel* panel = window_.project_panel();
    if (find_dock == nullptr || panel == nullptr) return;
    // The neighbours hand the page its workspace: the active root, the roots, the project.
    neighbours_.pending("refresh_search_rules", {});
    // A closing window has still passed the call above on, but it compiles nothing and hands
    // nothing over.
    if (window_.closing()) return;

    // Maps a folder to the project it belongs to in this window alone, while the map further down
    // collects across windows; a second insert for the same folder would replace the first.
    QHash<QString, QString> owner;
    for (const ProjectEntry& entry : window_.open_projects())
        for (const QString& folder : panel->project_folders(entry.project_file))
            owner.insert(folder, entry.project_file);

    // A root's projects are gathered over every window.
    QHash<QString, QStringList> projects;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window == nullptr || window->closing() || window->project_panel() == nullptr) continue;
        for (const ProjectEntry& entry : window->open_projects()) {
            for (const QString& folder :
                 window->project_panel()->project_folders(entry.project_file)) {
                QStringList& list = projects[folder];
                // The same project open in two windows counts once.
                if (list.contains(entry.project_file)) continue;
                list.append(entry.project_file);
                // Sorting makes the list independent of the order of the windows, so each window
                // compiles a root from the same input and push_filter_sets() finds the same first
                // project.
                list.sort(Qt::CaseSensitive);
            }
        }
    }

    SearchRulesHandover handover;
    for (const QString& root : panel->roots()) {
        const QStringList list = projects.value(root);
        // A root without a project is compiled too, from an empty list; just its summary is left
        // out.
        std::shared_ptr<const editor::RootRules> rules = SearchRules::compile(list);
        handover.rules.insert(root, rules);
        handover.specs.append({root, owner.value(root), rules});
        if (!list.isEmpty()) handover.summaries.insert(root, SearchRules::describe(list));
    }
    // Before the plug-ins are in, the "documents" set is not known yet: nothing is handed on.
    if (!plugins_loaded) return;
    neighbours_.hand_search_rules(find_dock, &window_, handover);
    push_filter_sets(projects);
}

// Uses the project panel without a test, so callers have to make sure it exists, as refresh() does
// before it gets here.
void WindowSearchRules::push_filter_sets(const QHash<QString, QStringList>& projects) {
    FilterSetsHandover handover;
    for (const BuiltinFileSet& set : FileSets::all_sets()) {
        FilterSetEntry entry{set.id, QCoreApplication::translate("qel_app::FileSets", set.title),
                             set.patterns};
        // The groups have fixed places: 0 for languages, 1 for the other built-in sets and 2 for
        // the user's own.
        handover.groups[set.group == FileSetGroup::Languages ? 0 : 1].append(entry);
    }
    handover.groups[2] = entries_of(user_sets_sorted());
    // The resolver is called after this function has returned, so it shares ownership of the map.
    // It answers from the sets as they were at this push until a new one is handed over.
    auto shared = std::make_shared<QHash<QString, QList<FileSetEntry>>>();
    for (const QString& root : window_.project_panel()->roots()) {
        // When several projects list the root, the first in sorted order supplies its sets: of a
        // and b it is a, and the sets of b are not offered here.
        const QStringList list = projects.value(root);
        if (list.isEmpty()) continue;
        // The last good reading: a broken "search.json" keeps the sets it had.
        const QList<FileSetEntry> sets = SearchRules::collect_inputs(list.first()).rules.file_sets;
        shared->insert(root, sets);
        handover.project_sets.insert(root, entries_of(sets));
    }
    handover.resolver = [shared](const QString& root, const QStringList& names) {
        // A root without a project is not in the map, so value() gives an empty list and no
        // project sets take part.
        return FileSets::resolve_sets(names, {}, shared->value(root));
    };
    neighbours_.hand_filter_sets(window_.find_dock(), handover);
}

void WindowSearchRules::open_search_settings(const QString& project_file) {
    QString error;
    const QString path = ProjectSearchFile::ensure_file(project_file, &error);
    // An empty path is the sign of failure, and the reason is then taken from the error text.
    if (path.isEmpty()) {
        show_status(
            MainWindow::tr("Could not create %1: %2")
                .arg(QDir::toNativeSeparators(ProjectSearchFile::path_for(project_file)), error));
        return;
    }
    window_.open_paths({path});
}

void WindowSearchRules::report_read_error(const RuleFileError& error) {
    neighbours_.pending("report_rule_read_error", {error.file, error.message});
    show_status(read_error_text(error));
}

void WindowSearchRules::report_file_errors() {
    for (RuleFile f : {RuleFile::Excludes, RuleFile::Sets}) {
        const std::optional<RuleFileError> e = SearchRuleFiles::instance().error_of(f);
        if (e) show_status(read_error_text(*e));
    }
}

void WindowSearchRules::show_status(const QString& text) {
    window_.statusBar()->showMessage(text, kRuleStatusMs);
}

}  // namespace qel_app
