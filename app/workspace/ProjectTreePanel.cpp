/*
 * Shows project sections and free folders in one tree and turns clicks, menus and drags into
 * signals. The model holds the rows, the delegate paints them, and header and separator rows carry
 * real widgets that the panel sets on them. Changes to the set of roots run through roots_edit,
 * which compares the state before and after, refreshes the widgets and emits what changed. Edits
 * to projects are only requested by signal; the owner answers with set_projects. The active root
 * follows the current row, except while updating_ is set.
 */
#include "app/workspace/ProjectTreePanel.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/frame/FileBadge.h"
#include "app/frame/HelpContext.h"
#include "app/frame/ThemeManager.h"
#include "app/workspace/FoldersView.h"
#include "app/workspace/ThemeMonoFont.h"

namespace qel_app {

using M = MultiRootFileModel;

namespace {

int folders_row_height(bool root, const QFontMetrics& metrics) {
    const bool dense = ThemeManager::instance().density == QLatin1String("dense");
    const int base = dense ? (root ? 24 : 22) : (root ? 28 : 24);
    // The base height is a minimum: with a font 18 pixels high the result is 26, so a normal root
    // row stays at 28 and a normal child row grows from 24 to 26.
    return std::max(base, metrics.height() + 8);
}

const UiTheme& theme() {
    return ThemeManager::instance();
}

// Paints folder and file rows from model roles alone, including the indent and the arrow, because
// the view's own indentation is zero. Header and separator rows are left blank for the widgets
// placed over them.
class FoldersDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.data(M::IsSeparatorRole).toBool() || index.data(M::IsHeaderRole).toBool())
            return {option.rect.width(), 36};
        const bool root = index.data(M::IsRootRole).toBool();
        int h = folders_row_height(root, option.fontMetrics);
        // Room for the path line below the name; paint uses the same base height and finds this
        // extra space as r.height() - h.
        if (root && index.data(M::ShowPathRole).toBool()) h += 12;
        return {option.rect.width(), h};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.data(M::IsSeparatorRole).toBool() || index.data(M::IsHeaderRole).toBool()) return;
        const UiTheme& t = theme();
        const bool root = index.data(M::IsRootRole).toBool();
        const bool folder = index.data(M::IsDirRole).toBool();
        const bool active = index.data(M::InActiveRootRole).toBool();
        const bool show_path = index.data(M::ShowPathRole).toBool();
        const bool unavailable = root && index.data(M::UnavailableRole).toBool();
        const int depth = index.data(M::DepthRole).toInt();
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString suffix = index.data(M::SuffixRole).toString();
        const QString path = index.data(M::PathRole).toString();
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        const bool expanded = option.state & QStyle::State_Open;
        // The painter is shared with the other rows, so pen, font and render hints must be
        // restored at the end.
        p->save();
        const QRect r = option.rect;
        const int h = folders_row_height(root, option.fontMetrics);
        // The active root is marked like a selected row, even when the selection is elsewhere.
        if (selected || (root && active)) {
            p->fillRect(r, t.accentDim);
            p->fillRect(QRect(r.left(), r.top(), 2, r.height()), t.accent);
        } else if (hovered) {
            QColor c = t.accent;
            c.setAlphaF(0.06f);
            p->fillRect(r, c);
        }
        // Indents by depth: depth 1 starts 26 pixels from the left edge and depth 2 starts 40. The
        // arrow takes the first 14 pixels from x and the icon begins at x + 18.
        const int x = root ? r.left() + 8 : r.left() + depth * 14 + 12;
        // The centre of the name line, not of the row, so icons stay beside the name when a path
        // line follows.
        const int y = r.top() + h / 2;
        const bool accent_root = root && active;
        int text_start = 0;
        if (folder) {
            paint_arrow(p, QRect(x, r.top(), 14, h), expanded,
                        accent_root ? t.accent : t.textFaint);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(accent_root ? t.accent : t.textDim);
            const QRectF g(x + 18, y - 7, 15, 14);
            p->drawRoundedRect(QRectF(g.left(), g.top() + 2, g.width() * 0.55, 3.5), 1.5, 1.5);
            p->drawRoundedRect(QRectF(g.left(), g.top() + 4, g.width(), g.height() - 5), 2, 2);
            text_start = x + 18 + 21;
        } else {
            p->setRenderHint(QPainter::Antialiasing);
            // Files have no arrow but keep its space, so their badges line up with the folder
            // icons of the same depth.
            paint_file_badge(p, x + 18, y, suffix, ThemeManager::instance().is_light, t);
            text_start = x + 18 + 17;
        }
        // Deep rows in a narrow panel can start past the right edge; the width must not go below
        // zero.
        const int w = std::max(0, r.right() - 8 - text_start);
        QFont font = option.font;
        if (root) {
            font.setWeight(QFont::Bold);
            font.setCapitalization(QFont::AllUppercase);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        }
        QColor color;
        if (root)
            color = unavailable ? t.textFaint : active ? t.text : t.textDim;
        else
            color = selected ? t.text : t.textDim;
        p->setFont(font);
        p->setPen(color);
        // Measured with the changed font, since bold, capitals and letter spacing make a root's
        // name wider than option.font would say.
        const QFontMetrics fm(font);
        p->drawText(QRect(text_start, r.top(), w, h), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(name, Qt::ElideRight, w));
        if (root && show_path) {
            const QFont mono = theme_mono_font(10);
            p->setFont(mono);
            p->setPen(t.textFaint);
            // Starts 2 pixels inside the name line. For a root row of 28 + 12 = 40 pixels the path
            // gets the strip from 26 to 40.
            p->drawText(QRect(text_start, r.top() + h - 2, w, r.height() - h + 2),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(mono).elidedText(path, Qt::ElideMiddle, w));
        }
        p->restore();
    }

  private:
    static void paint_arrow(QPainter* p, const QRect& rect, bool expanded, const QColor& color) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        // The centre is taken in floating point; QRect::center() rounds to whole pixels and would
        // blur or shift the small triangle.
        const QPointF c = QRectF(rect).center();
        const double cx = c.x(), cy = c.y();
        if (expanded) {
            const QPointF pts[] = {{cx - 3.5, cy - 1.5}, {cx + 3.5, cy - 1.5}, {cx, cy + 2.5}};
            p->drawPolygon(pts, 3);
        } else {
            const QPointF pts[] = {{cx - 1.5, cy - 3.5}, {cx + 2.5, cy}, {cx - 1.5, cy + 3.5}};
            p->drawPolygon(pts, 3);
        }
        p->restore();
    }
};

