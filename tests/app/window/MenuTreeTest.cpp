// The window's menus: the whole tree as one table, shortcuts that are unique and fire, the
// Project menu's enabling rules, the Appearance menu across a theme switch, the settings the
// View entries write, context help and the packaged installation.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/HelpContext.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeDocument.h"
#include "app/frame/ThemeManager.h"
#include "app/window/CommandPalette.h"
#include "app/workspace/MultiRootFileModel.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app::test {

namespace {

// An action can have several shortcuts, which are joined in their given order, so order matters in
// comparisons. No shortcuts give an empty string, which is how such entries appear in the expected
// table.
QString native(const QList<QKeySequence>& keys) {
    QStringList parts;
    for (const QKeySequence& k : keys) parts.append(k.toString(QKeySequence::NativeText));
    return parts.join(", ");
}
// The bindings are asked from Qt for the running platform, because one standard key can have
// different or additional shortcuts on another desktop. The expected table stays valid without a
// copy for each platform.
QString standard(QKeySequence::StandardKey key) {
    return native(QKeySequence::keyBindings(key));
}
// The fallback counts only when the platform has no binding at all; it is never added to existing
// ones.
QString standard_or(QKeySequence::StandardKey key, const char* fallback) {
    const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    return native(keys.isEmpty() ? QList<QKeySequence>{QKeySequence(fallback)} : keys);
}

// One line per entry: indent, text, object name, shortcuts, and "c" checkable, "-" disabled.
// A submenu line ends in ">"; the Appearance entries follow the themes and are left out here.
void dump(const QMenu* menu, const QString& indent, QStringList& out) {
    // The entries are written in menu order, and each level of submenus adds two spaces of indent.
    // The expected table therefore fixes both order and nesting.
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.append(indent + "---");
        } else if (const QMenu* sub = a->menu()) {
            // The several-argument form of arg replaces all markers in one pass, so a percent sign
            // inside a menu text is not taken for another marker.
            out.append(QStringLiteral("%1%2|%3|>%4")
                           .arg(indent, a->text(), sub->objectName(), a->isEnabled() ? "" : "-"));
            // The menu is recognised by its text, ampersand included, since its object name is
            // empty. Its own line is still written; just its contents are skipped.
            if (a->text() != QLatin1String("&Appearance")) dump(sub, indent + "  ", out);
        } else {
            // A disabled checkable entry ends in both marks, as in "&Preview||Ctrl+Shift+M|c-". A
            // plain enabled entry without name or shortcut ends in three bars.
            out.append(QStringLiteral("%1%2|%3|%4|%5%6")
                           .arg(indent, a->text(), a->objectName(), native(a->shortcuts()),
                                a->isCheckable() ? "c" : "", a->isEnabled() ? "" : "-"));
        }
    }
}

// Each entry of the menu bar must have a menu, since it is used without a check. These top lines
// carry no mark for a disabled state.
QStringList tree_of(MainWindow& window) {
    QStringList out;
    for (const QAction* a : window.menuBar()->actions()) {
        out.append(QStringLiteral("%1|%2|>").arg(a->text(), a->menu()->objectName()));
        dump(a->menu(), "  ", out);
    }
    return out;
}

// Collects the entries that can be triggered, depth first and in menu order. An action that opens
// a submenu is replaced by the contents of that submenu and is not in the result itself, so a
// search through this list cannot find a submenu by its title.
QList<QAction*> all_actions(const QMenu* menu) {
    QList<QAction*> found;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu() != nullptr)
            found += all_actions(a->menu());
        else
            found.append(a);
    }
    return found;
}

QList<QAction*> all_actions(MainWindow& window) {
    QList<QAction*> found;
    for (QAction* a : window.menuBar()->actions()) found += all_actions(a->menu());
    return found;
}

