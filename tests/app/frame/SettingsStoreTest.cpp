/*
 * Exercises the store that compares a new value with the current one, announces a real change and
 * writes it to the settings file. Rapid rewrites of one key are held in memory. They reach the
 * file with the next direct write, by flush, by timer, after a change of the settings path or when
 * the program quits. The store is one shared instance, so tests isolate the file with TempSettings
 * and the timing with LongHold.
 */
#include "app/frame/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include "../QtPrinters.h"
#include "TempSettings.h"

namespace qel_app {
namespace {

// One set_value call against a given file content. The same flag predicts both the signal and the
// write, since the two must go together.
struct SetCase {
    const char* name;
    QByteArray ini;  // the file as a user left it
    QString key;
    QVariant value;
    bool changes;  // written and announced
};

TEST(SettingsStore, SetValueWritesAndAnnouncesOnlyRealChanges) {
    // INI values come back as text, so the comparison has to work across types: stored "16" equals
    // the number 16. Stored "lots" still differs from 16 although 16 is that key's default, so
    // unusable text is replaced and not taken for the default.
    const std::vector<SetCase> cases = {
        {"default is not written", "", "settings/indent/width", 4, false},
        {"default as text is not written", "", "settings/editor/lineNumbers", QString("true"),
         false},
        {"stored true equals bool true", "[settings]\neditor\\lineNumbers=true\n",
         "settings/editor/lineNumbers", true, false},
        {"stored true differs from false", "[settings]\neditor\\lineNumbers=true\n",
         "settings/editor/lineNumbers", false, true},
        {"stored 16 equals 16", "[settings]\nfile\\bigFileMiB=16\n", "settings/file/bigFileMiB", 16,
         false},
        {"stored 16 differs from 17", "[settings]\nfile\\bigFileMiB=16\n",
         "settings/file/bigFileMiB", 17, true},
        {"stored non-number differs from a number", "[settings]\nfile\\bigFileMiB=lots\n",
         "settings/file/bigFileMiB", 16, true},
        {"key outside the table is written", "", "window/splitter", QString("a"), true},
        {"key outside the table, same text", "[window]\nsplitter=a\n", "window/splitter",
         QString("a"), false},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettings home;
        home.write_ini(c.ini);
        SettingsStore& store = SettingsStore::instance();
        QSignalSpy spy(&store, &SettingsStore::changed);
        store.set_value(c.key, c.value);
        // Stops here on a wrong count, because spy.at(0) below needs an entry.
        ASSERT_EQ(c.changes ? 1 : 0, spy.count());
        if (c.changes) {
            EXPECT_EQ(c.key, spy.at(0).at(0).toString());
            EXPECT_EQ(c.value.toString(), QSettings().value(c.key).toString());
            EXPECT_EQ(c.value.toString(), store.value(c.key).toString());
        } else {
            EXPECT_EQ(home.read_ini(), c.ini) << "the file must stay untouched";
        }
        // Setting the same value again is never a change.
        store.set_value(c.key, c.value);
        EXPECT_EQ(c.changes ? 1 : 0, spy.count());
    }
}

TEST(SettingsStore, ResetRemovesStoredValueAndAnnouncesOnce) {
    test::TempSettings home;
    home.write_ini("[settings]\neditor\\caretWidth=3\n");
    SettingsStore& store = SettingsStore::instance();
    QSignalSpy spy(&store, &SettingsStore::changed);

    store.reset("settings/editor/wordWrap");  // not stored
    EXPECT_EQ(0, spy.count());

    // The file holds plain text, so the stored 3 is compared as a string. After the reset the
    // default comes back as a typed number, 2.
    EXPECT_EQ(QString("3"), store.value("settings/editor/caretWidth").toString());
    store.reset("settings/editor/caretWidth");
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(QString("settings/editor/caretWidth"), spy.at(0).at(0).toString());
    EXPECT_EQ(QVariant(2), store.value("settings/editor/caretWidth"));
    EXPECT_FALSE(QSettings().contains("settings/editor/caretWidth"));

    // The stored value is already gone, so a second reset stays silent.
    store.reset("settings/editor/caretWidth");
    EXPECT_EQ(1, spy.count());
}

TEST(SettingsStore, EmptyStoreGivesTheDefaults) {
    test::TempSettings home;
    const QHash<QString, QVariant> table = SettingsStore::defaults();
    // Pins the size of the table: adding or removing a default means changing this number too.
    EXPECT_EQ(55, table.size());
    const SettingsStore& store = SettingsStore::instance();
    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(it.key().startsWith("settings/"));
        EXPECT_TRUE(it.value().isValid());
        EXPECT_EQ(it.value(), store.value(it.key()));
    }
    EXPECT_EQ(QVariant(5), store.value("settings/file/recentFilesMax"));
    EXPECT_EQ(QVariant(QString("Menlo, Consolas, monospace")),
              store.value("settings/font/editorFamily"));
    // The type is checked apart from the value, because QVariant can treat an int and a double of
    // equal value as equal.
    EXPECT_EQ(QMetaType::fromType<double>(),
              store.value("settings/font/editorLineHeight").metaType());
    // A key outside the table has no default to fall back on, so the result is an invalid
    // QVariant.
    EXPECT_FALSE(store.value("settings/editor/noSuchKey").isValid());
    EXPECT_FALSE(QFile::exists(home.conf_path())) << "reading must not create the file";
}

TEST(SettingsStore, ValueSeesWritesMadeOutsideTheStore) {
    test::TempSettings home;
    SettingsStore& store = SettingsStore::instance();
    EXPECT_EQ(QVariant(16), store.value("settings/file/bigFileMiB"));
    // Written past the store on purpose. The read before it must not have left a copy that hides
    // the new value.
    QSettings().setValue("settings/file/bigFileMiB", 64);
    EXPECT_EQ(64, store.value("settings/file/bigFileMiB").toInt());
}

// A hold long enough that no write of a test falls out of it by slowness; restored after.
struct LongHold {
    // The hold is always one hour. Only the flush delay can be shortened, which lets a test keep a
    // write held and still have the timer deliver it soon.
    explicit LongHold(int flush_ms = 3'600'000) {
        SettingsStore::instance().set_timing(3'600'000, flush_ms);
    }
    ~LongHold() {
        // The shared store outlives the test, so held values are pushed out and the normal timing
        // restored before another test uses it.
        SettingsStore::instance().flush();
        SettingsStore::instance().set_timing(SettingsStore::kHoldMs, SettingsStore::kHoldMs);
    }
};

// Opens the file by its path and so shows what was really written, while store.value() also
// reports held values.
QString file_value(const test::TempSettings& home, const QString& key) {
    return QSettings(home.conf_path(), QSettings::IniFormat).value(key).toString();
}

TEST(SettingsStore, QuickRewritesOfAKeyAreHeldUntilFlushed) {
    const LongHold hold;
    test::TempSettings home;
    SettingsStore& store = SettingsStore::instance();
    QSignalSpy spy(&store, &SettingsStore::changed);
    const QString zoom = "settings/reading/zoomPct";
    const QString width = "settings/reading/pageWidth";

    store.set_value(zoom, 60);  // the first write goes to the file at once
    EXPECT_EQ("60", file_value(home, zoom));
    store.set_value(zoom, 70);
    store.set_value(zoom, 80);
    EXPECT_EQ(3, spy.count()) << "every change is announced";
    EXPECT_EQ(80, store.value(zoom).toInt());
    EXPECT_EQ("60", file_value(home, zoom)) << "held, not yet written";
    store.set_value(zoom, 80);
    EXPECT_EQ(3, spy.count()) << "the held value is the current one";

    // A write that goes to the file takes what is held with it.
    store.set_value(width, 700);
    // The width key had no recent write, so 700 goes straight to the file and takes the held 80
    // along.
    EXPECT_EQ("80", file_value(home, zoom));
    EXPECT_EQ("700", file_value(home, width));

    // A reset drops a held value.
    store.set_value(zoom, 90);
    store.reset(zoom);
    // Six changes so far: zoom 60, 70 and 80, width 700, zoom 90 and the reset. The repeated 80
    // did not count.
    EXPECT_EQ(6, spy.count());
    EXPECT_EQ(100, store.value(zoom).toInt());
    // A flush after the reset must not bring the dropped 90 back, so the key has to be absent from
    // the file.
    store.flush();
    EXPECT_FALSE(QSettings(home.conf_path(), QSettings::IniFormat).contains(zoom));

    store.set_value(zoom, 110);
    store.set_value(zoom, 120);
    store.flush();
    // Only the last of the rewrites matters once flushed.
    EXPECT_EQ("120", file_value(home, zoom));
}

TEST(SettingsStore, HeldValuesReachTheirFileByTimerAndOnAPathChange) {
    // One hour of hold with a flush delay of 10 ms: the second write is certainly held, and the
    // timer delivers it soon after.
    const LongHold hold(10);
    SettingsStore& store = SettingsStore::instance();
    const QString zoom = "settings/reading/zoomPct";
    {
        test::TempSettings home;
        store.set_value(zoom, 60);
        store.set_value(zoom, 70);
        // A Qt timer needs a running event loop, and none runs until qWaitFor below, so the short
        // delay cannot spoil this check.
        EXPECT_EQ("60", file_value(home, zoom));
        EXPECT_TRUE(QTest::qWaitFor([&] { return file_value(home, zoom) == "70"; }, 10'000));
    }
    test::TempSettings first;
    store.set_value(zoom, 60);
    store.set_value(zoom, 75);
    test::TempSettings second;  // the program's settings now live elsewhere
    // Zoom has no value in the second file, so the default 100 must show and not the held 75.
    EXPECT_EQ(100, store.value(zoom).toInt()) << "what is held belongs to the first file";
    store.set_value("settings/reading/pageWidth", 700);
    // Once the next write is done, the held 75 is in the file it was set for, and the second file
    // never gets it.
    EXPECT_EQ("75", file_value(first, zoom));
    EXPECT_FALSE(QSettings(second.conf_path(), QSettings::IniFormat).contains(zoom));
}

// Quitting writes what is held; run in a child, which alone may see the program quit.
TEST(SettingsStoreDeathTest, QuitWritesTheHeldValue) {
    // This style runs the binary anew for the child instead of only forking, so the child goes
    // through the test from its start and has its own store.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempSettings home;
    const QString zoom = "settings/reading/zoomPct";
    // The child exits with 0 only if the file showed 60 before the signal and 70 after it, so
    // neither an early write nor a lost one passes. The direct call emits aboutToQuit before
    // returning, without ending an event loop. _exit then leaves without running destructors or
    // exit handlers.
    EXPECT_EXIT(
        {
            const LongHold hold;
            SettingsStore& store = SettingsStore::instance();
            store.set_value(zoom, 60);
            store.set_value(zoom, 70);
            const bool held = file_value(home, zoom) == "60";
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                      Qt::DirectConnection);
            _exit(held && file_value(home, zoom) == "70" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel_app
