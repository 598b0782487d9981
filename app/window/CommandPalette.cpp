/*
 * Harvests the commands of a menu bar, filters them by a typed query and runs the chosen one.
 * open() fills entries_ from the menus; refill() then derives shown_ and the list rows from
 * entries_ and the query, row for row, so a row number indexes both. The delegate paints straight
 * from shown_, while the list items hold just the label text. Keys reach the palette through an
 * event filter on the input, as the list takes no focus. Closing goes through hide_and_report(),
 * which emits closed once per opening.
 */
#include "app/window/CommandPalette.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/workspace/ThemeMonoFont.h"

namespace qel_app {

namespace {

constexpr int kRowHeight = 34;
constexpr int kMaxVisibleRows = 10;
constexpr int kPanelMinWidth = 320;
constexpr int kPanelMaxWidth = 580;
constexpr int kPanelTop = 64;
// The input holder (10 + 34 + 10) and the list holder's margins (5 + 5).
constexpr int kPanelChrome = 64;

// The action's own name decides before its menu does. An action named findNext gets Search even
// inside menuFile, while one named openFile there gets File. contains() is case-sensitive, so a
// name with a capital Find in it does not count as a search.
PaletteEntry::Kind kind_of(const QAction* action, const QString& menu_name) {
    const QString name = action->objectName();
    if (name == QLatin1String("goToLine")) return PaletteEntry::Navigate;
    if (name.contains(QLatin1String("find")) || name == QLatin1String("replace"))
        return PaletteEntry::Search;
    if (menu_name == QLatin1String("menuFile")) return PaletteEntry::File;
    return PaletteEntry::Command;
}

// The characters after which a new word starts; fuzzy_match gives a letter right behind one of
// them the higher score.
bool is_boundary(QChar c) {
    return c == ' ' || c == '(' || c == '-' || c == '.' || c == '/' || c == ':';
}

}  // namespace

// Drops a single ampersand and turns a doubled one into one: "&Save" becomes "Save" and "Cut &&
// Paste" becomes "Cut & Paste". A lone ampersand at the very end is dropped too.
QString strip_mnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.append(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out.append('&');
            ++i;
        }
    }
    return out;
}

void collect_menu(QMenu* menu, const QString& title, const QString& menu_name,
                  QList<PaletteEntry>& out) {
    for (QAction* action : menu->actions()) {
        // A disabled or hidden submenu is skipped here together with everything below it.
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
        if (QMenu* sub = action->menu()) {
            // The submenu's title and object name replace those of its parent. A label therefore
            // names the nearest menu, not the whole path, and a command in a submenu of menuFile
            // does not get File from that outer menu.
            collect_menu(sub, strip_mnemonics(sub->title()), sub->objectName(), out);
            continue;
        }
        // The palette does not offer the command that opens it.
        if (action->objectName() == QLatin1String("commandPalette")) continue;
        const QString text = strip_mnemonics(action->text());
        if (text.isEmpty()) continue;
        PaletteEntry entry;
        entry.action = action;
        entry.label = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
        entry.shortcut = action->shortcut().toString(QKeySequence::NativeText);
        entry.kind = kind_of(action, menu_name);
        out.append(entry);
    }
}

// Actions of source that carry no menu add nothing, and a null source gives an empty list.
QList<PaletteEntry> collect_actions(QWidget* source) {
    QList<PaletteEntry> out;
    if (source == nullptr) return out;
    for (QAction* action : source->actions())
        if (QMenu* menu = action->menu())
            collect_menu(menu, strip_mnemonics(action->text()), menu->objectName(), out);
    return out;
}

