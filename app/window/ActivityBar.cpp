/*
 * Draws a vertical rail of icons and turns a mouse press on one into an activated signal carrying
 * its id. The items are fixed when the widget is built; afterwards their availability and the
 * active id are what change, and each such change asks for a repaint. cell() gives the square of
 * an item, and both painting and hit-testing use it, so what is drawn and what reacts to a press
 * agree. Sizes and colours are read from ThemeManager at the time of use, and a theme change sets
 * the width and minimum height anew.
 */
#include "app/window/ActivityBar.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr const char* kGearResource = ":/icons/settings.svg";
constexpr qreal kUnavailableAlpha = 0.4;

// List order is the order down the rail. The gear has no path data because paintEvent takes its
// picture from the resource, and it is the one item placed at the bottom.
QList<ActivityItem> make_items() {
    return {
        {QStringLiteral("files"), "M4 3.5h8l2 2.5h6v14H4z M4 8.5h16", true, false},
        {QStringLiteral("search"), "M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z\nM20 20l-4-4", true, false},
        {QStringLiteral("git"),
         "M6 4v10\nM6 20a2 2 0 1 0 0-4 2 2 0 0 0 0 4z\nM6 6a2 2 0 1 0 0-4 2 2 0 0 0 0 4z\n"
         "M18 10a2 2 0 1 0 0-4 2 2 0 0 0 0 4z\nM18 8c0 4-5 4-12 6",
         true, false},
        {QStringLiteral("plugin"),
         "M9 3v3 M15 3v3 M5 8h14v6a5 5 0 0 1-5 5h-4a5 5 0 0 1-5-5z M9 19v2 M15 19v2", true, false},
        {QStringLiteral("book"), "M5 4h9a3 3 0 0 1 3 3v13a2.5 2.5 0 0 0-2.5-2.5H5z\nM5 4v13.5\nM17 7v13",
         true, false},
        {QStringLiteral("gear"), QByteArray(), true, true},
    };
}

}  // namespace

ActivityBar::ActivityBar(QWidget* parent) : QWidget(parent), items_(make_items()) {
    setObjectName(QStringLiteral("activityBar"));
    apply_metrics();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        apply_metrics();
        update();
    });
}

ActivityBar::~ActivityBar() = default;

void ActivityBar::apply_metrics() {
    const int rail = ThemeManager::instance().railW;
    setFixedWidth(rail);
    // Room for the items without overlap: with a rail of 40 and six items this is 244. Five cells
    // then fill 4 to 204, and the bottom cell starts at 244 - 40 = 204.
    setMinimumHeight(rail * int(items_.size()) + 4);
}

void ActivityBar::set_active(const QString& id) {
    active_ = id;
    update();
}

void ActivityBar::set_item_available(const QString& id, bool available) {
    for (ActivityItem& item : items_) {
        if (item.id != id) continue;
        item.available = available;
        update();
        return;
    }
}

QRect ActivityBar::cell(int index) const {
    const int rail = ThemeManager::instance().railW;
    const int top = items_[index].bottom ? height() - rail : index * rail + 4;
    return QRect(0, top, rail, rail);
}

QSize ActivityBar::sizeHint() const { return QSize(ThemeManager::instance().railW, 200); }

QByteArray ActivityBar::render_icon(const QByteArray& path_data, const QColor& color) {
    // color.name() gives #rrggbb without the alpha, so the opacity has to travel in an attribute
    // of its own.
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                     "stroke=\"" +
                     color.name().toLatin1() + "\" stroke-opacity=\"" +
                     QByteArray::number(color.alphaF(), 'f', 3) +
                     "\" stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    for (const QByteArray& line : path_data.split('\n')) {
        if (line.isEmpty()) continue;
        svg += "<path d=\"" + line + "\"/>";
    }
    svg += "</svg>";
    return svg;
}

void ActivityBar::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.chrome);
    p.setPen(QPen(theme.border, 1));
    // Centred on the last pixel column, so the antialiased line stays one pixel wide.
    p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));

    for (int i = 0; i < items_.size(); ++i) {
        const ActivityItem& item = items_[i];
        p.save();
        const QRect c = cell(i);
        const bool active = item.id == active_;
        if (active && item.available)
            p.fillRect(QRect(0, c.top() + 8, 2, c.height() - 16), theme.accent);
        QColor color = active ? theme.text : theme.textFaint;
        // Being unavailable outranks being active: such an item is drawn faint and gets no accent
        // bar, even when its id is active_.
        if (!item.available) {
            color = theme.textFaint;
            color.setAlphaF(kUnavailableAlpha);
        }
        const int side = theme.railIcon;
        const QRect icon(c.center().x() - side / 2, c.center().y() - side / 2, side, side);
        if (item.id == QLatin1String("gear")) {
            QFile file(QString::fromLatin1(kGearResource));
            if (file.open(QIODevice::ReadOnly)) {
                QByteArray svg = file.readAll();
                // The name carries no alpha here either; for the gear it is applied through the
                // painter's opacity.
                svg.replace("currentColor", color.name().toLatin1());
                QSvgRenderer renderer(svg);
                p.setOpacity(color.alphaF());
                renderer.render(&p, icon);
                p.setOpacity(1.0);
            }
        } else {
            QSvgRenderer renderer(render_icon(item.path_data, color));
            renderer.render(&p, icon);
        }
        p.restore();
    }
}

void ActivityBar::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < items_.size(); ++i) {
        if (!cell(i).contains(pos)) continue;
        const ActivityItem& item = items_[i];
        // A press on an unavailable item ends here: no signal, and the base class does not see it.
        if (!item.available) return;
        const QString id = item.id;
        // The gear reports its press but does not become the active item, so the mark stays where
        // it was.
        if (id != QLatin1String("gear")) {
            active_ = id;
            update();
        }
        emit activated(id);
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace qel_app
