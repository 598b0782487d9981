#pragma once

// The 2-pixel progress strip across the top of the Search page: a bar for a known fraction, a
// moving segment while the progress is indeterminate. Its timer runs only while it is active,
// visible and indeterminate.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace qel_app {

class SearchStrip : public QWidget {
  public:
    explicit SearchStrip(QWidget* parent = nullptr);
    ~SearchStrip() override;

    void set_active(bool active);
    void set_strip_fraction(double fraction);
    void reset_indeterminate() { set_strip_fraction(-1.0); }
    void set_color(const QColor& color);

    double fraction() const { return fraction_; }
    double sweep() const { return sweep_; }
    bool active() const { return active_; }
    bool sweeping() const { return sweep_timer_.isActive(); }
    // One tick of the sweep timer.
    void tick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void apply_timer_rule();

    QTimer sweep_timer_;
    QColor color_;
    double fraction_ = -1.0;
    double sweep_ = 0.0;
    bool active_ = false;
};

}  // namespace qel_app