// Walks the label once and takes the first place where each query character fits, without going
// back for a better one. An empty query matches with score 0 and no positions. A space in the
// query has to be found in the label like a letter.
std::optional<FuzzyMatch> fuzzy_match(const QString& query, const QString& label) {
    if (query.isEmpty()) return FuzzyMatch{};
    const QString folded = query.toCaseFolded();
    FuzzyMatch match;
    qsizetype i = 0;
    bool previous = false;
    for (qsizetype j = 0; j < label.size() && i < folded.size(); ++j) {
        const QString c = QString(label[j]).toCaseFolded();
        if (c.isEmpty()) {
            previous = false;
        } else if (c[0] == folded[i]) {
            // A hit scores 11 at the start of the label or behind a boundary and 1 elsewhere, plus
            // 5 if the label character before it was a hit too. "sf" in "File: Save File" hits 6
            // and 11, both behind a space, for 22; "fi" hits 0 and 1 for 11 + 6 = 17.
            int points = (j == 0 || is_boundary(label[j - 1])) ? 11 : 1;
            if (previous) points += 5;
            match.score += points;
            match.positions.append(int(j));
            ++i;
            previous = true;
        } else {
            previous = false;
        }
    }
    // Query characters are left over, so the label does not hold them all in this order.
    if (i < folded.size()) return std::nullopt;
    return match;
}

QList<PaletteEntry> filter(const QList<PaletteEntry>& entries, const QString& query) {
    if (query.isEmpty()) return entries;
    QList<PaletteEntry> out;
    for (const PaletteEntry& entry : entries) {
        std::optional<FuzzyMatch> m = fuzzy_match(query, entry.label);
        if (!m) continue;
        // The match data goes into a copy, so the harvested entries carry none of it into the next
        // query.
        PaletteEntry hit = entry;
        hit.score = m->score;
        hit.positions = std::move(m->positions);
        out.append(std::move(hit));
    }
    std::stable_sort(out.begin(), out.end(), [](const PaletteEntry& a, const PaletteEntry& b) {
        return a.score > b.score;
    });
    return out;
}

QIcon command_icon(PaletteEntry::Kind kind, const QColor& color, int size) {
    QString path;
    switch (kind) {
        case PaletteEntry::Command:
            path = QStringLiteral("<path d='M6 8l4 4-4 4'/><path d='M13 16h5'/>");
            break;
        case PaletteEntry::Navigate:
            path = QStringLiteral("<path d='M4 6h16 M4 12h16 M4 18h10'/>");
            break;
        case PaletteEntry::Search:
            path = QStringLiteral(
                "<path d='M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z'/><path d='M20 20l-4-4'/>");
            break;
        case PaletteEntry::File:
            path = QStringLiteral("<path d='M7 3h8l4 4v14H7z'/><path d='M15 3v4h4'/>");
            break;
        default:
            return {};
    }
    return make_svg_icon(path, color, size);
}

CommandDelegate::CommandDelegate(const QList<PaletteEntry>* shown, QObject* parent)
    : QStyledItemDelegate(parent), shown_(shown) {}

void CommandDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // refill replaces shown_ before it rebuilds the list, so a row may for a moment have no entry
    // behind it.
    if (shown_ == nullptr || index.row() < 0 || index.row() >= shown_->size()) return;
    const PaletteEntry& entry = shown_->at(index.row());
    // Read at every paint: a theme switch shows on the next repaint.
    const ThemeManager& theme = ThemeManager::instance();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QRect row = option.rect;
    const int centre = row.top() + row.height() / 2;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(row.adjusted(2, 1, -2, -1)), theme.radius - 1, theme.radius - 1);
        painter->fillPath(path, theme.accentDim);
    }

    const QIcon icon = command_icon(entry.kind, selected ? theme.accent : theme.textFaint, 16);
    icon.paint(painter, QRect(row.left() + 11, centre - 8, 16, 16));

    // The right limit of the label. A shortcut chip moves it to 8 pixels left of the chip, so a
    // long label stops before the shortcut.
    int right = row.right() - 11;
    if (!entry.shortcut.isEmpty()) {
        const QFont mono = theme_mono_font(11, theme);
        const QFontMetrics metrics(mono);
        const int chip_width = metrics.horizontalAdvance(entry.shortcut) + 12;
        const QRect chip(right - chip_width, centre - 8, chip_width, 16);
        painter->setPen(QPen(theme.border, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(chip), 4, 4);
        painter->setFont(mono);
        painter->setPen(theme.textFaint);
        painter->drawText(chip, Qt::AlignCenter, entry.shortcut);
        right = chip.left() - 8;
    }

    QFont font = option.font;
    font.setPixelSize(13);
    font.setWeight(selected ? QFont::Medium : QFont::Normal);
    QTextLayout layout(entry.label, font);
    QList<QTextLayout::FormatRange> ranges;
    // Positions are indices into the label, so each hit becomes a range of length 1 that overrides
    // the pen colour set for the rest of the text.
    for (int pos : entry.positions) {
        QTextLayout::FormatRange range;
        range.start = pos;
        range.length = 1;
        range.format.setForeground(theme.accent);
        ranges.append(range);
    }
    layout.setFormats(ranges);
    layout.beginLayout();
    // One line is laid out and drawn: what does not fit its width is cut off instead of spilling
    // into the next row. The text starts at 38, which is 11 of margin, 16 of icon and 11 of gap.
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(std::max(0, right - (row.left() + 38)));
    layout.endLayout();
    if (line.isValid()) {
        painter->setPen(selected ? theme.text : theme.textDim);
        layout.draw(painter, QPointF(row.left() + 38, centre - line.height() / 2));
    }
    painter->restore();
}

