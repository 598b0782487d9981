#pragma once

// The status-bar button that shows background work on folders: the file-table service checking
// file lists first, else the content index being built. Hidden while neither works; its popup
// lists every folder seen, with the state of each.

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QToolButton>

#include "app/services/ContentIndexService.h"
#include "app/services/FileTableService.h"

namespace qel_app {

class ScanStatusSegment : public QToolButton {
    Q_OBJECT

  public:
    // Null services: the process-wide ones.
    explicit ScanStatusSegment(QWidget* parent, FileTableService* tables = nullptr,
                               ContentIndexService* index = nullptr);

    void refresh();
    void apply_table_progress(const FileTableService::Progress& progress);
    void apply_index_progress(const ContentIndexService::Progress& progress);
    void note_reconciled(const QString& root);
    void show_popup(QWidget* fallback);

    QFrame* popup() const { return popup_; }
    const QList<QString>& folders() const { return folders_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update_button();
    QString file_list_text() const;
    void build_popup();
    void position_popup();
    void restyle();

    FileTableService* tables_ = nullptr;
    ContentIndexService* index_ = nullptr;
    FileTableService::Progress table_;
    ContentIndexService::Progress index_progress_;
    QList<QString> folders_;
    QSet<QString> batch_;
    QFrame* popup_ = nullptr;
    QPointer<QWidget> anchor_;
};

}  // namespace qel_app