// Draws three dots in place of the whole button. The base paintEvent is not called, so neither the
// frame nor the menu arrow of a tool button appears.
class DotsButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? theme().textDim : theme().textFaint);
        const QPointF c = QRectF(rect()).center();
        for (const double dx : {-4.5, 0.0, 4.5}) p.drawEllipse(c + QPointF(dx, 0), 1.25, 1.25);
    }
};

class ProjectIcon : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_project_mark(&p, QRectF(0, 0, 14, 14), theme().projectMark);
    }
};

// A warning triangle with an exclamation mark, drawn in fixed coordinates for a 14 by 14 widget.
class UnsavedMark : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme().warn, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF tri[] = {{7, 2}, {13, 12.5}, {1, 12.5}};
        p.drawPolygon(tri, 3);
        p.drawLine(QPointF(7, 6), QPointF(7, 9));
        // The pen's round cap turns this single point into a visible dot.
        p.drawPoint(QPointF(7, 10.8));
    }
};

template <typename Button>
Button* make_action_button(QWidget* parent, const QString& text, const QString& tooltip) {
    auto* b = new Button(parent);
    b->setText(text);
    b->setToolTip(tooltip);
    // The name is the style sheet selector used in restyle; a caller that renames the button must
    // have a matching rule there.
    b->setObjectName(QStringLiteral("foldersAction"));
    b->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus where it was, for example in the tree.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(22, 22);
    return b;
}

// QColor::name() drops the alpha value, so translucent theme colours go into the style sheet
// through this form.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

}  // namespace