// The text must match exactly, with its ampersand and its kind of dots: "&Open File..." ends in
// three full stops, "&Open Project…" in one ellipsis character. If a text occurs twice, as the
// encoding names do, the first in menu order is returned. A missing entry fails the test and gives
// null.
QAction* find_action(MainWindow& window, const QString& text) {
    for (QAction* a : all_actions(window))
        if (a->text() == text) return a;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

class MenuTree : public WindowTest {};

TEST_F(MenuTree, BuildsEveryEntryWithItsTextNameShortcutAndState) {
    auto window = make_window();
    QStringList encodings, reopen;
    // Each encoding is listed twice at different depths. Under Encoding it is checkable and
    // indented by four spaces; under Reopen with Encoding it is a plain command one level deeper,
    // with six.
    for (int id = 0; id < 7; ++id) {
        const QString label = EditorWidget::encoding_display_name(id);
        encodings.append("    " + label + "|||c");
        reopen.append("      " + label + "|||");
    }
    // The table describes a window as it is just after construction. The project commands stand
    // here as enabled although no project is open; the ProjectMenu tests below read their states
    // after calling update_project_menu.
    QStringList expected = {
        "&File|menuFile|>",
        "  &New||" + standard(QKeySequence::New) + "|",
        "  &Open File...||" + standard(QKeySequence::Open) + "|",
        "  Open &Folder...|||",
        "  Open &Recent||>",
        "  &Project|menuProject|>",
        "    &New Project…|||",
        "    &Open Project…|||",
        "    &Recent Projects||>",
        "    ---",
        "    &Close Project|||",
        "    Close O&ther Projects|||",
        "    Close &All Projects|||",
        "    Rena&me Project…|||",
        "    Exclude from Microsoft Defender…|||",
        "    ---",
        "    Re&build Content Index|||",
        "  ---",
        "  &Save||" + standard(QKeySequence::Save) + "|",
        // Where the desktop's key theme gives Save As no key, it has GNOME's.
        "  Save &As...||" + standard_or(QKeySequence::SaveAs, "Ctrl+Shift+S") + "|",
        "  ---",
        "  Export to PDF…|||-",
        "  ---",
        "  &New Window||Ctrl+Shift+N|",
        "  ---",
        "  Associate File Types…|||",
        "  ---",
        "  E&xit||" + standard(QKeySequence::Quit) + "|",
        "&Edit|menuEdit|>",
        "  &Undo||" + standard(QKeySequence::Undo) + "|",
        "  &Redo||" + standard(QKeySequence::Redo) + "|",
        "  ---",
        "  Cu&t||" + standard(QKeySequence::Cut) + "|",
        "  &Copy||" + standard(QKeySequence::Copy) + "|",
        "  &Paste||" + standard(QKeySequence::Paste) + "|",
        "  ---",
        "  Select &All||" + standard(QKeySequence::SelectAll) + "|",
        "  ---",
        "  &Find...|find|" + standard(QKeySequence::Find) + "|",
        // The standard keys Ctrl+G and Ctrl+Shift+G belong to Go to Line and Source Control.
        "  Find &Next|findNext|F3|",
        "  Find Pre&vious|findPrev|Shift+F3|",
        "  Next &Occurrence||F8|",
        "  Previous O&ccurrence||Shift+F8|",
        "  Go to Next Change|nextChange|F7|",
        "  Go to Previous Change|prevChange|Shift+F7|",
        "  Toggle &Fold||Ctrl+Shift+[|",
        "  Go to &Matching Bracket|goToMatchingBracket|Ctrl+M|",
        "  &Expand Selection|expandSelection|" + native({QKeySequence("Shift+Alt+Right")}) + "|",
        "  Shrin&k Selection|shrinkSelection|" + native({QKeySequence("Shift+Alt+Left")}) + "|",
        "  Select &Line|selectLine|Ctrl+L|",
        "  Find in &Files...|findInFiles|Ctrl+Shift+F|",
        "  &Replace...|replace|" + standard(QKeySequence::Replace) + "|",
        "  Go to &Line…|goToLine|Ctrl+G|",
        "  Line Separators||>",
        "    Windows (CRLF)|||c",
        "    Unix (LF)|||c",
        "    Mac (CR)|||c",
        "  Encod&ing|encodingMenu|>",
    };
    expected += encodings;
    expected.append("    ---");
    expected.append("    &Reopen with Encoding||>");
    expected += reopen;
    expected += QStringList{
        "&View|menuView|>",
        "  Toggle &Side Bar||Ctrl+B|",
        "  Command &Palette…|commandPalette|Ctrl+Shift+P|",
        "  Settings|openSettings|" +
            QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText) + "|",
        "  &Source Control||Ctrl+Shift+G|-",
        "  &Preview||Ctrl+Shift+M|c-",
        "  Show LSP Diagnostics|||c",
        "  Ligatures|||c",
        "  Refresh UE clangd Config|||",
        "  Wrap Indent||>",
        "    None|||c",
        "    Same as Line|||c",
        "    Deep|||c",
        "  &Appearance||>",
        "&Help|menuHelp|>",
        "  Qel &Help|openHelp|F1|",
        "  &Keyboard Shortcuts|||",
        "  &Troubleshooting|||",
        "  ---",
        "  &About|||",
        "  Check for &Updates…|||",
    };
    // Both lists are joined into one text with line breaks, so a mismatch is printed as a
    // difference between lines instead of two long lists.
    const QStringList got = tree_of(*window);
    EXPECT_EQ(expected.join('\n').toStdString(), got.join('\n').toStdString());

    // Never in the menu bar: the projects button's menu shares the Project entries.
    QMenu* group = window->projects_group_menu();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ("menuProjectsGroup", group->objectName());
    const QList<QAction*> shared = group->actions();
    ASSERT_EQ(3, shared.size());
    // The pointers are compared, not the texts. Both menus hold the same three action objects, so
    // an enabled state or a connection set through one menu applies in the other.
    EXPECT_EQ(window->project_menu()->actions().mid(0, 3), shared);
}

