#pragma once

// Builds a root's compiled search rules and the per-project summaries the Search panel shows, from
// the global exclude lines, the ".gitignore" preference and the projects that list the root.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/search/ProjectSearchFile.h"
#include "editor/RootRules.h"

namespace qel_app {

struct RootRuleSummary {
    QString name;
    QString project_file;
    QStringList sets;
    QStringList patterns;
    bool no_extension = false;
    QStringList unknown_sets;
    QString error;
    bool restricted = false;
};

namespace SearchRules {

std::shared_ptr<const editor::RootRules> compile(const QStringList& project_files);
QList<RootRuleSummary> describe(const QStringList& project_files);
QStringList merge_patterns(const QStringList& first, const QStringList& second);
ProjectSearchLoad collect_inputs(const QString& project_file);
// The user-facing wording of a search.json read error.
QString error_text(const RuleFileError& error);

}  // namespace SearchRules

}  // namespace qel_app
