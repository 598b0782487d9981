// The help window's navigation: the one window of show_help, history with scroll positions,
// missing articles and links, the contents tree and the keys.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpWindow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"

using namespace qel_app;
using namespace qel_app::help;
using namespace qel_app::test;

namespace {

// Records the outside addresses the window hands to the system.
class HelpWindowUrlRecorder : public QObject {
    Q_OBJECT

  public:
    // Kept in order of arrival, so a test can compare the whole list and notice an extra address
    // as well as a missing one.
    QList<QUrl> opened;

  public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to remain a slot
    // of a Q_OBJECT class, and renaming it means changing the string given to setUrlHandler.
    void open(const QUrl& url) { opened.append(url); }
};

// Slugs in contents order, section by section, read from the catalogue so that the tests follow
// the help when articles are added.
QStringList article_slugs() {
    QStringList slugs;
    for (const ContentsSection& section : contents("en"))
        for (const ContentsEntry& entry : section.entries) slugs.append(entry.slug);
    return slugs;
}

int scroll_of(HelpWindow& window) {
    return window.article_view()->verticalScrollBar()->value();
}

// A shown window on an article long enough to scroll.
struct ShownWindow {
    HelpWindow window{"en", nullptr};
    ShownWindow() {
        // The low height makes the longer articles overflow the view; without a scroll range the
        // scroll tests would have nothing to restore.
        window.resize(960, 400);
        window.show();
        // Waits until the window is really on screen, because click positions and scroll ranges
        // depend on a finished layout. EXPECT is used since the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

// Follows one window through show, raise, minimize, close and show again. The pointer from
// instance() must stay the same throughout, and the history must grow by real navigations alone.
TEST(HelpWindow, ShowHelpKeepsOneWindowThatClosingOnlyHides) {
    TempHome home;
    // Starts from no window, whatever ran before; deleting a null pointer does nothing.
    delete HelpWindow::instance();
    show_help({});
    HelpWindow* window = HelpWindow::instance();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ("Help — Qel", window->windowTitle());
    EXPECT_EQ(HelpTarget{}, window->current());
    // Page 0 shows the contents and the articles alike; page 2 is the one for missing articles.
    EXPECT_EQ(0, window->page());
    EXPECT_TRUE(window->isVisible());

    window->open_target({"30-files/saving", ""}, 0);
    show_help({});
    EXPECT_EQ(window, HelpWindow::instance());
    EXPECT_EQ("30-files/saving", window->current().slug) << "an empty target only raises";
    // The one entry is the contents page left for "saving"; the empty show_help in between added
    // none.
    EXPECT_EQ(1, window->back_history().size());

    window->showMinimized();
    show_help({});
    EXPECT_FALSE(window->isMinimized());

    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
    QSignalSpy last(qApp, &QGuiApplication::lastWindowClosed);
    // The help must be the last visible window when it closes. With another one still open,
    // lastWindowClosed would stay silent anyway and the check would prove nothing.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window) other->hide();
    EXPECT_TRUE(window->close());
    // Lets events queued by the close run before the signal count is read.
    QApplication::processEvents();
    EXPECT_EQ(0, last.count()) << "closing the help never ends the application";
    EXPECT_FALSE(window->isVisible());

    show_help({"20-search/find-in-files", ""});
    EXPECT_EQ(window, HelpWindow::instance());
    EXPECT_EQ("20-search/find-in-files", window->current().slug);
    // The entries are the contents page and "saving", which was current when the window was
    // closed.
    EXPECT_EQ(2, window->back_history().size()) << "history survives the close";
    // Closing merely hides the window, so the test deletes it to leave no instance behind.
    delete window;
}

TEST(HelpWindow, BackGoesFiftyStepsAfterFiftyOneNavigations) {
    TempHome home;
    HelpWindow window("en", nullptr);
    const QStringList slugs = article_slugs();
    // Slugs are reused round the list by the modulo, so neighbouring steps must differ for a wrong
    // step to be noticed.
    ASSERT_GE(slugs.size(), 10);
    const auto slug = [&](int i) { return slugs[i % slugs.size()]; };
    window.open_target({}, 0);
    EXPECT_FALSE(window.back_button()->isEnabled());
    // The 51 openings leave behind the contents page and slug(0) to slug(49), which is 51 entries.
    // The limit of 50 drops the oldest, the contents page, so Back ends at slug(0).
    for (int i = 0; i <= 50; ++i) window.open_target({slug(i), ""}, 0);
    EXPECT_EQ(50, window.back_history().size());
    for (int i = 49; i >= 0; --i) {
        EXPECT_TRUE(window.back_button()->isEnabled());
        window.go_back();
        EXPECT_EQ(slug(i), window.current().slug);
    }
    EXPECT_FALSE(window.back_button()->isEnabled());
    window.go_back();
    EXPECT_EQ(slug(0), window.current().slug) << "Back with no history does nothing";
    // Each step back moved the page it left to Forward, so slug(1) to slug(50) are waiting there.
    EXPECT_EQ(50, window.forward_history().size());
    EXPECT_TRUE(window.forward_button()->isEnabled());

    window.go_forward();
    EXPECT_EQ(slug(1), window.current().slug);
    window.open_target({}, 0);
    EXPECT_TRUE(window.forward_history().isEmpty()) << "a new navigation empties Forward";
    EXPECT_FALSE(window.forward_button()->isEnabled());
}

TEST(HelpWindow, BackAndForwardRestoreTheScrollPosition) {
    TempHome home;
    ShownWindow shown;
    HelpWindow& window = shown.window;
    window.open_target({"80-personalize/settings", ""}, 0);
    QScrollBar* bar = window.article_view()->verticalScrollBar();
    // Half and a third of the range have to be distinct positions above 0, which a tiny range
    // would not give.
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum() / 2);
    // Read back from the bar instead of computed, so that the expectation is the position the bar
    // really took.
    const int first = bar->value();
    window.open_target({"40-large-files/large-files", ""}, 0);
    EXPECT_EQ(0, scroll_of(window));
    bar->setValue(bar->maximum() / 3);
    const int second = bar->value();
    ASSERT_GT(second, 0);

    // Going back must also store the position in the article being left; otherwise the step
    // forward would return to the top and not to the second position.
    window.go_back();
    EXPECT_EQ(first, scroll_of(window));
    window.go_forward();
    EXPECT_EQ(second, scroll_of(window));

    // A target with an anchor the article has goes to its heading instead.
    const std::optional<Article> article = load_article("en", "98-fixtures/view");
    // Makes sure the anchor exists first. Otherwise a failure below could come from a changed
    // fixture and not from the scrolling.
    ASSERT_TRUE(article && article->anchors.contains("code"));
    window.open_target({"98-fixtures/view", "code"}, 0);
    // Takes the first "Code" in the plain text; the heading level check that follows confirms that
    // this is the heading and not a word in a paragraph.
    const QTextBlock heading = window.article_view()->document()->findBlock(
        window.article_view()->document()->toPlainText().indexOf("Code"));
    EXPECT_EQ(2, heading.blockFormat().headingLevel());
    // The heading goes to the top of the view unless the article ends too soon. With a maximum of
    // 300 and a heading at 450 the bar stops at 300, so the smaller value is expected.
    EXPECT_EQ(
        std::min<int>(
            bar->maximum(),
            window.article_view()->document()->documentLayout()->blockBoundingRect(heading).top()),
        scroll_of(window));
}

TEST(HelpWindow, MissingArticlesAndLinks) {
    TempHome home;
    HelpWindowUrlRecorder recorder;
    // Sends https addresses to the recorder, so the test opens no browser.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    HelpWindow window("en", nullptr);
    window.open_target({"30-files/saving", ""}, 0);
    struct Case {
        QString href;
        QString named;  // empty: an article opens
        QString slug;
    };
    // All are resolved from "30-files/saving", so "gone.md" becomes "30-files/gone". An anchor is
    // named in the message but is not part of the slug. A file: address is reported as missing,
    // and the README leads to the contents, whose slug is empty.
    const Case cases[] = {
        {"../30-files/gone.md#part", "30-files/gone#part", "30-files/gone"},
        {"gone.md", "30-files/gone", "30-files/gone"},
        {"file:///etc/passwd", "file:///etc/passwd", "file:///etc/passwd"},
        {"recent-files.md", "", "30-files/recent-files"},
        {"../README.md", "", ""},
    };
    for (const Case& c : cases) {
        // Returns to the same article for each case, since relative links depend on the current
        // one. The history is measured after this step because the return is a navigation too.
        window.open_target({"30-files/saving", ""}, 0);
        const int before = window.back_history().size();
        // Emitting the signal takes the same path as a click without having to find the link on
        // the drawn page.
        emit window.article_view()->anchorClicked(QUrl(c.href));
        EXPECT_EQ(c.slug, window.current().slug) << c.href.toStdString();
        EXPECT_EQ(before + 1, window.back_history().size()) << c.href.toStdString();
        if (c.named.isEmpty()) {
            EXPECT_EQ(0, window.page()) << c.href.toStdString();
            continue;
        }
        EXPECT_EQ(2, window.page()) << c.href.toStdString();
        EXPECT_EQ(2, window.pages()->currentIndex()) << c.href.toStdString();
        EXPECT_EQ("The link leads to " + c.named + ", and this help has no such article.",
                  window.missing_message()->text());
    }
    emit window.article_view()->anchorClicked(QUrl("https://example.com/a"));
    EXPECT_EQ(QList<QUrl>{QUrl("https://example.com/a")}, recorder.opened);
    // The recorder lives on this test's stack, so it has to be unregistered before the test ends.
    QDesktopServices::unsetUrlHandler("https");

    // The missing page's buttons: Contents opens the contents with an entry, Back returns.
    window.open_target({"30-files/saving", ""}, 0);
    window.open_target({"30-files/gone", ""}, 0);
    // Measured on the missing page itself. A failed target counts as a page in the history, which
    // is why go_back below returns to page 2.
    int before = window.back_history().size();
    window.findChild<QPushButton*>("missingContents")->click();
    EXPECT_EQ(HelpTarget{}, window.current());
    EXPECT_EQ(0, window.page());
    EXPECT_EQ(before + 1, window.back_history().size());
    window.go_back();
    EXPECT_EQ(2, window.page());
    window.findChild<QPushButton*>("missingBack")->click();
    EXPECT_EQ("30-files/saving", window.current().slug);

    before = window.back_history().size();
    window.contents_button()->click();
    EXPECT_EQ(HelpTarget{}, window.current());
    EXPECT_EQ(before + 1, window.back_history().size());
}

TEST(HelpWindow, ContentsTreeOpensEntriesOnly) {
    TempHome home;
    ShownWindow shown;
    HelpWindow& window = shown.window;
    window.open_target({}, 0);
    QTreeWidget* tree = window.contents_tree();
    ASSERT_GT(tree->topLevelItemCount(), 5);
    QTreeWidgetItem* section = tree->topLevelItem(1);
    // Enabled but not selectable: a section row can be folded open, yet it cannot become the
    // selected article.
    EXPECT_EQ(Qt::ItemIsEnabled, section->flags());
    EXPECT_FALSE(section->isExpanded());
    // Clicks go to the viewport because visualItemRect gives its rectangle in viewport
    // coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(section).center());
    EXPECT_EQ(HelpTarget{}, window.current()) << "a section row is inert";
    EXPECT_TRUE(window.back_history().isEmpty());

    // The children of a folded section have no visible rectangle to click, so it is opened first.
    section->setExpanded(true);
    QTreeWidgetItem* entry = section->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(entry).center());
    // Each entry row carries its slug in UserRole, which ties the tree to the navigation without
    // comparing titles.
    EXPECT_EQ(entry->data(0, Qt::UserRole).toString(), window.current().slug);
    EXPECT_EQ(entry, tree->currentItem());