TEST_F(MenuTree, APackagedInstallationOffersNeitherAssociationsNorUpdates) {
    // The last value marks the installation as packaged. The seams apply to windows made
    // afterwards, so they have to be set before make_window.
    MainWindow::set_seams_for_new_windows({neighbours, prompts, nullptr, true});
    auto window = make_window();
    const QStringList tree = tree_of(*window);
    // The searched texts must follow the spelling in the menu, ampersands included. With another
    // spelling these negative checks would pass without testing anything; the full table above
    // shows the entries in their exact form.
    EXPECT_FALSE(tree.join('\n').contains("Associate File Types")) << tree.join('\n').toStdString();
    EXPECT_FALSE(tree.join('\n').contains("Check for &Updates"));
    // File keeps one separator before Exit, not two in a row.
    EXPECT_FALSE(tree.join('\n').contains("  ---\n  ---"));
}

TEST_F(MenuTree, EveryShortcutIsUniqueAndFiresItsEntry) {
    auto window = make_window();
    window->show();
    window->activateWindow();
    // Shortcuts are delivered to the active window, so without this wait the key presses below
    // could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QHash<QKeySequence, QString> owner;
    QList<std::pair<QAction*, QKeySequence>> bindings;
    for (QAction* action : all_actions(*window)) {
        // An entry with several platform bindings adds each of them, so a secondary binding that
        // clashes with another entry is found too.
        for (const QKeySequence& key : action->shortcuts()) {
            EXPECT_FALSE(owner.contains(key))
                << key.toString().toStdString() << " on " << owner.value(key).toStdString()
                << " and " << action->text().toStdString();
            owner.insert(key, action->text());
            bindings.append({action, key});
        }
        // Only the key is under test: nothing runs, and entries enabled later take part too.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        // This affects the test window alone. A disabled entry would ignore its key, and a
        // conflict that appears once it becomes enabled would go unnoticed.
        action->setEnabled(true);
    }
    // The loop above finds duplicates but would not notice a shortcut that vanished, so keys that
    // must exist are named here.
    for (const char* key : {"F3", "Shift+F3", "Ctrl+G", "Ctrl+Shift+G", "Ctrl+Shift+P", "F1",
                            "Ctrl+Shift+S"})
        EXPECT_TRUE(owner.contains(QKeySequence(key))) << key;

    window->tabs()->setFocus();
    for (const auto& [action, key] : bindings) {
        // The spy is itself a connection to triggered. It has to be made after the loop that
        // disconnects that signal, or it would be cut off as well.
        QSignalSpy fired(action, &QAction::triggered);
        // Just the first key combination of the sequence is pressed. A shortcut made of two
        // combinations in a row would need more key clicks here.
        QTest::keyClick(window.get(), key[0].key(), key[0].keyboardModifiers());
        // Exactly one signal is expected. When two active actions share a key, Qt treats it as
        // ambiguous and triggers neither, so the count would be 0.
        EXPECT_EQ(1, fired.count())
            << action->text().toStdString() << " by " << key.toString().toStdString();
    }
}

