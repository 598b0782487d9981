// The source-control panel driven as a user would: clicks at the rectangles the delegate paints,
// keys in the message box and the context menu of every kind of row, with the model's roles and
// the rows the sections make; its looks in light and dark with a row hovered and one selected.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/HelpContext.h"
#include "app/viewers/ChangeListModel.h"
#include "app/viewers/ChangeRowDelegate.h"
#include "app/viewers/SourceControlPanel.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

// Splits a repository-relative path at its last slash: "src/both.cpp" gives the name "both.cpp"
// and the folder "src". Without a slash lastIndexOf returns -1, so mid(0) keeps the whole string
// as the name. The folder then needs its own case, because left(-1) would return the whole string
// instead of an empty one.
ChangeItem item(const QString& rel, int index_status, int worktree_status) {
    const qsizetype slash = rel.lastIndexOf('/');
    return {"/repo/" + rel, rel, rel.mid(slash + 1), slash < 0 ? QString() : rel.left(slash), index_status,
            worktree_status};
}

// Every signal of the panel as one line of a log, in the order they came.
struct SignalLog {
    // The connected lambdas capture `this`, so a log must stay where it was built: a copy or a
    // move would leave the signals writing to the old object.
    explicit SignalLog(SourceControlPanel& panel) {
        QObject::connect(&panel, &SourceControlPanel::openDiff, [this](const QString& p, int axis) {
            lines << QStringLiteral("openDiff %1 %2").arg(p).arg(axis);
        });
        // Makes a slot for a signal that carries one string. The lambda keeps the bare `name`
        // pointer, so callers pass string literals, which outlive the connection. Passing both
        // values in one arg() call keeps a "%2" inside the first value from being replaced.
        const auto one = [this](const char* name) {
            return [this, name](const QString& p) { lines << QStringLiteral("%1 %2").arg(name, p); };
        };
        QObject::connect(&panel, &SourceControlPanel::stageFile, one("stageFile"));
        QObject::connect(&panel, &SourceControlPanel::unstageFile, one("unstageFile"));
        QObject::connect(&panel, &SourceControlPanel::discardFile, one("discardFile"));
        QObject::connect(&panel, &SourceControlPanel::ignoreFile, one("ignoreFile"));
        QObject::connect(&panel, &SourceControlPanel::commitRequested, one("commit"));
        QObject::connect(&panel, &SourceControlPanel::stageAll, [this] { lines << "stageAll"; });
        QObject::connect(&panel, &SourceControlPanel::unstageAll, [this] { lines << "unstageAll"; });
        QObject::connect(&panel, &SourceControlPanel::discardAll, [this] { lines << "discardAll"; });
    }
    // Hands over the lines and leaves the log empty, so each check sees just the signals since the
    // previous take().
    QStringList take() { return std::exchange(lines, {}); }
    QStringList lines;
};

class SourceControlPanelTest : public ::testing::Test {
  protected:
    // The panel has to be shown and its events processed before a test asks for rectangles or
    // visibility, since layout happens then. The fixed size keeps the painted positions
    // repeatable.
    void SetUp() override {
        panel.resize(300, 480);
        panel.show();
        QApplication::processEvents();
    }
    // Some cases switch the application-wide theme; putting the default back here keeps that from
    // leaking into the next test.
    void TearDown() override { test::restore_default_theme(); }
    // The rectangle is in the viewport's coordinates, the same ones that click() and a grab of the
    // viewport use. A grab of the whole panel needs an offset added.
    QRect row_rect(int row) const {
        return panel.list_view()->visualRect(panel.model()->index(row, 0));
    }
    // An item view receives its mouse events on the viewport, so the click goes there and not to
    // the list widget itself.
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(panel.list_view()->viewport(), button, {}, at);
    }

    // Member order matters: the settings are in place before the panel is constructed and outlast
    // it, and the log needs a finished panel to connect to.
    test::TempSettings settings;
    SourceControlPanel panel;
    SignalLog log{panel};
};

// The four files of most cases: one in both sections, one staged, a modified and an untracked one.
const QList<ChangeItem> kItems = {item("src/both.cpp", 2, 1), item("staged.txt", 1, 0), item("lib/mod.h", 0, 1),
                                  item("new dir/notes.md", 0, 4)};

