/*
 * Builds a one- or two-row strip of toggles, text fields and buttons and turns what the user does
 * there into signals; the searching itself is left to whatever is connected. Typing passes through
 * on_find_text(), toggles through on_toggle(), and keys through eventFilter(), which sees them
 * before the fields do. Finished searches and replacements go into FindHistory, from which
 * browse() and the chevron menus bring them back. fit_columns() keeps the two rows aligned and has
 * to run again after a text, font or style change that alters their widths.
 */
#include "app/editor/FindBar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/editor/FindHistory.h"
#include "app/editor/ThemeWhenShown.h"
#include "app/frame/AppConstants.h"
#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

// The narrowest right-hand panel, and the label widths that start both fields at the same x
// (five toggles and four gaps plus 54 equal two toggles and one gap plus 165).
constexpr int kPanelWidth = 318;
// With the 32-pixel buttons of make_button() and 5-pixel gaps, 5*32 + 4*5 + 54 = 234 and 2*32 + 5
// + 165 = 234. Changing the button size or the toggle spacing means changing these widths too.
constexpr int kFindLabelWidth = 54;
constexpr int kReplaceLabelWidth = 165;
// Counts fit far inside this; an error text quoting a long pattern is cut in the middle here
// rather than widening the window.
constexpr int kCountMaxWidth = 360;

// The frame draws one border round the edit and its chevron together, which is why the style sheet
// leaves both of them borderless.
QFrame* make_field(QWidget* parent, QLineEdit* edit, QToolButton* chevron) {
    auto* field = new QFrame(parent);
    field->setObjectName(QStringLiteral("findField"));
    field->setFixedHeight(30);
    auto* layout = new QHBoxLayout(field);
    layout->setContentsMargins(12, 0, 6, 0);
    layout->setSpacing(8);
    layout->addWidget(edit, 1);
    layout->addWidget(chevron);
    return field;
}

QLineEdit* make_edit(QWidget* parent, const QString& placeholder, const char* role) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("findEdit"));
    edit->setPlaceholderText(placeholder);
    edit->setProperty("role", QString::fromLatin1(role));
    return edit;
}

// Taking no focus leaves the cursor in the text field when the button is clicked, so Enter and the
// arrow keys go on working there.
QPushButton* make_push(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("barBtn"));
    button->setFixedHeight(28);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Plain text matters for the count label, where an error may quote a pattern with angle brackets
// that would otherwise be read as markup.
QLabel* make_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

