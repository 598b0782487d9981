/*
 * Lays out a frameless modal dialog as one fixed-width card and leaves its content to the caller.
 * The constructor builds the header, an empty body column and the footer; set_header, set_footer,
 * add_field and add_body_widget later fill those parts in. Colours come from restyle(), which runs
 * at construction and again on a theme change and finds the widgets by the object names given
 * where they are created. Cancel and the primary button end the dialog through QDialog's reject
 * and accept, so the caller learns the outcome from the dialog's result.
 */
#include "app/rich/RichDialogCard.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

RichDialogCard::RichDialogCard(int card_width, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), card_width_(card_width) {
    // Without this the margins around the card would show as an opaque rectangle under the shadow.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    // The shadow is shifted 24 px down, hence the larger bottom margin. A 400 px card asks for a
    // window of 48 + 400 + 48 = 496 px.
    outer->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kBottomMargin);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setFixedWidth(card_width);
    shadow_ = new QGraphicsDropShadowEffect(card_);
    shadow_->setBlurRadius(64);
    shadow_->setOffset(0, 24);
    shadow_->setColor(QColor(0, 0, 0, 150));
    card_->setGraphicsEffect(shadow_);
    outer->addWidget(card_);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(card_);
    header_->setObjectName(QStringLiteral("cardHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setFixedHeight(40);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(16, 0, 16, 0);
    head->setSpacing(8);
    icon_label_ = new QLabel(header_);
    title_label_ = new QLabel(header_);
    title_label_->setObjectName(QStringLiteral("cardTitle"));
    title_label_->setFont(sized_font(13, 600));
    kbd_label_ = new QLabel(header_);
    kbd_label_->setObjectName(QStringLiteral("cardKbd"));
    kbd_label_->setFont(monospace_font(11));
    head->addWidget(icon_label_);
    head->addWidget(title_label_);
    head->addStretch(1);
    head->addWidget(kbd_label_);
    column->addWidget(header_);

    // The body's place in the column is fixed here while it is still empty, so fields added later
    // land between header and footer.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(16, 14, 16, 4);
    body_->setSpacing(12);
    column->addLayout(body_);

    footer_ = new QWidget(card_);
    auto* foot = new QHBoxLayout(footer_);
    foot->setContentsMargins(16, 12, 16, 14);
    foot->setSpacing(8);
    hint_label_ = new QLabel(footer_);
    hint_label_->setObjectName(QStringLiteral("cardFooterHint"));
    hint_label_->setFont(monospace_font(11));
    cancel_button_ = new QPushButton(tr("Cancel"), footer_);
    cancel_button_->setObjectName(QStringLiteral("cardCancel"));
    cancel_button_->setFixedHeight(28);
    cancel_button_->setFont(sized_font(12, 400));
    cancel_button_->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused auto-default
    // button takes over Enter. Switched off so that Enter still means the primary button.
    cancel_button_->setAutoDefault(false);
    primary_button_ = new QPushButton(footer_);
    primary_button_->setObjectName(QStringLiteral("cardPrimary"));
    primary_button_->setFixedHeight(28);
    primary_button_->setFont(sized_font(12, 600));
    primary_button_->setCursor(Qt::PointingHandCursor);
    primary_button_->setDefault(true);
    foot->addWidget(hint_label_);
    foot->addStretch(1);
    foot->addWidget(cancel_button_);
    foot->addWidget(primary_button_);
    column->addWidget(footer_);

    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(primary_button_, &QPushButton::clicked, this, &QDialog::accept);

    // Needs card_ and shadow_ to exist, since it dereferences both.
    restyle();
    // With the card as receiver, Qt ends the connection when the dialog is destroyed.
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &RichDialogCard::restyle);
}

RichDialogCard::~RichDialogCard() = default;

// An empty `kbd` hides its label, and a later call with text shows it again. The icon becomes a
// pixmap here and restyle() leaves it alone, so changing it takes another call.
void RichDialogCard::set_header(const QIcon& icon, const QString& title, const QString& kbd) {
    icon_label_->setPixmap(icon.pixmap(15, 15));
    title_label_->setText(title);
    kbd_label_->setText(kbd);
    kbd_label_->setVisible(!kbd.isEmpty());
}