class ProjectMenu : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a usable folder.
        ASSERT_TRUE(dir.isValid());
        window = make_window();
    }
    // Puts the project straight into the window's open list, without going through the open
    // command. The tree panel is not told here, so the new project does not become the active
    // root. The returned path of the project file identifies the project in the later checks.
    QString add_project(const QString& name) {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder + "/.qel");
        const QString file = folder + "/.qel/.qelproject";
        put_project_entry(window->open_projects(), file, {folder}, name);
        return file;
    }
    // Close, Close Other, Close All, Rename, Rebuild, Recent Projects; "1" enabled.
    QString enabled() {
        // The states are worked out by this call, so without it the flags would show the situation
        // before the last change.
        window->update_project_menu();
        QString flags;
        for (const char* text : {"&Close Project", "Close O&ther Projects", "Close &All Projects",
                                 "Rena&me Project…", "Re&build Content Index"})
            flags += find_action(*window, text)->isEnabled() ? '1' : '0';
        // Recent Projects opens a submenu, so find_action cannot see it; it is looked up among the
        // direct entries of the Project menu. If it is missing, its flag is 0.
        const QAction* recent = nullptr;
        for (QAction* a : window->project_menu()->actions())
            if (a->text() == QLatin1String("&Recent Projects")) recent = a;
        flags += recent != nullptr && recent->isEnabled() ? '1' : '0';
        return flags;
    }
    // The projects each command asks to close; the open list is put back afterwards.
    std::vector<QStringList> closed_after(const char* text) {
        neighbours->calls.clear();
        // This is a copy taken before the trigger, because the command may change the list.
        // Putting it back lets the next check start from the same open projects.
        const QList<ProjectEntry> before = window->open_projects();
        find_action(*window, text)->trigger();
        window->open_projects() = before;
        return neighbours->args_of("close_project");
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ProjectMenu, EntriesFollowTheOpenProjectsAndTheActiveRoot) {
    EXPECT_EQ("000001", enabled());
    // The preceding call to enabled has just disabled this entry, and triggering a disabled action
    // does nothing, so no close request may be recorded.
    EXPECT_TRUE(closed_after("Close &All Projects").empty());

    const QString a = add_project("a");
    // In order: Close is on, Close Other is off because there is no second project, and Close All,
    // Rename, Rebuild and Recent Projects are on.
    EXPECT_EQ("101111", enabled());  // the only project is the current one
    EXPECT_EQ(std::vector<QStringList>{{a}}, closed_after("&Close Project"));
    EXPECT_TRUE(closed_after("Close O&ther Projects").empty());

    const QString b = add_project("b");
    // With a second project the first no longer counts as current by default. Close, Close Other,
    // Rename and Rebuild all depend on a current project and turn off; Close All and Recent
    // Projects do not.
    EXPECT_EQ("001001", enabled());  // two projects and no active root: none is current
    // Closing all makes one request per project, in the order of the open list, and not one
    // request with both paths.
    EXPECT_EQ(std::vector<QStringList>({{a}, {b}}), closed_after("Close &All Projects"));

    // The panel has to know which folder belongs to which project before an active root can point
    // to a project. So far the two were only in the window's open list.
    window->project_panel()->set_projects(
        {{a, "a", {{dir.filePath("a")}}}, {b, "b", {{dir.filePath("b")}}}});
    window->project_panel()->set_active_root(dir.filePath("b"));
    // The active root is the folder of b, which makes b the current project. The flags and
    // commands below rest on this, so the test stops here if it is wrong.
    ASSERT_EQ(b, window->current_project());
    EXPECT_EQ("111111", enabled());
    EXPECT_EQ(std::vector<QStringList>{{a}}, closed_after("Close O&ther Projects"));
    neighbours->calls.clear();
    find_action(*window, "Rena&me Project…")->trigger();
    EXPECT_EQ(std::vector<QStringList>{{b}}, neighbours->args_of("rename_project"));
    EXPECT_EQ(QStringList({dir.filePath("b")}), window->project_local_folders(b));
    // A project that is not open gives an empty list and no error.
    EXPECT_TRUE(window->project_local_folders(dir.filePath("none/.qel/.qelproject")).isEmpty());

    // A limit of 0 turns off just the last flag, Recent Projects; the other five stay as they
    // were. The setting is reset afterwards because the store is shared with other tests.
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 0);
    EXPECT_EQ("111110", enabled());
    SettingsStore::instance().reset("settings/file/recentFilesMax");
}

