#pragma once

// The zoom control's popup: three commands, six presets and the two fit modes, painted by hand.
// It only emits; the control binds it to the zoom model. A press outside closes it (and still
// reaches its target), Escape anywhere closes it and goes no further.

#include <QRect>
#include <QWidget>

#include "app/frame/OutsideClosePopup.h"

#include <array>

#include "app/rich/ZoomModel.h"

namespace qel_app {

class ZoomMenu : public OutsideClosePopup {
    Q_OBJECT

  public:
    static constexpr std::array<int, 6> kPresets = {50, 75, 100, 125, 150, 200};
    static constexpr int kWidth = 238;
    static constexpr int kHeight = 227;

    explicit ZoomMenu(QWidget* parent);
    ~ZoomMenu() override;

    void set_state(int zoom, ZoomModel::FitMode fit);
    QSize sizeHint() const override;

    int zoom() const { return zoom_; }
    ZoomModel::FitMode fit() const { return fit_; }
    // The preset nearest to a zoom, ties to the smaller one.
    static int current_preset(int zoom);
    static QRect action_rect(int index);  // 0 zoom in, 1 zoom out, 2 actual size
    static QRect preset_rect(int index);
    static QRect fit_rect(int index);  // 0 fit width, 1 whole page

  signals:
    void stepUp();
    void stepDown();
    void actualSize();
    void presetChosen(int percent);
    void fitChosen(qel_app::ZoomModel::FitMode mode);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void paint_row(QPainter& painter, const QRect& row, int glyph, const QString& label,
                   const QString& keys, bool hovered, bool marked);

    int zoom_ = 100;
    ZoomModel::FitMode fit_ = ZoomModel::FitMode::None;
    int hover_action_ = -1;
    int hover_fit_ = -1;
    int hover_preset_ = -1;
};

}  // namespace qel_app
