#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qel_app::updates {

class UpdateService;

// The small modal window of the update command: the service's state in one line, the download's
// progress and two buttons that follow the state. Installing is asked of the owner, which first
// deals with unsaved documents.
class UpdateDialog : public QDialog {
    Q_OBJECT

  public:
    explicit UpdateDialog(QWidget* parent, UpdateService* service = nullptr);

    void reject() override;
    void show_state();

  signals:
    void installRequested();

  private:
    void apply_theme();
    void fit_text();

    UpdateService* service_;
    QLabel* text_;
    QProgressBar* progress_;
    QPushButton* primary_;
    QPushButton* secondary_;
};

}  // namespace qel_app::updates
