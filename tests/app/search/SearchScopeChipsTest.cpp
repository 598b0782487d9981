// The Search page's token row: the scope switch, the project rule chips with their popup, the
// filter tokens and the project's own sets in the filter popup.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchResultModel.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// Installs the English translation for as long as the object lives, so that counted texts get
// their singular and plural forms, such as "1 folder" and "2 folders". It has to exist before the
// page under test builds its texts.
class EnglishForms {
  public:
    EnglishForms() {
        // Not fatal, since ASSERT macros cannot be used in a constructor; if the load fails, the
        // test goes on and its counted texts may differ too.
        EXPECT_TRUE(translator_.load(QStringLiteral(":/i18n/qel_en.qm")));
        QCoreApplication::installTranslator(&translator_);
    }
    ~EnglishForms() { QCoreApplication::removeTranslator(&translator_); }

  private:
    QTranslator translator_;
};

// The row's widgets left to right, as their texts; the field shows as "[field]".
QStringList row_texts(FindInFilesDock* page) {
    QStringList out;
    QLayout* layout = page->findChild<QFrame*>("tokenRow")->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Layout items that are not widgets, such as spacers, give null here.
        QWidget* w = layout->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        if (auto* b = qobject_cast<QToolButton*>(w))
            out << b->text();
        else
            out << "[field]";
    }
    return out;
}

// The rule chips in layout order, picked by object name. Hidden ones are not filtered out, so a
// test that cares about visibility has to check it itself.
QList<QToolButton*> chips(FindInFilesDock* page) {
    QList<QToolButton*> out;
    QLayout* layout = page->findChild<QFrame*>("tokenRow")->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto* b = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
        if (b && b->objectName() == "lockToken") out << b;
    }
    return out;
}

// Summary of a project whose rules limit the search. The project file path is built from the name
// alone, so two summaries with the same name stand for the same project; nothing is created on
// disk.
RootRuleSummary restricted(const QString& name, QStringList sets, QStringList patterns,
                           bool no_extension = false, QStringList unknown = {}) {
    RootRuleSummary s;
    s.name = name;
    s.project_file = "/p/" + name + "/.qel/.qelproject";
    s.sets = std::move(sets);
    s.patterns = std::move(patterns);
    s.no_extension = no_extension;
    s.unknown_sets = std::move(unknown);
    s.restricted = true;
    return s;
}

// Summary of a project whose rule file failed to load: it carries an error and sets no
// restriction.
RootRuleSummary unread(const QString& name, const QString& error) {
    RootRuleSummary s;
    s.name = name;
    s.project_file = "/p/" + name + "/.qel/.qelproject";
    s.error = error;
    return s;
}

// Summary of a project that neither limits the search nor reports an error.
RootRuleSummary plain(const QString& name) {
    RootRuleSummary s;
    s.name = name;
    s.project_file = "/p/" + name + "/.qel/.qelproject";
    return s;
}

