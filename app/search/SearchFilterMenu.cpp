/*
 * Lists file sets in a popup and reports what is clicked, while the text that filters them is
 * typed elsewhere. The setters store their data and mark the rows stale; rows are rebuilt at once
 * while the popup is visible, otherwise when popup_under() or list() needs them. A new selection
 * leaves fresh rows in place and rewrites their labels. Clicks leave as signals and keys go on to
 * the pattern field, so nothing here edits the selection or the filter text itself: both change
 * through the setters.
 */
#include "app/search/SearchFilterMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

// Positions in selection_, where the set lists sit at 0 and 2 and the pattern lists at 1 and 3.
constexpr int kIncludedSets = 0;
constexpr int kExcludedSets = 2;
// Longer pattern lists are cut to this many characters and an ellipsis.
constexpr int kPatternsShown = 36;

}  // namespace

SearchFilterMenu::SearchFilterMenu(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("filterMenu"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("filterMenuList"));
    // An open popup receives the keys, and Qt passes them to its focus widget if it has one.
    // Without focus here they reach this frame's keyPressEvent(), which forwards them, and do not
    // move the list's current row.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hint_ = new QLabel(tr("! before a pattern \u2014 exclude"), this);
    hint_->setObjectName(QStringLiteral("filterMenuHint"));
    layout->addWidget(list_);
    layout->addWidget(hint_);
    connect(list_, &QListWidget::itemClicked, this, &SearchFilterMenu::on_item_clicked);
    const ThemeManager& theme = ThemeManager::instance();
    setStyleSheet(
        QStringLiteral("QFrame#filterMenu { background:%1; border:1px solid %2; border-radius:4px; }"
                       "QListWidget { background:transparent; color:%3; outline:none; }"
                       "QListWidget::item:hover { background:%4; }"
                       "QLabel#filterMenuHint { color:%5; font-size:11px; padding:2px 6px; }")
            .arg(theme.chrome2.name(), theme.borderStrong.name(), theme.text.name(),
                 theme.accentDim.name(), theme.textFaint.name()));
}

SearchFilterMenu::~SearchFilterMenu() = default;

// The array parameter is really a pointer, so the caller must supply four lists.
void SearchFilterMenu::set_groups(const QList<FilterSetEntry> groups[4]) {
    for (int i = 0; i < 4; ++i) groups_[i] = groups[i];
    stale_ = true;
    if (isVisible()) rebuild();
}

void SearchFilterMenu::set_filter_text(const QString& text) {
    filter_text_ = text;
    stale_ = true;
    if (isVisible()) rebuild();
}

void SearchFilterMenu::set_selection(const QStringList lists[4]) {
    for (int i = 0; i < 4; ++i) selection_[i] = lists[i];
    // A selection changes the marks, not which rows exist. Stale rows need nothing now, since
    // rebuild() reads selection_ when it makes them.
    if (!stale_) refresh_labels();
}

QListWidget* SearchFilterMenu::list() {
    if (stale_) rebuild();
    return list_;
}

void SearchFilterMenu::rebuild() {
    stale_ = false;
    list_->clear();
    const bool exclude = filter_text_.startsWith(u'!');
    // Typing "!test" gives the term "test": the first row offers to exclude it, and the groups are
    // still searched for "test" without the mark.
    const QString term = (exclude ? filter_text_.mid(1) : filter_text_).trimmed();
    if (!filter_text_.trimmed().isEmpty()) {
        auto* row = new QListWidgetItem(
            (exclude ? tr("Exclude %1") : tr("Include %1")).arg(term) +
                QStringLiteral(" \u00b7 Enter"),
            list_);
        row->setData(Qt::UserRole, QString(""));
    }
    add_group(tr("Languages"), groups_[0], term);
    add_group(tr("Purpose"), groups_[1], term);
    add_group(tr("Yours"), groups_[2], term);
    add_group(tr("Project"), groups_[3], term);
}

