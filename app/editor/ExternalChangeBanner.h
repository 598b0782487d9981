#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qel_app {

// The notice that the open file changed or vanished on disk, offering to reload or keep the
// changes in the editor.
class ExternalChangeBanner : public QWidget {
    Q_OBJECT

  public:
    explicit ExternalChangeBanner(QWidget* parent);
    ~ExternalChangeBanner() override;

    void show_changed(const QString& name);
    void show_deleted(const QString& name);
    void dismiss();
    // A notice is showing; autosave waits while it is.
    bool is_active() const { return active_; }

    QString message() const;
    QPushButton* reload_button() const { return reload_; }
    QPushButton* keep_button() const { return keep_; }

  signals:
    void reloadRequested();
    void keepRequested();
    void learnMoreRequested();

  private:
    void restyle();

    QLabel* label_;
    QPushButton* reload_;
    QPushButton* keep_;
    bool active_ = false;
};

}  // namespace qel_app
