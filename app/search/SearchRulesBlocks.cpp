/*
 * A widget for editing the global search rules, with the text editors on one side and
 * SearchRuleFiles on the other. An editor's text is written when it loses focus, through
 * eventFilter(), and commit_edits() sends pending text down the same path before an action that
 * needs the file to be current. When a file changes, on_rule_file_changed() either loads it or, if
 * the editor holds different unsaved text, shows a bar that asks which version wins. While that
 * bar is up the editor is not written. Failures of reading and writing appear in one label per
 * file.
 */
#include "app/search/SearchRulesBlocks.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/frame/SectionLabel.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FileSets.h"
#include "app/search/SearchRuleFiles.h"

namespace qel_app {

namespace {

SearchRuleFiles& files() {
    return SearchRuleFiles::instance();
}

QString file_name_of(RuleFile f) {
    return QFileInfo(files().path_of(f)).fileName();
}

QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

SearchRulesBlocks::SearchRulesBlocks(QWidget* parent) : SearchRulesBlocks(parent, Prompts{}) {}

SearchRulesBlocks::SearchRulesBlocks(QWidget* parent, Prompts prompts)
    : QWidget(parent), prompts_(std::move(prompts)) {
    // Only prompts the caller left empty get a real dialog, so either one can be replaced alone.
    if (!prompts_.confirm) {
        prompts_.confirm = [](QWidget* owner, const QString& title, const QString& text) {
            return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        };
    }
    if (!prompts_.ask_name) {
        prompts_.ask_name = [](QWidget* owner, const QString& title, const QString& label,
                               const QString& text) -> std::optional<QString> {
            bool accepted = false;
            const QString answer =
                QInputDialog::getText(owner, title, label, QLineEdit::Normal, text, &accepted);
            // Cancelling gives no value, which keeps it apart from an empty name that was
            // accepted.
            if (!accepted) return std::nullopt;
            return answer;
        };
    }
    setObjectName(QStringLiteral("searchRulesBlocks"));
    main_layout_ = new QVBoxLayout(this);
    main_layout_->setContentsMargins(0, 0, 0, 0);
    main_layout_->setSpacing(6);
    build_all_folders();
    build_file_sets();
    // Connected after both blocks are built, because the handlers use their editors, bars and
    // labels.
    connect(&files(), &SearchRuleFiles::changed, this, &SearchRulesBlocks::on_rule_file_changed);
    connect(&files(), &SearchRuleFiles::readFailed, this, [this] { on_read_failed(); });
}

SearchRulesBlocks::~SearchRulesBlocks() {
    // The editors lose focus while they are destroyed; nothing is committed then.
    exclude_editor_->removeEventFilter(this);
    patterns_editor_->removeEventFilter(this);
}

// The start of the object names in a block, as in "searchExcludesOpen" or "fileSetsMenu". The
// conflict bar's style sheet selects by such a name too.
QString SearchRulesBlocks::block_prefix(RuleFile f) {
    return f == RuleFile::Excludes ? QStringLiteral("searchExcludes") : QStringLiteral("fileSets");
}

void SearchRulesBlocks::build_all_folders() {
    main_layout_->addWidget(section_label(tr("Rules for all folders")));
    main_layout_->addWidget(build_conflict_bar(
        RuleFile::Excludes, [this] { reload_excludes(); },
        [this] {
            // The text counts as saved only if the write succeeded; otherwise it stays modified
            // and is tried again at the next commit.
            if (apply_excludes()) exclude_editor_->document()->setModified(false);
        }));

    gitignore_box_ = new QCheckBox(tr("Respect .gitignore"), this);
    gitignore_box_->setObjectName(QStringLiteral("searchUseGitignore"));
    gitignore_box_->setToolTip(tr("Nested .gitignore files and .git/info/exclude too"));
    gitignore_box_->setChecked(
        SettingsStore::instance().value(QStringLiteral("settings/search/useGitignore")).toBool());
    // Connected after the initial setChecked(), so building the page does not write the setting
    // back.
    connect(gitignore_box_, &QCheckBox::toggled, this, [](bool on) {
        SettingsStore::instance().set_value(QStringLiteral("settings/search/useGitignore"), on);
    });
    main_layout_->addWidget(gitignore_box_);

    QHBoxLayout* row = build_file_row(RuleFile::Excludes, tr("Exclude"));
    auto* syntax =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QString::fromLatin1(kGitignoreSyntaxUrl), tr("Syntax").toHtmlEscaped()),
                   this);
    syntax->setTextFormat(Qt::RichText);
    syntax->setOpenExternalLinks(true);
    // Position 2 is just behind the title and the file name and before the stretch that
    // build_file_row() added.
    row->insertWidget(2, syntax);
    main_layout_->addLayout(row);

