/*
 * Checks how named sets of file patterns are looked up, overridden and merged. The user's sets sit
 * in the rule file behind SearchRuleFiles and the document patterns inside FileSets; both outlive
 * a single test, so the fixture clears them around each one. Tests store user sets through that
 * file, pass project sets as arguments, and compare the answers of FileSets with pattern order
 * included.
 */
#include <gtest/gtest.h>

#include "app/search/FileSets.h"
#include "app/search/SearchRuleFiles.h"

namespace qel_app {
namespace {

class FileSetsTest : public ::testing::Test {
  protected:
    // The removal has to report success with no file there too, since the TearDown() of the test
    // before has already removed it.
    void SetUp() override { ASSERT_TRUE(SearchRuleFiles::instance().remove_file(RuleFile::Sets)); }
    void TearDown() override {
        SearchRuleFiles::instance().remove_file(RuleFile::Sets);
        FileSets::set_document_patterns({});
    }
    static void user(const QList<FileSetEntry>& sets) {
        ASSERT_TRUE(SearchRuleFiles::instance().set_file_sets(sets));
    }
    // An empty answer stands for an unknown id as well as for a set without patterns.
    static QStringList patterns_of(const QString& id) {
        for (const BuiltinFileSet& s : FileSets::all_sets()) {
            if (s.id == id) return s.patterns;
        }
        return {};
    }
};

TEST_F(FileSetsTest, BuiltinTable) {
    const QList<BuiltinFileSet> sets = FileSets::all_sets();
    QStringList ids;
    for (const BuiltinFileSet& s : sets) ids.append(s.id);
    EXPECT_EQ(ids, (QStringList{"cpp", "csharp", "python", "js", "java", "go", "rust", "shaders",
                                "unreal", "source", "text", "documents", "config", "build"}));
    EXPECT_EQ(patterns_of("go"), (QStringList{"*.go", "go.mod", "go.sum"}));
    EXPECT_EQ(FileSets::title_of(sets[3]), "JavaScript and TypeScript");
    // "*.ini" stands in "unreal" only once among the languages; "source" is their union.
    EXPECT_EQ(patterns_of("source").first(), "*.h");
    EXPECT_EQ(patterns_of("source").last(), "*.ini");
    EXPECT_TRUE(FileSets::is_builtin("SOURCE"));
    EXPECT_FALSE(FileSets::is_builtin("mine"));
}

TEST_F(FileSetsTest, FindSetPrecedence) {
    user({{"mine", {"*.u1"}}, {"CPP", {"*.cxx2"}}, {"source", {"*.src"}}, {"MINE", {"*.u2"}}});
    const QList<FileSetEntry> project{{"Mine", {"*.p1"}}, {"mine", {"*.p2"}}};
    const struct {
        QString name;
        QList<FileSetEntry> project;
        std::optional<QStringList> patterns;
    } cases[] = {
        {"MINE", project, QStringList{"*.p2"}},  // project first, its last duplicate
        {"mine", {}, QStringList{"*.u2"}},       // then the user's last duplicate
        {"cpp", {}, QStringList{"*.cxx2"}},      // a user override of a built-in set
        {"Source", {}, QStringList{"*.src"}},    // a user set before the union
        {"PYTHON", {}, QStringList{"*.py", "*.pyi", "*.pyw"}},
        {"nothing", project, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSets::find_set(c.name, c.project), c.patterns) << c.name.toStdString();
    }
    // One entry per name, at the first's place, named and filled as the last writes it.
    const QList<FileSetEntry> own{{"MINE", {"*.u2"}}};
    EXPECT_EQ(FileSets::own_sets(), own);
    const QList<FileSetEntry> overrides{{"cpp", {"*.cxx2"}}, {"source", {"*.src"}}};
    EXPECT_EQ(FileSets::user_overrides(), overrides);
}

TEST_F(FileSetsTest, SourceUnionTakesOverrides) {
    user({{"cpp", {"*.mine", "*.py"}}});
    const QStringList source = patterns_of("source");
    // The override replaces the whole built-in "cpp" list, so "*.hpp" is gone. It already brings
    // "*.py", so the copy from "python" is dropped and "*.cs" of "csharp" comes third.
    EXPECT_EQ(source.mid(0, 3), (QStringList{"*.mine", "*.py", "*.cs"}));
    EXPECT_FALSE(source.contains("*.hpp"));
    EXPECT_EQ(source.count("*.py"), 1);
    EXPECT_EQ(patterns_of("cpp").size(), 14);  // the override shows only inside the union
}

TEST_F(FileSetsTest, ResolveAndUnknownNames) {
    // A known set without patterns gives an empty list, which differs from the std::nullopt of an
    // unknown name.
    EXPECT_EQ(FileSets::find_set("documents", {}), QStringList{});
    EXPECT_TRUE(FileSets::unknown_set_names({"documents"}, {}).isEmpty());
    FileSets::set_document_patterns({"*.pdf", "*.docx"});
    EXPECT_EQ(FileSets::find_set("Documents", {}), (QStringList{"*.pdf", "*.docx"}));

    const QStringList resolved = FileSets::resolve_sets({"cpp", "text", "zz"}, {"*.cpp"}, {});
    // 14 patterns come from "cpp" and 7 from "text". The unknown "zz" adds nothing, and the extra
    // "*.cpp" is not listed twice.
    EXPECT_EQ(resolved.size(), 14 + 7);
    EXPECT_EQ(resolved.first(), "*.h");
    EXPECT_EQ(resolved.last(), "*.tsv");
    // Each unknown mention is reported, so a repeated name comes back twice.
    EXPECT_EQ(FileSets::unknown_set_names({"zz", "cpp", "zz"}, {}), (QStringList{"zz", "zz"}));
}

}  // namespace
}  // namespace qel_app
