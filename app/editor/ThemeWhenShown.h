#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace qel_app {

// Re-applies a widget's style on every theme change: at once while the widget is visible,
// otherwise at its next Show, so a hidden widget costs nothing until it appears.
class ThemeWhenShown : public QObject {
    Q_OBJECT

  public:
    ThemeWhenShown(QWidget* target, std::function<void()> restyle);
    ~ThemeWhenShown() override;

    bool pending() const { return pending_; }
    // The owner may mark a restyle due at the next Show.
    void set_pending(bool pending) { pending_ = pending; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_theme_changed();

    QWidget* target_;
    std::function<void()> restyle_;
    bool pending_ = false;
};

}  // namespace qel_app
