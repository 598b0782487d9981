#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace qel_app {

// The notice above the tabs that a file was not opened, or its unsaved changes not restored,
// because the program crashed on it before.
class QuarantineBanner : public QWidget {
    Q_OBJECT

  public:
    explicit QuarantineBanner(QWidget* parent);
    ~QuarantineBanner() override;

    void restyle();

    QString message() const;
    QLabel* label() const { return label_; }
    QPushButton* restore_button() const { return restore_; }
    QPushButton* close_button() const { return close_; }
    // True from a message until Restore Anyway; the window hides the banner once the file opens.
    bool message_shown = false;

  signals:
    void restoreRequested();

  private:
    friend void show_quarantine_message(QuarantineBanner&, const QString&, bool);

    QLabel* label_;
    QPushButton* restore_;
    QPushButton* close_;
};

void crashed_on_open_message(QuarantineBanner& banner, const QString& name);
void binary_not_opened_message(QuarantineBanner& banner, const QString& name);
// Offers Restore Anyway.
void crashed_on_recovery_message(QuarantineBanner& banner, const QString& name);

}  // namespace qel_app
