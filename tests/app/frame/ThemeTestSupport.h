/*
 * Turns a theme into plain text, the colour slots in index order, then one metrics line, then the
 * remaining text fields, so a failed comparison shows which value differs.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "app/frame/UiTheme.h"

namespace qel_app::test {

// One line per colour slot and metric, so two themes compare as readable text.
inline QString dump(const UiTheme& ui) {
    QStringList lines;
    for (int i = 0; i < UiTheme::kColorSlots; ++i) {
        // HexArgb keeps the alpha, so two colours that differ in opacity alone still differ here.
        // Without the validity check an unset slot would read as black.
        const QColor& c = *ui.color_slot(i);
        lines << QStringLiteral("%1 %2").arg(i).arg(c.isValid() ? c.name(QColor::HexArgb)
                                                                : QStringLiteral("invalid"));
    }
    lines << QStringLiteral("metrics %1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(ui.rowH)
                 .arg(ui.fontSize)
                 .arg(ui.uiFont)
                 .arg(ui.tabH)
                 .arg(ui.radius)
                 .arg(ui.railW)
                 .arg(ui.railIcon)
                 .arg(ui.statusH);
    lines << ui.density << ui.mono << ui.chromeKind << QString::fromUtf8(ui.syn);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qel_app::test