// Signals are connected only after all controls exist and are laid out, because the handlers reach
// for widgets from both rows.
FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("findBar"));
    set_help_context(this, help::kFindReplace);

    regex_ =
        make_button(QStringLiteral(".*"), tr("Regular expression (RE2 syntax)"), "regex", true);
    match_case_ = make_button(QStringLiteral("Aa"), tr("Match case"), "matchCase", true);
    whole_word_ = make_button(QStringLiteral("\u201C\u201D"), tr("Whole word"), "wholeWord", true);
    wrap_ = make_button({}, tr("Wrap around"), "wrap", true);
    in_selection_ = make_button({}, tr("Find in selection"), "inSelection", true);
    highlight_ = make_button({}, tr("Highlight all matches"), "highlightAll", true);
    preserve_case_ = make_button(QStringLiteral("AB"), tr("Preserve case"), "preserveCase", true);
    // Set before toggled is connected; on_toggle() would otherwise run now and refresh icons on
    // buttons that do not exist yet.
    wrap_->setChecked(true);
    highlight_->setChecked(true);
    previous_ = make_button({}, tr("Previous match (Shift+Enter, Shift+F3)"), nullptr, false);
    next_ = make_button({}, tr("Next match (Enter, F3)"), nullptr, false);

    find_edit_ = make_edit(this, tr("Find"), "find");
    replace_edit_ = make_edit(this, tr("Replace"), "replace");
    searches_chevron_ = make_chevron(tr("Recent searches"));
    replacements_chevron_ = make_chevron(tr("Recent replacements"));
    find_field_ = make_field(this, find_edit_, searches_chevron_);
    replace_field_ = make_field(this, replace_edit_, replacements_chevron_);

    find_button_ = make_push(this, tr("Find"));
    find_button_->setProperty("role", QStringLiteral("findNext"));
    replace_button_ = make_push(this, tr("Replace"));
    replace_all_button_ = make_push(this, tr("Replace All"));
    replace_all_button_->setToolTip(tr("Replace all matches in one undo group"));
    close_ = make_button({}, tr("Close (Esc)"), "close", false);
    close_->setObjectName(QStringLiteral("findClose"));
    close_->setIconSize(QSize(16, 16));

    count_label_ = make_label(this, {});
    count_label_->setObjectName(QStringLiteral("findCount"));
    find_label_ = make_label(this, tr("Find:"));
    replace_label_ = make_label(this, tr("Replace:"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 9, 14, 9);
    outer->setSpacing(7);

    auto* find_row = new QHBoxLayout;
    find_row->setSpacing(10);
    find_toggles_ = new QHBoxLayout;
    find_toggles_->setSpacing(5);
    for (QToolButton* t : {regex_, match_case_, whole_word_, wrap_, in_selection_, highlight_}) {
        find_toggles_->addWidget(t);
    }
    find_row->addLayout(find_toggles_);
    find_row->addWidget(find_label_);
    find_row->addWidget(find_field_, 1);
    find_panel_ = new QWidget(this);
    auto* find_panel_layout = new QHBoxLayout(find_panel_);
    find_panel_layout->setContentsMargins(0, 0, 0, 0);
    find_panel_layout->setSpacing(10);
    find_panel_layout->addStretch();
    find_panel_layout->addWidget(count_label_);
    auto* nav = new QHBoxLayout;
    nav->setSpacing(4);
    nav->addWidget(previous_);
    nav->addWidget(next_);
    find_panel_layout->addLayout(nav);
    find_panel_layout->addWidget(find_button_);
    find_panel_layout->addWidget(close_);
    find_row->addWidget(find_panel_);
    outer->addLayout(find_row);

    replace_row_ = new QWidget(this);
    auto* replace_row = new QHBoxLayout(replace_row_);
    replace_row->setContentsMargins(0, 0, 0, 0);
    replace_row->setSpacing(10);
    replace_toggles_ = new QHBoxLayout;
    replace_toggles_->setSpacing(5);
    replace_toggles_->addWidget(preserve_case_);
    replace_row->addLayout(replace_toggles_);
    replace_row->addWidget(replace_label_);
    replace_row->addWidget(replace_field_, 1);
    replace_panel_ = new QWidget(replace_row_);
    auto* replace_panel_layout = new QHBoxLayout(replace_panel_);
    replace_panel_layout->setContentsMargins(0, 0, 0, 0);
    replace_panel_layout->setSpacing(10);
    replace_panel_layout->addStretch();
    replace_panel_layout->addWidget(replace_button_);
    replace_panel_layout->addWidget(replace_all_button_);
    auto* spacer = new QWidget(replace_panel_);
    spacer->setFixedWidth(16);
    replace_panel_layout->addWidget(spacer);
    replace_row->addWidget(replace_panel_);
    outer->addWidget(replace_row_);

    for (QToolButton* t :
         {regex_, match_case_, whole_word_, wrap_, in_selection_, highlight_, preserve_case_}) {
        connect(t, &QToolButton::toggled, this, [this, t] { on_toggle(t); });
    }
    connect(previous_, &QToolButton::clicked, this, [this] { emit findRequested(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { emit findRequested(1); });
    connect(find_button_, &QPushButton::clicked, this, [this] {
        FindHistory::add_search(needle());
        emit findRequested(1);
    });
    connect(replace_button_, &QPushButton::clicked, this, [this] {
        FindHistory::add_search(needle());
        FindHistory::add_replacement(replacement());
        emit replaceRequested(needle(), replacement(), match_case(), whole_word());
    });
    connect(replace_all_button_, &QPushButton::clicked, this, [this] {
        FindHistory::add_search(needle());
        FindHistory::add_replacement(replacement());
        emit replaceAllRequested(needle(), replacement(), match_case(), whole_word());
    });
    connect(close_, &QToolButton::clicked, this, [this] {
        commit();
        emit closeRequested();
    });
    connect(find_edit_, &QLineEdit::textChanged, this, &FindBar::on_find_text);
    connect(replace_edit_, &QLineEdit::textChanged, this, [this] {
        if (!browsing_) replacement_index_ = -1;
    });
    for (QLineEdit* edit : {find_edit_, replace_edit_}) {
        edit->installEventFilter(this);
        // Enter searches forward from the replace field too and does not replace. Shift+Enter is
        // consumed in eventFilter() and so does not arrive here.
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            FindHistory::add_search(needle());
            emit findRequested(1);
        });
    }
    connect(searches_chevron_, &QToolButton::clicked, this,
            [this] { show_history_menu(searches_chevron_, find_edit_, true); });
    connect(replacements_chevron_, &QToolButton::clicked, this,
            [this] { show_history_menu(replacements_chevron_, replace_edit_, false); });

    replace_row_->hide();
    find_label_->hide();
    restyle();
    new ThemeWhenShown(this, [this] { restyle(); });
}