// Builds the widgets, then the connections, and last brings them in line with the still empty
// model. The default check answers false, which hides the Defender entries until
// set_defender_check supplies another one.
ProjectTreePanel::ProjectTreePanel(QWidget* parent)
    : QWidget(parent), defender_check_([](const QStringList&) { return false; }) {
    model_ = new MultiRootFileModel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    head_ = new QWidget(this);
    head_->setObjectName(QStringLiteral("foldersHead"));
    head_->setFixedHeight(36);
    auto* head_layout = new QHBoxLayout(head_);
    head_layout->setContentsMargins(14, 0, 8, 0);
    head_layout->setSpacing(2);
    title_ = new QLabel(tr("Folders"), head_);
    title_->setObjectName(QStringLiteral("foldersTitle"));
    head_layout->addWidget(title_);
    head_layout->addStretch();
    open_folder_button_ =
        make_action_button<QToolButton>(head_, QStringLiteral("+"), tr("Open Folder"));
    projects_button_ = make_action_button<DotsButton>(head_, QString(), tr("Projects Menu"));
    projects_button_->setAccessibleName(tr("Projects Menu"));
    projects_button_->setPopupMode(QToolButton::InstantPopup);
    auto* collapse =
        make_action_button<QToolButton>(head_, QString(QChar(0x2212)), tr("Collapse All"));
    head_layout->addWidget(open_folder_button_);
    head_layout->addWidget(projects_button_);
    head_layout->addWidget(collapse);
    head_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(head_);

    hint_ = new QLabel(tr("The project has no folders. Add one from the list below: its context "
                          "menu → “Add Folder to Project”."),
                       this);
    hint_->setObjectName(QStringLiteral("foldersHint"));
    hint_->setWordWrap(true);
    hint_->setContentsMargins(14, 8, 14, 4);
    layout->addWidget(hint_);

    view_ = new FoldersView(this);
    view_->setHeaderHidden(true);
    view_->setIndentation(0);
    // Rows differ in height: 36 for headers and the separator, more for a root with a path line
    // than for a file.
    view_->setUniformRowHeights(false);
    view_->setItemDelegate(new FoldersDelegate(view_));
    // The clicked handler below already toggles folders; the built-in double-click toggle would
    // work against it.
    view_->setExpandsOnDoubleClick(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setMouseTracking(true);
    // The view starts drags but accepts no drops, so drag events over it go to the panel, which
    // handles them.
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    // Must come before the connection to selectionModel() below: setting a model creates a new
    // selection model.
    view_->setModel(model_);
    layout->addWidget(view_, 1);

    empty_page_ = new QWidget(this);
    empty_page_->setObjectName(QStringLiteral("foldersEmpty"));
    auto* empty_layout = new QVBoxLayout(empty_page_);
    empty_layout->setContentsMargins(22, 0, 22, 0);
    empty_layout->setSpacing(10);
    empty_layout->addStretch();
    auto* empty_text = new QLabel(tr("No folders open yet."), empty_page_);
    empty_text->setObjectName(QStringLiteral("foldersEmptyText"));
    empty_text->setAlignment(Qt::AlignCenter);
    empty_text->setWordWrap(true);
    empty_layout->addWidget(empty_text);
    auto* open_folder = new QPushButton(tr("Open Folder…"), empty_page_);
    open_folder->setObjectName(QStringLiteral("foldersOpenFolder"));
    open_folder->setDefault(true);
    auto* open_project = new QPushButton(tr("Open Project…"), empty_page_);
    open_project->setObjectName(QStringLiteral("foldersOpenProject"));
    empty_layout->addWidget(open_folder);
    empty_layout->addWidget(open_project);
    empty_layout->addStretch();
    layout->addWidget(empty_page_, 1);

    drop_zone_ = new QFrame(this);
    drop_zone_->setObjectName(QStringLiteral("foldersDropZone"));
    // The zone lies over the tree during a drag and must not take the pointer events meant for
    // what is below it.
    drop_zone_->setAttribute(Qt::WA_TransparentForMouseEvents);
    drop_zone_->hide();

    setAcceptDrops(true);
    set_help_context(this, {QStringLiteral("00-getting-started/projects"), QString()});

    watcher_ = new QFileSystemWatcher(this);

    connect(open_folder_button_, &QToolButton::clicked, this,
            &ProjectTreePanel::openFolderRequested);
    connect(open_folder, &QPushButton::clicked, this, &ProjectTreePanel::openFolderRequested);
    connect(open_project, &QPushButton::clicked, this, &ProjectTreePanel::openProjectRequested);
    connect(collapse, &QToolButton::clicked, view_, &QTreeView::collapseAll);
    connect(head_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Same condition as the projects button: without sections there is no projects menu to
        // offer.
        if (projects_menu_ && !model_->project_files().isEmpty())
            run_menu(projects_menu_, head_->mapToGlobal(pos));
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // Headers and the separator are top-level rows, so insertions inside a folder cannot call
        // for new widgets.
        if (parent.isValid()) return;
        update_separator_widget();
        update_section_widgets();
    });
    connect(model_, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex& parent, int, int, const QModelIndex& destination) {
                // A move matters here as soon as one end is at the top level.
                if (parent.isValid() && destination.isValid()) return;
                update_separator_widget();
                update_section_widgets();
            });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
        // Drops the watches of folders that left the model. directories() returns a copy, so
        // removing paths inside the loop does not disturb it.
        for (const QString& dir : watcher_->directories())
            if (!model_->is_folder(QDir::fromNativeSeparators(dir))) watcher_->removePath(dir);
    });
    connect(view_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // The root becomes active before the toggle; a click on a file does only this, since
        // opening takes a double click.
        follow_row(index);
        if (index.data(M::IsDirRole).toBool()) view_->setExpanded(index, !view_->isExpanded(index));
    });
    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && !index.data(M::IsDirRole).toBool() &&
            !index.data(M::IsHeaderRole).toBool() && !index.data(M::IsSeparatorRole).toBool())
            emit openFileRequested(index.data(M::PathRole).toString());
    });
    connect(view_, &QTreeView::customContextMenuRequested, this,
            &ProjectTreePanel::show_folder_menu);
    // Covers keyboard movement, which changes the current row without a click.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { follow_row(current); });
    connect(view_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Folders are watched from expanding until collapsing. The existence and duplicate tests
        // keep addPath from being called for a path it cannot add.
        if (!index.data(M::IsDirRole).toBool() || index.data(M::UnavailableRole).toBool()) return;
        const QString native = QDir::toNativeSeparators(index.data(M::PathRole).toString());
        if (QFileInfo::exists(native) && !watcher_->directories().contains(native))
            watcher_->addPath(native);
    });
    connect(view_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        const QString native = QDir::toNativeSeparators(index.data(M::PathRole).toString());
        if (watcher_->directories().contains(native)) watcher_->removePath(native);
    });
    // The path as watched first: rows below a linked folder keep the unresolved spelling, and
    // the model falls back to the canonical form itself.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        model_->refresh_folder(QDir::fromNativeSeparators(path));
    });
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &ProjectTreePanel::restyle);

    restyle();
    update_headers();
    update_empty_page();
}