// A plug-in theme as its plug-in delivers it: Slate's dark colours under its own names.
ThemeDocument fixture_theme() {
    QFile slate(QStringLiteral(":/themes/ui-slate.json"));
    EXPECT_TRUE(slate.open(QIODevice::ReadOnly));
    // Both schemes of the fixture reuse these dark colours, even the one marked light. The tests
    // that use it look at names, ids and menu entries, not at colours.
    const QJsonObject colours =
        QJsonDocument::fromJson(slate.readAll()).object().value("dark").toObject();
    QJsonArray schemes;
    // The ampersands in the names are needed: they show whether the menu escapes text that Qt
    // would otherwise read as a mnemonic.
    for (const auto& [id, name, kind] :
         {std::tuple{"day", "Day & Sun", "light"}, std::tuple{"night", "Night", "dark"}}) {
        // Each pass starts from a fresh copy of the colours, and insert replaces any value already
        // stored under the same key.
        QJsonObject scheme = colours;
        scheme.insert("id", id);
        scheme.insert("kind", kind);
        scheme.insert("name", name);
        schemes.append(scheme);
    }
    const QJsonObject root{{"id", "salt"},
                           {"name", "Salt & Pepper"},
                           {"description", "A fixture"},
                           {"base", "slate"},
                           {"schemes", schemes}};
    QString error;
    // The fixture goes through the real parser, so a change in the required format shows here,
    // with the parser's own message.
    std::optional<ThemeDocument> doc = parse_theme_document(QJsonDocument(root).toJson(), &error);
    EXPECT_TRUE(doc) << error.toStdString();
    // The check above does not stop the function, so a failed parse returns an empty document
    // instead of reading an empty optional.
    return doc ? *doc : ThemeDocument{};
}

// Theme and scheme entries: text, with "*" when checked.
QStringList appearance(MainWindow& window) {
    QStringList out;
    for (const QAction* a : window.appearance_menu()->actions())
        out.append(a->isSeparator() ? QString("---") : a->text() + (a->isChecked() ? "*" : ""));
    return out;
}

