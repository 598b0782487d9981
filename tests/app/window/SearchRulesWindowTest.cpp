// The window's search rules: roots compiled with every project that lists them across windows,
// file sets from the first project file, nothing handed on before the plug-ins load, closing
// windows, rule-file errors and the project's "search.json".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "WindowFakes.h"
#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/ProjectSearchFile.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchRuleFiles.h"
#include "app/window/PluginLoading.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app::test {

namespace {

// Records what the window hands on, per window.
class RulesNeighbours : public RecordingNeighbours {
  public:
    // Both lists keep handovers in order of arrival, so back() is the latest state this window was
    // given and size() counts the handovers.
    std::vector<SearchRulesHandover> rules;
    std::vector<FilterSetsHandover> sets;
    // Stores its own copy of the struct, so a test can look at it after the call has returned.
    // Nothing is passed on to the page here: a test that needs rules or sets in the page must set
    // them there itself.
    void hand_search_rules(QWidget*, const void*, const SearchRulesHandover& h) override {
        rules.push_back(h);
    }
    void hand_filter_sets(QWidget*, const FilterSetsHandover& h) override { sets.push_back(h); }
};

// Owns the windows and the temporary folder of a test, and runs it as if the plug-ins were loaded.
// A test of the state before loading has to clear the flag itself, before it adds a window.
class SearchRulesWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The flag outlives the test, so its earlier value is kept here and put back in TearDown.
        was_loaded = plugins_loaded;
        plugins_loaded = true;
    }
    void TearDown() override {
        // The windows go first, while the flag and the base fixture are still as the test left
        // them. Pointers returned by add_window end here.
        windows.clear();
        plugins_loaded = was_loaded;
        WindowTest::TearDown();
    }

    // Seams apply to windows made afterwards, so they are set right before each make_window; that
    // gives every window its own recorder. The returned pointer stays valid when the vector grows,
    // since only the owning pointers move.
    MainWindow* add_window(std::shared_ptr<RulesNeighbours> seen) {
        MainWindow::set_seams_for_new_windows({seen, prompts});
        windows.push_back(make_window());
        return windows.back().get();
    }
    QString write(const QString& relative, const QByteArray& text) {
        return write_under(dir.path(), relative, text);
    }
    // A project at `home` with its home and the shared folder.
    QString project(const QString& home, const QByteArray& file_sets) {
        QDir().mkpath(dir.path() + "/shared");
        // `file_sets` goes in as raw JSON and must be a complete value: {"mine": ["*.a"]} gives
        // {"fileSets": {"mine": ["*.a"]}}.
        write(home + "/.qel/search.json", "{\"fileSets\": " + file_sets + "}\n");
        // The folder paths count from the project's home, not from its ".qel": for home "a" they
        // are <dir>/a and <dir>/shared. Two projects made here therefore share one root. The
        // result is the project file's path, which open_project takes.
        return write(home + "/.qel/.qelproject",
                     R"({"version": 1, "folders": [{"path": "."}, {"path": "../shared"}]})");
    }
    // The project files in the order of the handover, which the callers compare too. A root that
    // was not handed on gives an empty list.
    QStringList summary_projects(const SearchRulesHandover& h, const QString& root) {
        QStringList out;
        for (const RootRuleSummary& s : h.summaries.value(root)) out.append(s.project_file);
        return out;
    }

    // "id|title|patterns" per entry.
    static QStringList flat(const QList<FilterSetEntry>& entries) {
        QStringList out;
        for (const FilterSetEntry& e : entries)
            out.append(e.id + "|" + e.title + "|" + e.patterns.join(","));
        return out;
    }

    QTemporaryDir dir;
    bool was_loaded = false;
    std::vector<std::unique_ptr<MainWindow>> windows;
};

