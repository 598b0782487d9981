#include "app/window/RecentMenuItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/frame/FileBadge.h"
#include "app/frame/ThemeManager.h"
#include "app/workspace/ThemeMonoFont.h"

namespace qel_app {

namespace {

constexpr int kNamePx = 13;
constexpr int kSmallPx = 12;

QFont sized(QFont font, int px) {
    font.setPixelSize(px);
    return font;
}

QString missing_text() {
    return QCoreApplication::translate("qel_app::RecentMenuItem", "Missing on disk");
}

}  // namespace

int recent_row_height(const UiTheme& theme) {
    return theme.density == QLatin1String("dense") ? 26 : 30;
}

RecentMenuItem::RecentMenuItem(const QString& path, int index, bool ambiguous, QWidget* parent)
    : QWidget(parent), path_(path), index_(index), ambiguous_(ambiguous) {
    const QFileInfo info(path);
    name_ = info.fileName();
    suffix_ = info.suffix();
    folder_ = QDir::toNativeSeparators(info.path());
    missing_ = !info.exists();
    setMouseTracking(true);
    setToolTip(path);
    setFixedHeight(recent_row_height(ThemeManager::instance()));
}

void RecentMenuItem::set_path(const QString& name, const QString& folder) {
    name_ = name;
    folder_ = QDir::toNativeSeparators(folder);
    updateGeometry();
    update();
}

int RecentMenuItem::name_advance() const {
    return QFontMetrics(sized(font(), kNamePx)).horizontalAdvance(name_);
}

QString RecentMenuItem::shown_folder() const {
    const int w = name_advance();
    const int b = width() - w - 80;
    if (b <= 0) return {};
    if (missing_) return missing_text();
    const QFontMetrics mono(theme_mono_font(kSmallPx));
    return mono.elidedText(folder_, ambiguous_ ? Qt::ElideLeft : Qt::ElideMiddle, b);
}

QSize RecentMenuItem::sizeHint() const {
    const QFontMetrics own(font());
    const QFontMetrics mono(theme_mono_font(kSmallPx));
    const int tail = mono.horizontalAdvance(missing_ ? missing_text() : folder_);
    return {own.horizontalAdvance(name_) + std::min(320, tail) + 80,
            recent_row_height(ThemeManager::instance())};
}

void RecentMenuItem::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height();

    if (hovered_) {
        QPainterPath fill;
        const double r = std::max(0, theme.radius - 1);
        fill.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), r, r);
        p.fillPath(fill, theme.accentDim);
    }

    if (index_ < 9) {
        QFont number = theme_mono_font(kSmallPx);
        number.setUnderline(true);
        p.setFont(number);
        p.setPen(hovered_ ? theme.accent : theme.textFaint);
        p.drawText(QRect(8, 0, 14, h), Qt::AlignCenter, QString::number(index_ + 1));
    }

    if (missing_) {
        p.setFont(sized(font(), kNamePx));
        p.setPen(theme.warn);
        p.drawText(QRect(31, 0, 12, h), Qt::AlignCenter, QString(QChar(0x26A0)));
    } else {
        paint_file_badge(&p, 31, h / 2, suffix_, theme.is_light, theme);
    }

    QFont name_font = sized(font(), kNamePx);
    name_font.setStrikeOut(missing_);
    p.setFont(name_font);
    p.setPen(missing_ ? theme.textDim : theme.text);
    const int w = name_advance();
    p.drawText(QRect(52, 0, w + 2, h), Qt::AlignLeft | Qt::AlignVCenter, name_);

    const QString folder = shown_folder();
    if (!folder.isEmpty()) {
        p.setFont(theme_mono_font(kSmallPx));
        p.setPen(theme.textFaint);
        p.drawText(QRect(w + 70, 0, width() - w - 80, h), Qt::AlignRight | Qt::AlignVCenter,
                   folder);
    }
}

void RecentMenuItem::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RecentMenuItem::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void RecentMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit triggered();
}

}  // namespace qel_app
