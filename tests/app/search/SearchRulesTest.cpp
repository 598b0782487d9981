/*
 * Checks how project search rules are compiled into one rule set and how they are described for
 * display, using search.json files written to a temporary folder. The fixture writes a project and
 * hands back the path of its project file; the tests pass lists of such paths to SearchRules and
 * compare the results with tables. Compiling also depends on the stored useGitignore preference,
 * so each table row sets it first. The second test depends on its order: a valid file has to be
 * read before it is broken, or there would be no good rules to fall back on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../frame/TempSettings.h"
#include "app/frame/SettingsStore.h"
#include "app/search/FileSets.h"
#include "app/search/SearchRuleFiles.h"
#include "app/search/SearchRules.h"

namespace qel_app {
namespace {

class SearchRulesTest : public ::testing::Test {
  protected:
    // A project whose search.json holds `json` (nothing when null); returns its project file.
    QString project(const QString& name, const char* json) {
        const QString folder = dir_.path() + '/' + name + "/.qel";
        QDir().mkpath(folder);
        write(folder + "/.qelproject",
              "{\"name\":\"" + name.toUtf8() + "\",\"folders\":[{\"path\":\"..\"}]}");
        // With null there is no search.json at all, so a test can cover a project without rules or
        // put its own file there afterwards.
        if (json) write(folder + "/search.json", json);
        return folder + "/.qelproject";
    }
    // Returns void because the fatal ASSERT macros need it; a failure ends only this helper, not
    // the calling test. The folder must exist already.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(bytes.size(), f.write(bytes));
    }
    void set_preference(bool on) {
        SettingsStore::instance().set_value("settings/search/useGitignore", on);
    }
    test::TempSettings home_;
    QTemporaryDir dir_;
};

TEST_F(SearchRulesTest, CompileTable) {
    const QString none = project("none", nullptr);
    const QString open = project("open", R"({"useGitignore":false,"exclude":[" lead","  ","x/"]})");
    // A string where a boolean belongs counts as unset: alone and with the preference off, this
    // project gives false, and with it on, its true outweighs the explicit false of "open".
    const QString cpp = project("cpp", R"({"useGitignore":"no","only":{"sets":["CPP"]}})");
    const QString noext = project("noext", R"({"useGitignore":null,"only":{"noExtension":true}})");
    const QString unknown = project("unknown", R"({"only":{"sets":["nothing"]}})");
    const QString mine = project(
        "mine", R"({"useGitignore":false,"only":{"sets":["mine"],"patterns":["*.TXT","a/*.c","!x"]},
                           "fileSets":{"mine":["*.m"]}})");
    // One project that resolves to true is enough for use_gitignore: with the preference on,
    // {open, none} combines false and true into true. An unknown set still restricts, so {unknown}
    // admits no name.
    const struct {
        QStringList list;
        bool preference;
        bool use_gitignore;
        bool only;
        QStringList admitted;
        QStringList refused;
    } cases[] = {
        {{}, true, true, false, {"a.c"}, {}},
        {{}, false, false, false, {"a.c"}, {}},
        {{open}, true, false, false, {"a.c"}, {}},
        {{open, none}, true, true, false, {"a.c"}, {}},
        {{cpp, open}, true, true, false, {"a.py"}, {}},  // one unrestricted project lifts it
        {{cpp}, false, false, true, {"a.cpp", "A.HPP"}, {"a.py", "Makefile"}},
        {{cpp, noext}, false, false, true, {"a.cpp", "Makefile", ".gitignore", "x"}, {"a.py"}},
        {{unknown}, true, true, true, {}, {"a.c", "Makefile"}},
        {{mine, mine}, true, false, true, {"b.m", "notes.txt", "!x"}, {"a.c", "x"}},
    };
    for (const auto& c : cases) {
        set_preference(c.preference);
        const auto rules = SearchRules::compile(c.list);
        ASSERT_TRUE(rules);
        EXPECT_TRUE(rules->case_insensitive);
        EXPECT_EQ(rules->use_gitignore, c.use_gitignore) << c.list.join(',').toStdString();
        EXPECT_EQ(rules->only, c.only) << c.list.join(',').toStdString();
        for (const QString& n : c.admitted)
            EXPECT_TRUE(rules->name_allowed(n.toStdString())) << n.toStdString();
        for (const QString& n : c.refused)
            EXPECT_FALSE(rules->name_allowed(n.toStdString())) << n.toStdString();
    }
    // Equal lists in another order give equal rules.
    EXPECT_EQ(SearchRules::compile({open, cpp, open})->fingerprint,
              SearchRules::compile({cpp, open})->fingerprint);
    // Blank exclude entries are dropped; one list per project.
    const auto layered = SearchRules::compile({open, none});
    // Fatal, because the at() calls below need both entries.
    ASSERT_EQ(layered->overrides->size(), 2u);
    EXPECT_TRUE(layered->overrides->at(0).rules.empty());  // "none" sorts first
    // Of the three exclude entries only the blank one goes, 3 - 1 = 2; " lead" stays despite its
    // leading space.
    EXPECT_EQ(layered->overrides->at(1).rules.size(), 2u);
}

TEST_F(SearchRulesTest, DescribeTableAndLastGood) {
    const QString cpp = project("cpp", R"({"only":{"sets":["cpp","nothing","Mine"],
                                         "patterns":["*.x"],"noExtension":true},
                                         "fileSets":{"Mine":["*.m"]}})");
    const QString open = project("open", "{}");
    const QString big = project("big", nullptr);
    write(QFileInfo(big).absolutePath() + "/search.json", QByteArray(kRuleFileLimit + 1, ' '));
    // "open" is passed twice and out of order, yet each project gets one summary, sorted by name;
    // the table below is compared by index and relies on that. This call also reads the valid
    // "cpp" file that serves as the last good state later.
    const QList<RootRuleSummary> summaries = SearchRules::describe({open, cpp, big, open});
    ASSERT_EQ(summaries.size(), 3);
    const struct {
        QString name;
        bool restricted;
        QStringList sets;
        QStringList unknown;
        QString error;
    } expected[] = {
        {"big", false, {}, {}, "search.json could not be read: The file is larger than 1 MB"},
        {"cpp", true, {"C++", "Mine"}, {"nothing"}, {}},
        {"open", false, {}, {}, {}},
    };
    for (int i = 0; i < 3; ++i) {
        const RootRuleSummary& s = summaries[i];
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.restricted, expected[i].restricted) << i;
        EXPECT_EQ(s.sets, expected[i].sets) << i;
        EXPECT_EQ(s.unknown_sets, expected[i].unknown) << i;
        EXPECT_EQ(s.error, expected[i].error) << i;
    }
    EXPECT_EQ(summaries[1].patterns, QStringList{"*.x"});
    EXPECT_TRUE(summaries[1].no_extension);

    // A typo on the third line keeps the last good rules in force and says where it is.
    write(QFileInfo(cpp).absolutePath() + "/search.json", "{\n\"only\": {},\n\"x\" 1\n}");
    // The third line lacks its colon. The broken text has an empty "only", so the restriction seen
    // here comes from the rules read earlier.
    const RootRuleSummary broken = SearchRules::describe({cpp}).first();
    EXPECT_EQ(broken.error, "search.json:3 could not be read");
    EXPECT_TRUE(broken.restricted);
    const ProjectSearchLoad load = SearchRules::collect_inputs(cpp);
    // The error and usable rules come back together; the one file set is "Mine" from the earlier
    // text.
    ASSERT_TRUE(load.error);
    EXPECT_EQ(load.rules.file_sets.size(), 1);
    EXPECT_TRUE(SearchRules::compile({cpp})->only);
}

// Upper case sorts first by character code, so "B" leads; "a" is in both lists and is kept once,
// which turns five entries into four.
TEST(SearchRulesMerge, SortedCaseSensitiveWithoutDuplicates) {
    EXPECT_EQ(SearchRules::merge_patterns({"b", "B", "a"}, {"a", "c"}),
              (QStringList{"B", "a", "b", "c"}));
}

}  // namespace
}  // namespace qel_app
