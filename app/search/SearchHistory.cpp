/*
 * Keeps recent searches newest first, mirrors them to a JSON file while a setting allows it, and
 * offers them in a popup driven by keys or clicks. With persistence on, reading, adding and
 * removing first take in the file's list, then an edit writes it back and emits changed; with it
 * off, the same calls work on memory alone. Saving and deleting both ask the file reader first,
 * since a result of nothing marks a file that must stay as it is. The popup holds its own copy of
 * the entries and just signals what the user wants, so its owner has to update the store and hand
 * the new list back.
 */
#include "app/search/SearchHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/frame/Icons.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/RuleFileIo.h"

namespace qel_app {

namespace {

const QString kPersistKey = QStringLiteral("settings/search/persistHistory");

}  // namespace

std::optional<QList<search_history::Entry>> parse_history(const QJsonObject& object) {
    QList<search_history::Entry> out;
    const QJsonValue version = object.value(QStringLiteral("version"));
    // No numeric version gives an empty list, which still lets a later save overwrite the file.
    // The number is compared as a double, so 1.5 already counts as newer.
    if (!version.isDouble()) return out;
    if (version.toDouble() > 1) return std::nullopt;
    const QJsonArray history = object.value(QStringLiteral("history")).toArray();
    for (const QJsonValue& item : history) {
        const QJsonObject o = item.toObject();
        const QJsonValue query = o.value(QStringLiteral("query"));
        // An item that is not an object reads as an empty one, so it has no query and is dropped
        // here without losing the items around it.
        if (!query.isString() || query.toString().isEmpty()) continue;
        search_history::Entry e;
        e.query = query.toString();
        e.matchCase = o.value(QStringLiteral("matchCase")).toBool(false);
        e.wholeWord = o.value(QStringLiteral("wholeWord")).toBool(false);
        e.regex = o.value(QStringLiteral("regex")).toBool(false);
        out.append(e);
    }
    return out;
}

std::optional<QList<search_history::Entry>> read_history_file(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; it goes on to the reader instead.
    // A path with nothing there gives an empty list, not nothing, which lets the first save create
    // the file.
    if (!info.exists() && !info.isSymLink()) return QList<search_history::Entry>{};
    // Only a regular file is opened, so a FIFO in its place cannot block the GUI thread.
    const auto bytes = read_bounded(path);
    if (!bytes) return std::nullopt;
    // An oversized or malformed file counts as empty rather than untouchable, so the next save
    // replaces it.
    if (bytes->size() > kHistoryFileLimit) return QList<search_history::Entry>{};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) return QList<search_history::Entry>{};
    return parse_history(doc.isObject() ? doc.object() : QJsonObject());
}

QJsonObject history_json(const QList<search_history::Entry>& list) {
    QJsonArray history;
    for (const search_history::Entry& e : list) {
        QJsonObject o;
        o.insert(QStringLiteral("query"), e.query);
        o.insert(QStringLiteral("matchCase"), e.matchCase);
        o.insert(QStringLiteral("wholeWord"), e.wholeWord);
        o.insert(QStringLiteral("regex"), e.regex);
        history.append(o);
    }
    QJsonObject out;
    out.insert(QStringLiteral("version"), 1);
    out.insert(QStringLiteral("history"), history);
    return out;
}

// Equality covers the three flags as well as the query, so "foo" with and without matchCase are
// two entries. Repeating an entry moves it to the front; a new one on a full list makes 65 and
// pushes out the oldest.
QList<search_history::Entry> history_with_front(QList<search_history::Entry> list,
                                                const search_history::Entry& entry) {
    list.removeAll(entry);
    list.prepend(entry);
    if (list.size() > kMaxHistoryEntries) list.resize(kMaxHistoryEntries);
    return list;
}

void save_history_file(const QString& path, const QList<search_history::Entry>& list) {
    // The file is read again just before writing, so one of a newer version or one that cannot be
    // opened is not overwritten.
    if (!read_history_file(path)) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a write that
    // fails midway leaves the previous history intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(history_json(list)).toJson(QJsonDocument::Indented));
    (void)file.commit();
}

SearchHistoryStore& SearchHistoryStore::instance() {
    static SearchHistoryStore store;
    return store;
}