QSize CommandDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // fit_to_rows multiplies the same constant to size the list, so the row height must come from
    // it here as well.
    size.setHeight(kRowHeight);
    return size;
}

CommandPalette::CommandPalette(QWidget* parent) : QWidget(parent) {
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("cmdPanel"));
    auto* panel_layout = new QVBoxLayout(panel_);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->setSpacing(0);

    auto* input_holder = new QWidget(panel_);
    auto* input_layout = new QVBoxLayout(input_holder);
    input_layout->setContentsMargins(10, 10, 10, 10);
    input_box_ = new QFrame(input_holder);
    input_box_->setObjectName(QStringLiteral("cmdInputBox"));
    input_box_->setFixedHeight(34);
    auto* box_layout = new QHBoxLayout(input_box_);
    box_layout->setContentsMargins(10, 0, 10, 0);
    box_layout->setSpacing(8);
    prompt_ = new QLabel(QStringLiteral(">"), input_box_);
    prompt_->setObjectName(QStringLiteral("cmdPrompt"));
    input_ = new QLineEdit(input_box_);
    input_->setObjectName(QStringLiteral("cmdInput"));
    input_->setFrame(false);
    input_->setPlaceholderText(tr("Type a command…"));
    hint_ = new QLabel(QStringLiteral("Ctrl+Shift+P"), input_box_);
    hint_->setObjectName(QStringLiteral("cmdHint"));
    box_layout->addWidget(prompt_, 0);
    box_layout->addWidget(input_, 1);
    box_layout->addWidget(hint_, 0);
    input_layout->addWidget(input_box_);
    panel_layout->addWidget(input_holder);

    auto* list_holder = new QWidget(panel_);
    auto* list_layout = new QVBoxLayout(list_holder);
    list_layout->setContentsMargins(5, 5, 5, 5);
    list_layout->setSpacing(0);
    list_ = new QListWidget(list_holder);
    list_->setObjectName(QStringLiteral("cmdList"));
    // Focus stays in the input while the list is clicked. Without this a click on a row would take
    // the focus away, and the resulting FocusOut would close the palette before the click arrives.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    // The delegate keeps the address of shown_, so the list must be changed in place for as long
    // as the delegate is installed.
    delegate_ = new CommandDelegate(&shown_, this);
    list_->setItemDelegate(delegate_);
    list_layout->addWidget(list_);
    panel_layout->addWidget(list_holder);

    set_help_context(this, {QStringLiteral("99-reference/commands"), QString()});
    // A child hidden explicitly stays hidden when its parent is first shown; it appears with
    // open().
    hide();
    input_->installEventFilter(this);
    connect(input_, &QLineEdit::textChanged, this, &CommandPalette::refill);
    connect(list_, &QListWidget::itemClicked, this, [this] { trigger_current(); });
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &CommandPalette::restyle);
    restyle();
}

CommandPalette::~CommandPalette() {
    // The delegate points into shown_, which goes before the list does.
    list_->setItemDelegate(nullptr);
}

void CommandPalette::open(QWidget* source) {
    entries_ = collect_actions(source);
    // clear() emits textChanged, and so calls refill, just when there was text to remove. With an
    // empty input the new entries have to be filled in directly.
    if (input_->text().isEmpty())
        refill(QString());
    else
        input_->clear();
    if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
    show();
    raise();
    // refill has already fitted the panel, but to the old width; this run uses the geometry taken
    // from the parent above.
    fit_to_rows();
    input_->setFocus(Qt::OtherFocusReason);
}

