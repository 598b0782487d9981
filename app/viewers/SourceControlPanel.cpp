/*
 * Lays out a commit box above a list of changed files and turns clicks, menu picks and Ctrl+Enter
 * into signals. The space below the button shows either the rows given to set_changes or the text
 * given to show_message, and each of these calls hides the other's widget. Both also replace the
 * staged and unstaged counts and then call update_commit_state, which decides from the staged
 * count and the typed text whether a commit can be asked for. Button and keyboard meet in
 * request_commit, which checks the same conditions again.
 */
#include "app/viewers/SourceControlPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/SectionLabel.h"
#include "app/frame/ThemeManager.h"
#include "app/viewers/ChangeListModel.h"
#include "app/viewers/ChangeRowDelegate.h"

namespace qel_app {

namespace {

// A translucent theme colour keeps its alpha in a sheet: its name alone would make it opaque.
QString sheet_color(const QColor& c) { return c.alpha() == 255 ? c.name() : css_rgba(c); }

}  // namespace

SourceControlPanel::SourceControlPanel(QWidget* parent) : QWidget(parent) {
    model_ = new ChangeListModel(this);
    delegate_ = new ChangeRowDelegate(this);
    // The delegate reports clicks through plain callbacks, which become signals here. The axis
    // sent with openDiff is 1 for the staged side and 0 for the unstaged one, the same values the
    // context menu uses.
    delegate_->on_open_diff = [this](const QString& path, bool staged) { emit openDiff(path, staged ? 1 : 0); };
    delegate_->on_stage_file = [this](const QString& path) { emit stageFile(path); };
    delegate_->on_unstage_file = [this](const QString& path) { emit unstageFile(path); };
    delegate_->on_stage_all = [this] { emit stageAll(); };
    delegate_->on_unstage_all = [this] { emit unstageAll(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    heading_ = section_label(tr("SOURCE CONTROL"));
    heading_->setParent(this);
    heading_->setContentsMargins(12, 8, 12, 6);
    column->addWidget(heading_);

    message_box_ = new QPlainTextEdit(this);
    message_box_->setFixedHeight(56);
    // Key presses go to the focused text box and not to the panel, so Ctrl+Enter can only be
    // caught through a filter.
    message_box_->installEventFilter(this);
    column->addWidget(message_box_);

    commit_button_ = new QPushButton(tr("✓  Commit"), this);
    commit_button_->setFixedHeight(30);
    commit_button_->setEnabled(false);
    column->addWidget(commit_button_);

    list_view_ = new QListView(this);
    list_view_->setModel(model_);
    list_view_->setItemDelegate(delegate_);
    list_view_->setMouseTracking(true);
    list_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_view_->setFrameShape(QFrame::NoFrame);
    list_view_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(list_view_, 1);

    message_label_ = new QLabel(this);
    message_label_->setAlignment(Qt::AlignCenter);
    message_label_->setWordWrap(true);
    message_label_->hide();
    // Label and list have the same stretch, and only one of them is visible at a time, so the
    // visible one takes all the height left under the button.
    column->addWidget(message_label_, 1);

    connect(message_box_, &QPlainTextEdit::textChanged, this, &SourceControlPanel::update_commit_state);
    connect(commit_button_, &QPushButton::clicked, this, &SourceControlPanel::request_commit);
    connect(list_view_, &QListView::customContextMenuRequested, this, &SourceControlPanel::show_context_menu);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &SourceControlPanel::apply_theme);

    set_help_context(this, {QStringLiteral("70-git/overview"), QString()});
    // These calls put the panel in its starting state before any status arrives: the default
    // branch in the placeholder, the current colours, and a disabled box and button because
    // nothing is staged.
    set_branch(QString());
    apply_theme();
    update_commit_state();
}

void SourceControlPanel::set_branch(const QString& branch) {
    branch_ = branch.isEmpty() ? QStringLiteral("main") : branch;
    message_box_->setPlaceholderText(tr("Message (Ctrl+Enter to commit on %1)").arg(branch_));
}

void SourceControlPanel::set_changes(const QList<ChangeItem>& items) {
    message_label_->hide();
    list_view_->show();
    QList<ChangeRow> rows = change_rows(items);
    int staged = 0;
    int unstaged = 0;
    for (const ChangeRow& row : rows) {
        // The totals come from the header rows, each carrying the count of its group. Headers with
        // staged 2 and unstaged 3 give 2 and 3; a group without a header stays at 0.
        if (row.is_header) (row.staged ? staged : unstaged) = row.count;
    }
    // The rows are moved away here, so the counting has to come first.
    model_->set_rows(std::move(rows));
    staged_count_ = staged;
    unstaged_count_ = unstaged;
    update_commit_state();
}

// Emptying the rows and zeroing the counts also blocks committing while the text is shown; the
// next set_changes brings the list back.
void SourceControlPanel::show_message(const QString& text) {
    model_->set_rows({});
    staged_count_ = 0;
    unstaged_count_ = 0;
    list_view_->hide();
    message_label_->setText(text);
    message_label_->show();
    update_commit_state();
}

// Clearing the box fires textChanged, which disables the button through update_commit_state.
void SourceControlPanel::clear_message() { message_box_->clear(); }

void SourceControlPanel::set_list_font(const QFont& font) {
    list_view_->setFont(font);
    list_view_->doItemsLayout();
    list_view_->viewport()->update();
}

// The sheets hold colours as fixed text, so they are built again on every themeChanged.
void SourceControlPanel::apply_theme() {
    const ThemeManager& t = ThemeManager::instance();
    // A sheet without a selector also reaches the child widgets; the box and the button override
    // it with their own.
    setStyleSheet(QStringLiteral("background:%1;").arg(sheet_color(t.panel)));
    heading_->setStyleSheet(section_label_style());
    message_label_->setStyleSheet(QStringLiteral("color:%1;").arg(sheet_color(t.textFaint)));
    message_box_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:2px;}"
                       "QPlainTextEdit:disabled{color:%4;}")
            .arg(sheet_color(t.bg), sheet_color(t.text), sheet_color(t.border), sheet_color(t.textFaint)));
    commit_button_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:#ffffff;border:none;border-radius:2px;}"
                       "QPushButton:disabled{background:%2;color:%3;}")
            .arg(sheet_color(t.accent), sheet_color(t.chrome2), sheet_color(t.textFaint)));
    update();
    list_view_->viewport()->update();
}