// Construction reads no file; the list is loaded by the first call that needs it. Passing this as
// the context ends the connection when the store is destroyed.
SearchHistoryStore::SearchHistoryStore(QString file_path) : file_path_(std::move(file_path)) {
    connect(&SettingsStore::instance(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == kPersistKey) on_persist_changed();
    });
}

QList<search_history::Entry> SearchHistoryStore::entries() {
    load();
    return list_;
}

// Loading first keeps entries that another process has saved since the last call; saving the list
// in memory straight away would erase them.
void SearchHistoryStore::add(const search_history::Entry& entry) {
    load();
    list_ = history_with_front(list_, entry);
    if (persist_enabled()) save();
    emit changed();
}

void SearchHistoryStore::remove(const search_history::Entry& entry) {
    load();
    if (list_.removeAll(entry) == 0) return;
    if (persist_enabled()) save();
    emit changed();
}

// No load is needed because the contents are discarded anyway.
void SearchHistoryStore::clear() {
    list_.clear();
    if (persist_enabled()) save();
    emit changed();
}

bool SearchHistoryStore::persist_enabled() const {
    return SettingsStore::instance().value(kPersistKey).toBool();
}

QString SearchHistoryStore::file_path() const {
    if (!file_path_.isEmpty()) return file_path_;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/search-history.json");
}

// The file's list replaces the one in memory as a whole. With persistence off, or when the file
// must be left alone, the list in memory stays.
void SearchHistoryStore::load() {
    if (!persist_enabled()) return;
    if (auto read = read_history_file(file_path())) list_ = std::move(*read);
}

void SearchHistoryStore::save() {
    save_history_file(file_path(), list_);
}

void SearchHistoryStore::drop_file() {
    const QString path = file_path();
    // A file that reads as nothing also survives switching persistence off.
    if (read_history_file(path)) QFile::remove(path);
}

void SearchHistoryStore::on_persist_changed() {
    // Switching off deletes the file but keeps the list for this run, so there is no change to
    // announce.
    if (!persist_enabled()) {
        drop_file();
        return;
    }
    // This run's entries go in front of the file's. They are added oldest first so that they keep
    // their order: memory A, B over file C, B gives B, C and then A, B, C.
    const QList<search_history::Entry> kept = list_;
    if (auto read = read_history_file(file_path())) list_ = std::move(*read);
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) list_ = history_with_front(list_, *it);
    save();
    emit changed();
}

QWidget* make_history_row(const search_history::Entry& entry) {
    auto* row = new QWidget;
    // Clicks pass through the row to the list beneath it; otherwise the row would take them and
    // itemClicked would not fire.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    QString shown = entry.query;
    // The cut affects the label alone; choosing the row still uses the full query from the entry.
    if (shown.size() > 60) shown = shown.left(60) + QChar(0x2026);
    auto* query = new QLabel(shown, row);
    query->setObjectName(QStringLiteral("historyQuery"));
    // Plain text keeps a query such as "<b>" from being rendered as markup.
    query->setTextFormat(Qt::PlainText);
    layout->addWidget(query, 1);
    QStringList marks;
    if (entry.matchCase) marks << QStringLiteral("Aa");
    if (entry.wholeWord) marks << QStringLiteral("W");
    if (entry.regex) marks << QStringLiteral(".*");
    if (!marks.isEmpty()) {
        auto* flags = new QLabel(marks.join(QLatin1Char(' ')), row);
        flags->setObjectName(QStringLiteral("historyFlags"));
        flags->setTextFormat(Qt::PlainText);
        layout->addWidget(flags);
    }
    return row;
}

SearchHistoryMenu::SearchHistoryMenu(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("historyMenu"));
    // The frame takes the focus while the list and the button refuse it, so keys arrive at
    // keyPressEvent here even after a click in the list.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    auto* header_row = new QHBoxLayout;
    header_row->setContentsMargins(6, 2, 2, 0);
    auto* header = new QLabel(tr("Recent searches").toUpper(), this);
    header->setObjectName(QStringLiteral("historyHeader"));
    header->setTextFormat(Qt::PlainText);
    header_row->addWidget(header, 1);
    auto* clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("historyClear"));
    clear->setText(tr("Clear"));
    clear->setAutoRaise(true);
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QToolButton::clicked, this, &SearchHistoryMenu::clearRequested);
    header_row->addWidget(clear);
    layout->addLayout(header_row);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("historyMenuList"));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (row < 0 || row >= entries_.size()) return;
        // The entry is copied before hiding, because hide() emits closed at once and a slot may
        // replace entries_. Listeners therefore get closed before chosen.
        const search_history::Entry entry = entries_.at(row);
        hide();
        emit chosen(entry);
    });
    layout->addWidget(list_);
    auto* hint = new QLabel(tr("↑ ↓ — select · Enter — search · Del — remove"), this);
    hint->setObjectName(QStringLiteral("historyHint"));
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
}