void CommandPalette::refill(const QString& query) {
    shown_ = filter(entries_, query);
    list_->clear();
    for (const PaletteEntry& entry : shown_) list_->addItem(entry.label);
    // The first row holds the best match, so Enter runs it without any arrow key.
    if (list_->count() > 0) list_->setCurrentRow(0);
    fit_to_rows();
}

// Sizes list and panel to the rows, with ten at most and one when nothing matches. With 25
// commands the list is 340 high and the panel 404. A width of 500 gives a panel of 468 starting at
// 16; a width of 1000 gives the maximum of 580 starting at 210.
void CommandPalette::fit_to_rows() {
    const int count = list_->count();
    const int rows = count == 0 ? 1 : std::min(count, kMaxVisibleRows);
    const int panel_width = std::clamp(width() - 32, kPanelMinWidth, kPanelMaxWidth);
    list_->setFixedHeight(rows * kRowHeight);
    panel_->setGeometry((width() - panel_width) / 2, kPanelTop, panel_width,
                        rows * kRowHeight + kPanelChrome);
}

void CommandPalette::trigger_current() {
    const int row = list_->currentRow();
    if (row < 0 || row >= shown_.size()) return;
    // Copied before hiding, because handlers of closed run in between. The QPointer turns null if
    // one of them destroys the action, and nothing is triggered then.
    const QPointer<QAction> action = shown_.at(row).action;
    hide_and_report();
    // After hiding: the command may open a dialog or move the focus.
    if (action) action->activate(QAction::Trigger);
}

void CommandPalette::dismiss() {
    hide_and_report();
}

void CommandPalette::hide_and_report() {
    // Hiding moves the focus and so may lead back here through the event filter; the check keeps
    // closed from being emitted twice.
    if (!isVisible()) return;
    hide();
    emit closed();
}

void CommandPalette::move_selection(int step) {
    const int rows = list_->count();
    if (rows == 0) return;
    const int current = std::max(0, list_->currentRow());
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // rows: of 5 rows, going up from 0 gives (-1 + 5) % 5 = 4, and going down from 4 gives 0.
    list_->setCurrentRow(((current + step) % rows + rows) % rows);
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched != input_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        // The keys handled here are swallowed, so the line edit does not act on them; the others
        // go on to it as typing or cursor movement.
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Escape:
                dismiss();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                trigger_current();
                return true;
            case Qt::Key_Up:
                move_selection(-1);
                return true;
            case Qt::Key_Down:
                move_selection(1);
                return true;
            default:
                break;
        }
    } else if (event->type() == QEvent::FocusOut && isVisible()) {
        // The focus went elsewhere, which counts as leaving the palette. The event still goes on
        // to the line edit, which needs it for its own state.
        hide_and_report();
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::mousePressEvent(QMouseEvent* event) {
    // The palette covers its whole parent, so a press on the dimmed area around the panel arrives
    // here and closes it without reaching the widgets below.
    if (isVisible() && !panel_->geometry().contains(event->position().toPoint())) {
        hide_and_report();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeManager::instance().scrim);
}

void CommandPalette::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_to_rows();
}

void CommandPalette::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    // The many-argument arg() replaces the markers in one pass, so %2 can stand in several rules
    // and a per cent sign inside a value is left alone.
    panel_->setStyleSheet(
        QStringLiteral("#cmdPanel{background:%1;border:1px solid %2;border-radius:%3px;}"
                       "#cmdInputBox{background:%4;border:1px solid %2;border-radius:%5px;}"
                       "#cmdInput{background:transparent;border:none;color:%6;font-size:13px;}"
                       "#cmdPrompt{color:%7;font-weight:700;font-family:%8;}"
                       "#cmdHint{color:%9;font-size:11px;}"
                       "#cmdList{background:transparent;border:none;}")
            .arg(theme.overlay.name(), theme.borderStrong.name(), QString::number(theme.radius + 2),
                 theme.bg.name(), QString::number(theme.radius - 1), theme.text.name(),
                 theme.accent.name(), theme.mono, theme.textFaint.name()));
    // The style sheet does not cover the rows: the delegate takes their colours from the theme as
    // it paints, so they need a repaint of their own.
    list_->viewport()->update();
}

}  // namespace qel_app