// The primary button has no text until this is called.
void RichDialogCard::set_footer(const QString& hint, const QString& primary_text) {
    hint_label_->setText(hint);
    primary_button_->setText(primary_text);
}

// Caption, edit and note get a layout of their own, so the 5 px inside a field stays tighter than
// the 12 px that body_ puts between fields. The widgets are children of card_, so the returned
// pointer is valid as long as the card lives.
QLineEdit* RichDialogCard::add_field(const QString& label, bool mono, const QString& hint) {
    auto* group = new QVBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(5);
    auto* caption = new QLabel(label, card_);
    caption->setObjectName(QStringLiteral("cardFieldLabel"));
    QFont caption_font = sized_font(11, 600);
    caption_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    caption->setFont(caption_font);
    group->addWidget(caption);
    auto* edit = new QLineEdit(card_);
    // restyle() has the same rules for both names; the two kinds differ in the font set below.
    edit->setObjectName(mono ? QStringLiteral("cardFieldMono") : QStringLiteral("cardField"));
    edit->setFixedHeight(30);
    edit->setFont(mono ? monospace_font(12) : sized_font(13, 400));
    group->addWidget(edit);
    if (!hint.isEmpty()) {
        auto* note = new QLabel(hint, card_);
        note->setObjectName(QStringLiteral("cardFieldHint"));
        note->setFont(monospace_font(11));
        // The card cannot grow wider, so a long hint has to wrap.
        note->setWordWrap(true);
        group->addWidget(note);
    }
    body_->addLayout(group);
    return edit;
}

// The layout makes the widget a child of card_, which then owns it. Call order, shared with
// add_field, is the order from top to bottom.
void RichDialogCard::add_body_widget(QWidget* widget) {
    body_->addWidget(widget);
}

// Centres the dialog over its parent's top-level window on each show; without a parent the
// position is left as it is. The whole window is centred, margins included, so the card itself
// sits 16 px higher: half of 64 below minus 32 above.
void RichDialogCard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        QRect frame = geometry();
        frame.moveCenter(owner->window()->geometry().center());
        move(frame.topLeft());
    }
    raise();
    activateWindow();
}

// The sheet is set on card_ and reaches its descendants, so fields added later are styled without
// another call.
void RichDialogCard::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    shadow_->setColor(theme.shadowDialog);
    // QColor::name(), used for the other colours, writes #rrggbb and would drop an alpha value.
    const QString border = css_rgba(theme.border);
    const QString accent_dim = css_rgba(theme.accentDim);
    // The first arg() fills %1 to %9 in one pass and the second fills %10, the text colour on the
    // accent. A theme radius of 8 gives the card 10 px corners and the fields and buttons 7 px.
    card_->setStyleSheet(
        QStringLiteral(
            "QFrame#dialogCard { background:%1; border:1px solid %2; border-radius:%3px; }"
            "QWidget#cardHeader { background:transparent; border-bottom:1px solid %2; }"
            "QLabel#cardTitle { color:%4; }"
            "QLabel#cardKbd, QLabel#cardFooterHint, QLabel#cardFieldHint { color:%5; }"
            "QLabel#cardFieldLabel { color:%6; }"
            "QLineEdit#cardField, QLineEdit#cardFieldMono { border:1px solid %2; "
            "border-radius:%7px; padding:0 10px; background:transparent; color:%4; }"
            "QLineEdit#cardField:focus, QLineEdit#cardFieldMono:focus { border:1px solid %8; "
            "background:%9; }"
            "QPushButton#cardCancel { border:1px solid %2; border-radius:%7px; padding:0 12px; "
            "color:%6; background:transparent; }"
            "QPushButton#cardCancel:hover { background:%9; }"
            "QPushButton#cardPrimary { border:none; border-radius:%7px; padding:0 14px; "
            "color:%10; background:%8; }")
            .arg(theme.panel.name(), border, QString::number(theme.radius + 2), theme.text.name(),
                 theme.textFaint.name(), theme.textDim.name(), QString::number(theme.radius - 1),
                 theme.accent.name(), accent_dim)
            .arg(theme.is_light ? QStringLiteral("#ffffff") : QStringLiteral("#10131a")));
}

}  // namespace qel_app
