/*
 * Turns a list of property strings into rows and paints them in a frameless popup. set_properties
 * does all the layout: it pairs values with labels by position, drops empty ones, puts separators
 * between groups and fixes the height. paintEvent then walks the same rows with the same steps, so
 * the row heights in the two must stay equal. Colours are read from ThemeManager at paint time,
 * which is why a theme change needs only a repaint.
 */
#include "app/viewers/PdfPropsPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <initializer_list>
#include <utility>

#include "app/frame/ThemeManager.h"

namespace qel_app {

PdfPropsPopover::PdfPropsPopover(QWidget* parent)
    : OutsideClosePopup(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            qOverload<>(&QWidget::update));
}

PdfPropsPopover::~PdfPropsPopover() = default;

void PdfPropsPopover::set_properties(const QStringList& values) {
    rows_.clear();
    auto add_group = [&](std::initializer_list<std::pair<QString, int>> group) {
        bool first = true;
        for (const auto& [label, index] : group) {
            const QString value = values.value(index);
            if (value.isEmpty()) continue;
            // The separator waits for the group's first non-empty value, so an empty group leaves
            // no stray line and the list never starts with one.
            if (first && !rows_.isEmpty()) rows_.append(PropRow{{}, {}, false, true});
            first = false;
            rows_.append(PropRow{label, value, index == 8, false});
        }
    };
    add_group({{tr("Title"), 0}, {tr("Author"), 1}, {tr("Created"), 2}, {tr("Modified"), 3}});
    add_group({{tr("Pages"), 4}, {tr("Page size"), 5}, {tr("File size"), 6},
               {tr("PDF version"), 7}});
    add_group({{tr("Engine"), 8}, {tr("Text layer"), 9}, {tr("Protection"), 10}});
    // 30 is where the first row's box starts (y 35 less 5) and 8 the space below the last. All
    // eleven values with two separators give 38 + 242 + 22 = 302.
    int height = 30 + 8;
    for (const PropRow& row : std::as_const(rows_)) height += row.separator ? 11 : 22;
    setFixedHeight(height);
    update();
}

void PdfPropsPopover::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the antialiased
    // border sharp and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(theme.panel);
    p.setPen(QPen(theme.border, 1));
    p.drawRoundedRect(frame, theme.radius, theme.radius);

    QFont heading = font();
    heading.setWeight(QFont::Bold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(heading);
    p.setPen(theme.textFaint);
    p.drawText(QRect(12, 8, 272, 22), Qt::AlignLeft | Qt::AlignVCenter,
               tr("DOCUMENT PROPERTIES"));

    QFont value_font;
    value_font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    value_font.setFamily(theme.mono);
    value_font.setPixelSize(11);
    int y = 35;
    for (const PropRow& row : std::as_const(rows_)) {
        if (row.separator) {
            p.setPen(QPen(theme.border, 1));
            p.drawLine(QPoint(1, y), QPoint(295, y));
            y += 11;
            continue;
        }
        p.setFont(font());
        p.setPen(theme.textFaint);
        p.drawText(QRect(12, y - 5, 92, 22), Qt::AlignLeft | Qt::AlignVCenter, row.label);
        p.setFont(value_font);
        p.setPen(row.emphasised ? theme.accent : theme.text);
        p.drawText(QRect(112, y - 5, 172, 22), Qt::AlignLeft | Qt::AlignVCenter, row.value);
        y += 22;
    }
}

void PdfPropsPopover::showEvent(QShowEvent* event) {
    OutsideClosePopup::showEvent(event);
}

}  // namespace qel_app
