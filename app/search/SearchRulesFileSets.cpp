// The "File sets" block of the search-rules settings: the list of built-in and own sets, the
// patterns editor and the commands that create, copy, rename, delete and restore sets.

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/frame/SectionLabel.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FileSets.h"
#include "app/search/SearchRuleFiles.h"
#include "app/search/SearchRulesBlocks.h"

namespace qel_app {

namespace {

// Item role holding the key of a set, its id for a built-in one or its name for an own one. The
// shown text can differ from the id, so code reads this role and not the text. Header rows never
// get it.
constexpr int kSetNameRole = Qt::UserRole + 1;

SearchRuleFiles& files() {
    return SearchRuleFiles::instance();
}

}  // namespace

// The closing reload_sets call touches the list, editor, buttons, actions, error label and
// conflict bar, so it has to come after all of them are set up.
void SearchRulesBlocks::build_file_sets() {
    main_layout_->addWidget(section_label(tr("File sets")));
    // The first callback drops the unsaved text by reloading the same set. The second writes the
    // editor's text over the outside change and clears the modified mark only when that succeeded,
    // so a failed write still counts as unsaved.
    main_layout_->addWidget(build_conflict_bar(
        RuleFile::Sets, [this] { reload_sets(current_set_); },
        [this] {
            if (apply_set_patterns()) patterns_editor_->document()->setModified(false);
        }));
    main_layout_->addLayout(
        build_file_row(RuleFile::Sets, tr("For the search filter and project rules")));
    main_layout_->addWidget(build_error_label(RuleFile::Sets));

    auto* row = new QHBoxLayout;
    set_list_ = new QListWidget(this);
    set_list_->setObjectName(QStringLiteral("fileSetList"));
    set_list_->setFixedWidth(220);
    // The actions added to the list below become its context menu.
    set_list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    row->addWidget(set_list_, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    patterns_editor_ = new QPlainTextEdit(this);
    patterns_editor_->setObjectName(QStringLiteral("fileSetPatterns"));
    patterns_editor_->setPlaceholderText(tr("Patterns, one per line"));
    // QPlainTextEdit has no signal for losing focus, so its events are watched instead.
    patterns_editor_->installEventFilter(this);
    right->addWidget(patterns_editor_, 1);
    auto* buttons = new QHBoxLayout;
    const auto make_button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    create_button_ = make_button(tr("Create"), "fileSetCreate");
    copy_button_ = make_button(tr("Copy"), "fileSetCopy");
    rename_button_ = make_button(tr("Rename"), "fileSetRename");
    delete_button_ = make_button(tr("Delete"), "fileSetDelete");
    buttons->addStretch();
    right->addLayout(buttons);
    name_error_ = new QLabel(this);
    name_error_->setObjectName(QStringLiteral("fileSetNameError"));
    name_error_->setStyleSheet(
        QStringLiteral("color:%1;").arg(ThemeManager::instance().danger.name()));
    name_error_->hide();
    right->addWidget(name_error_);
    row->addLayout(right, 1);
    main_layout_->addLayout(row);

    restore_action_ = new QAction(tr("Restore Built-in"), this);
    restore_action_->setObjectName(QStringLiteral("fileSetRestore"));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    copy_action_ = new QAction(copy_button_->text(), this);
    rename_action_ = new QAction(rename_button_->text(), this);
    delete_action_ = new QAction(delete_button_->text(), this);
    set_list_->addActions(
        {restore_action_, separator, copy_action_, rename_action_, delete_action_});

    connect(set_list_, &QListWidget::currentRowChanged, this,
            &SearchRulesBlocks::on_set_row_changed);
    connect(create_button_, &QPushButton::clicked, this, &SearchRulesBlocks::on_create);
    connect(copy_button_, &QPushButton::clicked, this, &SearchRulesBlocks::on_copy);
    connect(copy_action_, &QAction::triggered, this, &SearchRulesBlocks::on_copy);
    connect(rename_button_, &QPushButton::clicked, this, &SearchRulesBlocks::on_rename);
    connect(rename_action_, &QAction::triggered, this, &SearchRulesBlocks::on_rename);
    connect(delete_button_, &QPushButton::clicked, this, &SearchRulesBlocks::on_delete);
    connect(delete_action_, &QAction::triggered, this, &SearchRulesBlocks::on_delete);
    // Restoring a built-in set means deleting the user's entry stored under its id, which is what
    // on_delete does.
    connect(restore_action_, &QAction::triggered, this, &SearchRulesBlocks::on_delete);
    reload_sets(QString());
}

// The badge is created without a parent because setItemWidget hands it to the list.
QWidget* SearchRulesBlocks::build_edited_badge() {
    const QColor warn = ThemeManager::instance().warn;
    QColor back = warn;
    back.setAlpha(40);
    auto* badge = new QWidget;
    // Clicks on the badge must reach the row below it, or they would not select the set.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->addStretch();
    auto* label = new QLabel(tr("edited"), badge);
    label->setObjectName(QStringLiteral("fileSetEdited"));
    // The background needs HexArgb because plain name() drops the alpha value and would give a
    // solid colour.
    label->setStyleSheet(
        QStringLiteral("color:%1; background:%2; border-radius:3px; padding:0 5px; font-size:10px;")
            .arg(warn.name(), back.name(QColor::HexArgb)));
    layout->addWidget(label);
    return badge;
}

// Rebuilds the list from the known sets and makes the row whose key equals select current, with
// case counting. If there is no such row, nothing is selected and the editor ends up empty.
void SearchRulesBlocks::reload_sets(const QString& select) {
    {
        // Without the blocker, clear() and setCurrentItem() would run on_set_row_changed halfway
        // through. Callers also pass current_set_ itself as select, and that slot would change it
        // while rows are still being compared with it.
        const QSignalBlocker blocker(set_list_);
        set_list_->clear();
        const auto add_header = [this](const QString& text) {
            auto* header = new QListWidgetItem(text, set_list_);
            // Without flags a header can be neither selected nor enabled, yet it still counts as a
            // row.
            header->setFlags(Qt::NoItemFlags);
        };
        const auto add_row = [this, &select](const QString& text, const QString& name) {
            auto* item = new QListWidgetItem(text, set_list_);
            item->setData(kSetNameRole, name);
            if (name == select) set_list_->setCurrentItem(item);
            return item;
        };
        std::optional<FileSetGroup> group;
        for (const BuiltinFileSet& set : FileSets::all_sets()) {
            // A header is added whenever the group changes, so sets of one group must be adjacent
            // in all_sets() or their header would appear twice.
            if (!group || *group != set.group) {
                group = set.group;
                add_header(set.group == FileSetGroup::Languages ? tr("Languages") : tr("Purpose"));
            }
            QListWidgetItem* item = add_row(FileSets::title_of(set), set.id);
            if (has_override(set.id)) set_list_->setItemWidget(item, build_edited_badge());
        }
        const QList<FileSetEntry> own = FileSets::own_sets();
        if (!own.isEmpty()) {
            add_header(tr("Yours"));
            for (const FileSetEntry& set : own) add_row(set.name, set.name);
        }
        // A current row that does not match select is dropped, so the editor never shows a set
        // nobody asked for.
        if (set_list_->currentItem() &&
            set_list_->currentItem()->data(kSetNameRole).toString() != select)
            set_list_->setCurrentRow(-1);
        // Every row shows without scrolling.
        set_list_->setFixedHeight(set_list_->count() * set_list_->sizeHintForRow(0) +
                                  2 * set_list_->frameWidth());
    }
    // The editor is about to show the stored state again, so there is no conflict left to decide.
    conflict_bars_[index(RuleFile::Sets)]->hide();
    // Called directly because the list's signals were blocked, and because the patterns may differ
    // even when the row number is the same.
    on_set_row_changed(set_list_->currentRow());
}

// Replaces the editor's text without saving it, so edits have to be written before the row
// changes. Row -1 gives an empty set name, an empty editor and no name error.
void SearchRulesBlocks::on_set_row_changed(int row) {
    const QListWidgetItem* item = row >= 0 ? set_list_->item(row) : nullptr;
    current_set_ = item ? item->data(kSetNameRole).toString() : QString();
    patterns_editor_->setPlainText(current_patterns(current_set_).join(QLatin1Char('\n')));
    patterns_editor_->document()->setModified(false);
    name_error_->hide();
    update_set_actions();
}

// Derives what is allowed from the file's state and the kind of set, and the buttons copy the
// state of their actions. For an edited built-in set, Copy and Restore are on while Rename and
// Delete are off. An error in the file turns off everything, editing included.
void SearchRulesBlocks::update_set_actions() {
    const bool broken = files().error_of(RuleFile::Sets).has_value();
    const bool builtin = FileSets::is_builtin(current_set_);
    const bool none = current_set_.isEmpty();
    const bool own = !none && !builtin;
    patterns_editor_->setReadOnly(broken || none);
    create_button_->setEnabled(!broken);
    restore_action_->setEnabled(!broken && builtin && has_override(current_set_));
    copy_action_->setEnabled(!broken && !none);
    rename_action_->setEnabled(!broken && own);
    delete_action_->setEnabled(!broken && own);
    copy_button_->setEnabled(copy_action_->isEnabled());
    rename_button_->setEnabled(rename_action_->isEnabled());
    delete_button_->setEnabled(delete_action_->isEnabled());
}

// Returns true when the patterns are stored or there was nothing to store, and false only for a
// failed write.
bool SearchRulesBlocks::apply_set_patterns() {
    if (patterns_editor_->isReadOnly()) return true;
    const QStringList lines = pattern_editor_lines();
    // The comparison uses trimmed lines, so added blank lines cause no write. It also keeps an
    // untouched built-in set from becoming an override.
    if (lines == current_patterns(current_set_)) return true;
    // Edited patterns of a built-in set are stored under its id.
    return report_write(RuleFile::Sets, save_set(current_set_, FileSetEntry{current_set_, lines}));
}

// Covers three cases: an empty old_name adds the entry, both arguments replace or rename, and no
// entry deletes. It refuses to write while the rule file has an error.
bool SearchRulesBlocks::save_set(const QString& old_name,
                                 const std::optional<FileSetEntry>& entry) {
    if (files().error_of(RuleFile::Sets)) return false;
    QList<FileSetEntry> sets = files().file_sets();
    // Entries matching either name are dropped regardless of case, which leaves at most one entry
    // per name. Renaming "Docs" to "docs" removes the first and appends the second.
    sets.removeIf([&](const FileSetEntry& e) {
        return (!old_name.isEmpty() && e.name.compare(old_name, Qt::CaseInsensitive) == 0) ||
               (entry && e.name.compare(entry->name, Qt::CaseInsensitive) == 0);
    });
    // Appending moves an edited set to the end of the stored list.
    if (entry) sets.append(*entry);
    return files().set_file_sets(sets);
}

// Names clash regardless of case, but except is matched exactly because it is a name taken from
// the list. With except "Docs", the name "docs" is free unless another set uses it.
bool SearchRulesBlocks::set_name_taken(const QString& name, const QString& except) const {
    if (FileSets::is_builtin(name)) return true;
    for (const FileSetEntry& set : FileSets::own_sets()) {
        if (set.name != except && set.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Tries the base itself, then numbers from 2: "New set", "New set 2", "New set 3".
QString SearchRulesBlocks::unique_set_name(const QString& base) const {
    if (!set_name_taken(base, QString())) return base;
    for (int n = 2;; ++n) {
        // Passing both values to one arg() call keeps a "%2" inside the base from being replaced.
        const QString name = QStringLiteral("%1 %2").arg(base, QString::number(n));
        if (!set_name_taken(name, QString())) return name;
    }
}

bool SearchRulesBlocks::has_override(const QString& name) const {
    for (const FileSetEntry& set : FileSets::user_overrides()) {
        if (set.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QStringList SearchRulesBlocks::current_patterns(const QString& name) const {
    if (name.isEmpty()) return {};
    return FileSets::find_set(name, {}).value_or(QStringList());
}

// Order and duplicates are kept; only surrounding spaces and blank lines go.
QStringList SearchRulesBlocks::pattern_editor_lines() const {
    QStringList lines;
    for (const QString& line : patterns_editor_->toPlainText().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines.append(trimmed);
    }
    return lines;
}

void SearchRulesBlocks::show_name_error() {
    name_error_->setText(tr("A set with this name exists"));
    name_error_->show();
}

// A taken name shows the error label and changes nothing. After a successful write the reload
// selects the new set.
void SearchRulesBlocks::add_set(const QString& name, const QStringList& patterns) {
    if (set_name_taken(name, QString())) return show_name_error();
    if (report_write(RuleFile::Sets, save_set(QString(), FileSetEntry{name, patterns})))
        reload_sets(name);
}

// The suggested name is free, but the typed one may not be, so add_set checks it again. The set
// starts without patterns.
void SearchRulesBlocks::on_create() {
    const auto answer =
        prompts_.ask_name(this, tr("New set"), tr("Set name"), unique_set_name(tr("New set")));
    if (!answer) return;
    const QString name = answer->trimmed();
    if (!name.isEmpty()) add_set(name, {});
}

void SearchRulesBlocks::on_copy() {
    const QListWidgetItem* item = set_list_->currentItem();
    if (!item) return;
    // Taken from the editor, so the copy includes edits that are not stored yet.
    const QStringList patterns = pattern_editor_lines();
    // Copying "Web" twice gives "Web (copy)" and then "Web (copy) 2".
    add_set(unique_set_name(tr("%1 (copy)").arg(item->text())), patterns);
}

// Built-in sets are refused since their id is the key of their override. The renamed entry takes
// the stored patterns, not the editor's text.
void SearchRulesBlocks::on_rename() {
    if (current_set_.isEmpty() || FileSets::is_builtin(current_set_)) return;
    const auto answer = prompts_.ask_name(this, tr("Set name"), tr("Set name"), current_set_);
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    // Another set's name is refused; the set's own name in other case is allowed.
    if (set_name_taken(name, current_set_)) return show_name_error();
    if (report_write(RuleFile::Sets,
                     save_set(current_set_, FileSetEntry{name, current_patterns(current_set_)})))
        reload_sets(name);
}

// For an own set the reload finds no row and clears the selection. A built-in set keeps its row
// selected and loses only the override and its badge.
void SearchRulesBlocks::on_delete() {
    if (current_set_.isEmpty()) return;
    if (report_write(RuleFile::Sets, save_set(current_set_, std::nullopt)))
        reload_sets(current_set_);
}

}  // namespace qel_app