TEST_F(MenuTree, AppearanceListsThemesOnceAndTheCurrentThemesSchemes) {
    ThemeManager& theme = ThemeManager::instance();
    // Theme and scheme are process-wide, so both ids are kept and restored at the end.
    const QString old_theme = theme.theme_id, old_scheme = theme.scheme_id;
    auto window = make_window();
    theme.set_theme("slate");
    // The menu is rebuilt from the event loop, so it shows the old entries until events have been
    // processed. The same wait follows each later change.
    QCoreApplication::processEvents();
    // The test does not choose the scheme, so the expected list places the star according to the
    // one in use.
    const bool light = theme.scheme_id == "light";
    EXPECT_EQ(QStringList({"Slate*", "Graphite", "---", light ? "Light*" : "Light",
                           light ? "Dark" : "Dark*"}),
              appearance(*window));

    theme.register_themes({fixture_theme()});
    QCoreApplication::processEvents();
    const QStringList listed = appearance(*window);
    // A single ampersand in a menu text marks a mnemonic and is not shown, so the name appears
    // doubled in the menu. strip_mnemonics turns the pair back into one.
    ASSERT_TRUE(listed.contains("Salt && Pepper")) << listed.join(' ').toStdString();
    EXPECT_EQ("Salt & Pepper", strip_mnemonics("Salt && Pepper"));

    theme.set_theme("salt");
    // The menu is rebuilt after the switch, not inside it.
    QCoreApplication::processEvents();
    const QString night = theme.scheme_id == "night" ? "Night*" : "Night";
    const QString day = theme.scheme_id == "day" ? "Day && Sun*" : "Day && Sun";
    // All registered themes stay listed, but below the separator stand just the schemes of the
    // current one: Light and Dark have given way to those of the fixture, in the order of its
    // document.
    EXPECT_EQ(QStringList({"Slate", "Graphite", "Salt && Pepper*", "---", day, night}),
              appearance(*window));
    // Moves to whichever scheme is not current, so a change really takes place.
    theme.set_scheme(theme.scheme_id == "night" ? "day" : "night");
    QCoreApplication::processEvents();
    const QStringList switched = appearance(*window);
    // Two stars are expected, one for the theme and one for the scheme. A third would mean that
    // the previous choice was still checked.
    EXPECT_EQ(2, switched.filter("*").size()) << switched.join(' ').toStdString();
    EXPECT_TRUE(switched.contains(theme.scheme_id == "night" ? "Night*" : "Day && Sun*"));

    // Choosing an entry switches the theme.
    for (QAction* a : window->appearance_menu()->actions())
        if (a->text() == "Slate") a->trigger();
    // The switch itself takes effect at once, without processing events; just the menu waits for
    // the event loop.
    EXPECT_EQ("slate", theme.theme_id);
    // Registering an empty list drops the fixture. Slate is already current by then, so the theme
    // being removed is not in use. The old theme is set before the old scheme because a scheme id
    // belongs to its theme.
    theme.register_themes({});
    theme.set_theme(old_theme);
    theme.set_scheme(old_scheme);
    QCoreApplication::processEvents();
}

TEST_F(MenuTree, WrapIndentAndLigaturesWriteTheirSettings) {
    SettingsStore& store = SettingsStore::instance();
    // Set before the window is built, so the first check shows that the menu reads the stored
    // value at construction.
    store.set_value("settings/editor/wrapIndent", "same");
    auto window = make_window();
    EXPECT_TRUE(find_action(*window, "Same as Line")->isChecked());
    // The order starts from "same" and ends there, so each of the three triggers changes the
    // value.
    for (const auto& [text, value] : {std::pair{"Deep", "deep"}, std::pair{"None", "none"},
                                      std::pair{"Same as Line", "same"}}) {
        find_action(*window, text)->trigger();
        EXPECT_EQ(QString(value), store.value("settings/editor/wrapIndent").toString());
        EXPECT_TRUE(find_action(*window, text)->isChecked());
    }
    QAction* ligatures = find_action(*window, "Ligatures");
    // The starting value is read, not assumed. Two triggers flip it and flip it back, which shows
    // both directions.
    const bool before = store.value("settings/editor/ligatures").toBool();
    EXPECT_EQ(before, ligatures->isChecked());
    ligatures->trigger();
    EXPECT_EQ(!before, store.value("settings/editor/ligatures").toBool());
    ligatures->trigger();
    EXPECT_EQ(before, store.value("settings/editor/ligatures").toBool());

    QAction* lsp = find_action(*window, "Show LSP Diagnostics");
    neighbours->calls.clear();
    const bool lsp_before = store.value("settings/lsp/enabled").toBool();
    lsp->trigger();
    EXPECT_EQ(!lsp_before, store.value("settings/lsp/enabled").toBool());
    store.reset("settings/editor/wrapIndent");
    store.reset("settings/editor/ligatures");
    store.reset("settings/lsp/enabled");
}