ProjectTreePanel::~ProjectTreePanel() = default;

QTreeView* ProjectTreePanel::view() const {
    return view_;
}

// Runs a change of the roots between two snapshots. Any new method that adds or removes roots
// should go through here, or the widgets and the change signals are left behind.
void ProjectTreePanel::roots_edit(const std::function<void()>& edit) {
    const QList<QString> roots = model_->root_paths();
    const QList<QString> free = model_->free_roots();
    const QString active = model_->active_root();
    const bool was_updating = updating_;
    // Removing rows makes Qt move the current row to a neighbour; without this flag follow_row
    // would take that for a user's choice and change the active root.
    updating_ = true;
    // Restores the earlier value and not plain false, so a nested call leaves the outer one still
    // guarded. It runs at the end of the function, after announce.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{updating_, was_updating};
    edit();
    announce(roots, free, active);
}

// Compares the given earlier state with the model's present one. The widgets are updated first and
// the signals come last, so a listener finds the panel already consistent.
void ProjectTreePanel::announce(const QList<QString>& roots, const QList<QString>& free_roots,
                                const QString& active) {
    update_headers();
    update_empty_page();
    update_separator_widget();
    update_section_widgets();
    const QList<QString> now = model_->root_paths();
    const QModelIndex current = view_->currentIndex();
    if (current.isValid()) {
        bool lost = false;
        // A root counts as lost when it was listed before and is not any more; added or reordered
        // roots do not move the current row.
        for (const QString& r : roots) lost = lost || !now.contains(r);
        if (model_->active_root() != active ||
            (lost && model_->top_root_path(current) != model_->active_root()))
            move_current_to_active_root();
    }
    // List comparison includes the order, so reordering the roots is announced as well.
    if (model_->free_roots() != free_roots) emit freeRootsChanged();
    if (now != roots) emit rootsChanged();
    if (model_->active_root() != active) emit activeRootChanged(model_->active_root());
}

void ProjectTreePanel::set_projects(const QList<ProjectSection>& sections) {
    roots_edit([&] {
        model_->set_projects(sections);
        // Marks do not outlive a new project list; the owner sets them again with
        // set_project_unsaved. Clearing inside the edit lets announce refresh the section widgets
        // from the emptied list.
        unsaved_projects_.clear();
    });
}

void ProjectTreePanel::set_project_unsaved(const QString& project_file, bool unsaved) {
    // Removed first in either case, so setting a mark twice leaves one entry. A project that the
    // model does not list gets no mark.
    unsaved_projects_.removeAll(project_file);
    if (unsaved && model_->project_files().contains(project_file))
        unsaved_projects_.append(project_file);
    update_headers();
    update_section_widgets();
}

void ProjectTreePanel::add_free_root(const QString& path) {
    roots_edit([&] { model_->add_free_root(path); });
}

void ProjectTreePanel::remove_free_root(const QString& path) {
    roots_edit([&] { model_->remove_free_root(path); });
}

void ProjectTreePanel::set_active_root(const QString& path) {
    const QString before = model_->active_root();
    model_->set_active_root(path);
    // Compares what the model made of the request, not the argument, so a path that leaves the
    // active root unchanged emits nothing. This also ends the round trip when moving the current
    // row calls follow_row and that calls back here.
    if (model_->active_root() == before) return;
    move_current_to_active_root();
    emit activeRootChanged(model_->active_root());
}