// Flattens the rows to text so that a whole layout is compared at once, order included. A header
// reads "header staged 2"; a file reads section, path, name, folder in brackets and status code.
QStringList dump(const ChangeListModel& model) {
    QStringList out;
    for (const ChangeRow& r : model.rows())
        out << (r.is_header ? QStringLiteral("header %1 %2").arg(r.staged ? "staged" : "changes").arg(r.count)
                            : QStringLiteral("%1 %2 %3 [%4] %5")
                                  .arg(r.staged ? "staged" : "changes", r.path, r.name, r.folder)
                                  .arg(r.status));
    return out;
}

// kItems becomes seven rows, and the other cases rely on this numbering: 0 staged header, 1
// both.cpp, 2 staged.txt, 3 changes header, 4 both.cpp again, 5 mod.h, 6 notes.md. Row 1 carries
// both.cpp's index status 2 and row 4 its worktree status 1.
TEST_F(SourceControlPanelTest, SectionsListAFileChangedOnBothSidesTwiceWithBothLetters) {
    panel.set_changes(kItems);
    EXPECT_EQ(dump(*panel.model()),
              (QStringList{"header staged 2", "staged /repo/src/both.cpp both.cpp [src] 2",
                           "staged /repo/staged.txt staged.txt [] 1", "header changes 3",
                           "changes /repo/src/both.cpp both.cpp [src] 1", "changes /repo/lib/mod.h mod.h [lib] 1",
                           "changes /repo/new dir/notes.md notes.md [new dir] 4"}));
    // The counts cover file rows without headers. Four items give 2 + 3 = 5, because both.cpp
    // counts in each section.
    EXPECT_EQ(panel.staged_count(), 2);
    EXPECT_EQ(panel.unstaged_count(), 3);
    // Only unstaged files: no staged header at all.
    panel.set_changes({item("a.txt", 0, 3)});
    EXPECT_EQ(dump(*panel.model()), (QStringList{"header changes 1", "changes /repo/a.txt a.txt [] 3"}));
    EXPECT_EQ(panel.staged_count(), 0);

    // The letters as painted: "A" in `add` in the staged row, "M" in `warn` in the other.
    panel.set_changes(kItems);
    // Lets the list lay out and paint the new rows before their rectangles are read and the
    // viewport is grabbed.
    QApplication::processEvents();
    const ThemeManager& theme = ThemeManager::instance();
    const test::Grab grab(panel.list_view()->viewport());
    // One matching pixel anywhere in the rectangle is enough. Antialiased edges blend into the
    // background, so just the core of a letter's strokes comes close to the full colour; the 0.5
    // aims at pixel centres.
    const auto shows = [&](const QRect& r, const QColor& c) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (test::near(grab.pixel(x + 0.5, y + 0.5), c, 24)) return true;
        return false;
    };
    EXPECT_TRUE(shows(ChangeRowDelegate::letter_rect(row_rect(1)), theme.add));
    // The opposite check on the same row shows that the section's own status picks the colour, as
    // both.cpp would be `warn` by its worktree status.
    EXPECT_FALSE(shows(ChangeRowDelegate::letter_rect(row_rect(1)), theme.warn));
    EXPECT_TRUE(shows(ChangeRowDelegate::letter_rect(row_rect(4)), theme.warn));
    EXPECT_TRUE(shows(ChangeRowDelegate::letter_rect(row_rect(6)), theme.add));  // "U"
    struct Letter {
        int code;
        const char* text;
    };
    // Codes 1 to 5 have a letter; 0 and the values just outside the range, -1 and 6, must give
    // empty text.
    for (const Letter& l : {Letter{0, ""}, Letter{1, "M"}, Letter{2, "A"}, Letter{3, "D"}, Letter{4, "U"},
                            Letter{5, "!"}, Letter{6, ""}, Letter{-1, ""}})
        EXPECT_EQ(status_letter(l.code), l.text) << l.code;
}

