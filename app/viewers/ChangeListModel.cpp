/*
 * Flattens status items into one list of header and file rows and serves it to a view through
 * roles. change_rows builds the rows without touching a model; set_rows then swaps them in as a
 * whole.
 */
#include "app/viewers/ChangeListModel.h"

#include <utility>

namespace qel_app {

// An item with both codes set appears in both sections. Two items with codes 1/1 and 0/4 give five
// rows: a header with count 1 and its file, then a header with count 2 and two files.
QList<ChangeRow> change_rows(const QList<ChangeItem>& items) {
    qsizetype staged = 0;
    qsizetype unstaged = 0;
    for (const ChangeItem& item : items) {
        staged += item.staged() ? 1 : 0;
        unstaged += item.unstaged() ? 1 : 0;
    }
    QList<ChangeRow> rows;
    rows.reserve(staged + unstaged + 2);
    const auto section = [&](bool in_index, qsizetype count) {
        if (count == 0) return;
        rows.append({true, in_index, QString(), QString(), QString(), 0, int(count)});
        for (const ChangeItem& item : items) {
            const int status = in_index ? item.index_status : item.worktree_status;
            if (status != 0) rows.append({false, in_index, item.abs_path, item.name, item.folder, status, 0});
        }
    };
    section(true, staged);
    section(false, unstaged);
    return rows;
}

int ChangeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const ChangeRow& row = rows_[index.row()];
    switch (role) {
        case IsHeaderRole: return row.is_header;
        case StagedRole: return row.staged;
        case PathRole: return row.path;
        case NameRole: return row.name;
        case FolderRole: return row.folder;
        case StatusRole: return row.status;
        case CountRole: return row.count;
        default: return {};
    }
}

Qt::ItemFlags ChangeListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return Qt::NoItemFlags;
    // A header stays enabled but cannot join the selection.
    if (rows_[index.row()].is_header) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ChangeListModel::set_rows(QList<ChangeRow> rows) {
    // The reset invalidates indexes taken before it, so none may be kept across this call.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

}  // namespace qel_app
