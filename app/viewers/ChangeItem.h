#pragma once

// One changed file of a repository's status, as the source-control worker hands it to the panel.

#include <QList>
#include <QMetaType>
#include <QString>

namespace qel_app {

// Status codes: 0 unchanged, 1 modified, 2 added, 3 deleted, 4 untracked, 5 conflict ("!").
struct ChangeItem {
    QString abs_path;  // the repository root, "/" and rel_path
    QString rel_path;  // from the repository root, "/" separators
    QString name;      // after the last "/"
    QString folder;    // before the last "/"; empty at the top
    int index_status = 0;
    int worktree_status = 0;

    bool staged() const { return index_status != 0; }
    bool unstaged() const { return worktree_status != 0; }
    bool operator==(const ChangeItem&) const = default;
};

// Registers the list type under the name queued signals carry it by; safe to call again.
void register_change_item_types();

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::ChangeItem)
