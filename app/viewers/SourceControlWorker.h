#pragma once

// Reads a repository's status and branch through the version-control provider off the GUI
// thread. Keeps nothing between requests: each answer carries the epoch it was asked with, so
// the window can drop answers that a newer request has overtaken.

#include <QList>
#include <QObject>
#include <QString>

#include "app/viewers/ChangeItem.h"
#include "editor/PluginAPI.h"

namespace qel_app {

// The provider's entries as changed files under repo_root; the editor's own lock files are left
// out. A null list gives none.
QList<ChangeItem> to_change_items(const EditorVcsStatusList* list, const QString& repo_root);

class SourceControlWorker : public QObject {
    Q_OBJECT

  public:
    SourceControlWorker();

  public slots:
    // info_ptr: the provider's EditorPluginInfo, or 0; emits refreshed exactly once.
    void refresh(quintptr info_ptr, QString ctx_path, QString repo_root, qulonglong epoch);

  signals:
    void refreshed(QList<qel_app::ChangeItem> items, QString branch, qulonglong epoch);
};

}  // namespace qel_app