TEST_F(SourceControlPanelTest, ClicksAtTheButtonsAndElsewhereInARow) {
    panel.set_changes(kItems);
    QApplication::processEvents();
    struct Case {
        int row;
        bool on_button;
        QStringList signals_;
    };
    // A button acts on its row's section: unstage in the staged one, stage in the other. A click
    // elsewhere on a file opens its diff, with axis 1 for staged and 0 for unstaged, and on a
    // header does nothing.
    const Case cases[] = {
        {0, true, {"unstageAll"}},
        {0, false, {}},
        {3, true, {"stageAll"}},
        {3, false, {}},
        {1, true, {"unstageFile /repo/src/both.cpp"}},
        {1, false, {"openDiff /repo/src/both.cpp 1"}},
        {4, true, {"stageFile /repo/src/both.cpp"}},
        {5, false, {"openDiff /repo/lib/mod.h 0"}},
        {6, true, {"stageFile /repo/new dir/notes.md"}},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: 41 is row 4 on its button, 30
        // is row 3 off it.
        SCOPED_TRACE(c.row * 10 + c.on_button);
        const QRect r = row_rect(c.row);
        // An empty rectangle would send the click to a meaningless spot, and the cases that expect
        // no signal would then pass without testing anything.
        ASSERT_FALSE(r.isEmpty());
        // The other point lies 40 pixels in from the left edge at mid-height, well away from the
        // button.
        const QPoint at = c.on_button ? ChangeRowDelegate::button_rect(r).center() : QPoint(r.left() + 40, r.center().y());
        click(at);
        // Comparing the full list also catches extra signals, such as a button click that opens
        // the diff as well.
        EXPECT_EQ(log.take(), c.signals_);
    }
    // Only a left-button release counts.
    click(ChangeRowDelegate::button_rect(row_rect(0)).center(), Qt::RightButton);
    click(QPoint(row_rect(1).left() + 40, row_rect(1).center().y()), Qt::MiddleButton);
    EXPECT_EQ(log.take(), QStringList());
}

