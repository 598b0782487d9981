/*
 * Combines the global exclude lines, the preference and the rules of each project that lists a
 * root. compile() folds them into one immutable rule object, and describe() turns the same inputs
 * into texts for display. Both read projects through collect_inputs(), which remembers the last
 * good reading of each file, so a broken file affects the two in the same way.
 */
#include "app/search/SearchRules.h"

#include <QCoreApplication>
#include <QHash>

#include "app/frame/SettingsStore.h"
#include "app/search/FileSets.h"
#include "app/search/SearchRuleFiles.h"
#include "app/workspace/ProjectFile.h"

namespace qel_app::SearchRules {

namespace {

// Keyed by project file and kept for the life of the process. There is no lock, so
// collect_inputs(), compile() and describe() are to be called from one thread.
QHash<QString, ProjectSearchRules>& last_good() {
    static QHash<QString, ProjectSearchRules> table;
    return table;
}

std::vector<std::string> nonblank_utf8(const QStringList& lines) {
    std::vector<std::string> out;
    for (const QString& line : lines) {
        // Trimming serves the test only; a line that is kept goes in with its own leading and
        // trailing spaces.
        if (!line.trimmed().isEmpty()) out.push_back(line.toStdString());
    }
    return out;
}

}  // namespace

// Gives the sorted union: {"b", "a"} and {"a"} become {"a", "b"}. The sort is needed because
// std::unique removes only neighbours, so the order of the input is lost.
QStringList merge_patterns(const QStringList& first, const QStringList& second) {
    QStringList out = first + second;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

ProjectSearchLoad collect_inputs(const QString& project_file) {
    ProjectSearchLoad load = ProjectSearchFile::load(project_file);
    if (!load.error) {
        last_good().insert(project_file, load.rules);
        return load;
    }
    // A broken file keeps the last good reading in force, so a typo never drops the project's
    // roots.
    load.rules = last_good().value(project_file);
    // The error stays set beside the older rules, so the caller can both use the rules and show
    // the message. If the file was never read well, the rules are default ones.
    return load;
}

QString error_text(const RuleFileError& error) {
    // A line below 1 means that no line is known, and the message is shown instead.
    if (error.line >= 1) {
        return QCoreApplication::translate("qel_app::SearchRules", "%1:%2 could not be read")
            .arg(error.file)
            .arg(error.line);
    }
    return QCoreApplication::translate("qel_app::SearchRules", "%1 could not be read: %2")
        .arg(error.file, error.message);
}

std::shared_ptr<const editor::RootRules> compile(const QStringList& project_files) {
    // Merging with an empty list drops duplicates and sorts, so the order in which projects are
    // listed does not alter the result.
    const QStringList list = merge_patterns(project_files, {});
    const bool preference =
        SettingsStore::instance().value(QStringLiteral("settings/search/useGitignore")).toBool();
    editor::RootRules::Inputs inputs;
    inputs.case_insensitive = true;
    inputs.exclude_lines = nonblank_utf8(SearchRuleFiles::instance().excludes());
    if (list.isEmpty()) {
        inputs.use_gitignore = preference;
        return std::make_shared<const editor::RootRules>(std::move(inputs));
    }
    QStringList includes;
    bool no_extension = false;
    bool unrestricted = false;
    for (const QString& project : list) {
        const ProjectSearchRules rules = collect_inputs(project).rules;
        // Once one project turns this on, later ones cannot turn it off. A project without a
        // setting of its own follows the preference.
        if (!inputs.use_gitignore) {
            inputs.use_gitignore = rules.use_gitignore.value_or(preference);
        }
        // One list per project, in sorted project order, even when the project excludes nothing.
        inputs.override_lines.push_back(nonblank_utf8(rules.exclude));
        if (rules.only_active) {
            includes +=
                FileSets::resolve_sets(rules.only_sets, rules.only_patterns, rules.file_sets);
            no_extension = no_extension || rules.no_extension;
        } else {
            unrestricted = true;
        }
    }
    // A single project without a restriction lifts it for the whole root: if one wants only
    // "*.cpp" and another sets no limit, no restriction applies and the collected patterns are
    // dropped.
    if (!unrestricted) {
        inputs.only = true;
        inputs.no_extension = no_extension;
        for (const QString& p : includes) inputs.only_patterns.push_back(p.toStdString());
    }
    return std::make_shared<const editor::RootRules>(std::move(inputs));
}

QList<RootRuleSummary> describe(const QStringList& project_files) {
    QList<RootRuleSummary> out;
    for (const QString& project : merge_patterns(project_files, {})) {
        const ProjectSearchLoad load = collect_inputs(project);
        RootRuleSummary summary;
        summary.project_file = project;
        const ProjectFile file = load_project_file(project);
        // The name stays empty if the project file does not load; project_file still identifies
        // the entry.
        if (file.status == ProjectFile::Status::Ok) summary.name = file.name;
        if (load.error) summary.error = error_text(*load.error);
        const ProjectSearchRules& rules = load.rules;
        summary.restricted = rules.only_active;
        if (summary.restricted) {
            summary.unknown_sets = FileSets::unknown_set_names(rules.only_sets, rules.file_sets);
            const QList<BuiltinFileSet> all = FileSets::all_sets();
            for (const QString& name : rules.only_sets) {
                // Unknown names are listed in unknown_sets and not a second time among the sets.
                if (summary.unknown_sets.contains(name)) continue;
                // The name itself is the fallback when no entry of all_sets() has this id,
                // compared without regard to case.
                QString title = name;
                for (const BuiltinFileSet& set : all) {
                    if (set.id.compare(name, Qt::CaseInsensitive) == 0) {
                        title = FileSets::title_of(set);
                        break;
                    }
                }
                summary.sets.append(title);
            }
            summary.patterns = rules.only_patterns;
            summary.no_extension = rules.no_extension;
        }
        out.append(summary);
    }
    return out;
}

}  // namespace qel_app::SearchRules
