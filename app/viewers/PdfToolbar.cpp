/*
 * Builds the PDF tab's tool bar and turns clicks, keys and menu choices into signals; the tab
 * answers by calling set_page, set_text_layer and set_properties, which update what is shown. The
 * hand and search buttons act as one either-or choice, kept in step by set_tools whether the
 * change came from a click or from the tab. The popover with the document properties is created at
 * its first opening and reused. Colours come from ThemeManager, and restyle applies them again at
 * each theme change.
 */
#include "app/viewers/PdfToolbar.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/ZoomControl.h"
#include "app/viewers/PdfPropsPopover.h"

namespace qel_app {

namespace {

QFrame* make_separator(QWidget* parent) {
    auto* separator = new QFrame(parent);
    separator->setObjectName(QStringLiteral("pdfSep"));
    separator->setFrameShape(QFrame::VLine);
    // The object name ties the line to the QFrame#pdfSep rule in restyle, which gives it its
    // colour.
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(18);
    return separator;
}

}  // namespace

QString PdfToolbar::hand_path() {
    return QStringLiteral(
        "<path d='M7 11V6.5a1.5 1.5 0 0 1 3 0V11 M10 11V5.5a1.5 1.5 0 0 1 3 0V11 M13 "
        "11V6.5a1.5 1.5 0 0 1 3 0V13c0 3.5-2 6-5.5 6S7 17 6 15l-1.5-2.5a1.5 1.5 0 0 1 "
        "2.6-1.5z'/>");
}

QString PdfToolbar::search_path() {
    return QStringLiteral(
        "<path d='M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z'/><path d='M20 20l-4-4'/>");
}

PdfToolbar::PdfToolbar(QWidget* parent) : QWidget(parent), now_ms_(monotonic_ms) {
    setObjectName(QStringLiteral("pdfToolbar"));
    // A subclass of plain QWidget does not paint a style sheet background without this attribute,
    // so the rule for #pdfToolbar would have no visible fill.
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(42);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(4);

    prev_button_ = make_tool_button(QStringLiteral("‹"), tr("Previous page"), false, "prevPage");
    next_button_ = make_tool_button(QStringLiteral("›"), tr("Next page"), false, "nextPage");
    hand_button_ = make_tool_button(QString(), tr("Hand (pan)"), true, "hand");
    search_button_ = make_tool_button(QString(), tr("Search · Ctrl+F"), true, "search");
    extract_button_ =
        make_tool_button(tr("Extract"), tr("Extract to editable view"), false, "extract");
    // Holding a button down pages on: after 300 ms clicked is emitted again every 80 ms, and each
    // one is a full prevPage or nextPage.
    for (QToolButton* b : {prev_button_, next_button_}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(300);
        b->setAutoRepeatInterval(80);
    }
    hand_button_->setChecked(true);
    hand_button_->setIconSize(QSize(16, 16));
    search_button_->setIconSize(QSize(16, 16));

    page_edit_ = new QLineEdit(this);
    page_edit_->setObjectName(QStringLiteral("pdfPageEdit"));
    page_edit_->setAlignment(Qt::AlignCenter);
    page_edit_->setFixedWidth(48);
    // The validator's upper bound is not the page count, so a number past the last page is still
    // announced and the receiver has to clamp it. An empty field or 0 is not acceptable input, and
    // returnPressed stays silent for it.
    page_edit_->setValidator(new QIntValidator(1, 1000000, page_edit_));
    page_edit_->installEventFilter(this);

    total_label_ = new QLabel(QStringLiteral("/ 0"), this);
    total_label_->setObjectName(QStringLiteral("pdfPageTotal"));

    auto* menu = new QMenu(extract_button_);
    menu->setToolTipsVisible(true);
    with_images_action_ = menu->addAction(tr("Extract with images"));
    with_images_action_->setObjectName(QStringLiteral("extractWithImages"));
    extract_button_->setMenu(menu);
    // The button's face and its arrow are separate targets: a click on the face asks for
    // extraction without images, and the menu entry under the arrow asks for it with them.
    extract_button_->setPopupMode(QToolButton::MenuButtonPopup);

    engine_label_ = new QLabel(this);
    engine_label_->setObjectName(QStringLiteral("pdfEngine"));
    engine_label_->setTextFormat(Qt::RichText);
    engine_label_->setCursor(Qt::PointingHandCursor);
    engine_label_->installEventFilter(this);

    zoom_control_ = new ZoomControl(this);

    auto add = [layout](QWidget* w) { layout->addWidget(w, 0, Qt::AlignVCenter); };
    add(prev_button_);
    add(page_edit_);
    add(total_label_);
    add(next_button_);
    add(make_separator(this));
    add(zoom_control_);
    add(make_separator(this));
    add(hand_button_);
    add(search_button_);
    layout->addStretch(1);
    add(extract_button_);
    add(make_separator(this));
    add(engine_label_);

    set_text_layer(false);

    connect(prev_button_, &QToolButton::clicked, this, &PdfToolbar::prevPage);
    connect(next_button_, &QToolButton::clicked, this, &PdfToolbar::nextPage);
    connect(page_edit_, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int page = page_edit_->text().toInt(&ok, 10);
        if (ok && page > 0) emit pageEntered(page);
    });
    connect(extract_button_, &QToolButton::clicked, this, [this] { emit extractRequested(false); });
    connect(with_images_action_, &QAction::triggered, this,
            [this] { emit extractRequested(true); });
    // A checkable button has already flipped itself when clicked arrives. Clicking the search tool
    // while it is checked would leave neither tool checked; set_tools, called from here, checks it
    // again.
    connect(hand_button_, &QToolButton::clicked, this, [this] { set_search_mode(false); });
    connect(search_button_, &QToolButton::clicked, this, [this] { set_search_mode(true); });
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &PdfToolbar::restyle);
    restyle();
}

