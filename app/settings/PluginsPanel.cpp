/*
 * Shows the plug-in rows in a scrolling list with one group for trusted and one for sandboxed
 * plug-ins. The stored rows are the source: each rebuild discards the group widgets and makes new
 * ones from them. A switch writes its state back into the stored rows before the signal goes out,
 * so a later rebuild shows the user's choice. A theme change drops the groups, sets the style
 * sheet and then rebuilds, in that order.
 */
#include "app/settings/PluginsPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "app/editor/ThemeWhenShown.h"
#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/ElidedLabel.h"
#include "app/settings/PluginRow.h"
#include "app/settings/ToggleSwitch.h"

namespace qel_app {

namespace {

QLabel* icon_label(PluginIconKind kind, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is rendered for this label's pixel ratio and colour and isn't updated afterwards;
    // a new theme needs a new label.
    label->setPixmap(plugin_icon(kind, color, size, label->devicePixelRatioF()));
    return label;
}

}  // namespace

PluginsPanel::PluginsPanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QLabel(tr("Plugins"), this);
    head->setObjectName(QStringLiteral("pluginHead"));
    column->addWidget(head);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pluginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Long texts are elided instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    rows_layout_ = new QVBoxLayout(content);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(0);
    // The stretch keeps the groups at the top when they are shorter than the view. It must stay
    // the last item, as the clearing loops stop when one item is left.
    rows_layout_->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    set_help_context(this, {QStringLiteral("90-plugins/plugins-panel"), QString()});
    apply_theme();
    new ThemeWhenShown(this, [this] {
        // The old rows go first, so the new sheet restyles only the widgets that stay.
        drop_groups();
        apply_theme();
        rebuild();
    });
}

void PluginsPanel::set_rows(QList<PluginRowInfo> rows) {
    rows_ = std::move(rows);
    rebuild();
}

void PluginsPanel::rebuild() {
    const bool visible = isVisible();
    // The old groups go and the new ones come in one paint, in their final layout. Only the list
    // changes: pausing it rather than the whole panel spares the title and the scroll bar a
    // repaint, which cost about as much as all the rows.
    QWidget* list = rows_layout_->parentWidget();
    // Updates are paused only if they were on, and only then turned on again below, so a pause set
    // by someone else stays in force.
    const bool paused = visible && list->updatesEnabled();
    if (paused) list->setUpdatesEnabled(false);
    while (rows_layout_->count() > 1) {
        QLayoutItem* item = rows_layout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Deletion is deferred because a rebuild can be started from a row's own toggle
            // signal, and deleting the sender at once would pull it from under the running call.
            // Hiding it takes the old group off the screen until then.
            widget->hide();
            widget->deleteLater();
        }
        // Taking an item out of the layout hands it to the caller, and deleting it leaves its
        // widget alone.
        delete item;
    }
    QList<PluginRowInfo> trusted;
    QList<PluginRowInfo> sandboxed;
    // The split keeps the order of the stored rows within each group.
    for (const PluginRowInfo& row : std::as_const(rows_))
        (row.sandboxed ? sandboxed : trusted) << row;
    // Both groups are made even when empty, and positions 0 and 1 put them ahead of the stretch.
    rows_layout_->insertWidget(0, make_group(false, trusted));
    rows_layout_->insertWidget(1, make_group(true, sandboxed));
    if (visible) {
        // A layout shows a widget added to a visible parent by a queued call: run those now.
        for (QWidget* widget : findChildren<QWidget*>())
            QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (paused) list->setUpdatesEnabled(true);
    }
}

void PluginsPanel::drop_groups() {
    while (rows_layout_->count() > 1) {
        QLayoutItem* item = rows_layout_->takeAt(0);
        // The widget goes before its item, since the item is what leads to it.
        delete item->widget();
        delete item;
    }
}

void PluginsPanel::apply_theme() {
    const ThemeManager& theme = ThemeManager::instance();
    // The eight values fill %1 to %8 in order, and a marker may recur: %4, the dim text colour,
    // serves both the group title and the version and core labels.
    setStyleSheet(
        QStringLiteral(
            "QLabel#pluginHead { color:%1; background:%2; padding:8px 10px; font-size:11px; "
            "font-weight:600; letter-spacing:0.6px; }"
            "QScrollArea#pluginScroll { background:%2; border:none; }"
            "QWidget#pluginGroupHead { background:%3; }"
            "QLabel#pluginGroupTitle { color:%4; font-size:10px; font-weight:600; "
            "letter-spacing:0.5px; }"
            "QLabel#pluginName { color:%5; font-family:%6; font-size:12px; }"
            "QLabel#pluginVer, QLabel#pluginCore { color:%4; border:1px solid %7; "
            "border-radius:3px; padding:0 4px; font-size:10px; }"
            "QLabel#pluginMeta { color:%8; font-size:11px; }"
            "QLabel#pluginEmpty { color:%8; font-size:11px; font-style:italic; }")
            .arg(theme.textDim.name(), theme.panel.name(), css_rgba(theme.accentDim),
                 theme.textDim.name(), theme.text.name(), theme.mono, css_rgba(theme.border),
                 theme.textFaint.name()));
    // The scroll area fills its content with the window colour, under the sheet's background.
    QWidget* list = rows_layout_->parentWidget();
    QPalette palette = list->palette();
    palette.setColor(QPalette::Window, theme.panel);
    list->setPalette(palette);
}

QWidget* PluginsPanel::make_group(bool sandboxed, const QList<PluginRowInfo>& rows) {
    const ThemeManager& theme = ThemeManager::instance();
    // The panel is only a first parent: inserting the group into the list's layout moves it under
    // the list widget, which then owns it. Rows pass to their group in the same way.
    auto* group = new QWidget(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new QWidget(group);
    head->setObjectName(QStringLiteral("pluginGroupHead"));
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(10, 6, 10, 6);
    head_row->setSpacing(8);
    head_row->addWidget(icon_label(sandboxed ? PluginIconKind::Sandboxed : PluginIconKind::Trusted,
                                   sandboxed ? theme.warn : theme.add, 16, head));
    auto* title = new ElidedLabel(
        sandboxed ? tr("SANDBOXED  ·  WASM · isolated") : tr("TRUSTED  ·  native · C ABI v1"),
        head);
    title->setObjectName(QStringLiteral("pluginGroupTitle"));
    head_row->addWidget(title, 1);
    column->addWidget(head);

    if (rows.isEmpty()) {
        auto* empty = new QLabel(
            sandboxed ? tr("WASM tier not available yet") : tr("No plugins loaded"), group);
        empty->setObjectName(QStringLiteral("pluginEmpty"));
        empty->setContentsMargins(12, 8, 12, 10);
        column->addWidget(empty);
    } else {
        for (const PluginRowInfo& row : rows) column->addWidget(make_row(row));
    }
    return group;
}

QWidget* PluginsPanel::make_row(const PluginRowInfo& info) {
    auto* row = new PluginRow(info, tr("core"), this);
    // A core row has no switch, so nothing is connected for it.
    if (ToggleSwitch* toggle = row->toggle()) {
        // The id is captured by value, as `info` is a reference that need not outlive this call.
        connect(toggle, &QAbstractButton::toggled, this, [this, id = info.id](bool on) {
            for (PluginRowInfo& stored : rows_)
                if (stored.id == id) stored.enabled = on;
            emit pluginToggled(id, on);
        });
    }
    return row;
}

}  // namespace qel_app