    exclude_editor_ = new QPlainTextEdit(this);
    exclude_editor_->setObjectName(QStringLiteral("searchExcludes"));
    exclude_editor_->setPlaceholderText(tr("One .gitignore pattern per line"));
    exclude_editor_->setFixedHeight(96);
    // Leaving the editor is what saves it; the filter sees that FocusOut.
    exclude_editor_->installEventFilter(this);
    main_layout_->addWidget(exclude_editor_);
    main_layout_->addWidget(build_error_label(RuleFile::Excludes));
    // Comes last because it fills the editor and hides the conflict bar, so both must exist.
    reload_excludes();
}

QLabel* SearchRulesBlocks::build_file_name_label(RuleFile f, QWidget* parent) {
    const ThemeManager& t = ThemeManager::instance();
    auto* label = new QLabel(file_name_of(f), parent);
    label->setStyleSheet(
        QStringLiteral("color:%1; font-family:%2;").arg(t.textFaint.name(), t.mono));
    return label;
}

QHBoxLayout* SearchRulesBlocks::build_file_row(RuleFile f, const QString& title) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, this));
    row->addWidget(build_file_name_label(f, this));
    row->addStretch();

    auto* open = new QPushButton(tr("Open as File"), this);
    open->setObjectName(block_prefix(f) + QStringLiteral("Open"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    connect(open, &QPushButton::clicked, this, [this, f] { on_open_as_file(f); });
    row->addWidget(open);

    auto* more = new QToolButton(this);
    more->setObjectName(block_prefix(f) + QStringLiteral("Menu"));
    more->setText(QStringLiteral("\u22EF"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    QAction* save_default = menu->addAction(tr("Save as Default"));
    QAction* restore_default = menu->addAction(tr("Restore Default"));
    QAction* reset = menu->addAction(tr("Reset to Factory"));
    more->setMenu(menu);
    row->addWidget(more);

    // Checked at each opening of the menu, since the default file can appear or vanish while the
    // page is shown.
    connect(menu, &QMenu::aboutToShow, this,
            [restore_default, f] { restore_default->setEnabled(files().has_default(f)); });
    connect(save_default, &QAction::triggered, this, [this, f] {
        // save_as_default() copies the file from disk, so text still pending in an editor has to
        // be written first.
        commit_edits();
        files().save_as_default(f);
    });
    connect(restore_default, &QAction::triggered, this, [this, f] {
        confirm_replace(f, tr("Restore Default"), [f] { return files().restore_default(f); });
    });
    connect(reset, &QAction::triggered, this, [this, f] {
        confirm_replace(f, tr("Reset to Factory"), [f] { return files().remove_file(f); });
    });
    return row;
}

QWidget* SearchRulesBlocks::build_conflict_bar(RuleFile f, std::function<void()> load,
                                               std::function<void()> keep) {
    const ThemeManager& t = ThemeManager::instance();
    auto* bar = new QWidget(this);
    bar->setObjectName(block_prefix(f) + QStringLiteral("Conflict"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background on the bar and off its children. An alpha
    // of 40 becomes the leading 28 in the colour, as in #28ffaa00.
    bar->setStyleSheet(QStringLiteral("#%1 { background:%2; border-radius:4px; }")
                           .arg(bar->objectName(), with_alpha(t.warn, 40).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 4, 6, 4);
    layout->addWidget(new QLabel(tr("The file changed on disk"), bar));
    layout->addWidget(build_file_name_label(f, bar));
    layout->addStretch();
    auto* load_button = new QPushButton(tr("Load"), bar);
    load_button->setObjectName(block_prefix(f) + QStringLiteral("Load"));
    auto* keep_button = new QPushButton(tr("Keep Mine"), bar);
    keep_button->setObjectName(block_prefix(f) + QStringLiteral("KeepMine"));
    for (QPushButton* b : {load_button, keep_button}) {
        // A click on these buttons leaves the focus in the editor and so does not set off a commit
        // of its own.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
    }
    connect(load_button, &QPushButton::clicked, this, [bar, load = std::move(load)] {
        bar->hide();
        load();
    });
    connect(keep_button, &QPushButton::clicked, this, [bar, keep = std::move(keep)] {
        // Hidden before the callback, since a visible bar means the conflict is still open and
        // holds back commits.
        bar->hide();
        keep();
    });
    // An explicit hide() keeps the bar out of sight when the page is shown, and isHidden() reports
    // it independently of the page.
    bar->hide();
    conflict_bars_[index(f)] = bar;
    return bar;
}

QLabel* SearchRulesBlocks::build_error_label(RuleFile f) {
    auto* label = new QLabel(this);
    label->setObjectName(block_prefix(f) + QStringLiteral("Error"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeManager::instance().danger.name()));
    // Stored before the refresh, which looks the label up in this array.
    error_labels_[index(f)] = label;
    refresh_error(f);
    return label;
}

void SearchRulesBlocks::refresh_error(RuleFile f) {
    QLabel* label = error_labels_[index(f)];
    if (!label) return;
    if (const auto e = files().error_of(f)) {
        label->setText(
            e->line < 1 ? QStringLiteral("%1 \u2014 %2").arg(e->file, e->message)
                        : tr("%1:%2 \u2014 %3").arg(e->file, QString::number(e->line), e->message));
        label->show();
    } else {
        label->hide();
    }
}

// A write refused because the file has a read error shows that read error.
bool SearchRulesBlocks::report_write(RuleFile f, bool ok) {
    // On success the refresh also takes down an earlier message that the file could not be
    // written.
    if (ok || files().error_of(f)) {
        refresh_error(f);
        return ok;
    }
    QLabel* label = error_labels_[index(f)];
    label->setText(tr("%1 could not be written.").arg(file_name_of(f)));
    label->show();
    return false;
}

// Asks, runs the operation and then reloads the editor itself. The reload is needed because the
// operation sends changed() on the way: with unsaved text in the exclude editor that raises the
// conflict bar, and reload_excludes() then loads the new lines and hides it. A refusal or a
// failure leaves the editor's text alone.
void SearchRulesBlocks::confirm_replace(RuleFile f, const QString& title,
                                        const std::function<bool()>& operation) {
    if (!prompts_.confirm(this, title, tr("The current rules will be replaced."))) return;
    if (!report_write(f, operation())) return;
    if (f == RuleFile::Excludes)
        reload_excludes();
    else
        reload_sets(current_set_);
}

void SearchRulesBlocks::on_open_as_file(RuleFile f) {
    // Pending text goes to disk first, so the opened file shows what the editor shows.
    commit_edits();
    const QString path = files().ensure_file(f);
    if (report_write(f, !path.isEmpty())) emit openFileRequested(path);
}

// Hands a made-up FocusOut to the filter directly, so the check for an open conflict and the
// handling of failed writes are the same as for a real one. The editor itself never receives the
// event and keeps its focus.
void SearchRulesBlocks::commit_edits() {
    for (QPlainTextEdit* editor : {exclude_editor_, patterns_editor_}) {
        if (!editor || !editor->document()->isModified()) continue;
        QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
        eventFilter(editor, &event);
    }
}

void SearchRulesBlocks::mark_saved() {
    exclude_editor_->document()->setModified(false);
    patterns_editor_->document()->setModified(false);
}

bool SearchRulesBlocks::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut &&
        (watched == exclude_editor_ || watched == patterns_editor_)) {
        const RuleFile f = watched == exclude_editor_ ? RuleFile::Excludes : RuleFile::Sets;
        // While the bar asks which version wins, leaving the editor writes nothing.
        if (conflict_bars_[index(f)]->isHidden()) {
            const bool ok = f == RuleFile::Excludes ? apply_excludes() : apply_set_patterns();
            // Left modified after a failed write, so commit_edits() will try again and a change on
            // disk cannot replace the text unasked.
            if (ok) static_cast<QPlainTextEdit*>(watched)->document()->setModified(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchRulesBlocks::on_rule_file_changed(RuleFile f) {
    refresh_error(f);
    if (f == RuleFile::Sets) {
        // Unsaved text raises a conflict only if it differs from what the file now holds for the
        // current set; otherwise the set is simply loaded.
        if (patterns_editor_->document()->isModified() &&
            pattern_editor_lines() != current_patterns(current_set_)) {
            conflict_bars_[index(f)]->show();
            update_set_actions();
        } else {
            reload_sets(current_set_);
        }
        return;
    }
    // Compared before the modified flag is looked at, because the block's own write sends
    // changed() while the editor is still marked modified. With "a, c" typed and "a, b" on disk
    // the bar appears; with the same lines in both it does not.
    if (exclude_editor_lines() == files().excludes()) {
        // The editor already shows the new content, as after the block's own write.
        conflict_bars_[index(f)]->hide();
        exclude_editor_->document()->setModified(false);
    } else if (exclude_editor_->document()->isModified()) {
        conflict_bars_[index(f)]->show();
    } else {
        reload_excludes();
    }
}

// The connection does not pass on which file failed, so both labels are refreshed from the stored
// errors.
void SearchRulesBlocks::on_read_failed() {
    refresh_error(RuleFile::Excludes);
    refresh_error(RuleFile::Sets);
    update_set_actions();
}

void SearchRulesBlocks::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload_sets(current_set_);
}

void SearchRulesBlocks::hideEvent(QHideEvent* event) {
    // The bars' own flags: their visibility is already gone while the page hides.
    if (!conflict_bars_[index(RuleFile::Excludes)]->isHidden()) reload_excludes();
    if (!conflict_bars_[index(RuleFile::Sets)]->isHidden()) reload_sets(current_set_);
    // Has to follow the reloads. An unanswered conflict is settled in favour of the disk, and
    // reload_excludes() clears the modified flag, so this call finds nothing to write there. With
    // the bar hidden and the flag still set, the old text would go over the newer file.
    commit_edits();
    QWidget::hideEvent(event);
}

// Discards whatever the editor holds, together with its undo history. Clearing the flag keeps the
// loaded text from counting as an edit.
void SearchRulesBlocks::reload_excludes() {
    exclude_editor_->setPlainText(files().excludes().join(QLatin1Char('\n')));
    exclude_editor_->document()->setModified(false);
    conflict_bars_[index(RuleFile::Excludes)]->hide();
}

QStringList SearchRulesBlocks::exclude_editor_lines() const {
    const QString text = exclude_editor_->toPlainText();
    // Splitting an empty text would give one empty line, which differs from an empty list and
    // would cause a needless write.
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

bool SearchRulesBlocks::apply_excludes() {
    const QStringList lines = exclude_editor_lines();
    // Unchanged text counts as success without a write, so passing through the editor does not
    // create or touch the file.
    if (lines == files().excludes()) return true;
    return report_write(RuleFile::Excludes, files().set_excludes(lines));
}

}  // namespace qel_app
