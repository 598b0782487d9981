/*
 * Holds a view's zoom and fit mode and announces real changes. Steps, presets and the wheel end in
 * set_fixed, which clamps and leaves any fit mode; set_fit instead asks the view, which answers
 * through set_fit_zoom.
 */
#include "app/rich/ZoomModel.h"

#include <algorithm>
#include <cmath>

namespace qel_app {

ZoomModel::ZoomModel(QObject* parent) : QObject(parent) {
    qRegisterMetaType<ZoomModel::FitMode>();
}

int ZoomModel::clamp(int percent) {
    return percent < kMinZoom ? kMinZoom : percent > kMaxZoom ? kMaxZoom : percent;
}

void ZoomModel::set_fixed(int percent) {
    const int p = clamp(percent);
    if (p == zoom_ && fit_ == FitMode::None) return;
    zoom_ = p;
    fit_ = FitMode::None;
    emit changed(zoom_, fit_);
}

void ZoomModel::actual_size() {
    set_fixed(kDefaultZoom);
}

void ZoomModel::set_zoom(int percent) {
    set_fixed(percent);
}

void ZoomModel::wheel(int notches) {
    if (notches == 0) return;
    // Clamped while still a double: many notches would overflow the int.
    double a = std::round(std::pow(kWheelFactor, notches) * zoom_);
    a = std::clamp(a, double(kMinZoom) - 1, double(kMaxZoom) + 1);
    int next = int(a);
    if (next == zoom_) next += notches > 0 ? 1 : -1;
    set_fixed(next);
}

void ZoomModel::step_up() {
    // Integer division finds the ten below: 67 and 60 both go to 70. In step_down the minus one
    // makes 70 go to 60 rather than stay.
    set_fixed(zoom_ / kStep * kStep + kStep);
}

void ZoomModel::step_down() {
    set_fixed((zoom_ - 1) / kStep * kStep);
}

void ZoomModel::set_fit(FitMode mode) {
    if (mode == FitMode::None) {
        actual_size();
        return;
    }
    if (fit_ != mode) {
        fit_ = mode;
        emit changed(zoom_, fit_);
    }
    // Sent even when the mode is already in force, so choosing it again makes the view fit anew.
    emit fitRequested(mode);
}

void ZoomModel::set_fit_zoom(int percent) {
    // An answer that arrives after the fit mode was left must not overwrite the fixed zoom.
    if (fit_ == FitMode::None) return;
    const int p = clamp(percent);
    if (p == zoom_) return;
    zoom_ = p;
    emit changed(zoom_, fit_);
}

}  // namespace qel_app