FindBar::~FindBar() = default;

QToolButton* FindBar::make_button(const QString& text, const QString& tip, const char* role,
                                  bool checkable) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("findToggle"));
    button->setText(text);
    button->setToolTip(tip);
    if (role != nullptr) button->setProperty("role", QString::fromLatin1(role));
    button->setCheckable(checkable);
    button->setFixedSize(32, 28);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(15, 15));
    return button;
}

QToolButton* FindBar::make_chevron(const QString& tip) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("findChevron"));
    button->setToolTip(tip);
    button->setFixedSize(19, 24);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(15, 15));
    return button;
}

bool FindBar::regex() const {
    return regex_->isChecked();
}
bool FindBar::match_case() const {
    return match_case_->isChecked();
}
bool FindBar::whole_word() const {
    return whole_word_->isChecked();
}
bool FindBar::wrap_around() const {
    return wrap_->isChecked();
}
bool FindBar::in_selection() const {
    return in_selection_->isChecked();
}
bool FindBar::highlight_all() const {
    return highlight_->isChecked();
}
bool FindBar::preserve_case() const {
    return preserve_case_->isChecked();
}
QString FindBar::needle() const {
    return find_edit_->text();
}
QString FindBar::replacement() const {
    return replace_edit_->text();
}

// Goes through textChanged as typing does: a different text reaches on_find_text() and emits
// needleChanged, while setting the same text again emits nothing.
void FindBar::set_needle(const QString& text) {
    find_edit_->setText(text);
}

void FindBar::focus_needle() {
    find_edit_->setFocus(Qt::OtherFocusReason);
    find_edit_->selectAll();
}

// The highlight toggle moves between the rows: all six search toggles share the find row when only
// finding, and with replace visible there are five above two. The label widths are worked out for
// that five-and-two split.
void FindBar::set_replace_visible(bool visible) {
    replace_visible_ = visible;
    find_toggles_->removeWidget(highlight_);
    replace_toggles_->removeWidget(highlight_);
    (visible ? replace_toggles_ : find_toggles_)->addWidget(highlight_);
    // Changing rows gives the toggle a new parent, and Qt hides a widget when its parent changes.
    highlight_->show();
    replace_row_->setVisible(visible);
    find_label_->setVisible(visible);
    fit_columns();
}

void FindBar::set_simple_mode(bool on) {
    // Comes first because set_replace_visible() shows the highlight toggle, which the loop below
    // must then hide. Leaving simple mode does not bring the replace row back.
    if (on) set_replace_visible(false);
    for (QToolButton* t : {regex_, in_selection_, highlight_}) t->setVisible(!on);
}

// Close, the replace field and the two replace buttons are left as they are. The list type is
// spelled out because the entries have different pointer types, from which no common one is
// deduced.
void FindBar::set_controls_enabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             regex_, match_case_, whole_word_, wrap_, highlight_, preserve_case_, previous_, next_,
             searches_chevron_, replacements_chevron_, find_edit_, find_button_}) {
        w->setEnabled(enabled);
    }
    // In-selection stays unavailable while the regular expression is on.
    in_selection_->setEnabled(enabled && !regex_->isChecked());
}

void FindBar::set_count(const QString& text) {
    error_shown_ = false;
    show_count_text(text);
}

void FindBar::set_error(const QString& text) {
    error_shown_ = true;
    show_count_text(text);
}

void FindBar::show_count_text(const QString& text) {
    const QString shown =
        count_label_->fontMetrics().elidedText(text, Qt::ElideMiddle, kCountMaxWidth);
    count_label_->setText(shown);
    // The tooltip holds the full text only when it was cut; otherwise the empty string clears one
    // left by an earlier long text.
    count_label_->setToolTip(shown == text ? QString() : text);
    style_count();
    fit_columns();
}