// Keeps the sets whose title or id contains the term, ignoring case; the patterns are not
// searched. A group with no match returns before its header is made, so no empty heading appears.
// The collected pointers refer into the caller's list and must not outlive this call.
void SearchFilterMenu::add_group(const QString& title, const QList<FilterSetEntry>& sets,
                                 const QString& term) {
    QList<const FilterSetEntry*> matching;
    for (const FilterSetEntry& set : sets) {
        if (term.isEmpty() || set.title.contains(term, Qt::CaseInsensitive) ||
            set.id.contains(term, Qt::CaseInsensitive))
            matching.append(&set);
    }
    if (matching.isEmpty()) return;
    auto* header = new QListWidgetItem(title.toUpper(), list_);
    header->setFlags(Qt::NoItemFlags);
    header->setData(Qt::UserRole + 1, title);
    for (const FilterSetEntry* set : matching) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, set->id);
        auto* label = new QLabel(row_html(*set));
        label->setTextFormat(Qt::RichText);
        // Without this the label covering the row would take the mouse press, and the list would
        // not emit itemClicked.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->setSizeHint(label->sizeHint() + QSize(0, 4));
        // The list owns the label from here on, so clearing the rows also disposes of it.
        list_->setItemWidget(item, label);
    }
}

QString SearchFilterMenu::row_html(const FilterSetEntry& set) const {
    const bool included = selection_[kIncludedSets].contains(set.id);
    // A set found in both lists is shown as included.
    const bool excluded = !included && selection_[kExcludedSets].contains(set.id);
    const QString mark = included ? QStringLiteral("+ ")
                                  : excluded ? QStringLiteral("! ") : QStringLiteral("  ");
    QString patterns = set.patterns.join(QStringLiteral(", "));
    if (patterns.size() > kPatternsShown)
        patterns = patterns.left(kPatternsShown) + QChar(0x2026);
    const ThemeManager& theme = ThemeManager::instance();
    // One arg() call fills all five places in a single pass, so a "%1" inside a title or pattern
    // stays as text. Escaping keeps "<" and "&" in them from being read as markup.
    return QStringLiteral(
               "<span style='color:%1'>%2%3</span> <span style='color:%4; font-size:10px'>%5</span>")
        .arg((included || excluded ? theme.accent : theme.text).name(), mark.toHtmlEscaped(),
             set.title.toHtmlEscaped(), theme.textFaint.name(), patterns.toHtmlEscaped());
}

// Rows without a label, such as headers, are skipped. The others are found again by id, and the
// first group holding that id supplies the text, so ids should be unique across the groups.
void SearchFilterMenu::refresh_labels() {
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        auto* label = qobject_cast<QLabel*>(list_->itemWidget(item));
        if (!label) continue;
        const QString id = item->data(Qt::UserRole).toString();
        for (const auto& group : groups_) {
            const auto found = std::find_if(group.begin(), group.end(),
                                            [&](const FilterSetEntry& e) { return e.id == id; });
            if (found == group.end()) continue;
            label->setText(row_html(*found));
            break;
        }
    }
}

void SearchFilterMenu::popup_under(QWidget* anchor) {
    // The rows must exist before their heights are summed.
    if (stale_) rebuild();
    // Unset item size hints are -1 by -1: the view's own row heights are summed instead.
    int height = 0;
    for (int row = 0; row < list_->count(); ++row) height += list_->sizeHintForRow(row);
    // Rows adding up to 400 pixels give a list of 280 that scrolls; rows adding up to 100 give
    // 102.
    list_->setFixedHeight(std::min(height + 2, kMaxListHeight));
    setFixedWidth(std::max(anchor->width(), kMinWidth));
    resize(sizeHint());
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    show();
}

void SearchFilterMenu::on_item_clicked(QListWidgetItem* item) {
    // Set rows carry their id here; an empty value is reported as a click on the pattern.
    const QString name = item->data(Qt::UserRole).toString();
    if (name.isEmpty())
        emit patternClicked();
    else
        emit setClicked(name);
}

void SearchFilterMenu::forward(QEvent* event) {
    // The field is held by a QPointer, so once it is deleted the event is dropped.
    if (field_) QApplication::sendEvent(field_, event);
}

void SearchFilterMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    forward(event);
}

void SearchFilterMenu::keyReleaseEvent(QKeyEvent* event) { forward(event); }

void SearchFilterMenu::inputMethodEvent(QInputMethodEvent* event) { forward(event); }

// Runs however the popup is closed, by Escape, by a click outside or by a hide() call, so closed()
// covers all of these.
void SearchFilterMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace qel_app