TEST_F(SearchRulesWindow, ARootOfTwoProjectsInTwoWindowsIsCompiledWithBoth) {
    const QString a = project("a", R"({"mine": ["*.a"]})");
    const QString b = project("b", R"({"theirs": ["*.b"]})");
    auto seen_first = std::make_shared<RulesNeighbours>();
    auto seen_second = std::make_shared<RulesNeighbours>();
    MainWindow* first = add_window(seen_first);
    MainWindow* second = add_window(seen_second);
    // Project b opens first, yet a is expected first below, so the order cannot come from the
    // order of opening. When b opens, a is not open anywhere; the second window can list both only
    // if opening a in the first window hands it new rules.
    ASSERT_TRUE(second->open_project(b));
    ASSERT_TRUE(first->open_project(a));
    const QString shared = dir.path() + "/shared";

    ASSERT_FALSE(seen_first->rules.empty());
    // Refers into the recorder's vector, so it holds only until the next handover; its uses all
    // come before the refresh at the end of the test.
    const SearchRulesHandover& last = seen_first->rules.back();
    EXPECT_EQ((QStringList{a, b}), summary_projects(last, shared));
    EXPECT_EQ(QStringList{a}, summary_projects(last, dir.path() + "/a"));
    ASSERT_TRUE(last.rules.value(shared) != nullptr);
    // The file-table service learns each root with this window's owning project.
    QHash<QString, QString> owners;
    // Filled into a hash because the order of the specs is not part of the check.
    for (const RootSpec& spec : last.specs) owners.insert(spec.root, spec.project_file);
    EXPECT_EQ(a, owners.value(shared));
    EXPECT_EQ(a, owners.value(dir.path() + "/a"));
    EXPECT_EQ((QStringList{a, b}), summary_projects(seen_second->rules.back(), shared));
    // The same root has another owner in this window: b, although a stands first in its summaries.
    // If the root is missing, the empty string differs from b and the check fails.
    EXPECT_EQ(b, [&] {
        for (const RootSpec& spec : seen_second->rules.back().specs)
            if (spec.root == shared) return spec.project_file;
        return QString();
    }());

    // The shared root's sets come from the project file that sorts first, in both windows.
    for (const auto& seen : {seen_first, seen_second}) {
        ASSERT_FALSE(seen->sets.empty());
        const FilterSetsHandover& sets = seen->sets.back();
        // The path of a's project file sorts before b's, so "mine" wins even in the window that
        // opened b. The sets are not merged: "theirs" resolves to no patterns for this root.
        EXPECT_EQ(QStringList{"mine|mine|*.a"}, flat(sets.project_sets.value(shared)));
        EXPECT_EQ(QStringList{"*.a"}, sets.resolver(shared, {"mine"}));
        EXPECT_TRUE(sets.resolver(shared, {"theirs"}).isEmpty());
        EXPECT_TRUE(sets.groups[3].isEmpty());
        EXPECT_FALSE(sets.groups[0].isEmpty());
        EXPECT_FALSE(sets.groups[1].isEmpty());
    }
    // The folder b is listed by project b alone, so its own set still applies there.
    EXPECT_EQ(QStringList{"theirs|theirs|*.b"},
              flat(seen_second->sets.back().project_sets.value(dir.path() + "/b")));

    // A broken "search.json" keeps the sets of its last good reading.
    write("a/.qel/search.json", "{ broken");
    refresh_search_rules_in_all_windows();
    EXPECT_EQ(QStringList{"*.a"}, seen_first->sets.back().resolver(shared, {"mine"}));
}

TEST_F(SearchRulesWindow, NothingIsHandedOnBeforeThePluginsLoad) {
    const QString a = project("a", "{}");
    // SetUp has set the flag, so it is cleared before the window exists and the project opens;
    // otherwise opening would already hand rules on.
    plugins_loaded = false;
    auto seen = std::make_shared<RulesNeighbours>();
    MainWindow* window = add_window(seen);
    ASSERT_TRUE(window->open_project(a));
    refresh_search_rules_in_all_windows();
    EXPECT_GE(seen->count("refresh_search_rules"), 2);  // the page's workspace goes on
    EXPECT_TRUE(seen->rules.empty());
    EXPECT_TRUE(seen->sets.empty());
    plugins_loaded = true;
    refresh_search_rules_in_all_windows();
    // Exactly one of each: the calls made before loading were dropped, not queued for later.
    EXPECT_EQ(1u, seen->rules.size());
    EXPECT_EQ(1u, seen->sets.size());
}

TEST_F(SearchRulesWindow, AClosingWindowUpdatesOnlyItsPagesWorkspace) {
    const QString a = project("a", "{}");
    const QString b = project("b", "{}");
    auto seen_first = std::make_shared<RulesNeighbours>();
    auto seen_second = std::make_shared<RulesNeighbours>();
    MainWindow* first = add_window(seen_first);
    MainWindow* second = add_window(seen_second);
    ASSERT_TRUE(first->open_project(a));
    ASSERT_TRUE(second->open_project(b));
    second->show();
    ASSERT_TRUE(second->close());
    // The closed window is still owned by the fixture, so the refresh below still meets it and has
    // to tell it apart by this state.
    ASSERT_TRUE(second->closing());
    // Opening b has already left calls and rules in the recorder. Without clearing them, the count
    // of one and the empty list below would say nothing about the refresh.
    seen_second->calls.clear();
    seen_second->rules.clear();
    refresh_search_rules_in_all_windows();
    EXPECT_EQ(1, seen_second->count("refresh_search_rules"));
    EXPECT_TRUE(seen_second->rules.empty());
    // The other window no longer counts the closed window's project.
    EXPECT_EQ(QStringList{a}, summary_projects(seen_first->rules.back(), dir.path() + "/shared"));
}

