/*
 * Draws each row from the model's roles and maps a left-button release to one of five callbacks.
 * Painting and hit testing share button_rect, so the place where the sign is drawn is also the
 * place that reacts. The row's section decides the sign and the callback: minus and unstage when
 * staged, plus and stage otherwise. A header's button acts on all files, a file's button on its
 * own path, and a release elsewhere on a file row asks for its diff.
 */
#include "app/viewers/ChangeRowDelegate.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/frame/FileBadge.h"
#include "app/frame/ThemeManager.h"
#include "app/viewers/ChangeListModel.h"

namespace qel_app {

namespace {

const QString kMinus = QStringLiteral("\u2212");
const QString kPlus = QStringLiteral("+");

QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The button's sign; under the mouse on a tinted field in the sign's own colour.
void paint_button(QPainter* p, const QRect& row, bool staged, bool hovered, const ThemeManager& theme) {
    const QRect button = ChangeRowDelegate::button_rect(row);
    QColor sign = theme.textFaint;
    if (hovered) {
        const QColor tint = staged ? theme.del : theme.add;
        QPainterPath field;
        field.addRoundedRect(QRectF(button.adjusted(0, 4, 0, -4)), 3, 3);
        p->fillPath(field, with_alpha(tint, 34));
        sign = with_alpha(tint, 255);
    }
    p->setPen(sign);
    p->drawText(button, Qt::AlignCenter, staged ? kMinus : kPlus);
}

}  // namespace

QString status_letter(int code) {
    switch (code) {
        case 1: return QStringLiteral("M");
        case 2: return QStringLiteral("A");
        case 3: return QStringLiteral("D");
        case 4: return QStringLiteral("U");
        case 5: return QStringLiteral("!");
        default: return QString();
    }
}

// In a row spanning x 0 to 299 the button covers 255 to 274 and the letter 277 to 292, so a click
// on the letter is not on the button.
QRect ChangeRowDelegate::button_rect(const QRect& row) { return QRect(row.right() - 44, row.top(), 20, row.height()); }

QRect ChangeRowDelegate::letter_rect(const QRect& row) { return QRect(row.right() - 22, row.top(), 16, row.height()); }

QFont ChangeRowDelegate::header_font(const QFont& font) {
    QFont f = font;
    f.setWeight(QFont::Bold);
    // pointSizeF is -1 for a font sized in pixels, so such a font shrinks by its pixel size
    // instead. Either size stays at 1 or more.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(1.0, f.pointSizeF() - 1));
    else
        f.setPixelSize(std::max(1, f.pixelSize() - 1));
    return f;
}

// Only a height is asked for; the width is 0. A font 15 pixels high needs 23 and gets the minimum
// of 24, and file rows also grow to the theme's rowH.
QSize ChangeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int text = QFontMetrics(option.font).height() + 8;
    if (index.data(ChangeListModel::IsHeaderRole).toBool()) return QSize(0, std::max(text, 24));
    return QSize(0, std::max(text, std::max(ThemeManager::instance().rowH, 24)));
}

void ChangeRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ThemeManager& theme = ThemeManager::instance();
    const QRect r = option.rect;
    const bool staged = index.data(ChangeListModel::StagedRole).toBool();
    // The state belongs to the whole row, so the button is tinted with the mouse anywhere on the
    // row.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Needs a restore on both ways out, since the view paints other rows with the same painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (index.data(ChangeListModel::IsHeaderRole).toBool()) {
        p->fillRect(r, theme.chrome2);
        const QFont font = header_font(option.font);
        const QFontMetrics fm(font);
        p->setFont(font);
        const QString title = staged ? tr("STAGED CHANGES") : tr("CHANGES");
        const int baseline = r.center().y() + fm.ascent() / 2 - 1;
        p->setPen(theme.textDim);
        p->drawText(r.left() + 12, baseline, title);
        p->setPen(theme.textFaint);
        p->drawText(r.left() + fm.horizontalAdvance(title) + 20, baseline,
                    QString::number(index.data(ChangeListModel::CountRole).toInt()));
        paint_button(p, r, staged, hovered, theme);
        p->restore();
        return;
    }
    const bool highlighted = hovered || option.state.testFlag(QStyle::State_Selected);
    if (highlighted) {
        p->fillRect(r, theme.accentDim);
        p->fillRect(QRect(r.left(), r.top(), 2, r.height()), theme.accent);
    }
    const QString name = index.data(ChangeListModel::NameRole).toString();
    paint_file_badge(p, r.left() + 12, r.center().y(), badge_extension_of(name), theme.is_light, theme);
    p->setFont(option.font);
    const QFontMetrics fm(option.font);
    const int name_x = r.left() + 28;
    const int name_width = fm.horizontalAdvance(name);
    p->setPen(highlighted ? theme.text : theme.textDim);
    p->drawText(QRect(name_x, r.top(), name_width + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    const int folder_x = name_x + name_width + 6;
    // The folder stops short of the button, which starts 44 pixels from the right. With the row
    // from 0 to 299 and a name 60 wide, it starts at 94 and gets 155; a long name brings it down
    // to 0.
    const int folder_width = std::max(0, r.right() - 50 - folder_x);
    const QString folder =
        fm.elidedText(index.data(ChangeListModel::FolderRole).toString(), Qt::ElideRight, folder_width);
    if (!folder.isEmpty()) {
        p->setPen(theme.textFaint);
        p->drawText(QRect(folder_x, r.top(), folder_width, r.height()), Qt::AlignLeft | Qt::AlignVCenter, folder);
    }
    const int status = index.data(ChangeListModel::StatusRole).toInt();
    p->setPen(status == 1 ? theme.warn : theme.add);
    p->drawText(letter_rect(r), Qt::AlignCenter, status_letter(status));
    paint_button(p, r, staged, hovered, theme);
    p->restore();
}

bool ChangeRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Returning false leaves the event to the view; presses and other buttons go that way.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const bool staged = index.data(ChangeListModel::StagedRole).toBool();
    const bool on_button = button_rect(option.rect).contains(mouse->position().toPoint());
    if (index.data(ChangeListModel::IsHeaderRole).toBool()) {
        if (!on_button) return false;
        const auto& all = staged ? on_unstage_all : on_stage_all;
        if (all) all();
        return true;
    }
    // The path is a copy, so it stays valid even if a callback resets the model.
    const QString path = index.data(ChangeListModel::PathRole).toString();
    if (on_button) {
        const auto& one = staged ? on_unstage_file : on_stage_file;
        if (one) one(path);
    } else if (on_open_diff) {
        on_open_diff(path, staged);
    }
    // A left release on a file row counts as handled even when no callback is set.
    return true;
}

}  // namespace qel_app
