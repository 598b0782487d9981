/*
 * Checks how a project's search rules are created on disk and read back, with a temporary folder
 * per test. project() names a project file that does not have to exist; the rules file is found
 * from that path alone. ensure_file() writes the template only if there is no file yet, and load()
 * tells a missing file, a broken one and an empty one apart.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/search/ProjectSearchFile.h"

namespace qel_app {
namespace {

class ProjectSearchFileTest : public ::testing::Test {
  protected:
    QString project() const { return dir_.path() + "/.qel/.qelproject"; }
    // The folder is made first, since a test may call this without ensure_file(). A failed ASSERT
    // here leaves only this helper, not the calling test.
    void write(const QByteArray& bytes) {
        QDir().mkpath(dir_.path() + "/.qel");
        QFile f(ProjectSearchFile::path_for(project()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(bytes.size(), f.write(bytes));
    }
    QTemporaryDir dir_;
};

TEST_F(ProjectSearchFileTest, TemplateIsWrittenOnceAndReadsEmpty) {
    EXPECT_FALSE(ProjectSearchFile::load(project()).exists);
    QString error;
    const QString path = ProjectSearchFile::ensure_file(project(), &error);
    ASSERT_EQ(path, dir_.path() + "/.qel/search.json") << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.size(), 126);
    EXPECT_EQ(bytes, QByteArray(ProjectSearchFile::kTemplate));
    EXPECT_TRUE(QFileInfo::exists(dir_.path() + "/.qel/.gitignore"));
    const ProjectSearchLoad load = ProjectSearchFile::load(project());
    EXPECT_TRUE(load.exists);
    EXPECT_FALSE(load.error);
    EXPECT_FALSE(load.rules.use_gitignore);
    EXPECT_FALSE(load.rules.only_active);

    write("");  // never rewritten, even when empty
    EXPECT_EQ(ProjectSearchFile::ensure_file(project()), path);
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(ProjectSearchFileTest, FolderThatCannotBeMade) {
    // A plain file takes the name the folder needs, so making the folder fails.
    QFile blocker(dir_.path() + "/.qel");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_TRUE(ProjectSearchFile::ensure_file(project(), &error).isEmpty());
    EXPECT_TRUE(error.startsWith("Could not create the folder ")) << error.toStdString();
}

TEST_F(ProjectSearchFileTest, ParsedFields) {
    write(
        "\xEF\xBB\xBF{\"useGitignore\":\"false\",\"exclude\":[3,\"\",\"  \",\" lead\",\"x/\"],"
        "\"only\":{\"patterns\":[\" *.c \",1],\"sets\":[\"cpp\",\" \"]},"
        "\"fileSets\":{\"b\":[\"*.b\"],\" \":[],\"a\":[\"*.a\"]}}");
    const ProjectSearchLoad load = ProjectSearchFile::load(project());
    ASSERT_FALSE(load.error);
    const ProjectSearchRules& r = load.rules;
    // This checks that no value was set: the string "false" is not a boolean, and an optional
    // holding false would fail here.
    EXPECT_FALSE(r.use_gitignore);
    // Numbers and blank strings are dropped, but the leading space of an exclude entry stays,
    // while the patterns below are trimmed.
    EXPECT_EQ(r.exclude, (QStringList{" lead", "x/"}));
    EXPECT_EQ(r.only_patterns, QStringList{"*.c"});
    EXPECT_EQ(r.only_sets, QStringList{"cpp"});
    EXPECT_TRUE(r.only_active);
    // The sets keep the order of the file, b before a; the blank name is left out.
    const QList<FileSetEntry> sets{{"b", {"*.b"}}, {"a", {"*.a"}}};
    EXPECT_EQ(r.file_sets, sets);

    const struct {
        QByteArray text;
        std::optional<bool> use_gitignore;
        bool only_active;
    } cases[] = {
        {"{\"useGitignore\":null}", std::nullopt, false},
        {"{\"useGitignore\":true,\"only\":[\"*.c\"]}", true, false},
        {"{\"useGitignore\":false,\"only\":{\"noExtension\":true}}", false, true},
        {" \n ", std::nullopt, false},
    };
    for (const auto& c : cases) {
        write(c.text);
        const ProjectSearchLoad l = ProjectSearchFile::load(project());
        EXPECT_FALSE(l.error) << c.text.data();
        EXPECT_EQ(l.rules.use_gitignore, c.use_gitignore) << c.text.data();
        EXPECT_EQ(l.rules.only_active, c.only_active) << c.text.data();
    }
}

TEST_F(ProjectSearchFileTest, ReadErrorsGiveEmptyRules) {
    write("{\n\"exclude\": [\"a\"],\n\"only\": {},\n\"fileSets\": {},\n\"x\" 1\n}");
    ProjectSearchLoad load = ProjectSearchFile::load(project());
    ASSERT_TRUE(load.error);
    // The colon after "x" is missing on the fifth line; the exclude entry that stands before it is
    // not kept.
    EXPECT_EQ(load.error->line, 5);
    EXPECT_EQ(load.error->file, "search.json");
    EXPECT_TRUE(load.exists);
    EXPECT_TRUE(load.rules.exclude.isEmpty());
    // One byte over the limit. Blank text by itself reads without error, so only the size can
    // cause this one.
    write(QByteArray(kRuleFileLimit + 1, ' '));
    load = ProjectSearchFile::load(project());
    ASSERT_TRUE(load.error);
    EXPECT_EQ(*load.error, (RuleFileError{"search.json", 0, "The file is larger than 1 MB"}));
}

}  // namespace
}  // namespace qel_app
