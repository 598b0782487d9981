/*
 * Builds the help window and moves it between pages. A tree click, a link or a search result
 * becomes a target for open_target(), which records the page being left and calls show_article();
 * that loads the Markdown, styles a fresh document and gives it to the view. go_back() and
 * go_forward() move entries between the two history lists and call show_article() directly.
 * `page_` mirrors the stack's index: 0 for the article view, 1 for the results, 2 for the missing
 * notice. Theme and font changes build the open article again and restore its scroll position and
 * tint.
 */
#include "app/settings/help/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/editor/ThemeWhenShown.h"
#include "app/frame/FontManager.h"
#include "app/frame/InterfaceLanguage.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpCatalog.h"

namespace qel_app::help {

namespace {

// The QPointer turns null by itself when the window is deleted, so callers during shutdown get
// null and not a dangling pointer.
QPointer<HelpWindow>& the_window() {
    static QPointer<HelpWindow> window;
    return window;
}

// GitHub's dialect with raw HTML off; Qt 6.4 has no further feature bit to add.
constexpr QTextDocument::MarkdownFeatures kMarkdownFeatures = QTextDocument::MarkdownFeatures(
    QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

}  // namespace

void show_help(const HelpTarget& target) {
    QPointer<HelpWindow>& window = the_window();
    if (window.isNull()) {
        // The language is chosen when the window is created and stays with it: 1 gives Russian, 2
        // Spanish and any other value English.
        const int ui = current_ui_language();
        const QString language = ui == 1   ? QStringLiteral("ru")
                                 : ui == 2 ? QStringLiteral("es")
                                           : QStringLiteral("en");
        window = new HelpWindow(language, nullptr);
        // A widget must not outlive the QApplication, and this window has no parent to delete it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete the_window().data(); });
    }
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    // With an empty target and a page already open, nothing is loaded, so the reader finds the
    // article and scroll position as they were. An anchor without a slug still navigates, and
    // leads to the contents page.
    if (!target.slug.isEmpty() || !target.anchor.isEmpty() || !window->has_page())
        window->open_target(target, 0);
    window->raise();
    window->activateWindow();
}

HelpWindow* HelpWindow::instance() {
    return the_window().data();
}

// The order matters: build_contents() fills the tree that build_ui() creates, and apply_theme()
// sets palettes on widgets from both.
HelpWindow::HelpWindow(const QString& language, QWidget* parent)
    : QWidget(parent, Qt::Window), language_(language) {
    // An open help window does not keep the application running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Help — Qel"));
    build_ui();
    build_contents();
    new ThemeWhenShown(this, [this] { apply_theme(); });
    connect(&FontManager::instance(), &FontManager::fontsChanged, this, [this] {
        // The view's font is set first, because apply_theme() rebuilds the open article and
        // show_article() copies the font from the view.
        article_view_->setFont(FontManager::instance().editor_font());
        apply_theme();
    });
    article_view_->setFont(FontManager::instance().editor_font());
    apply_theme();
    // Each side is limited separately: with 1280 by 680 available the window opens at 960 by 680.
    QSize size(960, 720);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_toolbar());
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    contents_tree_ = new QTreeWidget(splitter);
    contents_tree_->setHeaderHidden(true);
    contents_tree_->setColumnCount(1);
    pages_ = new QStackedWidget(splitter);
    splitter->addWidget(contents_tree_);
    splitter->addWidget(pages_);
    splitter->setStretchFactor(1, 1);
    // The two add up to the default width of 960; when the window grows, the extra width goes to
    // the pages.
    splitter->setSizes({268, 692});
    layout->addWidget(splitter, 1);
    build_pages();
    search_timer_ = new QTimer(this);
    // Each change of the text restarts the single-shot timer, so a search runs once typing has
    // paused for 150 ms, not on every key.
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(150);
    // Has to come last, since it connects the toolbar, the tree, the pages and the timer created
    // above.
    connect_signals();
}

QWidget* HelpWindow::build_toolbar() {
    auto* toolbar = new QWidget(this);
    // apply_theme() finds the toolbar by this name; under another name it would lose its own
    // background colour. The fill on the next line is what makes that colour visible.
    toolbar->setObjectName(QStringLiteral("helpToolbar"));
    toolbar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 6, 8, 6);
    // Adds each button to the row as it is made, so the order of the calls below is the order on
    // screen.
    const auto tool = [&](QStyle::StandardPixmap icon, const QString& tip) {
        auto* button = new QToolButton(toolbar);
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tip);
        row->addWidget(button);
        return button;
    };
    back_button_ = tool(QStyle::SP_ArrowBack, tr("Back"));
    forward_button_ = tool(QStyle::SP_ArrowForward, tr("Forward"));
    contents_button_ = tool(QStyle::SP_DirHomeIcon, tr("Contents"));
    row->addSpacing(8);
    search_edit_ = new QLineEdit(toolbar);
    search_edit_->setPlaceholderText(tr("Search help"));
    search_edit_->setMaxLength(200);
    search_edit_->setClearButtonEnabled(true);
    search_edit_->setMaximumWidth(420);
    row->addWidget(search_edit_, 1);
    search_hint_ = new QLabel(tr("Type at least two characters"), toolbar);
    search_hint_->hide();
    row->addWidget(search_hint_);
    row->addStretch();
    return toolbar;
}