TEST_F(SourceControlPanelTest, TheContextMenuOfEveryKindOfRow) {
    panel.set_changes(kItems);
    struct Case {
        int row;
        QStringList entries;
        QStringList signals_;
    };
    // The entries depend on section and status. The untracked file in row 6 offers "Add to
    // .gitignore" where the modified one in row 5 offers "Discard Changes", and the staged file in
    // row 2 has neither.
    const Case cases[] = {
        {0, {"Unstage All"}, {"unstageAll"}},
        {3, {"Stage All", "Discard All Changes"}, {"stageAll", "discardAll"}},
        {2, {"Unstage Changes", "Open Changes"}, {"unstageFile /repo/staged.txt", "openDiff /repo/staged.txt 1"}},
        {6,
         {"Stage Changes", "Add to .gitignore", "Open Changes"},
         {"stageFile /repo/new dir/notes.md", "ignoreFile /repo/new dir/notes.md", "openDiff /repo/new dir/notes.md 0"}},
        {5,
         {"Stage Changes", "Discard Changes", "Open Changes"},
         {"stageFile /repo/lib/mod.h", "discardFile /repo/lib/mod.h", "openDiff /repo/lib/mod.h 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The caller owns the returned menu, so the unique_ptr deletes it at the end of each pass.
        std::unique_ptr<QMenu> menu(panel.context_menu_for(panel.model()->index(c.row, 0)));
        ASSERT_NE(menu, nullptr);
        QStringList entries;
        // Triggers the entries in menu order without opening the menu, so the log lines up with
        // the entry texts. The signals reach just the log here, so the model stays the same for
        // the next case.
        for (QAction* a : menu->actions()) {
            entries << a->text();
            a->trigger();
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(log.take(), c.signals_);
    }
    EXPECT_EQ(panel.context_menu_for(QModelIndex()), nullptr);
    // With this policy the view reports a context-menu request as a signal instead of handling it
    // itself. The menus above were built by direct calls, so the policy is checked separately.
    EXPECT_EQ(panel.list_view()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(SourceControlPanelTest, CommitNeedsStagedFilesAndAMessageBeyondSpaces) {
    QPlainTextEdit* box = panel.message_box();
    QPushButton* commit = panel.commit_button();
    // Before any changes are set nothing is staged, so the box and the button both start disabled.
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_FALSE(box->isEnabled());
    panel.set_changes(kItems);
    ASSERT_TRUE(box->isEnabled());
    panel.activateWindow();
    box->setFocus();
    QTest::keyClicks(box, "   ");
    EXPECT_FALSE(commit->isEnabled());
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // The Enter key of the number pad arrives as Key_Enter with KeypadModifier, unlike the main
    // Return key, so both forms of the shortcut are pressed.
    QTest::keyClick(box, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(box->toPlainText(), "   ");  // no line break either
    EXPECT_EQ(log.take(), QStringList());

    QTest::keyClicks(box, "Fix it");
    QTest::keyClick(box, Qt::Key_Return);  // a plain Return is a line break
    QTest::keyClicks(box, "Body  ");
    EXPECT_TRUE(commit->isEnabled());
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // The emitted message is trimmed at both ends while the inner line break stays. The box keeps
    // its text as typed, with three leading and two trailing spaces.
    EXPECT_EQ(log.take(), QStringList{"commit Fix it\nBody"});
    EXPECT_EQ(box->toPlainText(), "   Fix it\nBody  ");
    // The button must send the same trimmed message as the shortcut. The text is still there to
    // send because committing does not empty the box.
    QTest::mouseClick(commit, Qt::LeftButton);
    EXPECT_EQ(log.take(), QStringList{"commit Fix it\nBody"});

    // Only unstaged files: nothing to commit, whatever is typed.
    panel.set_changes({item("a.txt", 0, 1)});
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(commit->isEnabled());
    panel.set_changes(kItems);
    // Nothing was typed again, so the button coming back shows that the message outlived the spell
    // without staged files.
    EXPECT_TRUE(commit->isEnabled());
    // A message in place of the list: disabled, text kept.
    panel.show_message("No changes");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_FALSE(box->toPlainText().isEmpty());
    EXPECT_TRUE(panel.list_view()->isHidden());
    EXPECT_TRUE(panel.message_label()->isVisible());
    EXPECT_EQ(panel.message_label()->text(), "No changes");
    // Showing a message also empties the model, so the staged count falls to zero with it.
    EXPECT_EQ(panel.model()->rowCount(), 0);
    EXPECT_EQ(panel.staged_count(), 0);
    // The typed text survives show_message() and goes away with this separate call.
    panel.clear_message();
    EXPECT_TRUE(box->toPlainText().isEmpty());
    panel.set_changes(kItems);
    // A new set of changes is enough to swap the message for the list again.
    EXPECT_TRUE(panel.list_view()->isVisible());
    EXPECT_TRUE(panel.message_label()->isHidden());
}

TEST_F(SourceControlPanelTest, BranchInThePlaceholderAndMainWhenEmpty) {
    EXPECT_EQ(panel.branch(), "main");
    EXPECT_EQ(panel.message_box()->placeholderText(), "Message (Ctrl+Enter to commit on main)");
    panel.set_branch("feature/Ветка");
    EXPECT_EQ(panel.message_box()->placeholderText(), "Message (Ctrl+Enter to commit on feature/Ветка)");
    panel.show_message("Not a git repository");
    // Replacing the list with a message leaves the branch name alone; an empty name is what brings
    // back "main".
    EXPECT_EQ(panel.branch(), "feature/Ветка");
    panel.set_branch(QString());
    EXPECT_EQ(panel.branch(), "main");
    EXPECT_EQ(panel.message_box()->placeholderText(), "Message (Ctrl+Enter to commit on main)");
    EXPECT_EQ(help_context_of(&panel), (help::HelpTarget{"70-git/overview", ""}));
    EXPECT_EQ(panel.commit_button()->text(), QString::fromUtf8("✓  Commit"));
    EXPECT_EQ(panel.message_box()->height(), 56);
    EXPECT_EQ(panel.commit_button()->height(), 30);
}

TEST_F(SourceControlPanelTest, TheModelAnswersOnlyItsSevenRoles) {
    panel.set_changes(kItems);
    const ChangeListModel& model = *panel.model();
    // One header row and one file row, since both kinds must give a valid value for all seven
    // roles, even those that mean little for a header.
    for (int row : {0, 1}) {
        const QModelIndex index = model.index(row, 0);
        for (int role = 0; role < 600; ++role) {
            // Qt::UserRole is 256, so the model's own roles are 257 to 263. Scanning from 0 to 599
            // also covers Qt's built-in roles, such as DisplayRole, which must stay unanswered.
            const bool own = role >= Qt::UserRole + 1 && role <= Qt::UserRole + 7;
            EXPECT_EQ(model.data(index, role).isValid(), own) << role;
        }
    }
    // The bare numbers pin the role values: 259 is the path and 263 the count, so reordering the
    // roles fails here even if the names still compile.
    EXPECT_EQ(model.data(model.index(1, 0), 259).toString(), "/repo/src/both.cpp");
    EXPECT_EQ(model.data(model.index(0, 0), 263).toInt(), 2);
    // Row 99 does not exist, so index() yields an invalid index and data() must answer it with an
    // invalid value.
    EXPECT_FALSE(model.data(model.index(99, 0), 257).isValid());
    // A header stays enabled but cannot be selected; a file row can be both.
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(model.index(1, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(SourceControlPanelTest, RowHeightsFollowTheListFont) {
    panel.set_changes(kItems);
    QApplication::processEvents();
    // File rows have a minimum of the theme's row height or 24, whichever is larger, while headers
    // have a plain minimum of 24.
    const int row_h = std::max(ThemeManager::instance().rowH, 24);
    QFont big = panel.font();
    big.setPixelSize(40);
    panel.set_list_font(big);
    QApplication::processEvents();
    // A row needs its font's height plus 8 pixels. At 40 pixels that exceeds the 24-pixel minimum,
    // so the text decides.
    const int text_h = QFontMetrics(big).height() + 8;
    EXPECT_EQ(row_rect(0).height(), std::max(text_h, 24));
    EXPECT_EQ(row_rect(1).height(), std::max(text_h, row_h));
    QFont small = big;
    small.setPixelSize(6);
    // Going from the large font to a tiny one shows that rows shrink again, down to their
    // minimums, and do not keep the earlier height.
    panel.set_list_font(small);
    QApplication::processEvents();
    EXPECT_EQ(row_rect(0).height(), 24);
    EXPECT_EQ(row_rect(1).height(), row_h);
}

TEST_F(SourceControlPanelTest, LooksInLightAndDarkWithARowHoveredAndOneSelected) {
    panel.set_branch("main");
    panel.set_changes(kItems);
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = test::use_theme("slate", scheme);
        QApplication::processEvents();
        // Selection and hover sit on different rows, 2 and 5, so each look can be probed by
        // itself.
        panel.list_view()->setCurrentIndex(panel.model()->index(2, 0));
        const QRect hovered = row_rect(5);
        QTest::mouseMove(panel.list_view()->viewport(), hovered.center());
        QApplication::processEvents();
        const test::Grab grab(&panel);
        grab.save(QStringLiteral("source-control-panel-%1").arg(scheme));
        const QPoint list = panel.list_view()->viewport()->mapTo(&panel, QPoint(0, 0));
        // Row rectangles are relative to the viewport but the grab covers the whole panel, so the
        // viewport's offset is added to each point.
        const auto at = [&](QPoint p) { return grab.pixel(list.x() + p.x() + 0.5, list.y() + p.y() + 0.5); };
        const QRect header = row_rect(0);
        // The probes sit 60 pixels in from the right edge and 2 below the top, to hit the row's
        // fill and not its text or button.
        EXPECT_TRUE(test::near(at({header.right() - 60, header.top() + 2}), theme.chrome2));
        const QRect selected = row_rect(2);
        // `accentDim` is translucent, so the expected colour is its blend over the panel colour by
        // its own alpha. Selected and hovered rows share this fill; the solid accent at the left
        // edge is checked on the selected one.
        const QColor dim = test::blend(theme.panel, theme.accentDim, theme.accentDim.alphaF());
        EXPECT_TRUE(test::near(at({selected.right() - 60, selected.top() + 2}), dim));
        EXPECT_TRUE(test::near(at({selected.left(), selected.center().y()}), theme.accent));
        EXPECT_TRUE(test::near(at({hovered.right() - 60, hovered.top() + 2}), dim));
        // The hovered row's button on its tint; an idle row's button area shows the panel.
        const QRect tint = ChangeRowDelegate::button_rect(hovered).adjusted(0, 4, 0, -4);
        // The tint is `add` at alpha 34 of 255, about 13 percent, over the row's fill: a channel
        // of 100 under one of 200 comes to about 113.
        const QColor tinted = test::blend(dim, theme.add, 34 / 255.0);
        EXPECT_TRUE(test::near(at({tint.left() + 2, tint.top() + 2}), tinted, 4));
        const QRect idle = ChangeRowDelegate::button_rect(row_rect(4));
        EXPECT_TRUE(test::near(at({idle.left() + 2, idle.top() + 5}), theme.panel));
        // The box's outline keeps the alpha of a translucent `border`.
        QWidget* box = panel.message_box();
        EXPECT_TRUE(test::near(grab.pixel(box->x() + box->width() / 2 + 0.5, box->y() + 0.5),
                               test::blend(theme.panel, theme.border, theme.border.alphaF()), 6));
        // The heading and the box in the theme's colours.
        EXPECT_TRUE(test::near(grab.pixel(panel.message_box()->geometry().right() - 10, panel.message_box()->y() + 44), theme.bg));
    }
}

// The badges are the icon font's glyphs in their kind's colours, not the empty boxes of a font
// without them: each idle row's badge as grabbed (nothing here has registered the icon font
// before) matches the badge drawn once the program's start-up registration has run.
TEST_F(SourceControlPanelTest, FileBadgesShowTheIconGlyphsInTheirKindColours) {
    panel.set_changes(kItems);
    // Parks the pointer in the bottom left corner of the viewport, off the file rows, so that
    // their badges sit on the plain panel colour.
    QTest::mouseMove(panel.list_view()->viewport(),
                     QPoint(1, panel.list_view()->viewport()->height() - 1));
    // Keeps each picture with its pixel ratio, because both schemes have to be grabbed before the
    // fonts are registered below.
    struct Shot {
        const char* scheme;
        QImage image;
        qreal ratio;
    };
    std::vector<Shot> shots;
    for (const char* scheme : {"light", "dark"}) {
        test::use_theme("slate", scheme);
        QApplication::processEvents();
        const test::Grab grab(panel.list_view()->viewport());
        shots.push_back({scheme, grab.image, grab.ratio});
    }
    // Must come after both grabs. Registered earlier, the icon font would be there for the panel
    // too, and the comparison could not show that the panel gets its glyphs by itself.
    FontManager::register_fonts();
    const int ink = 48;
    const auto differs = [](const QColor& a, const QColor& b, int by) {
        return !test::near(a, b, by);
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.scheme);
        // Sets the scheme of this shot again, since the loop above ended on dark and the expected
        // badge must use the same colours as the grab.
        const ThemeManager& theme = test::use_theme("slate", shot.scheme);
        // The file rows; 0 and 3 are headers.
        for (const int row : {1, 2, 4, 5, 6}) {
            SCOPED_TRACE(row);
            const QRect r = row_rect(row);
            const QString name =
                panel.model()->index(row, 0).data(ChangeListModel::NameRole).toString();
            // The image is sized in device pixels: a row of 300 by 24 at ratio 2 needs 600 by 48.
            // With the ratio set on it, the painter below still works in logical coordinates.
            QImage expected(r.size() * shot.ratio, QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(shot.ratio);
            expected.fill(theme.panel);
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::TextAntialiasing);
                p.setFont(panel.list_view()->font());
                // The image starts at the row's top, so the vertical centre is taken relative to
                // that and not to the viewport.
                paint_file_badge(&p, 12, r.center().y() - r.top(), QFileInfo(name).suffix(),
                                 theme.is_light, theme);
            }
            const QColor kind = file_type_color(QFileInfo(name).suffix(), theme.is_light, theme);
            int inked = 0, mismatched = 0;
            bool coloured = false;
            for (int y = 0; y < expected.height(); ++y) {
                // Compares just the strip from 8 to 28 logical pixels, around the badge, so the
                // file name does not take part. At ratio 2 that is device columns 16 to 55.
                for (int x = int(8 * shot.ratio); x < int(28 * shot.ratio); ++x) {
                    const QColor want = expected.pixelColor(x, y);
                    const QColor got = shot.image.pixelColor(int(r.left() * shot.ratio) + x,
                                                             int(r.top() * shot.ratio) + y);
                    // A pixel counts as ink when it is clearly off the panel colour. Comparing ink
                    // with ink checks the glyph's shape and tolerates small differences in
                    // antialiasing.
                    const bool want_ink = differs(want, theme.panel, ink);
                    inked += want_ink;
                    mismatched += want_ink != differs(got, theme.panel, ink);
                    coloured = coloured || test::near(got, kind, 24);
                }
            }
            // Without a minimum of ink, a blank expected image would match a blank grab and prove
            // nothing.
            EXPECT_GT(inked, 12) << name.toStdString();
            // Up to a tenth of the ink may disagree, rounded down: 85 inked pixels allow 8
            // mismatches.
            EXPECT_LE(mismatched, inked / 10) << name.toStdString();
            EXPECT_TRUE(coloured) << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace qel_app
