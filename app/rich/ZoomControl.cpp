/*
 * Builds the toolbar strip around a ZoomModel and runs the popup behind its percentage button.
 * Clicks on the outer buttons go straight to the model, whose changed signal returns through
 * show_zoom to refresh the text, the button limits and a visible menu. The popup is created on
 * first opening and reused. menu_open_ drives both the toggle and the open colours, so restyle
 * follows each change of it. The buttons do nothing until set_model has connected them.
 */
#include "app/rich/ZoomControl.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"
#include "app/rich/ZoomMenu.h"

namespace qel_app {

namespace {

// The object name is what the selectors in restyle match, so the two must change together. NoFocus
// leaves the keyboard focus in the document when a button is clicked.
QToolButton* make_button(QWidget* parent, const char* name, const QString& tip, int icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(icon, icon));
    button->setToolTip(tip);
    return button;
}

QFrame* make_divider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("zoomDiv"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    return divider;
}

}  // namespace

int64_t monotonic_ms() {
    // The clock starts at the first call, so only differences between two readings mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

ZoomControl::ZoomControl(QWidget* parent) : QWidget(parent), now_ms_(monotonic_ms) {
    setObjectName(QStringLiteral("zoomControl"));
    // A QWidget subclass does not paint a style sheet's border and background without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    zoom_out_ = make_button(this, "zoomOut", tr("Zoom out · Ctrl −"), 13);
    zoom_out_->setFixedWidth(26);
    zoom_in_ = make_button(this, "zoomIn", tr("Zoom in · Ctrl +"), 13);
    zoom_in_->setFixedWidth(26);
    zoom_pct_ = make_button(this, "zoomPct", tr("Zoom level"), 12);
    zoom_pct_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Right-to-left layout puts the icon after the percentage instead of before it.
    zoom_pct_->setLayoutDirection(Qt::RightToLeft);
    zoom_pct_->setText(QStringLiteral("100%"));
    layout->addWidget(zoom_out_);
    layout->addWidget(make_divider(this));
    layout->addWidget(zoom_pct_);
    layout->addWidget(make_divider(this));
    layout->addWidget(zoom_in_);

    restyle();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &ZoomControl::restyle);
}

void ZoomControl::set_clock(std::function<int64_t()> now_ms) {
    now_ms_ = std::move(now_ms);
}

// Needs a non-null model and is meant to be called once: connections add up, and a second
// toggle_menu connection would open and close the menu in one click. The closing show_zoom is
// needed because changed reports later changes only.
void ZoomControl::set_model(ZoomModel* model) {
    model_ = model;
    connect(zoom_out_, &QToolButton::clicked, model, &ZoomModel::step_down);
    connect(zoom_in_, &QToolButton::clicked, model, &ZoomModel::step_up);
    connect(zoom_pct_, &QToolButton::clicked, this, &ZoomControl::toggle_menu);
    connect(model, &ZoomModel::changed, this, &ZoomControl::show_zoom);
    show_zoom(model->zoom(), model->fit());
}

void ZoomControl::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    const QString sheet =
        QStringLiteral(
            "QWidget#zoomControl { border:1px solid %1; border-radius:%2px; "
            "background:transparent; }"
            "QToolButton#zoomOut, QToolButton#zoomIn { border:none; background:transparent; }"
            "QToolButton#zoomOut:hover, QToolButton#zoomIn:hover { background:%3; }"
            "QToolButton#zoomPct { border:none; background:%4; color:%5; font-family:%6; "
            "font-size:11px; min-width:32px; padding:0 8px; }"
            "QFrame#zoomDiv { color:%7; }")
            .arg(menu_open_ ? theme.accent.name() : css_rgba(theme.border))
            .arg(theme.radius - 1)
            .arg(css_rgba(theme.accentDim))
            .arg(menu_open_ ? css_rgba(theme.accentDim) : QStringLiteral("transparent"))
            .arg(menu_open_ ? theme.accent.name() : theme.text.name())
            .arg(theme.mono)
            .arg(css_rgba(theme.border));
    setStyleSheet(sheet);
    zoom_out_->setIcon(zoom_icon(0, theme.textDim, 13));
    zoom_in_->setIcon(zoom_icon(1, theme.textDim, 13));
    zoom_pct_->setIcon(zoom_icon(2, menu_open_ ? theme.accent : theme.textFaint, 12));
}

void ZoomControl::show_zoom(int zoom, ZoomModel::FitMode fit) {
    zoom_pct_->setText(QStringLiteral("%1%").arg(zoom));
    // The limits come from the model, so without one only the text changes. At 50 zoom out is
    // disabled, at 400 zoom in.
    if (model_ != nullptr) {
        zoom_out_->setEnabled(model_->zoom() > ZoomModel::kMinZoom);
        zoom_in_->setEnabled(model_->zoom() < ZoomModel::kMaxZoom);
    }
    // A hidden menu can be skipped because open_menu hands it the current state before showing it.
    if (menu_ != nullptr && menu_->isVisible()) menu_->set_state(zoom, fit);
}

void ZoomControl::mark_closed() {
    menu_open_ = false;
    closed_at_ms_ = now_ms_();
    restyle();
}

void ZoomControl::toggle_menu() {
    if (menu_open_) {
        if (menu_ != nullptr) menu_->close();
        mark_closed();
        return;
    }
    // A press on this button while the menu is open can dismiss it before the click arrives, and
    // menu_open_ is then already false. With a close at 1000 ms, a click at 1120 is ignored (120 <
    // 200) and one at 1200 opens the menu.
    if (closed_at_ms_ && now_ms_() - *closed_at_ms_ < kReopenGuardMs) return;
    open_menu();
}

void ZoomControl::open_menu() {
    if (model_ == nullptr) return;
    // Connected once, at creation, so reopening does not double the signals. The menu is a child
    // of this control and is deleted with it.
    if (menu_ == nullptr) {
        menu_ = new ZoomMenu(this);
        connect(menu_, &ZoomMenu::stepUp, model_, &ZoomModel::step_up);
        connect(menu_, &ZoomMenu::stepDown, model_, &ZoomModel::step_down);
        connect(menu_, &ZoomMenu::actualSize, model_, &ZoomModel::actual_size);
        connect(menu_, &ZoomMenu::presetChosen, model_, &ZoomModel::set_zoom);
        connect(menu_, &ZoomMenu::fitChosen, model_, &ZoomModel::set_fit);
        connect(menu_, &ZoomMenu::dismissed, this, &ZoomControl::on_menu_dismissed);
    }
    menu_->set_state(model_->zoom(), model_->fit());
    // The menu is a window of its own and needs global coordinates. With the control's lower right
    // corner at (900, 40), the 238 wide menu goes to (662, 46), right edges aligned.
    const QPoint p = mapToGlobal(QPoint(width(), height()));
    menu_->move(p.x() - menu_->width(), p.y() + 6);
    menu_->show();
    menu_open_ = true;
    restyle();
}

void ZoomControl::on_menu_dismissed() {
    mark_closed();
}

}  // namespace qel_app