// Gives each test a shown page and three folders with 1, 2 and 1 lines containing "needle", so a
// match count tells which roots were searched. Members are destroyed in reverse order, so the page
// goes before the plugin manager it was built with and before the translator. token_ and menu_
// point at objects owned within the page.
class SearchScopeChips : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        a_ = dir_.path() + "/a";
        b_ = dir_.path() + "/b";
        notes_ = dir_.path() + "/notes";
        write(a_ + "/one.txt", "needle\n");
        write(b_ + "/two.txt", "needle\nneedle\n");
        write(notes_ + "/three.txt", "needle\n");
        page_ = std::make_unique<FindInFilesDock>(plugins_, nullptr);
        page_->resize(420, 500);
        // Shown at once because isVisible() on a child is true only while its window is shown.
        page_->show();
        token_ = page_->findChild<QToolButton*>("scopeToken");
        menu_ = page_->findChild<QMenu*>("scopeMenu");
        ASSERT_TRUE(token_ && menu_);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Texts of the scope entries only; the disabled title carries no data and is skipped.
    QStringList menu_texts() const {
        QStringList out;
        for (QAction* a : menu_->actions()) {
            if (a->data().isValid()) out << a->text();
        }
        return out;
    }
    // Finds the entry by the scope number in its data: 0 is the active folder, 1 the project, 2
    // all folders. Returns null when the scope is not offered, and the tests trigger the result
    // directly, so they must ask for an offered one.
    QAction* action_for(int scope) const {
        for (QAction* a : menu_->actions()) {
            if (a->data().isValid() && a->data().toInt() == scope) return a;
        }
        return nullptr;
    }
    QList<int> checked() const {
        QList<int> out;
        for (QAction* a : menu_->actions()) {
            if (a->isChecked()) out << a->data().toInt();
        }
        return out;
    }
    // Keeps the event loop running until the search ends, and returns false if it is still running
    // after 10 seconds. It returns at once when nothing runs, so start the search first.
    bool wait_idle() {
        return QTest::qWaitFor([&] { return !page_->running(); }, 10000);
    }

    test::TempSettings settings_;
    EnglishForms english_;
    QTemporaryDir dir_;
    QString a_, b_, notes_;
    editor::PluginManager plugins_;
    std::unique_ptr<FindInFilesDock> page_;
    QToolButton* token_ = nullptr;
    QMenu* menu_ = nullptr;
};

// The switch offers what the panel's roots and the current project allow; the token names the
// scope in force.
TEST_F(SearchScopeChips, OfferedScopesMenuAndToken) {
    struct Case {
        QStringList all, project;
        QStringList menu;
        QString token;
    };
    // "Project" needs project folders, and "All folders" appears only when it would differ from
    // the other choices: with all = {a, b} and project = {a, b} it is left out, with {a, notes}
    // and {a} it is offered. A single root leaves no choice, so the token has no menu.
    const Case cases[] = {
        {{a_, b_}, {}, {"Folder \"a\"", "All folders"}, "Folder a"},
        {{a_, b_}, {a_, b_}, {"Folder \"a\"", "Project \"demo\""}, "Folder a"},
        {{a_, notes_}, {a_}, {"Folder \"a\"", "Project \"demo\"", "All folders"}, "Folder a"},
        {{a_}, {a_}, {}, "Folder a"},
    };
    for (const Case& c : cases) {
        // The arguments are the active root, all roots, the project's roots, the project's name
        // and its project file.
        page_->set_workspace(a_, c.all, c.project, c.project.isEmpty() ? "" : "demo", "");
        EXPECT_EQ(menu_texts(), c.menu) << c.all.join(",").toStdString();
        EXPECT_EQ(token_->text(), c.token);
        EXPECT_TRUE(token_->isVisible());
        EXPECT_EQ(token_->menu() != nullptr, !c.menu.isEmpty());
        EXPECT_EQ(token_->property("hasMenu").toBool(), !c.menu.isEmpty());
        EXPECT_EQ(token_->toolTip(), "Where to search");
        if (!c.menu.isEmpty()) {
            QAction* title = menu_->actions().value(0);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), "WHERE TO SEARCH");
            EXPECT_FALSE(title->isEnabled());
            EXPECT_EQ(checked(), QList<int>{0});
        }
    }

    // Project plus a free folder: choosing Project names the project and its folder count.
    page_->set_workspace(a_, {a_, notes_}, {a_}, "demo", "/p/demo/.qel/.qelproject");
    action_for(1)->trigger();
    EXPECT_EQ(page_->scope(), 1);
    EXPECT_EQ(token_->text(), "demo · 1 folder");
    EXPECT_EQ(checked(), QList<int>{1});
    // A new workspace keeps the chosen scope while it is still offered; only the folder count in
    // the token changes, from 1 to 2.
    page_->set_workspace(a_, {a_, b_, notes_}, {a_, b_}, "demo", "/p/demo/.qel/.qelproject");
    EXPECT_EQ(token_->text(), "demo · 2 folders");
    // The free folder becomes active: Project is no longer offered.
    page_->set_workspace(notes_, {a_, b_, notes_}, {}, "", "");
    EXPECT_EQ(page_->scope(), 0);
    EXPECT_EQ(token_->text(), "Folder notes");
    EXPECT_EQ(menu_texts(), (QStringList{"Folder \"notes\"", "All folders"}));
    action_for(2)->trigger();
    EXPECT_EQ(token_->text(), "All folders");

    // The setting picks the project once it is turned on.
    page_->set_workspace(a_, {a_, notes_}, {a_}, "demo", "/p/demo/.qel/.qelproject");
    // The choice of "All folders" made under the previous workspace is still in force here, which
    // gives the setting below something to change.
    EXPECT_EQ(page_->scope(), 2);
    SettingsStore::instance().set_value("settings/search/autoScope", true);
    // The change takes effect without another set_workspace call.
    EXPECT_EQ(page_->scope(), 1);
    EXPECT_EQ(token_->text(), "demo · 1 folder");
    SettingsStore::instance().set_value("settings/search/autoScope", false);

    // Without an active root there is nothing to search, so the token disappears together with its
    // menu.
    page_->set_workspace(QString(), {}, {}, "", "");
    EXPECT_FALSE(token_->isVisible());
    EXPECT_EQ(token_->menu(), nullptr);
}

