#include "app/settings/PluginRow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/ToggleSwitch.h"
#include "app/workspace/ThemeMonoFont.h"

namespace qel_app {

namespace {

// The margins and gaps of a row: left 12, top 6, right 10, bottom 6, 8 between the icon, the
// text column and the switch, 6 between the name and its version chip, 1 between the two lines.
constexpr int kLeft = 12;
constexpr int kTop = 6;
constexpr int kRight = 10;
constexpr int kBottom = 6;
constexpr int kSpacing = 8;
constexpr int kNameGap = 6;
constexpr int kLineGap = 1;
constexpr int kIcon = 18;
constexpr int kChipPadding = 4;
constexpr int kChipRadius = 3;
constexpr int kSwitchWidth = 34;
constexpr int kSwitchHeight = 18;

const QString kMetaSeparator = QStringLiteral("  \u00b7  ");

QFont sized(QFont font, int px) {
    font.setPixelSize(px);
    return font;
}

QSize chip_size(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text) + 2 * kChipPadding + 2, metrics.height() + 2};
}

// A version chip or the badge: a 1-pixel rounded outline around small text.
void paint_chip(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                const UiTheme& theme) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.border, 1));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    painter.setFont(font);
    painter.setPen(theme.textDim);
    painter.drawText(rect, Qt::AlignCenter, text);
}

}  // namespace

const QString& plugin_icon_path(PluginIconKind kind) {
    static const QString trusted = QStringLiteral("<path d=\"M5 13 l4 4 9-10\" fill=\"none\"/>");
    static const QString sandboxed = QStringLiteral(
        "<path d=\"M7 11V8a5 5 0 0 1 10 0v3\" fill=\"none\"/><rect x=\"5\" y=\"11\" width=\"14\" "
        "height=\"9\" rx=\"1.5\" fill=\"none\"/>");
    static const QString native =
        QStringLiteral("<path d=\"M13 3 L6 13 h5 l-1 8 L18 11 h-5 z\" fill=\"none\"/>");
    switch (kind) {
        case PluginIconKind::Trusted: return trusted;
        case PluginIconKind::Sandboxed: return sandboxed;
        case PluginIconKind::Native: break;
    }
    return native;
}

QPixmap plugin_icon(PluginIconKind kind, const QColor& color, int size, qreal ratio) {
    // Rendering the SVG is most of a row's cost; a theme has a few colours, so keep them.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(int(kind))
                            .arg(color.rgba())
                            .arg(size)
                            .arg(ratio);
    const auto found = cache.constFind(key);
    if (found != cache.cend()) return *found;
    if (cache.size() >= 64) cache.clear();
    const QPixmap pixmap = make_svg_icon(plugin_icon_path(kind), color, size)
                               .pixmap(QSize(size, size), ratio, QIcon::Normal, QIcon::Off);
    cache.insert(key, pixmap);
    return pixmap;
}