    QTreeWidgetItem* next = section->child(1);
    tree->setCurrentItem(next);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(next->data(0, Qt::UserRole).toString(), window.current().slug);

    // Opening by a link selects the entry and expands its section; a page outside selects none.
    QTreeWidgetItem* last = tree->topLevelItem(tree->topLevelItemCount() - 1);
    window.open_target({last->child(0)->data(0, Qt::UserRole).toString(), ""}, 0);
    EXPECT_EQ(last->child(0), tree->currentItem());
    EXPECT_TRUE(last->isExpanded());
    window.open_target({"98-fixtures/view", ""}, 0);
    EXPECT_EQ(nullptr, tree->currentItem());
}

TEST(HelpWindow, KeysNavigateButBackspaceErasesTheSearch) {
    TempHome home;
    ShownWindow shown;
    HelpWindow& window = shown.window;
    window.activateWindow();
    // Keyboard focus is given only in an active window, so hasFocus below would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.open_target({"30-files/saving", ""}, 0);
    window.open_target({"30-files/recent-files", ""}, 0);

    QLineEdit* edit = window.search_edit();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, "ab");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ("a", edit->text());
    EXPECT_EQ("30-files/recent-files", window.current().slug) << "Backspace never navigates";

    // Sent to the search field while it has focus: the Alt combination must navigate although the
    // arrow key alone belongs to the field's caret.
    QTest::keyClick(edit, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ("30-files/saving", window.current().slug);
    QTest::keyClick(edit, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ("30-files/recent-files", window.current().slug);

    // The starting size is read from the view, so the test does not depend on the default font.
    // Plus and Minus must cancel out exactly.
    const int size = window.article_view()->font().pointSize();
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(size + 1, window.article_view()->font().pointSize());
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(size, window.article_view()->font().pointSize());

    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

#include "HelpWindowTest.moc"