// The order of the three addWidget() calls fixes the stack's indexes, 0 to 2, which `page_` and
// the calls of setCurrentIndex() use as plain numbers.
void HelpWindow::build_pages() {
    article_view_ = new QTextBrowser(pages_);
    // Keeps the browser from loading a clicked link itself; it only emits anchorClicked, which
    // on_link_activated() handles.
    article_view_->setOpenLinks(false);
    article_view_->setFrameShape(QFrame::NoFrame);
    install_chip_object(article_view_->document());
    // A scroll area's viewport is resized also when a scroll bar comes or goes, so the filter sits
    // on the viewport and not on the view.
    article_view_->viewport()->installEventFilter(this);
    pages_->addWidget(article_view_);

    auto* search_page = new QWidget(pages_);
    auto* search_layout = new QVBoxLayout(search_page);
    search_layout->setContentsMargins(36, 18, 36, 0);
    search_status_ = new QLabel(search_page);
    // The status repeats the query, and as rich text a query such as "<b>" would be taken for
    // markup.
    search_status_->setTextFormat(Qt::PlainText);
    search_layout->addWidget(search_status_);
    results_list_ = new QListWidget(search_page);
    results_list_->setWordWrap(true);
    results_list_->setFrameShape(QFrame::NoFrame);
    results_list_->setItemDelegate(make_result_row_delegate(this));
    results_list_->viewport()->installEventFilter(this);
    search_layout->addWidget(results_list_, 1);
    pages_->addWidget(search_page);

    auto* missing = new QWidget(pages_);
    auto* missing_layout = new QVBoxLayout(missing);
    missing_layout->addStretch();
    auto* title = new QLabel(tr("Article not found"), missing);
    QFont title_font = title->font();
    title_font.setWeight(QFont::Bold);
    // 1.3 times the label's own size, so 10 points become 13.
    title_font.setPointSizeF(title_font.pointSizeF() * 1.3);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignHCenter);
    missing_layout->addWidget(title);
    // Centred by its own alignment: a wrapped label aligned by the layout gets no height for its
    // lines.
    missing_message_ = new QLabel(missing);
    missing_message_->setWordWrap(true);
    missing_message_->setTextFormat(Qt::PlainText);
    missing_message_->setAlignment(Qt::AlignHCenter);
    missing_layout->addWidget(missing_message_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* contents = new QPushButton(tr("Contents"), missing);
    contents->setObjectName(QStringLiteral("missingContents"));
    auto* back = new QPushButton(tr("Back"), missing);
    back->setObjectName(QStringLiteral("missingBack"));
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    missing_layout->addLayout(buttons);
    missing_layout->addStretch();
    pages_->addWidget(missing);
    connect(contents, &QPushButton::clicked, this, [this] { open_target({}, 0); });
    connect(back, &QPushButton::clicked, this, [this] { go_back(); });
}

