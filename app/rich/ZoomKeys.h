#pragma once

// The five zoom keys of a document view (actual size, fit width, fit page, in, out), bound on
// `owner` and its children to `model`. Actions are named <prefix>ActualSize, <prefix>FitWidth,
// <prefix>FitPage, <prefix>ZoomIn and <prefix>ZoomOut.

#include <QLatin1String>

class QWidget;

namespace qel_app {

class ZoomModel;

void add_zoom_keys(QWidget* owner, ZoomModel* model, QLatin1String prefix);

}  // namespace qel_app
