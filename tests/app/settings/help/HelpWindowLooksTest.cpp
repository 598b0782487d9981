// The help window's pages as drawn, light and dark (app-output/help-window-*.png): the tree on
// `panel`, the toolbar on `chrome2`, the chips' pills and the search tints where they are computed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpWindow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;
using namespace qel_app::help;
using namespace qel_app::test;

namespace {

// Pixels of the grab inside `rect` (window coordinates) close to `color`.
int count_near(const Grab& grab, const QRect& rect, const QColor& color) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) n += near(grab.pixel(x, y), color, 4);
    return n;
}

// What a tint of `over` (alpha included) looks like on `under`.
QColor painted(const QColor& under, const QColor& over) {
    return blend(under, over, over.alphaF());
}

// The view rectangle of the document range [from, to) on one line, in window coordinates.
QRect range_rect(HelpWindow& window, int from, int to) {
    QTextBrowser* view = window.article_view();
    QTextCursor cursor(view->document());
    cursor.setPosition(from);
    const QRect start = view->cursorRect(cursor);
    cursor.setPosition(to);
    const QRect end = view->cursorRect(cursor);
    const QPoint origin = view->viewport()->mapTo(&window, QPoint(0, 0));
    return QRect(start.topLeft(), QPoint(end.left() - 1, start.bottom())).translated(origin);
}

}  // namespace

TEST(HelpWindowLooks, PagesLightAndDark) {
    TempHome home;
    for (const char* scheme : {"light", "dark"}) {
        const ThemeManager& theme = use_theme("slate", scheme);
        HelpWindow window("en", nullptr);
        window.resize(960, 720);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString tag = QString::fromLatin1(scheme);

        window.open_target({}, 0);
        {
            const Grab grab(&window);
            grab.save("help-window-contents-" + tag);
            QTreeWidget* tree = window.contents_tree();
            const QPoint blank = tree->viewport()->mapTo(&window, QPoint(20, tree->height() - 30));
            EXPECT_TRUE(near(theme.panel, grab.pixel(blank.x(), blank.y()))) << scheme;
            QWidget* toolbar = window.findChild<QWidget*>("helpToolbar");
            const QPoint bar = toolbar->mapTo(&window, QPoint(toolbar->width() - 20, 3));
            EXPECT_TRUE(near(theme.chrome2, grab.pixel(bar.x(), bar.y()))) << scheme;
            const QPoint page = window.article_view()->mapTo(&window, QPoint(10, 10));
            EXPECT_TRUE(near(theme.bg, grab.pixel(page.x(), page.y()))) << scheme;
        }

        // An article with chips, code and a table; the chip's pill left of its text.
        window.open_target({"98-fixtures/view", ""}, 0);
        window.article_view()->setExtraSelections({});
        {
            const Grab grab(&window);
            grab.save("help-window-article-" + tag);
            const QTextBlock chips = window.article_view()->document()->begin().next().next();
            const QRect chip = range_rect(window, chips.position() + 1, chips.position() + 2);
            const QPoint inside(chip.left() + 5, chip.center().y());
            EXPECT_TRUE(near(theme.chrome2, grab.pixel(inside.x(), inside.y())))
                << scheme << " " << grab.pixel(inside.x(), inside.y()).name().toStdString();
        }

        window.open_target({"30-files/encoding-eol", ""}, 0);
        window.search_edit()->setText("encoding");
        window.run_search();
        {
            const Grab grab(&window);
            grab.save("help-window-search-" + tag);
            QListWidget* list = window.results_list();
            const QRect rows(list->viewport()->mapTo(&window, QPoint(0, 0)),
                             list->viewport()->size());
            EXPECT_GT(count_near(grab, rows, painted(theme.bg, theme.match)), 30) << scheme;
        }

        window.open_result(window.results_list()->item(0));
        {
            const Grab grab(&window);
            grab.save("help-window-tinted-" + tag);
            // The first match is the view's selection; the second shows the tint itself.
            const QTextCursor second = window.article_view()->extraSelections().value(1).cursor;
            ASSERT_TRUE(second.hasSelection());
            const QRect tint = range_rect(window, second.selectionStart(), second.selectionEnd());
            EXPECT_GT(count_near(grab, tint, painted(theme.bg, theme.match)), tint.width() * 2)
                << scheme;
        }

        window.search_edit()->clear();
        window.run_search();
        window.open_target({"30-files/gone", ""}, 0);
        {
            const Grab grab(&window);
            grab.save("help-window-missing-" + tag);
            EXPECT_TRUE(near(theme.bg, grab.pixel(window.width() - 20, window.height() - 20)))
                << scheme;
        }
    }
    restore_default_theme();
}