PluginRow::PluginRow(const PluginRowInfo& info, const QString& badge, QWidget* parent)
    : QWidget(parent),
      info_(info),
      badge_(badge),
      meta_text_(info.description.isEmpty() ? info.meta
                                            : info.meta + kMetaSeparator + info.description) {
    setObjectName(QStringLiteral("pluginRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The texts are painted, so a screen reader hears them from the row.
    setAccessibleName(info_.name);
    setAccessibleDescription(meta_text_);
    if (!info_.core) {
        toggle_ = new ToggleSwitch(this);
        toggle_->setChecked(info_.enabled);
        toggle_->setAccessibleName(info_.name);
    }
    fonts_changed();
}

void PluginRow::fonts_changed() {
    name_font_ = theme_mono_font(12);
    meta_font_ = sized(font(), 11);
    chip_font_ = sized(font(), 10);
    parts_width_ = -1;
    hint_ = QSize();
    updateGeometry();
}

int PluginRow::text_height() const {
    int line = QFontMetrics(name_font_).height();
    if (!info_.version.isEmpty()) line = std::max(line, chip_size(chip_font_, info_.version).height());
    return line + kLineGap + QFontMetrics(meta_font_).height();
}

// Kept until the fonts change: a layout asks several times per pass, and measuring the long
// kind lines is most of a row's layout cost.
QSize PluginRow::sizeHint() const {
    if (hint_.isValid()) return hint_;
    const QSize right =
        info_.core ? chip_size(chip_font_, badge_) : QSize(kSwitchWidth, kSwitchHeight);
    int name_line = QFontMetrics(name_font_).horizontalAdvance(info_.name) + 2;
    if (!info_.version.isEmpty())
        name_line += kNameGap + chip_size(chip_font_, info_.version).width();
    const int meta = QFontMetrics(meta_font_).horizontalAdvance(meta_text_) + 2;
    const int height = std::max({kIcon, text_height(), right.height()});
    hint_ = QSize(kLeft + kIcon + kSpacing + std::max(name_line, meta) + kSpacing + right.width() +
                      kRight,
                  kTop + height + kBottom);
    return hint_;
}

// As narrow as the icon and the switch: the texts are cut instead.
QSize PluginRow::minimumSizeHint() const {
    const QSize hint = sizeHint();
    const int right = info_.core ? chip_size(chip_font_, badge_).width() : kSwitchWidth;
    return {kLeft + kIcon + kSpacing + kSpacing + right + kRight, hint.height()};
}

const PluginRow::Parts& PluginRow::parts() const {
    if (parts_width_ == width()) return parts_;
    Parts parts;
    const int inner_top = kTop;
    const int inner_height = std::max(0, height() - kTop - kBottom);
    const auto centred = [&](int h) { return inner_top + (inner_height - h) / 2; };

    parts.icon = QRect(kLeft, centred(kIcon), kIcon, kIcon);
    int right_edge = width() - kRight;
    if (info_.core) {
        const QSize badge = chip_size(chip_font_, badge_);
        parts.badge = QRect(right_edge - badge.width(), centred(badge.height()), badge.width(),
                            badge.height());
        right_edge = parts.badge.left();
    } else {
        right_edge -= kSwitchWidth;
    }
    const int left = kLeft + kIcon + kSpacing;
    const int column = std::max(0, right_edge - kSpacing - left);

    const QFontMetrics name_metrics(name_font_);
    const QFontMetrics meta_metrics(meta_font_);
    const QSize chip =
        info_.version.isEmpty() ? QSize() : chip_size(chip_font_, info_.version);
    const int line = std::max(name_metrics.height(), chip.height());
    const int top = centred(text_height());
    const int chip_room = chip.isEmpty() ? 0 : chip.width() + kNameGap;
    const int name_width = std::clamp(name_metrics.horizontalAdvance(info_.name) + 2, 0,
                                      std::max(0, column - chip_room));
    parts.name = QRect(left, top, name_width, line);
    parts.shown_name = name_metrics.elidedText(info_.name, Qt::ElideRight, name_width);
    if (!chip.isEmpty())
        parts.chip = QRect(QPoint(left + name_width + kNameGap, top + (line - chip.height()) / 2),
                           chip);
    parts.meta = QRect(left, top + line + kLineGap, column, meta_metrics.height());
    parts.shown_meta = meta_metrics.elidedText(meta_text_, Qt::ElideRight, column);
    parts_ = std::move(parts);
    parts_width_ = width();
    return parts_;
}

void PluginRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    parts_width_ = -1;
    if (toggle_ != nullptr)
        toggle_->move(width() - kRight - kSwitchWidth,
                      kTop + (height() - kTop - kBottom - kSwitchHeight) / 2);
}

// The panel's style sheet gives the row its font when it is polished.
void PluginRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) fonts_changed();
}

void PluginRow::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const Parts& at = parts();
    QPainter painter(this);
    painter.drawPixmap(at.icon.topLeft(),
                       plugin_icon(info_.sandboxed ? PluginIconKind::Sandboxed
                                                   : PluginIconKind::Native,
                                   info_.sandboxed ? theme.warn : theme.accent, kIcon,
                                   devicePixelRatioF()));
    painter.setFont(name_font_);
    painter.setPen(theme.text);
    painter.drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter, at.shown_name);
    painter.setFont(meta_font_);
    painter.setPen(theme.textFaint);
    painter.drawText(at.meta, Qt::AlignLeft | Qt::AlignVCenter, at.shown_meta);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!at.chip.isEmpty()) paint_chip(painter, at.chip, info_.version, chip_font_, theme);
    if (!at.badge.isEmpty()) paint_chip(painter, at.badge, badge_, chip_font_, theme);
}

}  // namespace qel_app
