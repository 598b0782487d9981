#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "app/frame/UiTheme.h"

namespace qel_app {

// Reads one colour block into `ui` (colours and `syn` only) and fills the derived colours.
// After a failure `ui` is partly filled and must be dropped.
bool parse_ui_colors(const QJsonObject& block, bool is_light, UiTheme& ui, QString* error);

// A built-in ui-theme document: the block of one kind plus the root's metrics.
std::optional<UiTheme> parse_ui_theme(const QByteArray& bytes, bool is_light, QString* error);

// The built-in document of a base; never fails: an unreadable one gives the compiled-in Slate.
UiTheme load_builtin_ui_theme(bool base_graphite, bool is_light);

// Where the built-in documents are read from (":/themes" unless a test points elsewhere).
QString ui_theme_resource_path(bool base_graphite);
void set_ui_theme_resource_dir(const QString& dir);

}  // namespace qel_app