TEST_F(SearchRulesWindow, ARuleFileErrorShowsInTheActiveWindowOnly) {
    auto seen_first = std::make_shared<RulesNeighbours>();
    auto seen_second = std::make_shared<RulesNeighbours>();
    MainWindow* first = add_window(seen_first);
    MainWindow* second = add_window(seen_second);
    first->show();
    second->show();
    second->activateWindow();
    // The message goes to the active window, so without one there is nothing to compare.
    if (!QTest::qWaitForWindowActive(second)) GTEST_SKIP() << "no active window on this platform";
    struct Case {
        RuleFileError error;
        QString text;
    };
    const Case cases[] = {
        {{"search-excludes.txt", 3, "bad line"},
         "Search rules could not be read: search-excludes.txt:3"},
        {{"file-sets.json", 0, "not an object"},
         "Search rules could not be read: file-sets.json — not an object"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message left by the one before cannot pass for a new one.
        first->statusBar()->clearMessage();
        second->statusBar()->clearMessage();
        // The signal is sent by hand, with no file read; both windows are open and could answer
        // it.
        emit SearchRuleFiles::instance().readFailed(c.error);
        EXPECT_EQ(c.text, second->statusBar()->currentMessage());
        EXPECT_TRUE(first->statusBar()->currentMessage().isEmpty());
    }
}

TEST_F(SearchRulesWindow, SearchSettingsOpenTheCreatedFileOrSayWhyNot) {
    const QString a = project("a", "{}");
    // project() has written this file; it is removed so that the command has to create it.
    QFile::remove(dir.path() + "/a/.qel/search.json");
    auto seen = std::make_shared<RulesNeighbours>();
    MainWindow* window = add_window(seen);
    emit window->project_panel()->searchSettingsRequested(a);
    auto* tab = qobject_cast<DocumentTab*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    EXPECT_EQ(QFileInfo(ProjectSearchFile::path_for(a)).absoluteFilePath(),
              QFileInfo(QString::fromStdWString(tab->path())).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(ProjectSearchFile::path_for(a)).isFile());

    // A ".qel" that is a file: nothing can be created below it.
    const QString blocked = write("c/.qel", "in the way");
    const QString c = blocked + "/.qelproject";
    // The count before the call, to show that a failed creation opens no tab.
    const int tabs = window->tabs()->count();
    window->open_search_settings(c);
    EXPECT_EQ(tabs, window->tabs()->count());
    const QString shown = window->statusBar()->currentMessage();
    const QString start =
        "Could not create " + QDir::toNativeSeparators(ProjectSearchFile::path_for(c)) + ": ";
    EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
    // Some reason must follow the colon; its wording is left open.
    EXPECT_GT(shown.size(), start.size());
}

// Configure in the Search page's rule popup opens what the folders panel's command opens.
TEST_F(SearchRulesWindow, ConfigureInTheRulePopupOpensTheSearchSettings) {
    const QString a = project("a", "{}");
    QFile::remove(dir.path() + "/a/.qel/search.json");
    MainWindow* window = add_window(std::make_shared<RulesNeighbours>());
    auto* page = qobject_cast<FindInFilesDock*>(window->find_dock());
    ASSERT_NE(nullptr, page);
    page->show();
    const QString root = dir.path() + "/a";
    // The workspace and the summaries are set on the page directly, because the recorder keeps the
    // window's own handovers from reaching it.
    page->set_workspace(root, {root}, {}, QString(), QString());
    RootRuleSummary summary;
    summary.name = "a";
    // The project whose settings Configure is to open: the tab expected below is the "search.json"
    // that belongs to this path.
    summary.project_file = a;
    summary.restricted = true;
    summary.sets = QStringList{"mine"};
    page->set_rule_summaries({{root, {summary}}});
    auto* chip = page->findChild<QToolButton*>("lockToken");
    ASSERT_NE(nullptr, chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* popup = page->findChild<QFrame*>("lockPopup");
    ASSERT_NE(nullptr, popup);
    QTest::mouseClick(popup->findChild<QToolButton*>("lockConfigure"), Qt::LeftButton);

    auto* tab = qobject_cast<DocumentTab*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    EXPECT_EQ(QFileInfo(ProjectSearchFile::path_for(a)).absoluteFilePath(),
              QFileInfo(QString::fromStdWString(tab->path())).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(ProjectSearchFile::path_for(a)).isFile());
}

// The window's sets reach the page as they are handed on: the filter menu lists the given group
// and the project set of the active root.
TEST(SearchRulesHandover, FilterSetsReachThePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    editor::PluginManager plugins;
    FindInFilesDock page(plugins, nullptr);
    const QString root = dir.path();
    page.set_workspace(root, {root}, {root}, "demo", "/p/demo/.qel/.qelproject");
    FilterSetsHandover handover;
    handover.groups[3] = {{"given", "given", {"*.g"}}};
    handover.project_sets = {{root, {{"web", "web", {"*.html"}}}}};
    // The plain neighbours, not a recorder, so the call really reaches the page.
    WindowNeighbours neighbours;
    neighbours.hand_filter_sets(&page, handover);
    auto* menu = page.findChild<SearchFilterMenu*>("filterMenu");
    ASSERT_NE(menu, nullptr);
    QStringList ids;
    for (int i = 0; i < menu->list()->count(); ++i) {
        // Rows without an id are passed over, so what remains is the sets themselves.
        const QVariant id = menu->list()->item(i)->data(Qt::UserRole);
        if (id.isValid()) ids << id.toString();
    }
    // The order counts as well: the group's entry stands before the project's set.
    EXPECT_EQ(ids, (QStringList{"given", "web"}));
}

}  // namespace

}  // namespace qel_app::test