void FindBar::fit_columns() {
    if (replace_panel_ == nullptr) return;  // style and font changes during construction
    // A longer translation widens both labels alike, so the fields still start at one x.
    const int extra = std::max({0, find_label_->sizeHint().width() - kFindLabelWidth,
                                replace_label_->sizeHint().width() - kReplaceLabelWidth});
    // For size hints of 70 and 150, extra is max(0, 16, -15) = 16, which gives widths of 70 and
    // 181. The labels still differ by 111, as 165 and 54 do.
    find_label_->setFixedWidth(kFindLabelWidth + extra);
    replace_label_->setFixedWidth(kReplaceLabelWidth + extra);
    // The style sheet's min-width is the buttons' minimum size, which the panel layouts would
    // squeeze them down to; their text needs their size hint.
    for (QPushButton* button : {find_button_, replace_button_, replace_all_button_}) {
        button->setMinimumWidth(button->sizeHint().width());
    }
    // Both panels take the wider one's contents, so the fields also end at one x.
    const int panel = std::max({kPanelWidth, find_panel_->layout()->minimumSize().width(),
                                replace_panel_->layout()->minimumSize().width()});
    // The layouts are measured, not the panels, whose own minimum is the width fixed by the last
    // call; that lets a panel shrink again after a long count. Needs of 400 and 290 make both 400,
    // while 300 and 290 make both 318.
    find_panel_->setFixedWidth(panel);
    replace_panel_->setFixedWidth(panel);
}

void FindBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit_columns();
    }
}

void FindBar::style_count() {
    const ThemeManager& theme = ThemeManager::instance();
    count_label_->setStyleSheet(
        QStringLiteral("color:%1;")
            .arg((error_shown_ ? theme.warn : theme.textDim).name(QColor::HexRgb)));
}

// Regular expression and find in selection exclude each other. When both are checked, the one that
// just changed wins and the other is switched off.
void FindBar::on_toggle(QToolButton* changed) {
    if (regex_->isChecked() && in_selection_->isChecked()) {
        QToolButton* off = changed == regex_ ? in_selection_ : regex_;
        // Without the blocker the second button's toggled signal would call on_toggle() again and
        // emit optionsChanged twice.
        const QSignalBlocker blocker(off);
        off->setChecked(false);
    }
    in_selection_->setEnabled(!regex_->isChecked());
    refresh_icons();
    emit optionsChanged();
}

// Records a search once the user moves on to another one, not at each keystroke. typing_base_
// keeps the longest text of the current run: typing "foo" grows it from "f" to "foo", and deleting
// back to "fo" leaves it, since "foo" still starts with "fo". Typing "fob" then fits neither way
// round, so "foo" goes into the history and "fob" starts a new run. The signal goes out in every
// case, also while browsing.
void FindBar::on_find_text(const QString& text) {
    if (!browsing_) {
        search_index_ = -1;
        if (text.startsWith(typing_base_)) {
            typing_base_ = text;
        } else if (!typing_base_.startsWith(text)) {
            FindHistory::add_search(typing_base_);
            typing_base_ = text;
        }
    }
    emit needleChanged(text, match_case(), whole_word());
}

// Closing counts as finishing a search. The replacement is recorded only while its row is visible,
// and the typing run starts over from the present text, so a longer text already shortened is not
// recorded later.
void FindBar::commit() {
    FindHistory::add_search(needle());
    if (replace_visible_) FindHistory::add_replacement(replacement());
    typing_base_ = needle();
}

// Index -1 means no history entry is selected. With three entries, repeated Up gives 0, 1 and 2
// and then stays at 2, the last one. Down walks back, and from 0 it returns to -1 and empties the
// field; text typed before browsing is not restored. An empty history leaves the field untouched.
void FindBar::browse(QLineEdit* edit, bool older) {
    const bool find = edit == find_edit_;
    const QStringList& history = find ? FindHistory::searches() : FindHistory::replacements();
    if (history.isEmpty()) return;
    int& index = find ? search_index_ : replacement_index_;
    index += older ? 1 : -1;
    // setText() and clear() fire textChanged before they return. Without this flag the handlers
    // would take the recalled entry for typing and reset the index to -1, so the next Up would
    // give the first entry again.
    browsing_ = true;
    if (index < 0) {
        index = -1;
        edit->clear();
    } else {
        index = std::min<int>(index, history.size() - 1);
        edit->setText(history.at(index));
        edit->selectAll();
    }
    if (find) typing_base_ = edit->text();
    browsing_ = false;
}

