/*
 * Checks how past searches are kept and shown: the versioned JSON file, the bounded list with the
 * newest entry first, the store that joins both, and the menu with its rows. The store works in
 * memory until a setting turns persistence on; from then on it merges the file in, reads it again
 * before a change and saves after it, and turning the setting off deletes the file. The reader
 * returns an empty list for a file that may be overwritten and nothing at all for one that must
 * stay as it is, such as a file of a newer version.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/frame/SettingsStore.h"
#include "app/search/SearchHistory.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {
namespace {

using search_history::Entry;

// The setting that the store follows; tests switch it both before a store is built and while one
// is alive.
const QString kPersist = QStringLiteral("settings/search/persistHistory");

class SearchHistoryTest : public ::testing::Test {
  protected:
    // Does not create the data folder, so tests make it first. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void write(const QByteArray& bytes) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(bytes.size(), f.write(bytes));
    }
    // A missing file and an empty one both give empty bytes; where the difference matters, tests
    // ask QFile::exists.
    QByteArray read() {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Entries with all flags off, given in list order, the newest first.
    static QList<Entry> queries(std::initializer_list<const char*> qs) {
        QList<Entry> out;
        for (const char* q : qs) out.append(Entry{QString::fromUtf8(q)});
        return out;
    }
    test::TempSettings settings_;
    QTemporaryDir dir_;
    // Built from dir_, so it must be declared after it. The data folder is not created here, and a
    // store has to cope without it.
    QString path_ = dir_.path() + "/data/search-history.json";
};

TEST(SearchHistoryParse, CasesOfTheFile) {
    struct Case {
        const char* json;
        // No value means the file belongs to a newer version and must not be touched.
        std::optional<QList<Entry>> want;
    };
    // The flags follow the query in the order matchCase, wholeWord, regex; {"b"} leaves all three
    // off.
    const QList<Entry> ab{{"a", true, false, true}, {"b"}};
    const Case cases[] = {
        {R"({"version":1,"history":[{"query":"a","matchCase":true,"regex":true},{"query":"b"}]})",
         ab},
        // Elements without a non-empty string query are skipped; odd flags read false.
        {R"({"version":1,"history":[{"query":""},7,{"query":3},{"query":"a","matchCase":true,)"
         R"("wholeWord":"yes","regex":true},{"query":"b","regex":1}]})",
         ab},
        {R"({"version":0.5,"history":{"query":"a"}})", QList<Entry>{}},
        {R"({"version":"1","history":[{"query":"a"}]})", QList<Entry>{}},
        {R"({"history":[{"query":"a"}]})", QList<Entry>{}},
        {R"({"version":2,"history":[{"query":"a"}]})", std::nullopt},
        {R"({"version":1.5})", std::nullopt},
    };
    // Any number above 1 counts as newer, without rounding, so 1.5 is refused like 2. A missing
    // version or one given as a string yields an empty list, and so does a history that is no
    // array, as with 0.5.
    for (const Case& c : cases) {
        const QJsonObject o = QJsonDocument::fromJson(c.json).object();
        EXPECT_EQ(parse_history(o), c.want) << c.json;
    }
    EXPECT_EQ(parse_history(history_json(ab)), ab);
}

TEST_F(SearchHistoryTest, FileReadRules) {
    EXPECT_EQ(read_history_file(path_), QList<Entry>{});  // missing
    QDir().mkpath(dir_.path() + "/data");
    write("not json");
    EXPECT_EQ(read_history_file(path_), QList<Entry>{});
    // Valid JSON, but not an object, reads as empty just like broken text.
    write("[1]");
    EXPECT_EQ(read_history_file(path_), QList<Entry>{});
    // Exactly 1 MiB is read; one byte more reads as empty.
    QByteArray big = R"({"version":1,"history":[{"query":"a"}]})";
    // Trailing spaces are allowed in JSON, so the padding changes only the size and the limit
    // alone decides the result.
    big.append(QByteArray(kHistoryFileLimit - big.size(), ' '));
    write(big);
    EXPECT_EQ(read_history_file(path_), queries({"a"}));
    write(big + " ");
    EXPECT_EQ(read_history_file(path_), QList<Entry>{});
    // A folder or a FIFO in the file's place is left alone, and reading never blocks.
    QFile::remove(path_);
    // The regular file had to go first, since mkfifo fails on an existing path. The result below
    // is no value rather than an empty list, so the FIFO is not taken for a file to overwrite.
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(path_).constData(), 0600));
    EXPECT_EQ(read_history_file(path_), std::nullopt);
}

TEST(SearchHistoryFront, SixtyFifthDropsTheOldestAndEqualMovesFront) {
    QList<Entry> list;
    // Adds "0" to "64"; with room for 64 entries the last addition pushes out "0", which leaves
    // "1" at the back.
    for (int i = 0; i < 65; ++i) list = history_with_front(list, Entry{QString::number(i)});
    ASSERT_EQ(list.size(), kMaxHistoryEntries);
    EXPECT_EQ(list.front().query, "64");
    EXPECT_EQ(list.back().query, "1");
    // "30" is already in the list, so it moves to the front and nothing is dropped.
    list = history_with_front(list, Entry{"30"});
    EXPECT_EQ(list.size(), kMaxHistoryEntries);
    EXPECT_EQ(list.front().query, "30");
    EXPECT_EQ(list.count(Entry{"30"}), 1);
    // Flags and case make different entries.
    list = history_with_front(list, Entry{"30", true});
    // The second character is the letter O, not a zero, so this is another query.
    list = history_with_front(list, Entry{"3O"});
    EXPECT_EQ(list.mid(0, 3), (QList<Entry>{{"3O"}, {"30", true}, {"30"}}));
}

TEST_F(SearchHistoryTest, MemoryOnlyWhilePersistenceIsOff) {
    SearchHistoryStore store(path_);
    QSignalSpy changed(&store, &SearchHistoryStore::changed);
    store.add(Entry{"a"});
    store.add(Entry{"b"});
    EXPECT_EQ(store.entries(), queries({"b", "a"}));
    EXPECT_FALSE(QFile::exists(path_));
    // Removing an entry that is not there emits nothing: the count stays at the two additions, and
    // the later remove and clear bring it to four.
    store.remove(Entry{"zzz"});
    EXPECT_EQ(changed.count(), 2);
    store.remove(Entry{"a"});
    EXPECT_EQ(store.entries(), queries({"b"}));
    store.clear();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(SearchHistoryTest, SwitchingOnMergesAndOffDeletesTheFile) {
    QDir().mkpath(dir_.path() + "/data");
    // The file is there before the store, but with persistence off the store does not take it in.
    write(QJsonDocument(history_json(queries({"c", "x", "d"}))).toJson());
    SearchHistoryStore store(path_);
    store.add(Entry{"a"});
    store.add(Entry{"x"});
    QSignalSpy changed(&store, &SearchHistoryStore::changed);
    // The living store reacts at once. "x" is in both lists and is kept once, at its place in
    // memory, and the whole merge emits a single change.
    SettingsStore::instance().set_value(kPersist, true);
    EXPECT_EQ(changed.count(), 1);
    // This run's two come first, in order, then the file's remaining three: four in all.
    const QList<Entry> merged = queries({"x", "a", "c", "d"});
    EXPECT_EQ(store.entries(), merged);
    EXPECT_EQ(read_history_file(path_), merged);
    EXPECT_TRUE(read().contains("\n    \"history\""));  // indented

    // Another instance's change is taken over before the next change.
    write(QJsonDocument(history_json(queries({"other"}))).toJson());
    store.add(Entry{"new"});
    // The file counts for more than memory here: "x", "a", "c" and "d" are gone because the other
    // instance's list replaced them before "new" was added.
    EXPECT_EQ(read_history_file(path_), queries({"new", "other"}));

    SettingsStore::instance().set_value(kPersist, false);
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_EQ(store.entries(), queries({"new", "other"}));
    // One change for the merge and one for the addition; switching off deletes the file but leaves
    // the entries, so it emits none.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SearchHistoryTest, NewerVersionFileStaysByteIdentical) {
    QDir().mkpath(dir_.path() + "/data");
    // The extra member and the spacing would be lost in any rewrite, so comparing the bytes shows
    // up even a save of the same entries.
    const QByteArray newer = R"({"version": 2, "history": [{"query": "keep", "extra": 1}]})";
    write(newer);
    SearchHistoryStore store(path_);
    SettingsStore::instance().set_value(kPersist, true);
    store.add(Entry{"a"});
    store.remove(Entry{"a"});
    store.add(Entry{"b"});
    store.clear();
    EXPECT_EQ(read(), newer);
    // Switching off normally deletes the file, but one of a newer version is spared.
    SettingsStore::instance().set_value(kPersist, false);
    EXPECT_EQ(read(), newer);
    EXPECT_TRUE(store.entries().isEmpty());
}

TEST_F(SearchHistoryTest, BrokenFileIsOverwrittenOnSave) {
    QDir().mkpath(dir_.path() + "/data");
    write("{broken");
    // Set before the store exists, so this time the store meets the file with persistence already
    // on.
    SettingsStore::instance().set_value(kPersist, true);
    SearchHistoryStore store(path_);
    store.add(Entry{"a"});
    EXPECT_EQ(read_history_file(path_), queries({"a"}));
}

TEST(SearchHistoryRow, LabelsAndCut) {
    // 61 characters are one too many: the row shows 60 and an ellipsis, while exactly 60 below
    // stay whole.
    std::unique_ptr<QWidget> row(make_history_row(Entry{QString(61, 'q'), true, true, true}));
    // Mouse events pass through the row, so clicks reach the list underneath.
    EXPECT_TRUE(row->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(row->findChild<QLabel*>("historyQuery")->text(), QString(60, 'q') + QChar(0x2026));
    EXPECT_EQ(row->findChild<QLabel*>("historyFlags")->text(), "Aa W .*");
    std::unique_ptr<QWidget> plain(make_history_row(Entry{QString(60, 'q')}));
    EXPECT_EQ(plain->findChild<QLabel*>("historyQuery")->text(), QString(60, 'q'));
    // Without flags the label is not created at all, rather than left empty.
    EXPECT_EQ(plain->findChild<QLabel*>("historyFlags"), nullptr);
}

TEST(SearchHistoryMenuKeys, WrapChooseRemove) {
    QWidget anchor;
    anchor.resize(200, 28);
    anchor.show();
    SearchHistoryMenu menu(&anchor);
    menu.set_entries({{"a"}, {"b"}, {"c"}});
    menu.popup_below(&anchor);
    // The menu does not shrink to its anchor, which is only 200 wide.
    EXPECT_EQ(menu.width(), 300);
    QListWidget* list = menu.list();
    EXPECT_EQ(list->currentRow(), 0);
    // Keys go to the menu, not to the list. Up from the first row wraps to the last, and Down from
    // there wraps back.
    QTest::keyClick(&menu, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 0);
    QSignalSpy removed(&menu, &SearchHistoryMenu::removeRequested);
    QSignalSpy chosen(&menu, &SearchHistoryMenu::chosen);
    QSignalSpy closed(&menu, &SearchHistoryMenu::closed);
    QTest::keyClick(&menu, Qt::Key_Down);
    // Delete only asks for the removal of row 1, "b"; the menu stays open and its entries change
    // when set_entries is called again.
    QTest::keyClick(&menu, Qt::Key_Delete);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<Entry>().query, "b");
    EXPECT_TRUE(menu.isVisible());
    // The remembered row survives a refill, limited to the last row.
    menu.set_entries({{"a"}, {"c"}});
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<Entry>().query, "c");
    EXPECT_FALSE(menu.isVisible());
    // Choosing closes the menu, and closing is reported once.
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace qel_app
