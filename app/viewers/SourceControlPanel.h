#pragma once

// The "SOURCE CONTROL" page of the side panel: the branch, a commit-message box with its Commit
// button, and the list of staged and unstaged files. It holds no repository state beyond what it
// shows: every action is a signal the window turns into a provider call, after which it hands the
// panel a fresh status.

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include "app/viewers/ChangeItem.h"

class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;

namespace qel_app {

class ChangeListModel;
class ChangeRowDelegate;

class SourceControlPanel : public QWidget {
    Q_OBJECT

  public:
    explicit SourceControlPanel(QWidget* parent = nullptr);

    // An empty branch shows as "main".
    void set_branch(const QString& branch);
    void set_changes(const QList<ChangeItem>& items);
    // Shows a text in place of the list.
    void show_message(const QString& text);
    void clear_message();
    void set_list_font(const QFont& font);
    void apply_theme();

    // The menu of the row, or null where no row is; the caller owns it.
    QMenu* context_menu_for(const QModelIndex& index);

    ChangeListModel* model() const { return model_; }
    ChangeRowDelegate* delegate() const { return delegate_; }
    QListView* list_view() const { return list_view_; }
    QPlainTextEdit* message_box() const { return message_box_; }
    QPushButton* commit_button() const { return commit_button_; }
    QLabel* message_label() const { return message_label_; }
    const QString& branch() const { return branch_; }
    int staged_count() const { return staged_count_; }
    int unstaged_count() const { return unstaged_count_; }

  signals:
    void openDiff(QString absPath, int axis);
    void stageFile(QString absPath);
    void unstageFile(QString absPath);
    void stageAll();
    void unstageAll();
    void commitRequested(QString message);
    void discardFile(QString absPath);
    void ignoreFile(QString absPath);
    void discardAll();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update_commit_state();
    void request_commit();
    void show_context_menu(const QPoint& pos);

    ChangeListModel* model_ = nullptr;
    ChangeRowDelegate* delegate_ = nullptr;
    QListView* list_view_ = nullptr;
    QPlainTextEdit* message_box_ = nullptr;
    QPushButton* commit_button_ = nullptr;
    QLabel* message_label_ = nullptr;
    QString branch_ = QStringLiteral("main");
    int staged_count_ = 0;
    int unstaged_count_ = 0;
    QLabel* heading_ = nullptr;
};

}  // namespace qel_app
