/*
 * Implements a tool button that paints its own glyph at the right edge, together with the style
 * sheet for its kinds. The constructor picks an object name by kind, and the sheet selects on that
 * name and on the hasMenu and warn properties. Glyph icons stay empty until their colour setters
 * are called, and an empty icon is not painted.
 */
#include "app/search/SearchToken.h"

#include <QLayout>
#include <QPainter>
#include <QStyle>

#include "app/frame/Icons.h"
#include "app/frame/UiTheme.h"

namespace qel_app {

namespace {

constexpr int kChevronDownGlyph = 3;
constexpr int kCloseGlyph = 2;

// These names must match the selectors in search_token_style_sheet, or the token loses its look.
QString object_name_of(SearchToken::Kind kind) {
    switch (kind) {
        case SearchToken::Scope:
            return QStringLiteral("scopeToken");
        case SearchToken::Lock:
            return QStringLiteral("lockToken");
        case SearchToken::Set:
            return QStringLiteral("setToken");
        case SearchToken::Pattern:
            return QStringLiteral("patternToken");
        default:
            return QStringLiteral("addToken");
    }
}

}  // namespace

SearchToken::SearchToken(Kind kind, QWidget* parent) : QToolButton(parent), kind_(kind) {
    setObjectName(object_name_of(kind));
    setFixedHeight(20);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Tab reaches the token, but a click does not take the focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setProperty("hasMenu", false);
    setProperty("warn", false);
}

SearchToken::~SearchToken() = default;

void SearchToken::set_has_menu(bool has_menu) {
    has_menu_ = has_menu;
    setProperty("hasMenu", has_menu);
    // InstantPopup opens the menu on press, without the delay of the other mode.
    setPopupMode(has_menu ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
    // Selectors on the property apply only after a re-polish.
    style()->unpolish(this);
    style()->polish(this);
    // The hasMenu rule changes the right padding, so the layout has to ask for the size again.
    updateGeometry();
}

void SearchToken::set_menu_icon_color(const QColor& color) {
    menu_icon_ = bar_icon(kChevronDownGlyph, color, kGlyphSize);
    update();
}

void SearchToken::set_remove_icon_color(const QColor& color) {
    remove_icon_ = bar_icon(kCloseGlyph, color, kGlyphSize);
    update();
}

// Starts 14 px from the right edge, centred vertically. The style sheet's right padding keeps the
// text clear of this area.
QRect SearchToken::glyph_rect() const {
    return QRect(width() - 14, (height() - kGlyphSize) / 2, kGlyphSize, kGlyphSize);
}

void SearchToken::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    const QIcon* glyph = nullptr;
    // On set and pattern tokens the remove glyph wins over the menu glyph, as both would use the
    // same spot.
    if ((kind_ == Set || kind_ == Pattern) && !remove_icon_.isNull())
        glyph = &remove_icon_;
    else if (has_menu_ && !menu_icon_.isNull())
        glyph = &menu_icon_;
    if (!glyph) return;
    QPainter painter(this);
    glyph->paint(&painter, glyph_rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

// Also styles the filter line edit, so that it matches the tokens. The built-in menu indicator is
// hidden because the token paints its own glyph.
QString search_token_style_sheet(const UiTheme& theme) {
    const QString rules = QStringLiteral(
        "QToolButton#scopeToken, QToolButton#lockToken, QToolButton#setToken, "
        "QToolButton#patternToken, QToolButton#addToken { border-radius:4px; font-size:11px; "
        "padding:0 6px; }"
        "QToolButton#scopeToken { background:%1; color:%2; border:1px solid %3; }"
        "QToolButton#lockToken { background:transparent; color:%4; border:1px solid %5; }"
        "QToolButton#lockToken[warn=\"true\"] { color:%6; border-color:%6; }"
        "QToolButton#scopeToken[hasMenu=\"true\"], QToolButton#lockToken[hasMenu=\"true\"], "
        "QToolButton#setToken, QToolButton#patternToken { padding-right:%7px; }"
        "QToolButton#scopeToken::menu-indicator, QToolButton#lockToken::menu-indicator { "
        "image:none; width:0; }"
        "QToolButton#scopeToken:hover, QToolButton#lockToken:hover, "
        "QToolButton#patternToken:hover { border-color:%8; }"
        "QToolButton#setToken { background:%9; color:%8; border:none; }"
        "QToolButton#patternToken { background:transparent; color:%4; border:1px solid %5; "
        "font-family:%10; }"
        "QToolButton#addToken { background:transparent; color:%11; border:1px dashed %3; }"
        "QToolButton#addToken:hover { color:%4; }"
        "QLineEdit#filterEdit { background:%12; color:%2; border:1px solid %8; "
        "border-radius:4px; font-family:%10; font-size:11px; padding:0 6px; }");
    // The first arg() call fills %1 to %9 in one pass, and the second fills the remaining %10 to
    // %12. The order of the arguments must follow the numbers.
    return rules.arg(theme.chrome2.name(), theme.text.name(), css_rgba(theme.borderStrong),
                     theme.textDim.name(), css_rgba(theme.border), theme.warn.name(),
                     QString::number(SearchToken::kGlyphPadding), theme.accent.name(),
                     css_rgba(theme.accentDim))
        .arg(theme.mono, theme.textFaint.name(), theme.bg.name());
}

}  // namespace qel_app