// Fills the tree with sections and their articles and notes each article's section label for its
// page header. Number "1" and title "Getting started" read "1  Getting started" in the tree and
// "1. Getting started" in the label.
void HelpWindow::build_contents() {
    for (const ContentsSection& section : contents(language_)) {
        auto* top = new QTreeWidgetItem(contents_tree_,
                                        {section.number + QStringLiteral("  ") + section.title});
        // Enabled but not selectable: a section opens no page and carries no slug, and
        // open_contents_item() ignores it for that reason.
        top->setFlags(Qt::ItemIsEnabled);
        const QString label = section.number + QStringLiteral(". ") + section.title;
        for (const ContentsEntry& entry : section.entries) {
            auto* item =
                new QTreeWidgetItem(top, {entry.number + QStringLiteral("  ") + entry.title});
            item->setData(0, Qt::UserRole, entry.slug);
            section_labels_.insert(entry.slug, label);
        }
    }
    contents_tree_->collapseAll();
}

void HelpWindow::connect_signals() {
    connect(back_button_, &QToolButton::clicked, this, [this] { go_back(); });
    connect(forward_button_, &QToolButton::clicked, this, [this] { go_forward(); });
    connect(contents_button_, &QToolButton::clicked, this, [this] { open_target({}, 0); });
    connect(article_view_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { on_link_activated(url); });
    connect(contents_tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { open_contents_item(item); });
    connect(results_list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { open_result(item); });
    connect(results_list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { open_result(item); });
    // For Return and Enter, which eventFilter() turns into opening the current row.
    contents_tree_->installEventFilter(this);
    results_list_->installEventFilter(this);
    // start() is overloaded, and the qOverload picks the one without an argument, which keeps the
    // interval set in build_ui().
    connect(search_edit_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(search_timer_, &QTimer::timeout, this, [this] { run_search(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), search_edit_);
    // Escape clears the box only while the box has the focus. The clearing is a text change like
    // any other, so after the pause run_search() brings back the page from before the search.
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, search_edit_, &QLineEdit::clear);
    install_shortcuts();
}

void HelpWindow::install_shortcuts() {
    const auto bind = [this](QKeySequence::StandardKey key, auto action) {
        auto* shortcut = new QShortcut(this);
        // A bare Backspace would navigate while the search box is being erased.
        QList<QKeySequence> keys;
        for (const QKeySequence& sequence : QKeySequence::keyBindings(key))
            if (sequence != QKeySequence(Qt::Key_Backspace)) keys.append(sequence);
        shortcut->setKeys(keys);
        // Works whichever child of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence::Back, [this] { go_back(); });
    bind(QKeySequence::Forward, [this] { go_forward(); });
    bind(QKeySequence::Find, [this] {
        search_edit_->setFocus(Qt::OtherFocusReason);
        search_edit_->selectAll();
    });
    bind(QKeySequence::Close, [this] { close(); });
    // Zooming changes the view's font, and show_article() gives that font to each new document, so
    // the size carries over to the next article until the editor font is applied again.
    bind(QKeySequence::ZoomIn, [this] { article_view_->zoomIn(1); });
    bind(QKeySequence::ZoomOut, [this] { article_view_->zoomOut(1); });
}

// Reads the live scroll bar, so it has to be called before show_article() replaces the document
// and `current_`.
HelpWindow::HistoryEntry HelpWindow::here() const {
    return {current_.slug, current_.anchor, article_view_->verticalScrollBar()->value()};
}

void HelpWindow::open_target(const HelpTarget& target, int scroll) {
    // Before the first page there is nothing to return to. Later the page being left is stored,
    // the oldest entry goes once there are 51, and the forward list is dropped because the reader
    // has taken a new path.
    if (has_page_) {
        back_history_.append(here());
        if (back_history_.size() > 50) back_history_.removeFirst();
        forward_history_.clear();
    }
    show_article(target, scroll);
}

// After A, B and C the back list holds A and B. Going back from C puts C on the forward list,
// takes B off and shows it, leaving A. Both lists are changed before show_article(), which enables
// the buttons by them.
void HelpWindow::go_back() {
    if (back_history_.isEmpty()) return;
    forward_history_.append(here());
    const HistoryEntry entry = back_history_.takeLast();
    show_article({entry.slug, entry.anchor}, entry.scroll);
}

// The mirror of go_back(). It does not use open_target(), which would clear the entries still
// ahead.
void HelpWindow::go_forward() {
    if (forward_history_.isEmpty()) return;
    back_history_.append(here());
    const HistoryEntry entry = forward_history_.takeLast();
    show_article({entry.slug, entry.anchor}, entry.scroll);
}

// An empty slug means the contents page, made from the catalog, and any other slug an article.
// Callers that want a search term or tint set it afterwards, since both are cleared here.
void HelpWindow::show_article(const HelpTarget& target, int scroll) {
    has_page_ = true;
    back_button_->setEnabled(!back_history_.isEmpty());
    forward_button_->setEnabled(!forward_history_.isEmpty());

    std::optional<Article> article;
    QString markdown;
    if (target.slug.isEmpty()) {
        markdown = contents_markdown(language_);
    } else {
        article = load_article(language_, target.slug);
        if (!article) {
            // The missing target becomes the current one, so it enters the history like any page
            // when the reader moves on. The view keeps its old document behind the notice.
            current_ = target;
            page_ = 2;
            missing_message_->setText(
                tr("The link leads to %1, and this help has no such article.")
                    .arg(target.anchor.isEmpty() ? target.slug
                                                 : target.slug + QLatin1Char('#') + target.anchor));
            pages_->setCurrentIndex(2);
            return;
        }
        markdown = article->body;
    }
    current_ = target;
    page_ = 0;
    pages_->setCurrentIndex(0);
    // Extra selections hold cursors into the old document, so they are removed before it is
    // replaced.
    article_view_->setExtraSelections({});
    search_term_.clear();

    // Built apart and then shown: the view lays the page out once. The view deletes the page it
    // showed before, its own child.
    auto* document = new QTextDocument(article_view_);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(article_view_->font());
    document->setMarkdown(markdown, kMarkdownFeatures);
    text_start_ = 0;
    next_page_ = document;
    {
        QTextCursor edit(document);
        // One edit block joins the changes of styling and header, so the document reports them as
        // a single change.
        edit.beginEditBlock();
        style_document(document, article_view_->font().families());
        // The contents page has no front matter and gets no header. A slug that is not in the tree
        // gives an empty section label.
        if (article) decorate_header(article->front_matter, section_labels_.value(target.slug));
        edit.endEditBlock();
    }
    // Margins set before the view has the page, so that it is laid out only once.
    update_margins();
    next_page_ = nullptr;
    document->setTextWidth(article_view_->viewport()->width());
    // The handler belongs to a document's layout, not to the view, so each new document needs it.
    install_chip_object(document);
    article_view_->setDocument(document);

    update_margins();
    article_view_->moveCursor(QTextCursor::Start);
    // Rich text is laid out lazily. Asking for the last block's rectangle forces the layout to the
    // end, so that the scroll bar has its full range; otherwise the position set below could be
    // cut to a shorter one.
    document->documentLayout()->blockBoundingRect(document->lastBlock());

    select_in_contents(target.slug);

    // An anchor the article knows takes precedence over `scroll`. With an unknown anchor, or on
    // the contents page, `scroll` is used.
    if (article && !target.anchor.isEmpty() && article->anchors.contains(target.anchor))
        scroll_to_heading(article->anchors.value(target.anchor));
    else
        article_view_->verticalScrollBar()->setValue(scroll);
}

// Marks the open article in the tree and unfolds its section. The current item is cleared first,
// so the contents page or an article outside the tree leaves nothing marked.
void HelpWindow::select_in_contents(const QString& slug) {
    const QSignalBlocker blocker(contents_tree_);
    contents_tree_->setCurrentItem(nullptr);
    for (int s = 0; s < contents_tree_->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = contents_tree_->topLevelItem(s);
        for (int e = 0; e < section->childCount(); ++e) {
            QTreeWidgetItem* entry = section->child(e);
            if (entry->data(0, Qt::UserRole).toString() != slug) continue;
            section->setExpanded(true);
            contents_tree_->setCurrentItem(entry);
            return;
        }
    }
}

// A link is resolved against the current article and gives one of three results: a help page, an
// outside address for the desktop's own handler, or a plain string. The string is opened as a
// slug, so when no article loads for it the reader sees the notice naming it.
void HelpWindow::on_link_activated(const QUrl& url) {
    const QString href = url.toString();
    const LinkTarget target = resolve_link(current_.slug, href);
    if (const auto* page = std::get_if<HelpTarget>(&target))
        open_target(*page, 0);
    else if (const auto* outside = std::get_if<QUrl>(&target))
        QDesktopServices::openUrl(*outside);
    else
        open_target({std::get<QString>(target), QString()}, 0);
}

void HelpWindow::open_contents_item(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const QString slug = item->data(0, Qt::UserRole).toString();
    if (slug.isEmpty()) return;
    open_target({slug, QString()}, 0);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts to a resize and lets it pass on, so the viewport still handles it.
    if (event->type() == QEvent::Resize) {
        if (watched == article_view_->viewport()) update_margins();
        if (watched == results_list_->viewport()) update_result_heights();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == contents_tree_) {
                open_contents_item(contents_tree_->currentItem());
                // The key is consumed, so the widget does not act on it a second time. With no
                // current row the call above gets null and does nothing.
                return true;
            }
            if (watched == results_list_) {
                open_result(results_list_->currentItem());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Colours the window and then gives the tree, the toolbar and the faint labels changed copies of
// its palette. It reads every widget it names, so it can run only after build_ui().
void HelpWindow::apply_theme() {
    const ThemeManager& theme = ThemeManager::instance();
    QPalette palette = this->palette();
    // The same colour goes to all three groups, so the help looks alike when its window is
    // inactive.
    const auto set = [](QPalette& p, QPalette::ColorRole role, const QColor& color) {
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, color);
    };
    set(palette, QPalette::Window, theme.bg);
    set(palette, QPalette::WindowText, theme.text);
    set(palette, QPalette::Base, theme.bg);
    set(palette, QPalette::AlternateBase, theme.panel);
    set(palette, QPalette::Text, theme.text);
    set(palette, QPalette::Button, theme.chrome2);
    set(palette, QPalette::ButtonText, theme.text);
    set(palette, QPalette::Highlight, theme.accentDim);
    set(palette, QPalette::HighlightedText, theme.text);
    set(palette, QPalette::Link, theme.accent);
    set(palette, QPalette::LinkVisited, theme.accent);
    set(palette, QPalette::PlaceholderText, theme.textFaint);
    setPalette(palette);
    article_view_->setPalette(palette);
    results_list_->setPalette(palette);

    QPalette tree = palette;
    set(tree, QPalette::Base, theme.panel);
    set(tree, QPalette::Text, theme.textDim);
    contents_tree_->setPalette(tree);
    if (auto* toolbar = findChild<QWidget*>(QStringLiteral("helpToolbar"))) {
        QPalette bar = palette;
        set(bar, QPalette::Window, theme.chrome2);
        toolbar->setPalette(bar);
    }
    QPalette faint = palette;
    set(faint, QPalette::WindowText, theme.textFaint);
    for (QLabel* label : {search_hint_, search_status_, missing_message_}) label->setPalette(faint);

    // An open article is built again so that its formats are made with the new colours. The term
    // is saved first because show_article() clears it, and the anchor is left out because it would
    // win over the saved scroll position.
    if (has_page_ && page_ == 0) {
        const QString term = search_term_;
        const int scroll = article_view_->verticalScrollBar()->value();
        show_article({current_.slug, QString()}, scroll);
        search_term_ = term;
        highlight_matches(false);
    }
}

}  // namespace qel_app::help