// Another scope runs the typed query again over its roots; the same scope or an empty field
// start nothing.
TEST_F(SearchScopeChips, ChoosingAScopeRerunsANonEmptyQuery) {
    page_->set_workspace(a_, {a_, b_}, {}, "", "");
    auto* edit = page_->findChild<QLineEdit*>("searchEdit");
    action_for(2)->trigger();
    EXPECT_EQ(page_->epoch(), 0u);  // nothing typed
    // Back to the folder scope, so that the first search covers only a and finds one match.
    action_for(0)->trigger();
    edit->setFocus();
    QTest::keyClicks(edit, "needle");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(wait_idle());
    // Keeps polling, so a result that reaches the model shortly after running() turns false still
    // counts.
    QTRY_COMPARE(page_->model()->match_count(), qint64(1));
    const quint64 before = page_->epoch();
    action_for(2)->trigger();
    // The epoch shows that a search was started even when its results would look the same; only
    // growth is required, not a fixed step.
    EXPECT_GT(page_->epoch(), before);
    ASSERT_TRUE(wait_idle());
    // Folders a and b hold 1 + 2 = 3 matching lines; notes is not among the roots of this
    // workspace.
    QTRY_COMPARE(page_->model()->match_count(), qint64(3));
    const quint64 after = page_->epoch();
    action_for(2)->trigger();
    EXPECT_EQ(page_->epoch(), after);
}

// Chips appear only where every project of a root restricts it, or where rules were not read;
// they count sets, patterns and the no-extension flag, and each project gets one.
TEST_F(SearchScopeChips, RuleChipTexts) {
    // Two sets and one pattern make the "3 sets" expected below; the no-extension flag raises that
    // to 4.
    const RootRuleSummary demo = restricted("demo", {"C and C++", "Python"}, {"*.txt"});
    struct Case {
        const char* what;
        int scope;
        QHash<QString, QList<RootRuleSummary>> summaries;
        QStringList texts;
        QList<bool> warn;
    };
    // A lone chip says "Project", several chips use the project names, and an unread project is
    // always named. An unknown set counts as 0 but still gets a chip, because the restriction
    // holds. When one project of a root does not restrict, as with "other", the restriction is
    // lifted for that root and no chip is shown, whatever its neighbour says.
    const Case cases[] = {
        {"alone", 0, {{a_, {demo}}}, {"Project: 3 sets"}, {false}},
        {"beside another",
         2,
         {{a_, {demo}}, {b_, {restricted("tools", {"Go"}, {})}}},
         {"demo: 3 sets", "tools: 1 set"},
         {false, false}},
        {"no extension",
         0,
         {{a_, {restricted("demo", {"C and C++", "Python"}, {"*.txt"}, true)}}},
         {"Project: 4 sets"},
         {false}},
        {"unknown set",
         0,
         {{a_, {restricted("demo", {}, {}, false, {"nosuch"})}}},
         {"Project: 0 sets"},
         {false}},
        {"two roots one project", 2, {{a_, {demo}}, {b_, {demo}}}, {"Project: 3 sets"}, {false}},
        {"not read",
         0,
         {{a_, {unread("demo", "search.json:2 — bad")}}},
         {"demo: rules not read"},
         {true}},
        {"unread beside restricting",
         0,
         {{a_, {restricted("tools", {"Go"}, {}), unread("demo", "bad")}}},
         {"demo: rules not read"},
         {true}},
        {"one of two restricts", 0, {{a_, {demo, plain("other")}}}, {}, {}},
        {"no only section", 0, {{a_, {plain("demo")}}}, {}, {}},
    };
    page_->set_workspace(a_, {a_, b_}, {}, "", "");
    for (const Case& c : cases) {
        // The page is shared by all rows and keeps the scope of the row before. The query field
        // stays empty, so switching starts no search.
        if (page_->scope() != c.scope) action_for(c.scope)->trigger();
        page_->set_rule_summaries(c.summaries);
        QStringList texts;
        QList<bool> warn;
        for (QToolButton* chip : chips(page_.get())) {
            texts << chip->text();
            warn << chip->property("warn").toBool();
            EXPECT_TRUE(chip->isVisible());
        }
        EXPECT_EQ(texts, c.texts) << c.what;
        EXPECT_EQ(warn, c.warn) << c.what;
    }
}