QString ProjectTreePanel::active_root() const {
    return model_->active_root();
}
QString ProjectTreePanel::active_project_file() const {
    return model_->active_project_file();
}
QList<QString> ProjectTreePanel::roots() const {
    return model_->root_paths();
}
QList<QString> ProjectTreePanel::free_roots() const {
    return model_->free_roots();
}
QList<QString> ProjectTreePanel::project_roots() const {
    return model_->project_root_paths();
}
QList<QString> ProjectTreePanel::project_folders(const QString& project_file) const {
    return model_->project_folders(project_file);
}

// Opens the folders above the path, selects its row and scrolls to it; does nothing when neither
// spelling has a row. The new current row also makes its root active through follow_row.
void ProjectTreePanel::reveal_path(const QString& path) {
    // As given first (a path below a linked folder), then in canonical form.
    const QString given = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QModelIndex index;
    for (const QString& p : {given, M::canonical(path)}) {
        // Refreshed before the lookup so that a file created a moment ago can be found.
        model_->refresh_folder(QFileInfo(p).absolutePath());
        index = model_->index_of_path(p);
        if (index.isValid()) break;
    }
    if (!index.isValid()) return;
    // Goes from the row upward; each expanded folder is also put under watch by the expanded
    // handler.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) view_->expand(p);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void ProjectTreePanel::set_tree_font(const QFont& font) {
    view_->setFont(font);
    // Row heights depend on the font metrics, so a repaint alone would leave the old layout.
    view_->doItemsLayout();
    view_->viewport()->update();
}

// The same menu serves the button and the header's context menu. QToolButton::setMenu does not
// take ownership, so the menu stays with its owner.
void ProjectTreePanel::set_projects_menu(QMenu* menu) {
    projects_menu_ = menu;
    projects_button_->setMenu(menu);
}

// Asked during a drag whether a project may take the folder; with no filter set the answer is yes.
void ProjectTreePanel::set_callback(FolderFilter filter) {
    folder_filter_ = std::move(filter);
}
void ProjectTreePanel::set_menu_runner(MenuRunner runner) {
    menu_runner_ = std::move(runner);
}
void ProjectTreePanel::set_defender_check(DefenderCheck check) {
    defender_check_ = std::move(check);
}

// Returns the chosen action, or null when the menu is dismissed. A runner set by set_menu_runner
// replaces the blocking exec.
QAction* ProjectTreePanel::run_menu(QMenu* menu, const QPoint& global) {
    if (!menu_runner_) return menu->exec(global);
    // What a shown menu gets first, so entries that hide themselves do so for the seam too.
    emit menu->aboutToShow();
    return menu_runner_(menu, global);
}

// Switches the header between its two forms. Once there are sections, the "+" button gives way to
// the projects menu, and adding a free folder moves to the separator row's own button.
void ProjectTreePanel::update_headers() {
    const bool sections = !model_->project_files().isEmpty();
    title_->setText(sections ? tr("Projects") : tr("Folders"));
    open_folder_button_->setVisible(!sections);
    projects_button_->setVisible(sections);
    hint_->setVisible(model_->has_empty_section());
}

void ProjectTreePanel::update_empty_page() {
    // A project without folders still counts as content, so its header stays visible.
    const bool empty = model_->project_files().isEmpty() && model_->root_paths().isEmpty();
    view_->setVisible(!empty);
    empty_page_->setVisible(empty);
}

// Puts the "Folders" title and its button on the separator row. It can be called at any time:
// without a separator, or with the widget already there, it returns at once.
void ProjectTreePanel::update_separator_widget() {
    const int row = model_->separator_row();
    if (row < 0) return;
    const QModelIndex at = model_->index(row, 0);
    if (view_->indexWidget(at) != nullptr) return;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("foldersSeparator"));
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(14, 6, 8, 0);
    l->setSpacing(2);
    auto* title = new QLabel(tr("Folders"), w);
    title->setObjectName(QStringLiteral("foldersTitle"));
    l->addWidget(title, 1);
    auto* add = make_action_button<QToolButton>(w, QStringLiteral("+"), tr("Open Folder"));
    // Replaces the name given by make_action_button; restyle lists both names in its rules.
    add->setObjectName(QStringLiteral("foldersSeparatorAdd"));
    l->addWidget(add);
    connect(add, &QToolButton::clicked, this, &ProjectTreePanel::openFolderRequested);
    // The view takes ownership, which is why the widget is created without a parent.
    view_->setIndexWidget(at, w);
}