PdfToolbar::~PdfToolbar() = default;

QToolButton* PdfToolbar::make_tool_button(const QString& text, const QString& tip, bool checkable,
                                          const char* role) {
    auto* button = new QToolButton(this);
    // The buttons share this object name so that one set of style rules covers them; the role
    // property tells them apart, and restyle uses it to give the extract button room for its
    // arrow.
    button->setObjectName(QStringLiteral("pdfTool"));
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(checkable);
    // Without focus of their own the buttons leave the keyboard where it was, for example in the
    // page field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(26);
    button->setProperty("role", QString::fromLatin1(role));
    return button;
}

// The time of the popover's closing is stored from this clock and later subtracted from a new
// reading, so a clock set between the two would make the difference meaningless.
void PdfToolbar::set_clock(std::function<int64_t()> now_ms) {
    now_ms_ = std::move(now_ms);
}

// Takes a zero-based page and shows it one-based. With page0 4 and total 12 the bar reads 5 / 12
// and both buttons work; at page0 11 the next button goes off, since 11 < 11 fails. A total of 0
// empties the field and disables both buttons.
void PdfToolbar::set_page(int page0, int total) {
    current_page_ = page0;
    page_total_ = total;
    total_label_->setText(QStringLiteral("/ %1").arg(total));
    show_shown_page();
    prev_button_->setEnabled(total >= 1 && page0 >= 1);
    next_button_->setEnabled(total > 0 && page0 < total - 1);
}

// Puts the real page back into the field, replacing whatever was being typed. The blocker keeps
// this from looking like an edit to anything listening to the field.
void PdfToolbar::show_shown_page() {
    const QSignalBlocker blocker(page_edit_);
    page_edit_->setText(page_total_ < 1 ? QString() : QString::number(current_page_ + 1));
}