// Must run after every change of staged_count_. Text already typed stays in the box while it is
// disabled, and a message of blanks alone counts as empty.
void SourceControlPanel::update_commit_state() {
    message_box_->setEnabled(staged_count_ > 0);
    commit_button_->setEnabled(staged_count_ > 0 && !message_box_->toPlainText().trimmed().isEmpty());
}

// Ctrl+Enter arrives here without passing the button, so its enabled state cannot be relied on.
// The message is sent trimmed, and the box keeps its text until clear_message is called.
void SourceControlPanel::request_commit() {
    const QString message = message_box_->toPlainText().trimmed();
    if (staged_count_ > 0 && !message.isEmpty()) emit commitRequested(message);
}

bool SourceControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == message_box_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return is the main key and Enter the keypad one, which brings a keypad modifier of its
        // own; testing just the Ctrl flag accepts both.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            request_commit();
            // The key is consumed even when no commit was requested, so the box never handles it
            // as typing.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* SourceControlPanel::context_menu_for(const QModelIndex& index) {
    if (!index.isValid()) return nullptr;
    auto* menu = new QMenu(this);
    const bool staged = index.data(ChangeListModel::StagedRole).toBool();
    // The actions capture the path by value, so they don't depend on the index still being valid
    // when one is picked.
    const QString path = index.data(ChangeListModel::PathRole).toString();
    if (index.data(ChangeListModel::IsHeaderRole).toBool()) {
        if (staged) {
            menu->addAction(tr("Unstage All"), this, [this] { emit unstageAll(); });
        } else {
            menu->addAction(tr("Stage All"), this, [this] { emit stageAll(); });
            menu->addAction(tr("Discard All Changes"), this, [this] { emit discardAll(); });
        }
        return menu;
    }
    if (staged) {
        menu->addAction(tr("Unstage Changes"), this, [this, path] { emit unstageFile(path); });
        menu->addAction(tr("Open Changes"), this, [this, path] { emit openDiff(path, 1); });
        return menu;
    }
    menu->addAction(tr("Stage Changes"), this, [this, path] { emit stageFile(path); });
    // An unstaged file with status 4 is offered the ignore action in place of discard; every other
    // status gets discard.
    if (index.data(ChangeListModel::StatusRole).toInt() == 4)
        menu->addAction(tr("Add to .gitignore"), this, [this, path] { emit ignoreFile(path); });
    else
        menu->addAction(tr("Discard Changes"), this, [this, path] { emit discardFile(path); });
    menu->addAction(tr("Open Changes"), this, [this, path] { emit openDiff(path, 0); });
    return menu;
}

void SourceControlPanel::show_context_menu(const QPoint& pos) {
    // The position is in viewport coordinates, as indexAt expects. exec returns once the menu
    // closes, and the pointer then deletes it; otherwise each menu would stay a child of the panel
    // until the panel itself goes.
    std::unique_ptr<QMenu> menu(context_menu_for(list_view_->indexAt(pos)));
    if (menu) menu->exec(list_view_->viewport()->mapToGlobal(pos));
}

}  // namespace qel_app
