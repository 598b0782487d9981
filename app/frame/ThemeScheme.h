#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "app/frame/LocalizedText.h"
#include "app/frame/UiTheme.h"

namespace qel_app {

// One colour scheme of a theme document. Only the colours and `syn` of `ui` come from the
// document; its metrics are the base theme's when the scheme is shown.
struct ThemeScheme {
    QString id;
    bool is_light = false;
    LocalizedText name;
    UiTheme ui;
};

inline constexpr qsizetype kSchemeNameMax = 32;

// Checks and reads one scheme object; `earlier` are the schemes of the same document read so
// far. After a failure `out` is partly filled and must be dropped.
bool parse_theme_scheme(const QJsonObject& scheme, const QList<ThemeScheme>& earlier,
                        ThemeScheme& out, QString* error);

}  // namespace qel_app