// Gives each project's header row its widget, once, and brings the unsaved mark up to date on
// every call. It is run after row changes as well as after a change of the marks.
void ProjectTreePanel::update_section_widgets() {
    for (const QString& project : model_->project_files()) {
        const int row = model_->header_row(project);
        if (row < 0) continue;
        const QModelIndex at = model_->index(row, 0);
        if (view_->indexWidget(at) == nullptr) {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("foldersSectionHead"));
            w->setProperty("section", project);
            auto* l = new QHBoxLayout(w);
            l->setContentsMargins(14, 6, 8, 0);
            l->setSpacing(2);
            auto* icon = new ProjectIcon(w);
            icon->setObjectName(QStringLiteral("foldersProjectIcon"));
            icon->setFixedSize(18, 14);
            l->addWidget(icon);
            auto* name = new QLabel(w);
            name->setObjectName(QStringLiteral("foldersProjectName"));
            // Project names are free text; one such as "<b>x</b>" must appear as typed and not as
            // markup.
            name->setTextFormat(Qt::PlainText);
            name->setText(model_->project_name(project));
            name->setMinimumWidth(0);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // With the Ignored policy the label may shrink to nothing, and this limit stops it
            // from growing past its text, so the mark stays right beside the name. It must follow
            // setText, as the size hint comes from the text.
            name->setMaximumWidth(name->sizeHint().width());
            l->addWidget(name, 1000);
            l->addSpacing(4);
            auto* mark = new UnsavedMark(w);
            mark->setObjectName(QStringLiteral("foldersProjectUnsaved"));
            mark->setFixedSize(14, 14);
            const QString note =
                tr("The project file is not being written. The folders shown "
                   "here differ from the file.");
            mark->setToolTip(note);
            mark->setAccessibleName(note);
            l->addWidget(mark);
            l->addStretch();
            auto* dots = make_action_button<DotsButton>(w, QString(), tr("Project Menu"));
            dots->setAccessibleName(tr("Project Menu"));
            dots->setPopupMode(QToolButton::InstantPopup);
            l->addWidget(dots);
            auto* menu = new QMenu(w);
            // The lambdas hold their own copy of project, because the loop variable refers to a
            // temporary list that is gone when the menu is used.
            connect(menu->addAction(tr("Rename Project…")), &QAction::triggered, this,
                    [this, project] { emit renameProjectRequested(project); });
            connect(menu->addAction(tr("Search Settings…")), &QAction::triggered, this,
                    [this, project] { emit searchSettingsRequested(project); });
            QAction* defender = menu->addAction(tr("Exclude from Microsoft Defender…"));
            defender->setObjectName(QStringLiteral("foldersProjectDefender"));
            connect(defender, &QAction::triggered, this,
                    [this, project] { emit excludeProjectFromDefenderRequested(project); });
            connect(menu->addAction(tr("Close Project")), &QAction::triggered, this,
                    [this, project] { emit closeProjectRequested(project); });
            connect(menu, &QMenu::aboutToShow, this, [this, defender, project] {
                // Evaluated each time the menu opens, with the folders the project has at that
                // moment.
                defender->setVisible(defender_check_(model_->project_folders(project)));
            });
            dots->setMenu(menu);
            w->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(w, &QWidget::customContextMenuRequested, this,
                    [this, w, menu](const QPoint& pos) {
                        if (QAction* a = run_menu(menu, w->mapToGlobal(pos))) a->trigger();
                    });
            view_->setIndexWidget(at, w);
        }
        if (auto* w = view_->indexWidget(at)) {
            if (auto* mark = w->findChild<QWidget*>(QStringLiteral("foldersProjectUnsaved")))
                mark->setVisible(unsaved_projects_.contains(project));
        }
    }
}

// Moves the current row to the first top-level row of the active root, unless it is already
// somewhere inside that root.
void ProjectTreePanel::move_current_to_active_root() {
    const QModelIndex current = view_->currentIndex();
    if (current.isValid() && model_->top_root_path(current) == model_->active_root()) return;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const QModelIndex i = model_->index(r, 0);
        if (i.data(M::InActiveRootRole).toBool()) {
            // Clear makes the row current without selecting it; the delegate highlights the active
            // root by itself.
            view_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::Clear);
            return;
        }
    }
}

void ProjectTreePanel::follow_row(const QModelIndex& index) {
    // A right click must not change the active root: the context menu offers that as an entry of
    // its own. The updating_ test ignores row changes caused by roots_edit.
    if (updating_ || (QGuiApplication::mouseButtons() & Qt::RightButton) || !index.isValid())
        return;
    const QString root = model_->top_root_path(index);
    if (root.isEmpty()) return;
    // A project root that project_folders leaves out stays visible but is not made active by
    // choosing its row.
    if (index.data(M::IsProjectRootRole).toBool() &&
        !model_->project_folders(model_->project_file_of(index)).contains(root))
        return;
    set_active_root(root);
}

