#pragma once

// The rows of the source-control list: a "STAGED CHANGES" and a "CHANGES" section, each a header
// row and its files. Rows carry no display text; the delegate paints them from the roles.

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "app/viewers/ChangeItem.h"

namespace qel_app {

struct ChangeRow {
    bool is_header = false;
    bool staged = false;  // in the STAGED CHANGES section
    QString path;         // the file's absolute path
    QString name;
    QString folder;
    int status = 0;  // the index code in the staged section, the working-tree code in the other
    int count = 0;   // a header's number of files
};

// The sections of a status: staged files (index code set), then unstaged ones (working-tree code
// set), each in the items' order behind its header; an empty section has no header.
QList<ChangeRow> change_rows(const QList<ChangeItem>& items);

class ChangeListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        StagedRole,
        PathRole,
        NameRole,
        FolderRole,
        StatusRole,
        CountRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void set_rows(QList<ChangeRow> rows);
    const QList<ChangeRow>& rows() const { return rows_; }

  private:
    QList<ChangeRow> rows_;
};

}  // namespace qel_app
