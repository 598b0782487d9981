#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qel_app {

// The offer to bring back the unsaved changes of the last session; the owner hides it once the
// user has answered.
class RecoveryBanner : public QWidget {
    Q_OBJECT

  public:
    explicit RecoveryBanner(QWidget* parent);
    ~RecoveryBanner() override;

    void show_target_deleted(const QString& name);
    void show_changed_since(const QString& name, bool beside_allowed);
    void show_failed();
    void show_missing_file(const QString& name);
    void show_partial(const QString& name, int count, int total);
    void show_no_longer_fits(const QString& name, int count);

    QString message() const;
    QPushButton* apply_button() const { return apply_; }
    QPushButton* beside_button() const { return beside_; }
    QPushButton* discard_button() const { return discard_; }

  signals:
    void applyRequested();
    void besideRequested();
    void discardRequested();
    void learnMoreRequested();

  private:
    void present(const QString& message, bool apply, bool beside);
    void restyle();

    QLabel* label_;
    QPushButton* apply_;
    QPushButton* beside_;
    QPushButton* discard_;
};

}  // namespace qel_app
