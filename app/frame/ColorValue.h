#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace qel_app {

// "#..." through Qt's colour names, or rgb()/rgba() with decimal components; invalid otherwise.
QColor parse_color_value(const QString& text);

// The name inside "{name}", or empty when the value is no alias.
QString alias_name(const QJsonValue& value);

// Replaces every alias inside `value` (objects and arrays walked), looking names up in `scheme`
// as given. False with "alias {%1} does not lead to a colour" on the first one that fails.
bool resolve_color_alias(const QJsonObject& scheme, QJsonValue& value, QString* error);

}  // namespace qel_app
