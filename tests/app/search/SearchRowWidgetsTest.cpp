// The token row's flow layout, its chips and the filter popup under the pattern field.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/frame/SectionLabel.h"
#include "app/search/FlowLayout.h"
#include "app/search/SearchFilterLists.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchToken.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/search/SearchWidgetsSupport.h"

namespace qel_app {
namespace {

// A widget that asks for a fixed size.
class Box : public QWidget {
  public:
    Box(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    // Both hints return the same size, so a layout finds no smaller size to shrink the box to and
    // the expected places follow from the widths alone.
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

  private:
    QSize size_;
};

// An item moves to the next line when it would pass the right margin, unless it is the first on
// its line. Without that exception an item wider than the row would find no line to stand on.
TEST(FlowLayout, WrapsOnlyItemsThatAreNotFirstOnTheirLine) {
    // Boxes are 20 high and the spacing is 4 both ways. Two boxes of 50 need 50 + 4 + 50 = 104, so
    // at 104 the third goes to y 24 and the height is 44, while at 103 the second already wraps.
    // With margin 3 the second box of 40 starts at 3 + 40 + 4 = 47 and ends at 87, exactly the 90
    // less the margin.
    const struct {
        const char* name;
        QList<int> widths;  // negative: hidden
        int width;
        int margin;
        QString places;  // x,y of each shown item
        int height;
    } cases[] = {
        {"two fit exactly", {50, 50, 50}, 104, 0, "0,0 54,0 0,24", 44},
        {"one pixel short", {50, 50}, 103, 0, "0,0 0,24", 44},
        {"wide item alone", {200}, 100, 0, "0,0", 20},
        {"wide item after one", {50, 200, 30}, 100, 0, "0,0 0,24 0,48", 68},
        {"hidden takes no room", {50, -50, 50}, 104, 0, "0,0 54,0", 20},
        {"margins", {40, 40}, 90, 3, "3,3 47,3", 26},
        {"empty", {}, 100, 5, "", 10},
    };
    for (const auto& c : cases) {
        QWidget row;
        // The row owns the layout and the boxes, so all of them go with it at the end of each
        // case.
        auto* flow = new FlowLayout(&row, c.margin, 4, 4);
        QList<QWidget*> shown;
        for (int w : c.widths) {
            auto* box = new Box(QSize(std::abs(w), 20), &row);
            flow->addWidget(box);
            // The row is never shown, so no box is visible here. What sets a hidden box apart is
            // the explicit hide(), and the layout has to go by that.
            if (w < 0)
                box->hide();
            else
                shown << box;
        }
        EXPECT_TRUE(flow->hasHeightForWidth());
        // The height is asked for before any geometry is set, so it has to be worked out from the
        // width alone.
        EXPECT_EQ(c.height, flow->heightForWidth(c.width)) << c.name;
        // Setting the geometry directly places the boxes at once, without a shown window or an
        // event loop.
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        QStringList places;
        for (QWidget* w : shown) places << QStringLiteral("%1,%2").arg(w->x()).arg(w->y());
        EXPECT_EQ(c.places, places.join(u' ')) << c.name;
    }
}

TEST(FlowLayout, ItemsAndSizes) {
    QWidget row;
    auto* flow = new FlowLayout(&row, 2, 4, 4);
    flow->addWidget(new Box(QSize(30, 20), &row));
    flow->addWidget(new Box(QSize(10, 25), &row));
    EXPECT_EQ(2, flow->count());
    // Code that walks a QLayout goes on until itemAt or takeAt returns null, so an index out of
    // range must give null and not fail.
    EXPECT_EQ(nullptr, flow->itemAt(2));
    EXPECT_EQ(nullptr, flow->itemAt(-1));
    // The widest item and the highest one count, each with the margin of 2 on both sides: 30 + 4 =
    // 34 and 25 + 4 = 29.
    EXPECT_EQ(QSize(34, 29), flow->minimumSize());
    EXPECT_EQ(flow->minimumSize(), flow->sizeHint());
    EXPECT_EQ(Qt::Orientations(), flow->expandingDirections());
    // A taken item belongs to the caller. Deleting the item does not delete its widget, so the box
    // is deleted separately, and first, while the item still leads to it.
    QLayoutItem* taken = flow->takeAt(0);
    ASSERT_NE(nullptr, taken);
    delete taken->widget();
    delete taken;
    EXPECT_EQ(nullptr, flow->takeAt(5));
    EXPECT_EQ(1, flow->count());
}

class TokenLooks : public test::BothKinds {};

// Checks the fixed traits of each kind of token, then renders the row and searches the pixels
// where the glyph belongs, since a painted colour can be seen only in the image.
TEST_P(TokenLooks, ChipsAndTheirRightEndGlyph) {
    QWidget row;
    row.setAutoFillBackground(true);
    // Child widgets take on the style sheet of their parent, so one sheet on the row styles all
    // the tokens.
    row.setStyleSheet(search_token_style_sheet(theme()));
    auto* flow = new FlowLayout(&row, 4, 4, 4);
    const struct {
        SearchToken::Kind kind;
        const char* name;
        const char* text;
    } kinds[] = {{SearchToken::Scope, "scopeToken", "Open folders"},
                 {SearchToken::Lock, "lockToken", "app: 3 rules"},
                 {SearchToken::Set, "setToken", "C++"},
                 {SearchToken::Pattern, "patternToken", "!build/**"},
                 {SearchToken::Add, "addToken", "Filter"}};
    QList<SearchToken*> tokens;
    for (const auto& k : kinds) {
        auto* token = new SearchToken(k.kind, &row);
        token->setText(QString::fromUtf8(k.text));
        EXPECT_EQ(QString::fromUtf8(k.name), token->objectName());
        EXPECT_EQ(20, token->height());
        EXPECT_EQ(QSize(11, 11), token->iconSize());
        EXPECT_EQ(Qt::TabFocus, token->focusPolicy());
        EXPECT_FALSE(token->property("hasMenu").toBool());
        EXPECT_FALSE(token->property("warn").toBool());
        flow->addWidget(token);
        tokens << token;
    }
    tokens[0]->set_has_menu(true);
    EXPECT_EQ(QToolButton::InstantPopup, tokens[0]->popupMode());
    EXPECT_TRUE(tokens[0]->property("hasMenu").toBool());
    // Red and green lie far apart, so the tolerance of 60 used below cannot take one for the
    // other.
    const QColor red(255, 0, 0), green(0, 200, 0);
    tokens[0]->set_menu_icon_color(red);
    tokens[2]->set_remove_icon_color(green);
    tokens[3]->set_remove_icon_color(green);
    tokens[3]->set_menu_icon_color(red);  // the cross wins on pattern tokens
    tokens[1]->set_menu_icon_color(red);  // no menu: no glyph
    row.resize(360, 60);
    row.show();
    // The layout runs with the events, and the positions and widths used below are settled only
    // after that.
    QApplication::processEvents();
    const QImage image = test::grab_image(&row);
    // Only the saved picture is doubled in size. The checks below read the image as grabbed, one
    // pixel for each pixel of the row.
    test::save_grab(image.scaled(image.size() * 2), "tokens-" + kind_name());

    // The glyph rectangle is in the token's coordinates and the image shows the whole row, hence
    // the shift by the token's position. An x of width - 14 leaves 3 pixels to the right of an 11
    // pixel icon, and (20 - 11) / 2 gives 4 in whole numbers. One pixel near the colour is enough.
    const auto has = [&](SearchToken* token, const QColor& color) {
        const QRect glyph = token->glyph_rect().translated(token->pos());
        EXPECT_EQ(token->width() - 14, token->glyph_rect().x());
        EXPECT_EQ((20 - 11) / 2, token->glyph_rect().y());
        for (int y = glyph.top(); y <= glyph.bottom(); ++y)
            for (int x = glyph.left(); x <= glyph.right(); ++x)
                if (test::near_color(image.pixelColor(x, y), color, 60)) return true;
        return false;
    };
    EXPECT_TRUE(has(tokens[0], red));
    EXPECT_FALSE(has(tokens[1], red));
    EXPECT_TRUE(has(tokens[2], green));
    EXPECT_TRUE(has(tokens[3], green));
    EXPECT_FALSE(has(tokens[3], red));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TokenLooks, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Light" : "Dark"; });

TEST(FilterLists, SetsCycleAndPatternsAddOnce) {
    FilterLists lists;
    const FilterLists before = lists;
    // cycle_set returns the new lists, so the result has to be assigned. Three calls go from
    // neither to included, to excluded and back to the lists of the start.
    lists = cycle_set(lists, "cpp");
    EXPECT_EQ(QStringList{"cpp"}, lists[IncludedSets]);
    lists = cycle_set(lists, "cpp");
    EXPECT_EQ(QStringList(), lists[IncludedSets]);
    EXPECT_EQ(QStringList{"cpp"}, lists[ExcludedSets]);
    lists = cycle_set(lists, "cpp");
    EXPECT_EQ(before, lists);

    // Nothing is left of these once the mark and the spaces are taken off, and an empty pattern is
    // refused.
    EXPECT_FALSE(add_pattern(lists, "!"));
    EXPECT_FALSE(add_pattern(lists, "   "));
    EXPECT_TRUE(add_pattern(lists, " ! src/** "));
    EXPECT_TRUE(add_pattern(lists, "src/**"));
    EXPECT_FALSE(add_pattern(lists, "src/**"));
    EXPECT_EQ(QStringList{"src/**"}, lists[ExcludedPatterns]);
    EXPECT_EQ(QStringList{"src/**"}, lists[IncludedPatterns]);
}

class FilterMenuTest : public test::BothKinds {
  protected:
    static QList<FilterSetEntry> sets(int n, const QString& prefix) {
        QList<FilterSetEntry> out;
        for (int i = 0; i < n; ++i)
            out << FilterSetEntry{QStringLiteral("%1%2").arg(prefix).arg(i),
                                  QStringLiteral("%1 set %2").arg(prefix).arg(i),
                                  {"*.a", "*.b"}};
        return out;
    }
    // Gives the rows as the user reads them. A row shown by a label holds rich text, which is
    // turned back into plain text; the others give the text of the item.
    static QStringList texts(const QListWidget* list) {
        QStringList out;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            if (auto* label = qobject_cast<QLabel*>(list->itemWidget(item))) {
                // The row's text with its tags dropped and its spaces kept.
                QString text = label->text();
                // Tags go before the entities are decoded. The other way round, the <notes> in a
                // set's name would look like a tag and be removed.
                text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
                // The ampersand is decoded last, so that an escaped &amp;lt; ends as &lt; and is
                // not decoded twice.
                text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
                out << text;
            } else {
                out << item->text();
            }
        }
        return out;
    }
};

TEST_P(FilterMenuTest, RowsMarksAndKeys) {
    QWidget page;
    auto* field = new QLineEdit(&page);
    field->setFixedWidth(150);
    page.resize(400, 100);
    page.show();
    SearchFilterMenu menu(&page);
    menu.set_pattern_field(field);
    // These two lie on either side of the limit. The 36 characters are shown whole; of the 37 the
    // first 36 stay, that is 34 x, a comma and a space, and an ellipsis takes the place of the y.
    const QString exact36 = QString(33, 'x') + ", y";          // 36 characters
    const QString long37 = QString(34, 'x') + ", y";           // 37 characters
    // The third group is empty and gets no heading, so PURPOSE is followed directly by PROJECT in
    // the rows below.
    QList<FilterSetEntry> groups[4] = {
        {{"cpp", "C++", {"*.cpp", "*.h"}}, {"web", "Web", {exact36}}},
        {{"docs", "Docs & <notes>", {long37}}},
        {},
        {{"mine", "Mine", {"a/**"}}}};
    menu.set_groups(groups);
    EXPECT_EQ(QStringList({"LANGUAGES", "  C++ *.cpp, *.h", "  Web " + exact36, "PURPOSE",
                           "  Docs & <notes> " + QString(34, 'x') + ", \u2026", "PROJECT",
                           "  Mine a/**"}),
              texts(menu.list()));
    // A heading has no flags at all, so it can be neither selected nor activated.
    EXPECT_EQ(Qt::NoItemFlags, menu.list()->item(0)->flags());

    // Neither, included, excluded, neither.
    FilterLists lists;
    QSignalSpy sets_clicked(&menu, &SearchFilterMenu::setClicked);
    const QStringList marks[] = {{"  C++"}, {"+ C++"}, {"! C++"}, {"  C++"}};
    menu.popup_under(field);
    QApplication::processEvents();
    // The mark is checked before each click. The test plays the part of the page: it learns of the
    // click through setClicked, works out the new lists with cycle_set and hands them back with
    // set_selection.
    for (int click = 0; click < 4; ++click) {
        EXPECT_TRUE(texts(menu.list())[1].startsWith(marks[click][0])) << click;
        const QRect cpp = menu.list()->visualItemRect(menu.list()->item(1));
        QTest::mouseClick(menu.list()->viewport(), Qt::LeftButton, {}, cpp.center());
        // This has to stop the test on failure, as last() below needs a recorded signal.
        ASSERT_EQ(click + 1, sets_clicked.size());
        EXPECT_EQ(QStringLiteral("cpp"), sets_clicked.last().at(0).toString());
        lists = cycle_set(lists, "cpp");
        menu.set_selection(lists.data());
    }
    // The fourth click started the cycle again, so the saved picture shows C++ as included.
    const QImage image = test::grab_image(&menu);
    test::save_grab(image, "filter-menu-" + kind_name());

    // Sized by the view's own rows, at least 260 wide, 2 pixels under the field.
    EXPECT_EQ(260, menu.width());
    int rows = 0;
    for (int row = 0; row < menu.list()->count(); ++row) rows += menu.list()->sizeHintForRow(row);
    EXPECT_EQ(rows + 2, menu.list()->height());
    EXPECT_EQ(field->mapToGlobal(QPoint(0, field->height() + 2)), menu.pos());

    // Typing goes on in the field; a filter text adds the pattern row and hides empty groups.
    QTest::keyClicks(&menu, "!w");
    EXPECT_EQ(QStringLiteral("!w"), field->text());
    // The field and the menu are not connected here, so the test passes the typed text on itself.
    // Of the sets only Web has a w; the mark in front counts for the pattern row and not for the
    // search.
    menu.set_filter_text(field->text());
    EXPECT_EQ(QStringList({"Exclude w \u00b7 Enter", "LANGUAGES", "  Web " + exact36}),
              texts(menu.list()));
    // Editing keys sent to the menu reach the field too: Home moves its cursor to the front and
    // Delete takes the exclamation mark away.
    QTest::keyClick(&menu, Qt::Key_Home);
    QTest::keyClick(&menu, Qt::Key_Delete);
    EXPECT_EQ(QStringLiteral("w"), field->text());
    // With the mark alone the pattern is empty, which leaves two spaces in the row, yet the row is
    // there and can be clicked. The field still holds w, because the filter text is never written
    // back to it.
    menu.set_filter_text(QStringLiteral("!"));
    EXPECT_EQ(QStringLiteral("Exclude  \u00b7 Enter"), texts(menu.list()).first());
    QSignalSpy pattern(&menu, &SearchFilterMenu::patternClicked);
    QTest::mouseClick(menu.list()->viewport(), Qt::LeftButton, {},
                      menu.list()->visualItemRect(menu.list()->item(0)).center());
    EXPECT_EQ(1, pattern.size());

    // The spy is made just before Escape is sent, so its count covers that key alone. Escape
    // closes the menu and leaves the text in the field as it was.
    QSignalSpy closed(&menu, &SearchFilterMenu::closed);
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(1, closed.size());
    EXPECT_EQ(QStringLiteral("w"), field->text());
}

TEST_P(FilterMenuTest, ManySetsScrollInAListOf280) {
    QWidget page;
    auto* field = new QLineEdit(&page);
    field->setFixedWidth(400);
    page.resize(500, 100);
    page.show();
    SearchFilterMenu menu(&page);
    // Twenty and ten sets with two headings make 32 rows, more than the list shows at its greatest
    // height, so it has to scroll.
    QList<FilterSetEntry> groups[4] = {sets(20, "lang"), sets(10, "use"), {}, {}};
    menu.set_groups(groups);
    menu.popup_under(field);
    QApplication::processEvents();
    EXPECT_EQ(280, menu.list()->height());
    // The field is wider than the least width of 260, so the menu takes the width of the field;
    // under the 150 pixel field of the test above it stayed at 260.
    EXPECT_EQ(400, menu.width());
    EXPECT_TRUE(menu.list()->verticalScrollBar()->isVisible());
    // The field is gone: keys go nowhere and nothing breaks.
    delete field;
    QTest::keyClicks(&menu, "abc");
    menu.hide();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilterMenuTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Light" : "Dark"; });

TEST(SectionLabel, UpperCaseCaptionInTheThemeColour) {
    // The label comes without a parent, so nothing else deletes it and the pointer here has to own
    // it.
    std::unique_ptr<QLabel> label(section_label(QStringLiteral("Global excludes")));
    EXPECT_EQ(QStringLiteral("GLOBAL EXCLUDES"), label->text());
    EXPECT_EQ(nullptr, label->parent());
    // Only the start of the style sheet is compared; further properties may follow it.
    EXPECT_TRUE(label->styleSheet().startsWith(
        QStringLiteral("color:%1; font-size:11px;").arg(ThemeManager::instance().textDim.name())));
}

}  // namespace
}  // namespace qel_app
