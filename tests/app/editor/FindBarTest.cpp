/*
 * Drives a real FindBar with simulated keys and clicks, then checks the signals it emits, its
 * getters, its layout and the search history it leaves behind. The fixture shows one bar per test
 * and looks up its child widgets by their role property, so tests reach them without access to
 * private members. FindHistory is static and shared by the whole process, so the fixture empties
 * it before and after each test. The later tests outside the fixture build their own bars to
 * measure translated texts and sample drawn colours, and put the global font, translators and
 * theme back. The last test covers the text function preserve_case alone.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "app/editor/FindBar.h"
#include "app/editor/FindHistory.h"
#include "app/editor/PreserveCase.h"
#include "app/frame/FontManager.h"
#include "app/frame/HelpContext.h"
#include "app/frame/InterfaceLanguage.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

// Finds a child by its dynamic "role" property and its widget type, so "find" asked for as a
// QLineEdit can't match a label or button with the same role. The first match wins.
template <typename T>
T* by_role(const QWidget& bar, const char* role) {
    for (T* w : bar.findChildren<T*>()) {
        if (w->property("role").toString() == QLatin1String(role)) return w;
    }
    // ADD_FAILURE rather than a FAIL or ASSERT macro, because those return without a value and so
    // compile only in void functions. The role in the message tells which lookup went wrong.
    ADD_FAILURE() << "no child with role " << role;
    return nullptr;
}

// The order of the members matters: the temporary settings are built before the bar and destroyed
// after it, so the bar lives entirely within them. The two edits are borrowed pointers to children
// the bar owns.
class FindBarTest : public ::testing::Test {
  protected:
    // The bar already exists when this runs, since members are built before SetUp, so the theme
    // change reaches a living bar. It is shown because isVisible() is false for a child of a
    // hidden window, which would make the visibility checks meaningless.
    void SetUp() override {
        test::use_theme(QStringLiteral("slate"), QStringLiteral("dark"));
        FindHistory::clear();
        bar.resize(1000, 100);
        bar.show();
        find = by_role<QLineEdit>(bar, "find");
        replace = by_role<QLineEdit>(bar, "replace");
    }
    // Runs while the bar is still alive, as the members are destroyed afterwards. Without the
    // clearing, entries stored by one test would show up in the next one in the same process.
    void TearDown() override {
        FindHistory::clear();
        test::restore_default_theme();
    }
    QToolButton* toggle(const char* role) { return by_role<QToolButton>(bar, role); }
    // Push buttons are found here by their visible text, so this works only with the untranslated
    // English captions.
    QPushButton* push(const QString& text) {
        for (QPushButton* b : bar.findChildren<QPushButton*>()) {
            if (b->text() == text) return b;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    test::TempSettings settings;
    FindBar bar{nullptr};
    QLineEdit* find = nullptr;
    QLineEdit* replace = nullptr;
};

}  // namespace

// Pins the defaults other tests build on: one click on a toggle such as matchCase turns it on,
// because it starts off. The toggles take no focus, so a click leaves the keyboard in the edit.
TEST_F(FindBarTest, StartsWithWrapAndHighlightAndTheReplaceRowHidden) {
    EXPECT_EQ(QStringLiteral("findBar"), bar.objectName());
    EXPECT_EQ((help::HelpTarget{"20-search/find-replace", {}}), help_context_of(&bar));
    EXPECT_TRUE(bar.wrap_around());
    EXPECT_TRUE(bar.highlight_all());
    EXPECT_FALSE(bar.regex() || bar.match_case() || bar.whole_word() || bar.in_selection() ||
                 bar.preserve_case());
    EXPECT_FALSE(bar.replace_visible());
    EXPECT_FALSE(replace->isVisible());
    EXPECT_EQ(QStringLiteral("Find"), find->placeholderText());
    EXPECT_EQ(QSize(32, 28), toggle("regex")->size());
    EXPECT_EQ(Qt::NoFocus, toggle("regex")->focusPolicy());
}

// The typing base is the longest text typed so far while the user only shortens it. Typing "foo"
// and deleting back to "f" leaves the base at "foo" and stores nothing. The "x" then makes "fx",
// which no longer leads back to "foo", so "foo" goes to the history and "fx" becomes the new base.
TEST_F(FindBarTest, TypingBaseStoresWhatWasReplacedNotWhatWasShortened) {
    QSignalSpy needles(&bar, &FindBar::needleChanged);
    QTest::keyClicks(find, "foo");
    QTest::keyClick(find, Qt::Key_Backspace);
    QTest::keyClick(find, Qt::Key_Backspace);
    EXPECT_TRUE(FindHistory::searches().isEmpty());
    EXPECT_EQ(QStringLiteral("foo"), bar.typing_base());
    QTest::keyClicks(find, "x");
    EXPECT_EQ(QStringList{"foo"}, FindHistory::searches());
    EXPECT_EQ(QStringLiteral("fx"), bar.typing_base());
    // Three letters, two deletions and the "x" make six changes, each reported once. ASSERT guards
    // the last() call below, which needs a non-empty spy.
    ASSERT_EQ(6, needles.count());
    EXPECT_EQ(QStringLiteral("fx"), needles.last().at(0).toString());
}

// Runs 65 searches, s0 to s64, through the Return key, one more than the history holds. The
// oldest, s0, falls out, leaving s64 down to s1.
TEST_F(FindBarTest, HistoryKeepsSixtyFourEntriesNewestFirst) {
    QSignalSpy finds(&bar, &FindBar::findRequested);
    for (int i = 0; i <= 64; ++i) {
        bar.set_needle(QStringLiteral("s%1").arg(i));
        QTest::keyClick(find, Qt::Key_Return);
    }
    EXPECT_EQ(65, finds.count());
    QStringList expected;
    for (int i = 64; i >= 1; --i) expected << QStringLiteral("s%1").arg(i);
    EXPECT_EQ(expected, FindHistory::searches());

    // Searching again for a stored text moves it to the front instead of adding a second copy, so
    // the size stays at 64 and nothing else is pushed out.
    bar.set_needle(QStringLiteral("s10"));
    QTest::keyClick(find, Qt::Key_Enter);
    EXPECT_EQ(64, FindHistory::searches().size());
    EXPECT_EQ(QStringLiteral("s10"), FindHistory::searches().first());
    EXPECT_EQ(1, FindHistory::searches().count(QStringLiteral("s10")));
    // An empty text is ignored; otherwise it would push out an entry and offer a blank line in the
    // menu.
    FindHistory::add_search(QString());
    EXPECT_EQ(64, FindHistory::searches().size());
}

// Turning the regex on clears in-selection and disables its toggle. Turning it off enables the
// toggle again but doesn't bring back the earlier choice.
TEST_F(FindBarTest, RegularExpressionAndInSelectionExcludeEachOther) {
    QSignalSpy options(&bar, &FindBar::optionsChanged);
    QTest::mouseClick(toggle("inSelection"), Qt::LeftButton);
    EXPECT_TRUE(bar.in_selection());
    QTest::mouseClick(toggle("regex"), Qt::LeftButton);
    EXPECT_TRUE(bar.regex());
    EXPECT_FALSE(bar.in_selection());
    EXPECT_FALSE(toggle("inSelection")->isEnabled());
    QTest::mouseClick(toggle("regex"), Qt::LeftButton);
    EXPECT_FALSE(bar.regex());
    EXPECT_FALSE(bar.in_selection());
    EXPECT_TRUE(toggle("inSelection")->isEnabled());
    // Three clicks give three signals: the click that also clears in-selection still reports once,
    // so a listener doesn't see a half-changed state followed by a second update.
    EXPECT_EQ(3, options.count());
    // Disabling and enabling the controls keeps in-selection unavailable under a regex.
    QTest::mouseClick(toggle("regex"), Qt::LeftButton);
    // Only the search side is disabled; the replace edit stays usable. Enabling has to look at the
    // regex state again rather than switch every toggle on.
    bar.set_controls_enabled(false);
    EXPECT_FALSE(find->isEnabled());
    EXPECT_TRUE(replace->isEnabled());
    bar.set_controls_enabled(true);
    EXPECT_FALSE(toggle("inSelection")->isEnabled());
}

TEST_F(FindBarTest, UpAndDownBrowseTheHistory) {
    QTest::keyClicks(find, "abc");
    QTest::keyClick(find, Qt::Key_Up);  // empty history: nothing
    EXPECT_EQ(QStringLiteral("abc"), find->text());
    // Starts from a known history, whatever the typing and the Up key above did to it, so the
    // steps below can count on exactly "two" and "one".
    FindHistory::clear();
    FindHistory::add_search("one");
    FindHistory::add_search("two");
    FindHistory::add_replacement("r1");

    const struct {
        Qt::Key key;
        const char* text;
    } steps[] = {{Qt::Key_Up, "two"},   {Qt::Key_Up, "one"}, {Qt::Key_Up, "one"},
                 {Qt::Key_Down, "two"}, {Qt::Key_Down, ""},  {Qt::Key_Down, ""}};
    // Up walks towards older entries and stops at the oldest; Down walks back, and one step past
    // the newest empties the field and stays there. After each step the typing base equals the
    // shown text, so a browsed entry isn't taken for something the user typed over.
    for (const auto& s : steps) {
        QTest::keyClick(find, s.key);
        EXPECT_EQ(QString::fromLatin1(s.text), find->text());
        EXPECT_EQ(find->text(), bar.typing_base());
        // A browsed entry comes up fully selected, so the next key typed replaces it. An empty
        // field has nothing to select.
        if (!find->text().isEmpty()) {
            EXPECT_EQ(find->text(), find->selectedText());
        }
    }
    // Browsing neither adds entries nor changes their order.
    EXPECT_EQ((QStringList{"two", "one"}), FindHistory::searches());

    QTest::keyClicks(find, "zzz");
    QTest::keyClick(find, Qt::Key_Down);  // not browsing: clears
    EXPECT_TRUE(find->text().isEmpty());
    // The replace field browses a list of its own: it shows "r1", not one of the searches.
    QTest::keyClick(replace, Qt::Key_Up);
    EXPECT_EQ(QStringLiteral("r1"), replace->text());
}

// Return and Enter search from either field, forward as 1 and backward as -1 with Shift. In the
// replace field they don't replace anything, nor store the replacement text; only the two replace
// buttons do that.
TEST_F(FindBarTest, EnterSearchesAndTheButtonsReportTheirTexts) {
    bar.set_replace_visible(true);
    QSignalSpy finds(&bar, &FindBar::findRequested);
    QSignalSpy replaces(&bar, &FindBar::replaceRequested);
    QSignalSpy replace_alls(&bar, &FindBar::replaceAllRequested);
    QTest::keyClicks(find, "Foo");
    QTest::keyClicks(replace, "bar");
    QTest::keyClick(replace, Qt::Key_Return);
    QTest::keyClick(replace, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(find, Qt::Key_Enter, Qt::ShiftModifier);
    ASSERT_EQ(3, finds.count());
    EXPECT_EQ(1, finds.at(0).at(0).toInt());
    EXPECT_EQ(-1, finds.at(1).at(0).toInt());
    EXPECT_EQ(-1, finds.at(2).at(0).toInt());
    EXPECT_EQ(0, replaces.count());
    EXPECT_TRUE(FindHistory::replacements().isEmpty());

    // Turned on so that the third signal argument has to be true, which shows that the options are
    // read at the time of the click.
    QTest::mouseClick(toggle("matchCase"), Qt::LeftButton);
    QTest::mouseClick(push("Replace"), Qt::LeftButton);
    QTest::mouseClick(push("Replace All"), Qt::LeftButton);
    ASSERT_EQ(1, replaces.count());
    ASSERT_EQ(1, replace_alls.count());
    // Both signals carry the same leading arguments: search text, replacement text, the match-case
    // state, and a further flag that is off here.
    for (const QList<QVariant>& args : {replaces.at(0), replace_alls.at(0)}) {
        EXPECT_EQ(QStringLiteral("Foo"), args.at(0).toString());
        EXPECT_EQ(QStringLiteral("bar"), args.at(1).toString());
        EXPECT_TRUE(args.at(2).toBool());
        EXPECT_FALSE(args.at(3).toBool());
    }
    // Two clicks with the same replacement leave one entry, not two.
    EXPECT_EQ(QStringList{"bar"}, FindHistory::replacements());
    QTest::mouseClick(push("Find"), Qt::LeftButton);
    EXPECT_EQ(4, finds.count());
}

// Esc asks for closing and stores the texts in the history. The replacement counts only while its
// row is shown: the first Esc stores just "abc", the second, with the row visible, also stores
// "xyz".
TEST_F(FindBarTest, EscCommitsTheTexts) {
    QSignalSpy closes(&bar, &FindBar::closeRequested);
    QTest::keyClicks(find, "abc");
    QTest::keyClicks(replace, "xyz");
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_EQ(1, closes.count());
    EXPECT_EQ(QStringList{"abc"}, FindHistory::searches());
    EXPECT_TRUE(FindHistory::replacements().isEmpty());

    bar.set_replace_visible(true);
    QTest::keyClick(replace, Qt::Key_Escape);
    EXPECT_EQ(2, closes.count());
    EXPECT_EQ(QStringList{"xyz"}, FindHistory::replacements());
    EXPECT_EQ(QStringLiteral("abc"), find->text());  // Esc is the bar's, not the edit's
}

// Compares positions in the bar's own coordinates, because the fields sit in nested widgets whose
// x() is relative to their parents.
TEST_F(FindBarTest, ReplaceRowAlignsTheFieldsAndCarriesTheHighlightToggle) {
    QToolButton* highlight = toggle("highlightAll");
    const auto* find_field = find->parentWidget();
    const auto* replace_field = replace->parentWidget();
    bar.set_replace_visible(true);
    // Qt lays widgets out lazily, so pending events and the layout are flushed first; without this
    // the positions below could be those from before the row appeared.
    QApplication::processEvents();
    bar.layout()->activate();
    EXPECT_TRUE(replace->isVisible());
    EXPECT_EQ(find_field->mapTo(&bar, QPoint()).x(), replace_field->mapTo(&bar, QPoint()).x());
    EXPECT_EQ(14 + 244 + 10, find_field->mapTo(&bar, QPoint()).x());
    // The highlight toggle changes rows. More than 20 pixels below the find field means the second
    // row; less means it is back beside the field. The margin allows for small offsets between
    // widgets centred in one row.
    EXPECT_GT(highlight->mapTo(&bar, QPoint()).y(), find_field->mapTo(&bar, QPoint()).y() + 20);
    bar.set_replace_visible(false);
    bar.layout()->activate();
    EXPECT_FALSE(replace->isVisible());
    EXPECT_LT(highlight->mapTo(&bar, QPoint()).y(), find_field->mapTo(&bar, QPoint()).y() + 20);
}

TEST_F(FindBarTest, SimpleModeHidesRegexInSelectionHighlightAndTheReplaceRow) {
    // The replace row is opened first so that simple mode has something to hide.
    bar.set_replace_visible(true);
    bar.set_simple_mode(true);
    for (const char* role : {"regex", "inSelection", "highlightAll"}) {
        EXPECT_FALSE(toggle(role)->isVisible()) << role;
    }
    EXPECT_FALSE(replace->isVisible());
    for (const char* role : {"matchCase", "wholeWord", "wrap", "close"}) {
        EXPECT_TRUE(toggle(role)->isVisible()) << role;
    }
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(push("Find")->isVisible());
    EXPECT_TRUE(bar.findChild<QLabel*>(QStringLiteral("findCount"))->isVisible());
    bar.set_simple_mode(false);
    EXPECT_TRUE(toggle("regex")->isVisible());
}

// The chevron is told apart by its tooltip, since the object name alone doesn't say which history
// it offers.
TEST_F(FindBarTest, ChevronMenusOfferTheHistoryNewestFirst) {
    QToolButton* chevron = nullptr;
    for (QToolButton* b : bar.findChildren<QToolButton*>(QStringLiteral("findChevron"))) {
        if (b->toolTip() == QLatin1String("Recent searches")) chevron = b;
    }
    ASSERT_NE(nullptr, chevron);
    QTest::mouseClick(chevron, Qt::LeftButton);  // empty: no menu
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());

    FindHistory::add_search("older");
    FindHistory::add_search("newer");
    // The menu has to open without blocking, because the test goes on after the click and reads
    // the open popup. With a nested event loop the click would not return until the menu closed.
    QTest::mouseClick(chevron, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2, menu->actions().size());
    EXPECT_EQ(QStringLiteral("newer"), menu->actions().at(0)->text());
    // Triggering the second action picks "older", which lands in the field fully selected, just as
    // browsing with the keys does.
    menu->actions().at(1)->trigger();
    menu->close();
    EXPECT_EQ(QStringLiteral("older"), find->text());
    EXPECT_EQ(QStringLiteral("older"), find->selectedText());
}

TEST_F(FindBarTest, CountAndErrorColours) {
    auto* count = bar.findChild<QLabel*>(QStringLiteral("findCount"));
    const ThemeManager& theme = ThemeManager::instance();
    bar.set_error(QStringLiteral("missing )"));
    EXPECT_TRUE(bar.error_shown());
    EXPECT_EQ(QStringLiteral("color:%1;").arg(theme.warn.name()), count->styleSheet());
    // A restyle must repaint by the current state: the warning colour stays while an error is
    // shown. The next count ends the error state and brings the dim colour back.
    bar.restyle();
    EXPECT_EQ(QStringLiteral("color:%1;").arg(theme.warn.name()), count->styleSheet());
    bar.set_count(QStringLiteral("1 of 3"));
    EXPECT_FALSE(bar.error_shown());
    EXPECT_EQ(QStringLiteral("1 of 3"), count->text());
    EXPECT_EQ(QStringLiteral("color:%1;").arg(theme.textDim.name()), count->styleSheet());
}

// The error text holds 400 brackets, far wider than the bar can give it. The label shows it
// shortened with an ellipsis (U+2026) and keeps the whole text in its tooltip. The minimum width
// may grow by at most 360 pixels, so a long pattern can't force the window wider. A later count
// clears the tooltip too.
TEST_F(FindBarTest, AnErrorQuotingALongPatternIsCutInTheMiddle) {
    auto* count = bar.findChild<QLabel*>(QStringLiteral("findCount"));
    const QString error = QStringLiteral("missing ): ") + QString(400, QLatin1Char('('));
    const int width_before = bar.minimumSizeHint().width();
    bar.set_error(error);
    EXPECT_TRUE(count->text().contains(QChar(0x2026)));
    EXPECT_EQ(error, count->toolTip());
    EXPECT_LE(bar.minimumSizeHint().width(), width_before + 360);
    bar.set_count(QStringLiteral("1 of 3"));
    EXPECT_EQ(QStringLiteral("1 of 3"), count->text());
    EXPECT_TRUE(count->toolTip().isEmpty());
}

namespace {

// The room a label or a push button leaves for its text, inside its margins, border and padding.
int text_room(QWidget* w) {
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        // The option carries the button's state, size and text to the style, which then takes off
        // border and padding, including those set by a style sheet. The button's own
        // contentsRect() would leave them in.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    return w->contentsRect().width();
}

// Takes only push buttons and labels: whatever isn't a button is cast to a label and used without
// a check.
QString text_of(QWidget* w) {
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    return qobject_cast<QLabel*>(w)->text();
}

}  // namespace

TEST(FindBarTexts, EveryLabelAndButtonFitsItsTextInEachLanguage) {
    test::TempSettings settings;
    test::use_theme(QStringLiteral("slate"), QStringLiteral("dark"));
    // The longest texts the count shows.
    const QStringList counts = {QStringLiteral("No nearby match"),
                                QStringLiteral("No matches in view"), QStringLiteral("Searching…")};
    // The program's interface font, set before any window as the program does.
    const QFont saved_font = QApplication::font();
    QApplication::setFont(FontManager::instance().ui_font());
    // Each language gets a new bar, built after its translators are installed, so no text from the
    // language before remains. The code only names the language in failure messages.
    for (const auto& [language, code] : {std::pair{0, "en"}, {1, "ru"}, {2, "es"}}) {
        ASSERT_TRUE(install_translators(language));
        FindBar bar(nullptr);
        bar.resize(1000, 100);
        bar.set_replace_visible(true);
        bar.show();
        for (const QString& count : counts) {
            bar.set_count(count);
            bar.layout()->activate();
            QApplication::processEvents();
            QList<QWidget*> widgets = {bar.findChild<QLabel*>(QStringLiteral("findCount"))};
            // The unnamed labels are the two row captions. The count has an object name and was
            // put in the list above, so it isn't measured twice.
            for (QLabel* label : bar.findChildren<QLabel*>()) {
                if (label->objectName().isEmpty()) widgets << label;
            }
            for (QPushButton* button : bar.findChildren<QPushButton*>()) widgets << button;
            ASSERT_EQ(6, widgets.size());  // count, two labels, three buttons
            for (QWidget* w : widgets) {
                const QString text = text_of(w);
                // The advance is the width the text needs in the widget's own font; with less room
                // the text would be cut off.
                EXPECT_GE(text_room(w), w->fontMetrics().horizontalAdvance(text))
                    << code << ": \"" << text.toStdString() << "\"";
            }
            const auto* find_field = by_role<QLineEdit>(bar, "find")->parentWidget();
            const auto* replace_field = by_role<QLineEdit>(bar, "replace")->parentWidget();
            EXPECT_EQ(find_field->mapTo(&bar, QPoint()).x(),
                      replace_field->mapTo(&bar, QPoint()).x())
                << code;
            // Equal left edges and equal widths together put the right edges in line as well, even
            // where one caption is longer than the other.
            EXPECT_EQ(find_field->width(), replace_field->width()) << code;
        }
    }
    // Translators, font and theme belong to the whole application and would otherwise carry over
    // into later tests.
    install_translators(0);
    QApplication::setFont(saved_font);
    test::restore_default_theme();
}

namespace {

// The core of the text drawn in a picture: its pixel farthest from the colour at the left edge.
QColor ink(const QImage& image) {
    const QColor ground = image.pixelColor(2, image.height() / 2);
    QColor best = ground;
    int best_distance = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                          std::abs(c.blue() - ground.blue());
            if (d > best_distance) best = c, best_distance = d;
        }
    }
    return best;
}

}  // namespace

// Checks the drawn pixels rather than the palette, because a style sheet can override the palette.
// Both schemes are tried, as light text on dark and dark on light take different theme colours.
TEST(FindBarLooks, DisabledButtonsAreDrawnFaint) {
    test::TempSettings settings;
    for (const char* scheme : {"dark", "light"}) {
        const ThemeManager& theme = test::use_theme(QStringLiteral("slate"), scheme);
        FindBar bar(nullptr);
        bar.resize(1000, 100);
        bar.show();
        QPushButton* button = nullptr;
        for (QPushButton* b : bar.findChildren<QPushButton*>()) {
            // Found by role, not by caption, so the lookup doesn't depend on the language.
            if (b->property("role").toString() == QLatin1String("findNext")) button = b;
        }
        ASSERT_NE(nullptr, button);
        QApplication::processEvents();
        // The enabled colour is checked first, so that the faint one below is known to come from
        // disabling. The tolerance of 12 allows for glyphs whose core isn't fully covered.
        EXPECT_TRUE(test::near(theme.text, ink(button->grab().toImage()), 12)) << scheme;
        bar.set_controls_enabled(false);
        QApplication::processEvents();
        const QImage off = button->grab().toImage();
        test::Grab(button).save(QStringLiteral("findbar-disabled-%1").arg(scheme));
        EXPECT_TRUE(test::near(theme.textFaint, ink(off), 12))
            << scheme << ": " << ink(off).name().toStdString() << " for "
            << theme.textFaint.name().toStdString();
    }
    test::restore_default_theme();
}

// Only ASCII letters count, and other characters are skipped. All capitals give capitals, all
// small give small, a leading capital with small letters after it gives the same shape ("Foo"
// turns "new YORK" into "New york"). A mixed match such as "FooBar", or one without ASCII letters,
// leaves the replacement as it is. A single capital "X" counts as all capitals.
TEST(PreserveCase, FollowsTheMatchCase) {
    const struct {
        const char* match;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"HELLO", "world", "WORLD"},
        {"Hello", "world", "World"},
        {"hello", "WORLD", "world"},
        {"hELLO", "world", "world"},
        {"fooBar", "new York", "new York"},
        {"FooBar", "abc", "abc"},
        {"123", "world", "world"},
        {"\xC3\x84\xC3\xB6", "world", "world"},  // non-ASCII letters only
        {"Foo", "new YORK", "New york"},
        {"X", "abc", "ABC"},
        {"", "abc", "abc"},
        {"1-Go", "  mY way", "  My way"},
        {"HI",
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},  // UTF-8 bytes left alone
        {"hi", "\xC3\x84RGER", "\xC3\x84rger"},
        {"Hi", "\xC3\xA4rger", "\xC3\xA4Rger"},
    };
    // The first letter is looked for on both sides: "1-Go" counts as capitalised by its G, and "
    // mY way" gets its capital on the m after the spaces. In the last case the first ASCII letter
    // is the r, so that is the one raised.
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, preserve_case(c.match, c.replacement))
            << c.match << " / " << c.replacement;
    }
}
