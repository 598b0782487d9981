/*
 * Checks SearchRuleFiles on real files in a temporary directory that each test has to itself. The
 * object keeps the exclude lines and the file sets in memory, beside the files they come from and
 * optional default copies. The tests change a file through the object, or behind its back and then
 * call reload or wait for it to notice. They then compare the bytes on disk, the lists in memory,
 * the stored error and the number of changed and readFailed signals.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/search/SearchRuleFiles.h"

namespace qel_app {
namespace {

class SearchRuleFilesTest : public ::testing::Test {
  protected:
    // Rewrites the file in place, so the path goes on naming the same file. replace() is the
    // counterpart that puts a new one there.
    void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(bytes.size(), f.write(bytes));
    }
    // Writes a neighbour and renames it over the path, as many editors save. std::rename is used
    // because QFile::rename does not overwrite an existing file.
    void replace(const QString& path, const QByteArray& bytes) {
        write(path + ".tmp", bytes);
        ASSERT_EQ(0, std::rename(QFile::encodeName(path + ".tmp").constData(),
                                 QFile::encodeName(path).constData()));
    }
    // A file that cannot be opened gives empty bytes, the same as an empty one.
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir_;
};

TEST_F(SearchRuleFilesTest, FactoryLinesWrittenAndReadBackSilently) {
    // The directory conf does not exist yet, so making it is left to SearchRuleFiles.
    SearchRuleFiles files(dir_.path() + "/conf");
    EXPECT_EQ(files.excludes(), factory_exclude_lines());
    EXPECT_TRUE(files.file_sets().isEmpty());
    QSignalSpy changed(&files, &SearchRuleFiles::changed);
    // The file gets the lines that are already in force. Nothing changes for a listener, so the
    // signal count below stays at 0.
    EXPECT_EQ(files.ensure_file(RuleFile::Excludes), files.path_of(RuleFile::Excludes));
    EXPECT_EQ(read(files.path_of(RuleFile::Excludes)),
              exclude_lines_bytes(factory_exclude_lines()));
    EXPECT_EQ(files.ensure_file(RuleFile::Sets), files.path_of(RuleFile::Sets));
    EXPECT_EQ(read(files.path_of(RuleFile::Sets)), QByteArray("{}\n"));
    EXPECT_EQ(changed.count(), 0);

    // An empty list is a choice of its own and differs from having no file: it is stored as an
    // empty file and excludes nothing. Removing the file brings the factory lines back, and
    // removing it once more still succeeds.
    EXPECT_TRUE(files.set_excludes({}));
    EXPECT_EQ(read(files.path_of(RuleFile::Excludes)), QByteArray());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(files.excludes().isEmpty());
    EXPECT_TRUE(files.remove_file(RuleFile::Excludes));
    EXPECT_EQ(files.excludes(), factory_exclude_lines());
    EXPECT_TRUE(files.remove_file(RuleFile::Excludes));
}

TEST_F(SearchRuleFilesTest, BrokenFileAnnouncedOnceAndRepairAnnounced) {
    SearchRuleFiles files(dir_.path());
    const QList<FileSetEntry> sets{{"mine", {"*.m"}}};
    ASSERT_TRUE(files.set_file_sets(sets));
    QSignalSpy changed(&files, &SearchRuleFiles::changed);
    QSignalSpy failed(&files, &SearchRuleFiles::readFailed);
    const QByteArray good = read(files.path_of(RuleFile::Sets));
    write(files.path_of(RuleFile::Sets), "{\n\"mine\": [\"*.m\"],\n\"x\" []\n}\n");
    files.reload(RuleFile::Sets);
    // The second reading meets the same error and must not announce it again.
    files.reload(RuleFile::Sets);
    EXPECT_EQ(failed.count(), 1);
    ASSERT_TRUE(files.error_of(RuleFile::Sets));
    EXPECT_EQ(files.error_of(RuleFile::Sets)->line, 3);
    EXPECT_EQ(files.error_of(RuleFile::Sets)->file, "file-sets.json");
    EXPECT_EQ(files.file_sets(), sets);  // the last good reading stays in force
    // The sets are the same as before the damage, yet changed is sent once, because the error has
    // gone. A further reload finds nothing new and stays silent.
    write(files.path_of(RuleFile::Sets), good);
    files.reload(RuleFile::Sets);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(files.error_of(RuleFile::Sets));
    files.reload(RuleFile::Sets);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SearchRuleFilesTest, OversizedFileKeepsListAndIsNeverCopied) {
    SearchRuleFiles files(dir_.path());
    ASSERT_TRUE(files.set_excludes({"keep/"}));
    // One byte over the limit is the smallest size that is refused. The error belongs to the file
    // as a whole, so its line is 0.
    write(files.path_of(RuleFile::Excludes), QByteArray(kRuleFileLimit + 1, 'x'));
    files.reload(RuleFile::Excludes);
    ASSERT_TRUE(files.error_of(RuleFile::Excludes));
    EXPECT_EQ(files.error_of(RuleFile::Excludes)->line, 0);
    EXPECT_EQ(files.excludes(), QStringList{"keep/"});
    EXPECT_FALSE(files.save_as_default(RuleFile::Excludes));
    EXPECT_FALSE(files.has_default(RuleFile::Excludes));

    // The two files hold different letters, so the first byte shows whether the refused copy
    // touched the rule file: it has to remain x.
    write(files.default_path_of(RuleFile::Excludes), QByteArray(kRuleFileLimit + 1, 'y'));
    EXPECT_FALSE(files.restore_default(RuleFile::Excludes));
    EXPECT_EQ(read(files.path_of(RuleFile::Excludes)).at(0), 'x');
}

TEST_F(SearchRuleFilesTest, DefaultCopies) {
    SearchRuleFiles files(dir_.path());
    // No default copy of the sets has been saved yet, so there is nothing to restore.
    EXPECT_FALSE(files.restore_default(RuleFile::Sets));
    EXPECT_TRUE(files.save_as_default(RuleFile::Excludes));  // from memory: the factory lines
    EXPECT_EQ(read(files.default_path_of(RuleFile::Excludes)),
              exclude_lines_bytes(factory_exclude_lines()));
    // The byte order mark and the CRLF line ends must not show up in the lines read, while the
    // restored file keeps them, as the copy is made byte for byte.
    write(files.default_path_of(RuleFile::Excludes), "\xEF\xBB\xBFone\r\ntwo\r\n");
    QSignalSpy changed(&files, &SearchRuleFiles::changed);
    EXPECT_TRUE(files.restore_default(RuleFile::Excludes));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(files.excludes(), (QStringList{"one", "two"}));
    EXPECT_EQ(read(files.path_of(RuleFile::Excludes)), QByteArray("\xEF\xBB\xBFone\r\ntwo\r\n"));
}

TEST_F(SearchRuleFilesTest, RefusedWriteChangesNothing) {
    SearchRuleFiles files(dir_.path());
    // Directories stand where the files belong, so writing fails whatever rights the user running
    // the tests has.
    QDir().mkpath(files.path_of(RuleFile::Excludes));
    QDir().mkpath(files.path_of(RuleFile::Sets));
    // Reading the directories may itself report failures. That is done before the spies exist, so
    // they count only what the refused writes send.
    files.reload_all();
    QSignalSpy changed(&files, &SearchRuleFiles::changed);
    QSignalSpy failed(&files, &SearchRuleFiles::readFailed);
    const QStringList before = files.excludes();
    EXPECT_FALSE(files.set_excludes({"new/"}));
    EXPECT_FALSE(files.set_file_sets({{"a", {"*.a"}}}));
    EXPECT_EQ(files.excludes(), before);
    EXPECT_TRUE(files.file_sets().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(QFileInfo(files.path_of(RuleFile::Sets)).isDir());
}

TEST_F(SearchRuleFilesTest, OutsideEditsInPlaceAndByRenameGiveOneReload) {
    SearchRuleFiles files(dir_.path());
    ASSERT_FALSE(files.ensure_file(RuleFile::Excludes).isEmpty());
    const QString path = files.path_of(RuleFile::Excludes);
    // Ten edits follow each other without the event loop running, so the notices are handled
    // together and one reload has to take in the last text.
    for (bool by_rename : {false, true}) {
        QSignalSpy changed(&files, &SearchRuleFiles::changed);
        for (int i = 0; i < 10; ++i) {
            // The number in front is 0 for edits in place and 1 for renames, so the second round
            // cannot be satisfied by text left from the first.
            const QByteArray text =
                QByteArray::number(by_rename) + "-edit-" + QByteArray::number(i) + "\n";
            if (by_rename) {
                replace(path, text);
            } else {
                write(path, text);
            }
        }
        const QString last = QString::number(by_rename) + "-edit-9";
        // Waiting runs the event loop, which lets the notices through; it ends as soon as the last
        // text is in force, or after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return files.excludes() == QStringList{last}; }, 5000));
        EXPECT_EQ(changed.count(), 1);
    }
    // The replaced file is watched again, so a later edit in place is seen too.
    QSignalSpy changed(&files, &SearchRuleFiles::changed);
    write(path, "after\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.excludes() == QStringList{"after"}; }, 5000));
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace qel_app