void SearchHistoryMenu::set_entries(const QList<search_history::Entry>& entries) {
    // Clearing the list loses the selection, so the row number is kept and clamped. Deleting row 4
    // of five entries selects row 3, the new last one.
    int remembered = list_->currentRow();
    entries_ = entries;
    list_->clear();
    for (const search_history::Entry& e : entries_) {
        auto* item = new QListWidgetItem(list_);
        QWidget* row = make_history_row(e);
        // A list item does not take its size from its widget, and popup_below adds up these hints
        // to set the height.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    if (!entries_.isEmpty()) {
        if (remembered < 0) remembered = 0;
        list_->setCurrentRow(std::min(remembered, static_cast<int>(entries_.size()) - 1));
    }
}

// Entries must be set before this call, since the height comes from the rows. The style sheet is
// rebuilt at each opening to pick up the current theme.
void SearchHistoryMenu::popup_below(QWidget* anchor) {
    const ThemeManager& theme = ThemeManager::instance();
    setStyleSheet(
        QStringLiteral(
            "QFrame#historyMenu { background:%1; border:1px solid %2; border-radius:6px; }"
            "QLabel#historyHeader { color:%3; font-size:10.5px; font-weight:600; "
            "letter-spacing:0.6px; }"
            "QLabel#historyHint { color:%3; font-size:11px; padding:2px 6px; }"
            "QToolButton#historyClear { color:%4; border:none; font-size:11px; }"
            "QListWidget { background:transparent; outline:none; }"
            "QListWidget::item { border-radius:4px; }"
            "QListWidget::item:selected { background:%5; }"
            "QListWidget::item:hover { background:%5; }"
            "QLabel#historyQuery { color:%6; font-family:%7; font-size:12px; "
            "background:transparent; }"
            "QLabel#historyFlags { color:%4; font-family:%7; font-size:10px; font-weight:600; "
            "background:transparent; }")
            .arg(theme.overlay.name(), css_rgba(theme.borderStrong), theme.textFaint.name(),
                 theme.accent.name(), css_rgba(theme.accentDim), theme.text.name(), theme.mono));
    int height = 2;
    for (int i = 0; i < list_->count(); ++i) height += list_->item(i)->sizeHint().height();
    // Beyond 320 pixels the list scrolls instead of growing.
    list_->setFixedHeight(std::min(height, 320));
    setFixedWidth(std::max(anchor->width(), 300));
    adjustSize();
    // A popup is a window of its own, so its position is given in global coordinates, 2 pixels
    // under the anchor.
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    show();
    setFocus(Qt::OtherFocusReason);
}

void SearchHistoryMenu::keyPressEvent(QKeyEvent* event) {
    const int n = list_->count();
    const int r = list_->currentRow();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (r >= 0 && r < entries_.size()) {
                const search_history::Entry entry = entries_.at(r);
                hide();
                emit chosen(entry);
            }
            return;
        case Qt::Key_Delete:
            // The popup stays open and its rows do not change until the owner calls set_entries.
            if (r >= 0 && r < entries_.size()) emit removeRequested(entries_.at(r));
            return;
        case Qt::Key_Up:
            // The selection wraps: with three rows, Up from 0 goes to 2 and Down from 2 goes to 0.
            // With no row selected, Up starts at the last and Down at the first.
            if (n > 0) list_->setCurrentRow(r <= 0 ? n - 1 : r - 1);
            return;
        case Qt::Key_Down:
            if (n > 0) list_->setCurrentRow(r < 0 || r >= n - 1 ? 0 : r + 1);
            return;
        default:
            // The base class closes a popup on Escape, so that key has to reach it.
            QFrame::keyPressEvent(event);
    }
}

// Emitting from here reports the closing however it came about: a choice, Escape or a click
// outside.
void SearchHistoryMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace qel_app