TEST_F(MenuTree, HelpKeyOpensTheArticleOfTheFocusedPanel) {
    auto window = make_window();
    auto* panel = new QWidget(window.get());
    // The help context is set on the panel alone. The field inside has none of its own and must
    // get it from its parent, while the field outside has no such parent and gives two empty
    // strings.
    set_help_context(panel, {"20-search/find-in-files", "rules"});
    auto* inside = new QLineEdit(panel);
    auto* outside = new QLineEdit(window.get());
    panel->setGeometry(0, 40, 200, 40);
    outside->setGeometry(0, 100, 200, 30);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    const std::pair<QWidget*, QStringList> cases[] = {
        {inside, {"20-search/find-in-files", "rules"}},
        {outside, {"", ""}},
    };
    for (const auto& [focus, target] : cases) {
        neighbours->calls.clear();
        focus->setFocus();
        // The key goes to the focused field, so the test covers the whole way from the F1 shortcut
        // to the article chosen by focus.
        QTest::keyClick(focus, Qt::Key_F1);
        EXPECT_EQ(std::vector<QStringList>{target}, neighbours->args_of("show_help"));
    }
    neighbours->calls.clear();
    find_action(*window, "&Keyboard Shortcuts")->trigger();
    find_action(*window, "&Troubleshooting")->trigger();
    // These two entries name fixed articles, so the focus, still in the outside field, has no
    // influence. Their second part is empty because they point to no section.
    EXPECT_EQ(std::vector<QStringList>(
                  {{"99-reference/shortcuts", ""}, {"99-reference/troubleshooting", ""}}),
              neighbours->args_of("show_help"));
}

TEST_F(MenuTree, ThePaletteOffersTheMenusAndGivesTheFocusBack) {
    auto window = make_window();
    // Opens a tab first, so there is an editor that can take the focus back when the palette
    // closes.
    window->on_action_new();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->on_action_command_palette();
    CommandPalette* palette = window->command_palette();
    ASSERT_TRUE(palette->isVisible());
    QStringList labels;
    // A label joins the title of the nearest menu and the entry text, both without mnemonics:
    // "Close &All Projects" becomes "Project: Close All Projects", named after its submenu and not
    // after File.
    for (const PaletteEntry& e : palette->entries()) labels.append(e.label);
    EXPECT_TRUE(labels.contains("File: New"));
    EXPECT_TRUE(labels.contains("Project: Close All Projects"));
    EXPECT_TRUE(labels.contains("Edit: Find Next"));
    // The palette leaves out the command that opens it, since choosing that from the palette would
    // be pointless.
    EXPECT_FALSE(labels.contains("View: Command Palette…"));
    EXPECT_FALSE(labels.contains("File: Export to PDF…"));  // disabled
    QTest::keyClick(palette->input(), Qt::Key_Escape);
    EXPECT_FALSE(palette->isVisible());
    QWidget* tab = window->tabs()->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    // The focus may rest on the tab page itself or on a widget inside it, so both are accepted.
    EXPECT_TRUE(focus == tab || tab->isAncestorOf(focus));
}

}  // namespace

}  // namespace qel_app::test