// Builds the menu in two steps: first a list of entries that apply to the row's root folder, then
// the actions, each carrying its index in that list. The choice is looked up there, so labels play
// no part in it.
void ProjectTreePanel::show_folder_menu(const QPoint& pos) {
    const QModelIndex index = view_->indexAt(pos);
    if (!index.isValid()) return;
    const QString folder = model_->top_root_path(index);
    if (folder.isEmpty()) return;
    const QString project = model_->project_file_of(index);
    struct Entry {
        // 0 makes the folder active, 1 adds it to a project, 2 asks for the Defender exclusion, 3
        // removes it from its project and 4 removes a free folder. The project field is filled for
        // 1 and 3.
        int kind;
        QString label;
        QString project;
    };
    QList<Entry> entries;
    const QList<QString> candidates =
        project.isEmpty() ? model_->root_paths() : model_->project_folders(project);
    // Activation and exclusion are offered for listed folders only; the remove entry is there in
    // any case, so a folder that is not listed can still be taken out.
    const bool listed = candidates.contains(folder);
    if (listed && folder != model_->active_root())
        entries.append({0, tr("Make Active Folder"), {}});
    if (listed && defender_check_({folder}))
        entries.append({2, tr("Exclude from Microsoft Defender…"), {}});
    if (project.isEmpty()) {
        for (const QString& p : model_->project_files())
            if (!model_->section_has_folder(p, folder))
                entries.append({1, model_->project_name(p), p});
        entries.append({4, tr("Remove Folder"), {}});
    } else {
        entries.append({3, tr("Remove Folder from Project"), project});
    }
    int joins = 0;
    for (const Entry& e : entries) joins += e.kind == 1;
    QMenu menu(this);
    QMenu* submenu = nullptr;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if ((e.kind == 3 || e.kind == 4) && !menu.actions().isEmpty()) menu.addSeparator();
        QAction* a = nullptr;
        // With one possible project the entry stands directly in the menu; with two or more they
        // form a submenu. For projects A, B and C with the folder already in B, the submenu holds
        // A and C.
        if (e.kind == 1 && joins >= 2) {
            if (submenu == nullptr) submenu = menu.addMenu(tr("Add Folder to Project"));
            // A single "&" in a label marks a shortcut letter, so one in a project name is doubled
            // to be shown.
            a = submenu->addAction(QString(e.label).replace('&', QLatin1String("&&")));
        } else if (e.kind == 1) {
            a = menu.addAction(tr("Add Folder to Project"));
        } else {
            a = menu.addAction(e.label);
        }
        a->setData(i);
    }
    QAction* chosen = run_menu(&menu, view_->viewport()->mapToGlobal(pos));
    // An action without data, such as the submenu's own title, is no choice.
    if (chosen == nullptr || !chosen->data().isValid()) return;
    const int at = chosen->data().toInt();
    if (at < 0 || at >= entries.size()) return;
    const Entry& e = entries[at];
    switch (e.kind) {
        case 0:
            set_active_root(folder);
            break;
        case 1:
            emit addFolderToProjectRequested(e.project, folder);
            break;
        case 2:
            emit excludeFromDefenderRequested(folder);
            break;
        case 3:
            emit removeFolderFromProjectRequested(e.project, folder);
            break;
        case 4:
            remove_free_root(folder);
            break;
        default:
            break;
    }
}

// Ends a drag. The cached answers belong to one dragged folder and must not be used for the next.
void ProjectTreePanel::clear_drop_state() {
    dragged_folder_.clear();
    drop_answers_.reset();
    drop_zone_->hide();
}

// The top edge of a row in panel coordinates, held within the view. Rows scrolled out of sight
// report the nearer edge, so sections can be measured without being visible in full.
int ProjectTreePanel::row_top(int row) const {
    const QModelIndex at = model_->index(row, 0);
    const QRect g = view_->geometry();
    switch (view_->side_of(at)) {
        case FoldersView::Side::Above:
            return g.top();
        case FoldersView::Side::Below:
            // QRect::bottom() is the last pixel inside: a view from 36 with height 400 has
            // bottom() 435, and the edge below it is 436.
            return g.bottom() + 1;
        case FoldersView::Side::Inside:
            break;
    }
    const int top = view_->viewport()->mapTo(this, view_->visualRect(at).topLeft()).y();
    return std::clamp(top, g.top(), g.bottom() + 1);
}

