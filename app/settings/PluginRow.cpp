#include "app/settings/PluginRow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QStaticText>

#include <algorithm>
#include <utility>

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

// A rebuild (every theme change is one) makes its rows anew with the texts and fonts of the rows
// it replaces; shaping those texts was most of a rebuild and of the first paint. So the widths,
// the cut texts and the laid-out glyphs are kept here for every row, keyed by font and text. A
// full cache is simply emptied: a few dozen rows never come near it.
class RowTexts {
  public:
    static RowTexts& instance() {
        static RowTexts texts;
        return texts;
    }

    int advance(const QFont& font, const QString& font_key, const QString& text) {
        Entry& entry = entry_of(font_key, text);
        if (entry.advance < 0) entry.advance = QFontMetrics(font).horizontalAdvance(text);
        return entry.advance;
    }

    QString elided(const QFont& font, const QString& font_key, const QString& text, int width) {
        if (advance(font, font_key, text) <= width) return text;
        Entry& entry = entry_of(font_key, text);
        if (entry.elided_width != width) {
            entry.elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
            entry.elided_width = width;
        }
        return entry.elided;
    }

    // Drawn with the painter's font set to `font`, so the layout is reused.
    const QStaticText& laid_out(const QFont& font, const QString& font_key, const QString& text) {
        Entry& entry = entry_of(font_key, text);
        if (!entry.has_static) {
            entry.laid_out.setTextFormat(Qt::PlainText);
            entry.laid_out.setText(text);
            entry.laid_out.prepare(QTransform(), font);
            entry.has_static = true;
        }
        return entry.laid_out;
    }

  private:
    struct Entry {
        int advance = -1;
        int elided_width = -1;
        QString elided;
        bool has_static = false;
        QStaticText laid_out;
    };

    Entry& entry_of(const QString& font_key, const QString& text) {
        if (entries_.size() >= 2048) entries_.clear();
        return entries_[std::make_pair(font_key, text)];
    }

    QHash<std::pair<QString, QString>, Entry> entries_;
};

// Every row has the same three fonts: their keys and the theme's monospace font are made once.
const QString& font_key(const QFont& font) {
    static QFont fonts[4];
    static QString keys[4];
    static int next = 0;
    for (int i = 0; i < 4; ++i)
        if (!keys[i].isEmpty() && fonts[i] == font) return keys[i];
    const int slot = next;
    next = (next + 1) % 4;
    fonts[slot] = font;
    keys[slot] = font.key();
    return keys[slot];
}

QFont name_font() {
    static QString mono;
    static QFont base;
    static QFont font;
    static bool made = false;
    const QString& now = ThemeManager::instance().mono;
    if (!made || now != mono || QFont() != base) {
        font = theme_mono_font(12);
        mono = now;
        base = QFont();
        made = true;
    }
    return font;
}

QSize chip_extent(const QFont& font, const QString& font_key, const QString& text) {
    return {RowTexts::instance().advance(font, font_key, text) + 2 * kChipPadding + 2,
            QFontMetrics(font).height() + 2};
}

// The 1-pixel rounded outline of a version chip or the badge: stroking it anew for each row cost
// more than the rest of the row's paint, and the rows share a few sizes.
QPixmap chip_frame(const QSize& size, const QColor& color, qreal ratio) {
    static QHash<std::pair<quint64, quint64>, QPixmap> cache;
    const std::pair<quint64, quint64> key{
        (quint64(quint32(size.width())) << 32) | quint32(size.height()),
        (quint64(color.rgba()) << 32) | quint32(qRound(ratio * 100))};
    const auto found = cache.constFind(key);
    if (found != cache.cend()) return *found;
    if (cache.size() >= 64) cache.clear();
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 1));
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5),
                                kChipRadius, kChipRadius);
    }
    cache.insert(key, frame);
    return frame;
}

// Text laid out once, placed at the left of `rect` or in its middle, centred vertically.
void draw_text(QPainter& painter, const QRect& rect, const QFont& font, const QString& font_key,
               const QString& text, bool centred) {
    if (text.isEmpty()) return;
    const QStaticText& laid_out = RowTexts::instance().laid_out(font, font_key, text);
    const QSizeF size = laid_out.size();
    const qreal x = centred ? rect.left() + (rect.width() - size.width()) / 2 : rect.left();
    painter.setFont(font);
    painter.drawStaticText(QPointF(x, rect.top() + (rect.height() - size.height()) / 2), laid_out);
}

// A version chip or the badge: the outline around small text.
void paint_chip(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                const QString& font_key, const UiTheme& theme, qreal ratio) {
    painter.drawPixmap(rect.topLeft(), chip_frame(rect.size(), theme.border, ratio));
    painter.setPen(theme.textDim);
    draw_text(painter, rect, font, font_key, text, true);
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
    static QHash<std::pair<quint64, quint64>, QPixmap> cache;
    const std::pair<quint64, quint64> key{(quint64(quint32(kind)) << 32) | quint32(size),
                                          (quint64(color.rgba()) << 32) |
                                              quint32(qRound(ratio * 100))};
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
    fonts_ready_ = false;
    parts_width_ = -1;
    hint_ = QSize();
    updateGeometry();
}