// Returning true consumes the key. Returning false lets the line edit handle it, which is how
// plain Enter ends up as returnPressed and ordinary typing goes through.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != find_edit_ && watched != replace_edit_)) {
        return QWidget::eventFilter(watched, event);
    }
    auto* edit = static_cast<QLineEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape:
            commit();
            emit closeRequested();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & Qt::ShiftModifier) {
                emit findRequested(-1);
                return true;
            }
            return false;
        case Qt::Key_Up:
        case Qt::Key_Down:
            browse(edit, key->key() == Qt::Key_Up);
            return true;
        default:
            return false;
    }
}

void FindBar::show_history_menu(QToolButton* chevron, QLineEdit* edit, bool searches) {
    const QStringList& history = searches ? FindHistory::searches() : FindHistory::replacements();
    if (history.isEmpty()) {
        edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function and delete itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& text : history) {
        QAction* action = menu->addAction(text);
        // The text is captured by value because the loop reference is gone by the time an entry is
        // chosen. A changed text counts as typing here, not browsing, so the history position
        // returns to -1.
        connect(action, &QAction::triggered, this, [edit, text] {
            edit->setText(text);
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        });
    }
    menu->popup(chevron->mapToGlobal(chevron->rect().bottomLeft()));
}

// The icons are made in a given colour, so they are rebuilt after a toggle or theme change.
// Toggles that show text take their colour from the style sheet's checked rule and need nothing
// here.
void FindBar::refresh_icons() {
    const ThemeManager& theme = ThemeManager::instance();
    const auto toggle_color = [&](const QToolButton* t) {
        return t->isChecked() ? theme.accent : theme.textDim;
    };
    wrap_->setIcon(bar_icon(4, toggle_color(wrap_), 15));
    in_selection_->setIcon(bar_icon(5, toggle_color(in_selection_), 15));
    highlight_->setIcon(bar_icon(6, toggle_color(highlight_), 15));
    previous_->setIcon(bar_icon(0, theme.textDim, 15));
    next_->setIcon(bar_icon(1, theme.textDim, 15));
    close_->setIcon(bar_icon(2, theme.textDim, 16));
    searches_chevron_->setIcon(bar_icon(3, theme.textFaint, 15));
    replacements_chevron_->setIcon(bar_icon(3, theme.textFaint, 15));
}

void FindBar::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    const auto rgb = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // All eleven values go into one arg() call, which fills the markers in a single pass: %1 takes
    // the first value and %11 the last. Inserting or moving a value means renumbering the markers.
    setStyleSheet(
        QStringLiteral(
            "QWidget#findBar { background:%1; border-top:1px solid %2; }"
            "QToolButton#findToggle { border:1px solid %3; border-radius:4px; "
            "background:transparent; color:%4; font-family:%5; font-weight:600; font-size:12px; }"
            "QToolButton#findToggle:checked { border-color:%6; background:%7; color:%6; }"
            "QToolButton#findClose { border:none; background:transparent; }"
            "QToolButton#findClose:hover { background:%7; }"
            "QToolButton#findChevron { border:none; background:transparent; }"
            "QToolButton#findChevron::menu-indicator { image:none; }"
            "QFrame#findField { background:%8; border:1px solid %2; border-radius:4px; }"
            "QLineEdit#findEdit { border:none; background:transparent; color:%9; font-family:%5; "
            "font-size:13px; }"
            "QPushButton#barBtn { border:1px solid %2; border-radius:4px; background:%10; "
            "color:%9; padding:0 14px; min-width:78px; }"
            "QPushButton#barBtn:hover { background:%7; }"
            // The colours above hold in every state, so disabled controls name theirs.
            "QToolButton#findToggle:disabled, QLineEdit#findEdit:disabled, "
            "QPushButton#barBtn:disabled { color:%11; }")
            .arg(rgb(theme.chrome2), css_rgba(theme.borderStrong), css_rgba(theme.border),
                 rgb(theme.textDim), theme.mono, rgb(theme.accent), css_rgba(theme.accentDim),
                 rgb(theme.bg), rgb(theme.text), rgb(theme.elevated), rgb(theme.textFaint)));
    // The style sheet names no colour for the placeholder text, so each edit gets it through its
    // palette.
    for (QLineEdit* edit : {find_edit_, replace_edit_}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::All, QPalette::PlaceholderText, theme.textFaint);
        edit->setPalette(palette);
    }
    style_count();
    const QString dim = QStringLiteral("color:%1;").arg(rgb(theme.textDim));
    find_label_->setStyleSheet(dim);
    replace_label_->setStyleSheet(dim);
    refresh_icons();
    // Last, since the padding, borders and font sizes set above change the size hints it measures.
    fit_columns();
}

}  // namespace qel_app