// Finds the section under a height. Each section reaches from its header to the next one, the last
// to the separator. With headers at 36 and 180 and the separator at 300, y = 200 is the second
// project and y = 320 none.
ProjectTreePanel::Target ProjectTreePanel::target_at(int y) const {
    const int separator = model_->separator_row();
    if (separator < 0) return {};
    const QList<QString> projects = model_->project_files();
    for (int i = 0; i < projects.size(); ++i) {
        const int end = i + 1 < projects.size() ? row_top(model_->header_row(projects[i + 1]))
                                                : row_top(separator);
        // The first section also takes drops on the panel's head, so it starts at 0, while its
        // highlight starts below the head.
        const int start = i == 0 ? 0 : row_top(model_->header_row(projects[i]));
        // A section scrolled out of view has start equal to end and is passed over here.
        if (y < start || y >= end) continue;
        const int top = i == 0 ? head_->geometry().bottom() + 1 : start;
        return {projects[i], QRect(4, top, width() - 8, std::max(0, end - top))};
    }
    return {};
}

// Decides whether a drop at this point would be taken, and shows or hides the highlight to match.
// Both the move and the drop events use it, so what is shown and what is accepted agree.
bool ProjectTreePanel::evaluate_point(const QPoint& pos) {
    bool result = false;
    Target target;
    if (!dragged_folder_.isEmpty()) target = target_at(pos.y());
    if (!target.project_file.isEmpty() &&
        !model_->section_has_folder(target.project_file, dragged_folder_)) {
        // Move events arrive in quick succession; the cache asks the filter once per project
        // during a drag.
        if (!drop_answers_) drop_answers_ = std::make_shared<QHash<QString, bool>>();
        auto it = drop_answers_->find(target.project_file);
        if (it == drop_answers_->end()) {
            const bool answer =
                !folder_filter_ || folder_filter_(target.project_file, dragged_folder_);
            it = drop_answers_->insert(target.project_file, answer);
        }
        result = it.value();
        if (result) {
            drop_zone_->setGeometry(target.rect);
            // Raised above the tree, which would otherwise cover it if it lies higher in the
            // stacking order.
            drop_zone_->raise();
        }
    }
    drop_zone_->setVisible(result);
    return result;
}

void ProjectTreePanel::dragEnterEvent(QDragEnterEvent* event) {
    clear_drop_state();
    const QString folder = M::read_folder_mime(event->mimeData());
    // Takes free roots only, and only while some project could still accept the folder; a
    // project's own folders cannot be dragged to another section.
    if (folder.isEmpty() || !model_->free_roots().contains(folder) ||
        !model_->can_join_some_project(folder)) {
        event->ignore();
        return;
    }
    dragged_folder_ = folder;
    evaluate_point(event->position().toPoint());
    // Accepted even when this point is no target, because Qt sends no move events to a widget that
    // refused the enter event.
    event->accept();
}

void ProjectTreePanel::dragMoveEvent(QDragMoveEvent* event) {
    if (evaluate_point(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ProjectTreePanel::dragLeaveEvent(QDragLeaveEvent*) {
    clear_drop_state();
}

void ProjectTreePanel::dropEvent(QDropEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool ok = evaluate_point(pos);
    const QString project = target_at(pos.y()).project_file;
    // Copied before clear_drop_state, which empties dragged_folder_.
    const QString folder = dragged_folder_;
    clear_drop_state();
    if (!ok) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Emitted last, with the drag state already cleared, so a receiver may rebuild the sections at
    // once.
    emit addFolderToProjectRequested(project, folder);
}

// Fills the theme's colours into the style sheet for the named widgets; it runs once from the
// constructor and again on each theme change.
void ProjectTreePanel::restyle() {
    const UiTheme& t = theme();
    // Qt style sheets ignore fractional pixel font sizes: 13px stands in for 12.5px.
    const QString sheet =
        QStringLiteral(
            "QWidget#foldersHead { background:%1; }QLabel#foldersTitle { color:%2; "
            "font-size:11px; font-weight:600; letter-spacing:0.6px; text-transform:uppercase; "
            "}QLabel#foldersProjectName { color:%8; font-size:13px; font-weight:600; "
            "}QWidget#foldersSeparator { border-top:1px solid %5; }QToolButton#foldersAction, "
            "QToolButton#foldersSeparatorAdd { border:none; background:transparent; color:%3; "
            "font-size:15px; }QToolButton#foldersAction:hover, "
            "QToolButton#foldersSeparatorAdd:hover { color:%2; }QLabel#foldersEmptyText, "
            "QLabel#foldersHint { color:%4; font-size:12px; }QTreeView { background:%1; "
            "border:none; outline:0; }QTreeView::item { border:0; }QFrame#foldersDropZone { "
            "background:%6; border:1px dashed %7; border-radius:4px; }")
            .arg(t.panel.name(), t.textDim.name(), t.textFaint.name(), t.textDim.name(),
                 rgba(t.border), rgba(t.accentDim), t.accent.name(), t.text.name());
    setStyleSheet(sheet);
    // The delegate reads its colours from the theme while painting, not from the style sheet, so
    // the rows need their own repaint.
    view_->viewport()->update();
}

}  // namespace qel_app
