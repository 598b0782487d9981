#pragma once

// The zoom of one document view: a whole percentage from 50 to 400 and a fit mode. The model
// knows no geometry: for a fit mode it asks the view, which answers with set_fit_zoom.

#include <QObject>

namespace qel_app {

class ZoomModel : public QObject {
    Q_OBJECT

  public:
    enum class FitMode { None = 0, Width = 1, Page = 2 };
    Q_ENUM(FitMode)

    static constexpr int kMinZoom = 50;
    static constexpr int kMaxZoom = 400;
    static constexpr int kDefaultZoom = 100;
    static constexpr double kWheelFactor = 1.05;
    static constexpr int kStep = 10;

    explicit ZoomModel(QObject* parent);

    int zoom() const { return zoom_; }
    FitMode fit() const { return fit_; }

    void actual_size();
    void set_zoom(int percent);
    void wheel(int notches);
    void step_up();
    void step_down();
    void set_fit(FitMode mode);
    // Only the view calls this: the percentage that realises the fit mode in force.
    void set_fit_zoom(int percent);

    static int clamp(int percent);

  signals:
    void changed(int zoom, qel_app::ZoomModel::FitMode fit);
    void fitRequested(qel_app::ZoomModel::FitMode mode);

  private:
    // Takes a fixed percentage, leaving any fit mode; emits only when something changed.
    void set_fixed(int percent);

    int zoom_ = kDefaultZoom;
    FitMode fit_ = FitMode::None;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::ZoomModel::FitMode)