// On first use: a row is made and then polished, which may change its font once more.
void PluginRow::ensure_fonts() const {
    if (fonts_ready_) return;
    name_font_ = name_font();
    meta_font_ = sized(font(), 11);
    chip_font_ = sized(font(), 10);
    name_key_ = font_key(name_font_);
    meta_key_ = font_key(meta_font_);
    chip_key_ = font_key(chip_font_);
    name_height_ = QFontMetrics(name_font_).height();
    meta_height_ = QFontMetrics(meta_font_).height();
    fonts_ready_ = true;
}

QSize PluginRow::chip_size(const QString& text) const {
    ensure_fonts();
    return chip_extent(chip_font_, chip_key_, text);
}

int PluginRow::text_height() const {
    ensure_fonts();
    int line = name_height_;
    if (!info_.version.isEmpty()) line = std::max(line, chip_size(info_.version).height());
    return line + kLineGap + meta_height_;
}

// Kept until the fonts change: a layout asks several times per pass.
QSize PluginRow::sizeHint() const {
    if (hint_.isValid()) return hint_;
    ensure_fonts();
    RowTexts& texts = RowTexts::instance();
    const QSize right = info_.core ? chip_size(badge_) : QSize(kSwitchWidth, kSwitchHeight);
    int name_line = texts.advance(name_font_, name_key_, info_.name) + 2;
    if (!info_.version.isEmpty()) name_line += kNameGap + chip_size(info_.version).width();
    const int meta = texts.advance(meta_font_, meta_key_, meta_text_) + 2;
    const int height = std::max({kIcon, text_height(), right.height()});
    hint_ = QSize(kLeft + kIcon + kSpacing + std::max(name_line, meta) + kSpacing + right.width() +
                      kRight,
                  kTop + height + kBottom);
    return hint_;
}

// As narrow as the icon and the switch: the texts are cut instead.
QSize PluginRow::minimumSizeHint() const {
    const QSize hint = sizeHint();
    const int right = info_.core ? chip_size(badge_).width() : kSwitchWidth;
    return {kLeft + kIcon + kSpacing + kSpacing + right + kRight, hint.height()};
}

const PluginRow::Parts& PluginRow::parts() const {
    if (parts_width_ == width()) return parts_;
    ensure_fonts();
    RowTexts& texts = RowTexts::instance();
    Parts parts;
    const int inner_top = kTop;
    const int inner_height = std::max(0, height() - kTop - kBottom);
    const auto centred = [&](int h) { return inner_top + (inner_height - h) / 2; };

    parts.icon = QRect(kLeft, centred(kIcon), kIcon, kIcon);
    int right_edge = width() - kRight;
    if (info_.core) {
        const QSize badge = chip_size(badge_);
        parts.badge = QRect(right_edge - badge.width(), centred(badge.height()), badge.width(),
                            badge.height());
        right_edge = parts.badge.left();
    } else {
        right_edge -= kSwitchWidth;
    }
    const int left = kLeft + kIcon + kSpacing;
    const int column = std::max(0, right_edge - kSpacing - left);

    const QSize chip = info_.version.isEmpty() ? QSize() : chip_size(info_.version);
    const int line = std::max(name_height_, chip.height());
    const int top = centred(text_height());
    const int chip_room = chip.isEmpty() ? 0 : chip.width() + kNameGap;
    const int name_width = std::clamp(texts.advance(name_font_, name_key_, info_.name) + 2, 0,
                                      std::max(0, column - chip_room));
    parts.name = QRect(left, top, name_width, line);
    parts.shown_name = texts.elided(name_font_, name_key_, info_.name, name_width);
    if (!chip.isEmpty())
        parts.chip = QRect(QPoint(left + name_width + kNameGap, top + (line - chip.height()) / 2),
                           chip);
    parts.meta = QRect(left, top + line + kLineGap, column, meta_height_);
    parts.shown_meta = texts.elided(meta_font_, meta_key_, meta_text_, column);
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
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    painter.drawPixmap(at.icon.topLeft(),
                       plugin_icon(info_.sandboxed ? PluginIconKind::Sandboxed
                                                   : PluginIconKind::Native,
                                   info_.sandboxed ? theme.warn : theme.accent, kIcon, ratio));
    painter.setPen(theme.text);
    draw_text(painter, at.name, name_font_, name_key_, at.shown_name, false);
    painter.setPen(theme.textFaint);
    draw_text(painter, at.meta, meta_font_, meta_key_, at.shown_meta, false);
    if (!at.chip.isEmpty())
        paint_chip(painter, at.chip, info_.version, chip_font_, chip_key_, theme, ratio);
    if (!at.badge.isEmpty())
        paint_chip(painter, at.badge, badge_, chip_font_, chip_key_, theme, ratio);
}

}  // namespace qel_app