// The popup lists what limits the search; "Configure" closes it and names the project file.
TEST_F(SearchScopeChips, RulePopupLinesAndConfigure) {
    page_->set_workspace(a_, {a_, b_}, {}, "", "");
    // Combines a restriction without any usable set and a read error, so the popup has to show
    // both kinds of line.
    RootRuleSummary odd = restricted("demo", {}, {}, false, {"nosuch"});
    odd.error = "search.json:4 — garbage";
    page_->set_rule_summaries({{a_, {odd}}});
    QList<QToolButton*> shown = chips(page_.get());
    ASSERT_EQ(shown.size(), 1);
    QTest::mouseClick(shown[0], Qt::LeftButton);
    // A QPointer turns null when the popup is deleted, which lets the test watch its end without
    // touching freed memory.
    QPointer<QFrame> popup = page_->findChild<QFrame*>("lockPopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(popup->minimumWidth(), 240);
    EXPECT_EQ(popup->maximumWidth(), 380);
    auto* header = popup->findChild<QLabel*>("lockHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Project rule \"demo\"");
    EXPECT_EQ(header->font().capitalization(), QFont::AllUppercase);
    QStringList lines;
    for (QLabel* l : popup->findChildren<QLabel*>()) {
        if (l != header) lines << l->text();
    }
    // The labels are compared as a list, so their order is checked as well as their texts. With no
    // known set and no pattern the first line says that nothing matches.
    EXPECT_EQ(lines, (QStringList{"No file matches", "Set \"nosuch\" is unknown to this version",
                                  "search.json:4 — garbage", ".qel/search.json"}));
    // Under the chip's left edge (the headless platform may add a frame of a pixel or two).
    EXPECT_LE(
        (popup->pos() - shown[0]->mapToGlobal(QPoint(0, shown[0]->height() + 4))).manhattanLength(),
        4);

    // The spy has to be connected before the click, or the signal would be missed.
    QSignalSpy configure(page_.get(), &FindInFilesDock::configureRulesRequested);
    QTest::mouseClick(popup->findChild<QToolButton*>("lockConfigure"), Qt::LeftButton);
    ASSERT_EQ(configure.count(), 1);
    EXPECT_EQ(configure[0][0].toString(), odd.project_file);
    // The popup may be already deleted or merely closed at this point; both are accepted, and the
    // next line waits for the deletion.
    EXPECT_TRUE(!popup || !popup->isVisible());
    QTRY_VERIFY(!popup);  // deleted once closed

    // A full restriction reads sets, patterns and the extension line.
    page_->set_rule_summaries(
        {{a_, {restricted("demo", {"C and C++", "Python"}, {"*.txt", "*.md"}, true)}}});
    QTest::mouseClick(chips(page_.get()).value(0), Qt::LeftButton);
    // The first popup is gone by now, so this lookup by name can only find the new one.
    popup = page_->findChild<QFrame*>("lockPopup");
    ASSERT_TRUE(popup);
    lines.clear();
    for (QLabel* l : popup->findChildren<QLabel*>()) {
        if (l->objectName() != "lockHeader") lines << l->text();
    }
    EXPECT_EQ(lines, (QStringList{"Searches only in: C and C++, Python", "patterns: *.txt, *.md",
                                  "and in files without an extension", ".qel/search.json"}));
    popup->close();
}

// Scope token, chips, included sets, included patterns, excluded sets, excluded patterns, then
// "Filter"; a token's click removes only its own entry.
TEST_F(SearchScopeChips, TokenRowOrderAndRemoval) {
    page_->set_workspace(a_, {a_, b_}, {}, "", "");
    page_->set_rule_summaries({{a_, {restricted("demo", {"Go"}, {})}}});
    // Each entry is an id, a label and its patterns. Filters refer to sets by id while tokens show
    // the label, so "docs" appears as "Documents"; an id found in no group, such as "unknownset",
    // is shown as it is.
    const QList<FilterSetEntry> groups[4] = {{{"cpp", "C and C++", {"*.cpp", "*.h"}}},
                                             {{"docs", "Documents", {"*.md"}}},
                                             {{"mine", "mine", {"*.m"}}},
                                             {}};
    page_->set_filter_groups(groups);
    // Included sets, included patterns, excluded sets, excluded patterns. "*.h" is both included
    // and excluded on purpose, so that removing one shows whether the other survives.
    page_->set_filters({"cpp", "unknownset"}, {"*.h"}, {"mine", "docs"}, {"*.h"});
    EXPECT_EQ(row_texts(page_.get()),
              (QStringList{"Folder a", "Project: 1 set", "C and C++", "unknownset", "*.h", "!mine",
                           "!Documents", "!*.h", "Filter"}));
    QToolButton* excluded_h = nullptr;
    // Picked by its text, since the included "*.h" differs from it only by the leading exclamation
    // mark.
    for (auto* t : page_->findChildren<QToolButton*>("patternToken")) {
        if (t->text() == "!*.h") excluded_h = t;
    }
    ASSERT_NE(excluded_h, nullptr);
    QTest::mouseClick(excluded_h, Qt::LeftButton);
    EXPECT_EQ(row_texts(page_.get()),
              (QStringList{"Folder a", "Project: 1 set", "C and C++", "unknownset", "*.h", "!mine",
                           "!Documents", "Filter"}));
    // The open pattern field stands last.
    QTest::mouseClick(page_->findChild<QToolButton*>("addToken"), Qt::LeftButton);
    // The field takes the last place instead of "Filter"; Escape closes it and brings the button
    // back.
    EXPECT_EQ(row_texts(page_.get()).last(), "[field]");
    QTest::keyClick(page_->findChild<QLineEdit*>("filterEdit"), Qt::Key_Escape);
    EXPECT_EQ(row_texts(page_.get()).last(), "Filter");
}

// A project's sets join the popup's project group once, whichever roots in scope offer them, and
// the window's own project entries win.
TEST_F(SearchScopeChips, ProjectSetsListedOnceInTheFilterPopup) {
    page_->set_workspace(a_, {a_, b_}, {a_, b_}, "demo", "/p/demo/.qel/.qelproject");
    // The fourth group holds the window's own project entries, which win over sets of the same
    // name from the roots.
    const QList<FilterSetEntry> groups[4] = {{}, {}, {}, {{"given", "given", {"*.g"}}}};
    page_->set_filter_groups(groups);
    // Names are compared without regard to case: "GIVEN" loses to the window's "given", and b's
    // "WEB" loses to a's "web". That leaves "docs" as the only set b adds.
    page_->set_project_file_sets({{a_, {{"web", "web", {"*.html"}}, {"GIVEN", "GIVEN", {"*.x"}}}},
                                  {b_, {{"WEB", "WEB", {"*.htm"}}, {"docs", "docs", {"*.md"}}}}});
    auto* menu = page_->findChild<SearchFilterMenu*>("filterMenu");
    ASSERT_NE(menu, nullptr);
    // Ids of the popup's rows in order; rows without an id are skipped.
    const auto ids = [&] {
        QStringList out;
        for (int i = 0; i < menu->list()->count(); ++i) {
            const QVariant id = menu->list()->item(i)->data(Qt::UserRole);
            if (id.isValid()) out << id.toString();
        }
        return out;
    };
    EXPECT_EQ(ids(), (QStringList{"given", "web"}));  // Folder scope: a's sets; GIVEN loses
    // The project scope covers a and b, and the popup's list follows the switch without the sets
    // being handed over again.
    action_for(1)->trigger();
    EXPECT_EQ(ids(), (QStringList{"given", "web", "docs"}));
}

// A project whose rules were not read shows its chip in the warning colour, in both kinds and
// after a switch of kind.
class SearchRuleChipLooks : public test::BothKinds {};

// Checks real pixels of one page in two passes: first in the kind set by the fixture, then after
// switching to the other while the page is open. A chip that took its colour only when it was
// created would fail the second pass.
TEST_P(SearchRuleChipLooks, UnreadRulesChipInTheWarningColour) {
    EnglishForms english;
    QTemporaryDir dir;
    editor::PluginManager plugins;
    FindInFilesDock page(plugins, nullptr);
    page.resize(420, 300);
    page.show();
    const QString root = dir.path();
    page.set_workspace(root, {root}, {root}, "demo", "/p/demo/.qel/.qelproject");
    page.set_rule_summaries({{root, {unread("demo", "search.json:1 — bad")}}});
    for (int pass = 0; pass < 2; ++pass) {
        // The kinds are 0 for dark and 1 for light, so 1 - GetParam() is the other one.
        const int kind = pass == 0 ? GetParam() : 1 - GetParam();
        if (pass == 1) theme().set_kind(kind);
        QList<QToolButton*> shown = chips(&page);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->text(), "demo: rules not read");
        // Laid out left to right: scope token, chip, "Filter".
        auto* add = page.findChild<QToolButton*>("addToken");
        // Waits until the layout has placed the widgets; before that the chip's geometry, used
        // below to pick pixels, would not be valid.
        QTRY_VERIFY(page.findChild<QToolButton*>("scopeToken")->x() < shown[0]->x() &&
                    shown[0]->x() < add->x());
        // The grab is in logical pixels and covers the chip's parent, so the chip's geometry can
        // index the image directly, whatever the screen's scale.
        const QImage row = test::grab_image(page.findChild<QFrame*>("tokenRow"));
        const QString name =
            QStringLiteral("search-rule-chip-%1").arg(kind == 1 ? "light" : "dark");
        test::save_grab(row, name);
        const QRect chip = shown[0]->geometry();
        // Read in each pass after the switch, because the two kinds may have different warning
        // colours.
        const QColor warn = theme().warn;
        // The middle of the left edge is on the chip's border, away from rounded corners.
        EXPECT_TRUE(test::near_color(row.pixelColor(chip.left(), chip.center().y()), warn, 10))
            << name.toStdString() << " "
            << row.pixelColor(chip.left(), chip.center().y()).name().toStdString();
        // Counts warning-coloured pixels inside the chip. The margins keep the border out of the
        // count, and the wide tolerance of 40 per channel lets in the blended edges of smoothed
        // letters.
        int text_pixels = 0;
        for (int x = chip.left() + 20; x < chip.right() - 2; ++x) {
            for (int y = chip.top() + 3; y < chip.bottom() - 2; ++y)
                text_pixels += test::near_color(row.pixelColor(x, y), warn, 40) ? 1 : 0;
        }
        EXPECT_GT(text_pixels, 20) << name.toStdString();
    }
}

// Runs the test from dark to light and from light to dark; without this line the parameterised
// test would have no values to run with.
INSTANTIATE_TEST_SUITE_P(Kinds, SearchRuleChipLooks, ::testing::Values(0, 1));

}  // namespace
}  // namespace qel_app