bool PdfToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape abandons a half-typed number. Returning true consumes the key, so it does not
        // also act on a parent widget.
        show_shown_page();
        page_edit_->clearFocus();
        return true;
    }
    if (watched == engine_label_ && event->type() == QEvent::MouseButtonPress) {
        toggle_properties();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The single place where the two tools change. The buttons' own signals are blocked while both are
// set, so no listener sees a moment with both or neither checked. toolChanged carries the pan
// state, hence the negation.
void PdfToolbar::set_tools(bool search) {
    {
        const QSignalBlocker hand(hand_button_);
        const QSignalBlocker find(search_button_);
        hand_button_->setChecked(!search);
        search_button_->setChecked(search);
    }
    update_tool_icons();
    emit toolChanged(!search);
}

void PdfToolbar::set_search_mode(bool on) {
    set_tools(on);
    emit searchToggled(on);
}

// The tab calls this from the code that ends a search, which itself runs when searchToggled(false)
// arrives. Going through set_search_mode there would emit that signal again and recurse without
// end.
void PdfToolbar::sync_search_mode(bool on) {
    set_tools(on);
}

void PdfToolbar::update_tool_icons() {
    const ThemeManager& theme = ThemeManager::instance();
    hand_button_->setIcon(
        make_svg_icon(hand_path(), hand_button_->isChecked() ? theme.accent : theme.textDim, 16));
    search_button_->setIcon(make_svg_icon(
        search_path(), search_button_->isChecked() ? theme.accent : theme.textDim, 16));
}

void PdfToolbar::focus_page_field() {
    page_edit_->setFocus(Qt::OtherFocusReason);
    page_edit_->selectAll();
}

void PdfToolbar::set_zoom_model(ZoomModel* model) {
    zoom_control_->set_model(model);
}

void PdfToolbar::set_extract_images_enabled(bool enabled) {
    with_images_action_->setEnabled(enabled);
    if (enabled) with_images_action_->setToolTip(QString());
}

// The theme colours are written into the label's rich text, out of reach of the style sheet. The
// flag is kept so that restyle can build the text again in new colours.
void PdfToolbar::set_text_layer(bool on) {
    text_layer_ = on;
    const ThemeManager& theme = ThemeManager::instance();
    engine_label_->setText(tr("<span style=\"color:%1\">Qt PDF</span> · text layer %2 <span "
                              "style=\"color:%3\">▾</span>")
                               .arg(theme.textFaint.name(),
                                    on ? QStringLiteral("✓") : QStringLiteral("✗"),
                                    theme.accent.name()));
}

void PdfToolbar::set_properties(const QStringList& values) {
    properties_ = values;
    // An open popover is refreshed at once; a closed one gets the stored values from
    // toggle_properties when it is next shown.
    if (popover_ != nullptr && popover_->isVisible()) popover_->set_properties(properties_);
}

void PdfToolbar::toggle_properties() {
    if (popover_ != nullptr && popover_->isVisible()) {
        popover_->close();
        return;
    }
    // A press on the label while the popover is open first closes it as a press outside, then
    // arrives here with the popover already hidden. Closed at 5000 ms and pressed at 5003, the
    // difference of 3 is under 200 and nothing reopens; a new press at 5400 opens it.
    if (popover_closed_ms_ && now_ms_() - *popover_closed_ms_ < kReopenGuardMs) return;
    if (popover_ == nullptr) {
        popover_ = new PdfPropsPopover(this);
        connect(popover_, &PdfPropsPopover::dismissed, this,
                [this] { popover_closed_ms_ = now_ms_(); });
    }
    // The values go in before the popover is shown because they decide its height.
    popover_->set_properties(properties_);
    const QPoint g =
        engine_label_->mapToGlobal(QPoint(engine_label_->width(), engine_label_->height() + 6));
    // The popover's right edge lines up with the label's: with the label ending at x 900 and a
    // popover 296 wide, it is placed at 604, six pixels below the label.
    popover_->move(g.x() - popover_->width(), g.y());
    popover_->show();
}

void PdfToolbar::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    const QString sheet =
        QStringLiteral(
            "QWidget#pdfToolbar { background:%1; border-bottom:1px solid %2; }"
            "QToolButton#pdfTool { border:none; border-radius:%3px; padding:2px 8px; "
            "background:transparent; color:%4; font-size:13px; }"
            "QToolButton#pdfTool:checked, QToolButton#pdfTool:hover { background:%5; }"
            "QToolButton#pdfTool:disabled { color:%7; }"
            "QToolButton#pdfTool[role=\"extract\"] { padding-right:20px; }"
            "QToolButton#pdfTool::menu-button { width:12px; border:none; background:transparent; }"
            "QLineEdit#pdfPageEdit { border:1px solid %2; border-radius:%3px; padding:2px 6px; "
            "background:transparent; color:%4; font-family:%6; }"
            "QLabel#pdfPageTotal { color:%7; font-family:%6; }"
            "QLabel#pdfEngine { color:%7; font-family:%6; font-size:11px; padding:2px 8px; "
            "border-radius:%3px; background:transparent; }"
            "QLabel#pdfEngine:hover { background:%5; }"
            "QFrame#pdfSep { color:%2; }")
            .arg(theme.chrome2.name(), css_rgba(theme.border), QString::number(theme.radius - 1),
                 theme.text.name(), css_rgba(theme.accentDim), theme.mono, theme.textFaint.name());
    setStyleSheet(sheet);
    // The label's text and the tool icons carry colours of their own that the sheet cannot change,
    // so both are made again here.
    set_text_layer(text_layer_);
    update_tool_icons();
}

}  // namespace qel_app
