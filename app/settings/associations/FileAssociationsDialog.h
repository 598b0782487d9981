#pragma once

// The modal dialog that registers or removes the chosen file types. The desktop tools run on a
// pool thread; the buttons stay disabled until the work is back on the GUI thread.

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace qel_app {

class FileAssociationsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FileAssociationsDialog(QWidget* parent = nullptr);

    void fill_list();
    void refresh_rows();
    QStringList checked_extensions() const;
    void on_register();
    void on_remove();

    bool busy() const { return busy_; }
    QListWidget* list() const { return list_; }
    QLabel* status_label() const { return status_; }
    QPushButton* register_button() const { return register_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* close_button() const { return close_; }

  signals:
    // A registration or removal has ended and its result is shown.
    void workDone(bool ok);

  private:
    using Work = bool (*)(const QStringList&, QString*);
    void run(Work work, const QStringList& extensions, const QString& success);
    void show_result(bool ok, const QString& text);
    void show_error(const QString& text);
    void set_busy(bool busy);

    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* register_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* close_ = nullptr;
    bool busy_ = false;
};

}  // namespace qel_app
