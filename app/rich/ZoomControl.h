#pragma once

// A document toolbar's zoom widget: minus, the percentage and plus in one rounded outline. The
// percentage opens the zoom menu under the control's right edge. It only calls its model.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/rich/ZoomModel.h"

class QFrame;
class QToolButton;

namespace qel_app {

class ZoomMenu;

// Milliseconds of one monotonic clock: the default of the popover buttons' reopen guards.
int64_t monotonic_ms();

class ZoomControl : public QWidget {
    Q_OBJECT

  public:
    // A click that would reopen the menu this soon after it closed is the click that closed it.
    static constexpr int kReopenGuardMs = 200;

    explicit ZoomControl(QWidget* parent);

    void set_model(ZoomModel* model);
    // Milliseconds of a monotonic clock; tests pass their own.
    void set_clock(std::function<int64_t()> now_ms);

    QToolButton* zoom_out() const { return zoom_out_; }
    QToolButton* zoom_pct() const { return zoom_pct_; }
    QToolButton* zoom_in() const { return zoom_in_; }
    ZoomMenu* menu() const { return menu_; }
    bool menu_open() const { return menu_open_; }

    void show_zoom(int zoom, ZoomModel::FitMode fit);
    void toggle_menu();
    void open_menu();
    void restyle();

  private:
    void on_menu_dismissed();
    void mark_closed();

    ZoomModel* model_ = nullptr;
    QToolButton* zoom_out_ = nullptr;
    QToolButton* zoom_pct_ = nullptr;
    QToolButton* zoom_in_ = nullptr;
    ZoomMenu* menu_ = nullptr;
    bool menu_open_ = false;
    std::optional<int64_t> closed_at_ms_;
    std::function<int64_t()> now_ms_;
};

}  // namespace qel_app
