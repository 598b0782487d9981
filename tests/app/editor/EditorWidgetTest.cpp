// The text tab: its parts and their order, its teardown while jobs run, and loading.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QLayout>
#include <QScrollBar>

#include <filesystem>

#include "app/editor/BigFileBanner.h"
#include "app/editor/DocCacheStore.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/editor/FindBar.h"
#include "app/editor/RecoveryBanner.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using editor::encoding::TextEncoding;
using test::load;
using test::read_bytes;
using test::write_bytes;

// Drives text tabs through the support helpers, which make a tab, load a path and type through the
// controller, then reads back the document, the signals and the banners. A load returns 0 on
// success and 1 on failure; size, encoding and plug-ins decide how the text is held and whether it
// can be edited. The tab reports to a language server through lspSync, whose first argument is 0
// for open, 1 for change and 2 for close. A spy counts only what is emitted after it is built, so
// where each one stands among the loads and edits is part of the check.
TEST(EditorWidget, NewTabShowsOnlyThePageStackWithBannersAboveAndFindBarBelow) {
    test::TempHome home;
    auto tab = test::make_tab();
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    QLayout* layout = tab->layout();
    // Slots 0 to 2 are the banners from top to bottom and slot 4 is the find bar, which leaves
    // slot 3 between them for the pages.
    ASSERT_EQ(5, layout->count());
    EXPECT_EQ(tab->recovery_banner(), layout->itemAt(0)->widget());
    EXPECT_EQ(tab->external_banner(), layout->itemAt(1)->widget());
    EXPECT_EQ(tab->big_file_banner(), layout->itemAt(2)->widget());
    EXPECT_EQ(tab->find_bar(), layout->itemAt(4)->widget());
    EXPECT_FALSE(tab->recovery_banner()->isVisible());
    EXPECT_FALSE(tab->external_banner()->isVisible());
    EXPECT_FALSE(tab->big_file_banner()->isVisible());
    EXPECT_FALSE(tab->find_bar()->isVisible());
    EXPECT_TRUE(tab->view()->isVisible());
    // Giving the tab focus therefore puts the keyboard in the text.
    EXPECT_EQ(tab->view(), tab->focusProxy());
    EXPECT_TRUE(tab->is_untitled());
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_TRUE(tab->supports_recovery());
}

// Edits are gathered and sent after a pause, as one message with the whole text: ten letters typed
// at the start of "int x;" arrive as a single change carrying all ten, not as ten messages.
TEST(EditorWidget, TenQuickEditsGiveOneLanguageServerChangeWithTheFinalText) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.cpp").toStdString();
    write_bytes(file, "int x;\n");
    auto tab = test::make_tab();
    QSignalSpy sync(tab.get(), &EditorWidget::lspSync);
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_EQ(1, sync.count());
    EXPECT_EQ(0, sync.at(0).at(0).toInt());
    // Drops the open message of the load, so the counts below are of changes alone.
    sync.clear();
    for (int i = 0; i < 10; ++i) test::type(*tab, QStringLiteral("a"));
    ASSERT_TRUE(sync.wait(2000));
    // The first change has already arrived; this further wait gives a second one time to show up
    // and fail the count.
    QTest::qWait(400);
    ASSERT_EQ(1, sync.count());
    EXPECT_EQ(1, sync.at(0).at(0).toInt());
    EXPECT_EQ(QString::fromStdString(file), sync.at(0).at(1).toString());
    EXPECT_EQ(QStringLiteral("aaaaaaaaaaint x;\n"), sync.at(0).at(2).toString());

    // Untitled text never reaches a language server.
    auto untitled = test::make_tab();
    QSignalSpy quiet(untitled.get(), &EditorWidget::lspSync);
    for (int i = 0; i < 3; ++i) test::type(*untitled, QStringLiteral("b"));
    QTest::qWait(400);
    EXPECT_EQ(0, quiet.count());
}

// One key must give one edit and one caret move. A second caretMoved would mean the view does its
// refresh twice for the same key.
TEST(EditorWidget, EachEditingKeyRefreshesTheViewOnce) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.txt").toStdString();
    write_bytes(file, "first line\nsecond line\n");
    auto tab = test::make_tab();
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(0, load(*tab, file));
    // Offset 5 is the space after "first". With text on both sides Backspace and Delete each have
    // something to remove; at an end of the text one of them would edit nothing and its count
    // would be 0.
    test::place_caret(*tab, 5);
    struct Key {
        const char* what;
        Qt::Key key;
        QString text;
    };
    const Key keys[] = {{"a letter", Qt::Key_A, QStringLiteral("a")},
                        {"Backspace", Qt::Key_Backspace, QString()},
                        {"Delete", Qt::Key_Delete, QString()},
                        {"Return", Qt::Key_Return, QStringLiteral("\r")},
                        {"Tab", Qt::Key_Tab, QStringLiteral("\t")}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        QSignalSpy moved(tab->view(), &TextView::caretMoved);
        QSignalSpy edited(tab->controller(), &EditController::edited);
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
        // sendEvent delivers the key before it returns, so the spies can be read at once without
        // running the event loop.
        QApplication::sendEvent(tab->view(), &press);
        EXPECT_EQ(1, edited.count());
        EXPECT_EQ(1, moved.count());
    }
    // A document that cannot be edited still brings the caret into view on a key.
    tab->controller()->set_read_only(true);
    QSignalSpy moved(tab->view(), &TextView::caretMoved);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(tab->view(), &press);
    EXPECT_EQ(1, moved.count());
}

TEST(EditorWidget, ScrollBarMovesAreReportedAsTheUsersScrolling) {
    test::TempHome home;
    auto tab = test::make_tab();
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
    tab->document()->set_text(text, TextEncoding::Utf8);
    // The text was put straight into the document, not loaded, so the test hands the document to
    // the view itself.
    tab->view()->setDocument(tab->document());
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    QSignalSpy scrolled(tab.get(), &EditorWidget::scrolledByUser);
    QScrollBar* bar = tab->view()->verticalScrollBar();
    // The range is known only once the view has laid out its lines. Before that, positions 3, 6
    // and 9 would be clamped to a smaller maximum and might not move the bar.
    QTRY_VERIFY(bar->maximum() > 10);
    // Holding the slider down makes each new position count as a drag, as with a mouse, unlike a
    // value set by the program.
    bar->setSliderDown(true);
    for (int value : {3, 6, 9}) bar->setSliderPosition(value);
    bar->setSliderDown(false);
    EXPECT_GE(scrolled.count(), 3);
}

// Closing must wait for the jobs that read the mapped text: run under ASan this is the check
// that nothing touches freed memory.
TEST(EditorWidget, ClosingWhileAGigabyteFileIsIndexedTouchesNothingFreed) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("huge.txt").toStdString();
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += "some words on a line " + std::to_string(i) + "\n";
    write_bytes(file, pattern);
    std::filesystem::resize_file(file, uint64_t(1) << 30);  // sparse: the rest reads as zeros
    for (int round = 0; round < 3; ++round) {
        auto tab = test::make_tab();
        tab->show();
        ASSERT_EQ(0, load(*tab, file));
        EXPECT_EQ(editor::DocumentMode::HugeSlice, tab->document()->mode());
        EXPECT_FALSE(tab->supports_recovery());
        EXPECT_TRUE(tab->big_file_banner()->isVisible());
        // The rounds wait 0, 20 and 40 ms, so the tab is destroyed at different stages of the
        // indexing.
        QTest::qWait(round * 20);
        tab.reset();
    }
}

// The extension is what follows the last dot, in lower case. A name that only starts with a dot
// has none, and a colon ends the name before the dot is looked for: "name.cpp:stream" gives "cpp",
// while "name:s.tar.GZ" is cut to "name" and gives nothing.
TEST(EditorWidget, LoadExtensionTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/readme.TXT", "txt"}, {"/a/.profile", ""},    {"/a/..", ""},
        {"/a/name.cpp:stream", "cpp"}, {"/a/name:s.tar.GZ", ""}, {"/a/x.tar.gz", "gz"},
        {"/a/noext", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(std::string(extension), load_extension(path)) << path;
}

TEST(EditorWidget, WaitCursorAndMessageFromFourMebibytes) {
    test::TempHome home;
    QTemporaryDir dir;
    // One byte below the limit and exactly at it: the limit itself already counts as large.
    for (const uint64_t size : {editor::kLargeTextBytes - 1, editor::kLargeTextBytes}) {
        const std::string file = dir.filePath("f" + QString::number(size)).toStdString();
        std::string bytes(size, 'x');
        // Line ends at 79, 159 and so on make 80-byte lines without changing the exact size under
        // test.
        for (uint64_t i = 79; i < size; i += 80) bytes[i] = '\n';
        write_bytes(file, bytes);
        auto tab = test::make_tab();
        bool waiting = false;
        QStringList messages;
        // The cursor has to be sampled inside the signal, while the load is still running; by the
        // time load returns it has been restored, as checked below.
        QObject::connect(tab.get(), &EditorWidget::statusMessage, [&](const QString& text) {
            messages << text;
            waiting = QApplication::overrideCursor() != nullptr &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        ASSERT_EQ(0, load(*tab, file));
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
        if (size < editor::kLargeTextBytes) {
            EXPECT_TRUE(messages.isEmpty());
        } else {
            ASSERT_EQ(1, messages.size());
            EXPECT_EQ(QStringLiteral("Opening %1…").arg(QString::number(size).prepend('f')),
                      messages[0]);
            EXPECT_TRUE(waiting);
        }
    }
}

// The memo lasts from one load to the next of the same path. Loading another file clears it, and
// going back to the first file does not revive it.
TEST(EditorWidget, ExplicitEncodingIsRememberedForTheSamePathOnly) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string a = dir.filePath("a.txt").toStdString();
    const std::string b = dir.filePath("b.txt").toStdString();
    write_bytes(a, "\xcf\xf0\xe8\xe2\xe5\xf2\n");  // "Привет" in windows-1251
    write_bytes(b, "plain\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, a, TextEncoding::Windows1251));
    // The table holds UTF-8 whatever the file used: the six single-byte letters are twelve bytes
    // here, while encoding() still names the file's own encoding.
    EXPECT_EQ(std::string("Привет\n"), test::doc_text(*tab->document()));
    // No encoding is passed this time, so Windows-1251 can only come from the memo.
    ASSERT_EQ(0, load(*tab, a));
    EXPECT_EQ(TextEncoding::Windows1251, tab->document()->encoding());
    EXPECT_EQ(std::string("Привет\n"), test::doc_text(*tab->document()));
    ASSERT_EQ(0, load(*tab, b));
    EXPECT_FALSE(tab->encoding_memo().has_value());
    ASSERT_EQ(0, load(*tab, a));
    EXPECT_FALSE(tab->encoding_memo().has_value());
}

TEST(EditorWidget, FailedOrRefusedLoadChangesNothing) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string good = dir.filePath("good.txt").toStdString();
    write_bytes(good, "kept text\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, good, TextEncoding::Utf8));
    // Leaves an unsaved edit, so a failed load that reset the text or the dirty state would show.
    test::type(*tab, QStringLiteral("X"));
    // Compared by address later: the tab must keep the very same document, not an equal one.
    editor::Document* before = tab->document();
    // Both spies start after the typing, so the dirty change it caused is not counted.
    QSignalSpy path_changed(tab.get(), &EditorWidget::pathChanged);
    QSignalSpy dirty(tab.get(), &EditorWidget::dirtyChanged);
    EXPECT_EQ(1, load(*tab, dir.filePath("missing.txt").toStdString()));
    EXPECT_EQ(1, load(*tab, dir.path().toStdString()));  // a folder
    EXPECT_EQ(before, tab->document());
    EXPECT_EQ(std::string("Xkept text\n"), test::doc_text(*tab->document()));
    EXPECT_EQ(good, tab->document()->path().string());
    EXPECT_EQ(TextEncoding::Utf8, *tab->encoding_memo());
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_EQ(0, path_changed.count());
    EXPECT_EQ(0, dirty.count());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

// The server must see the close before the new open, or it would be told to open a document it
// already holds.
TEST(EditorWidget, ReloadingTheSamePathClosesThenOpensItForTheLanguageServer) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.txt").toStdString();
    write_bytes(file, "one\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file));
    QSignalSpy sync(tab.get(), &EditorWidget::lspSync);
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_EQ(2, sync.count());
    EXPECT_EQ(2, sync.at(0).at(0).toInt());
    EXPECT_EQ(0, sync.at(1).at(0).toInt());
    EXPECT_EQ(QString::fromStdString(file), sync.at(0).at(1).toString());
}

// Below a gigabyte the core decodes a single-byte file into UTF-8, so only a file that large keeps
// its windows-1251 bytes: typing would put UTF-8 among them, so the tab is read-only.
TEST(EditorWidget, KeptBytesDocumentIsReadOnlyAndTheBannerSaysWhy) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("big1251.txt").toStdString();
    std::string head;
    for (int i = 0; i < 64; ++i) head += "\xcf\xf0\xe8\xe2\xe5\xf2 text line\n";  // "Привет"
    write_bytes(file, head);
    // Exactly at the limit, which is enough for the bytes to be kept.
    std::filesystem::resize_file(file, editor::kHugeSliceBytes);  // sparse: the rest reads as zeros
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file, TextEncoding::Windows1251));
    ASSERT_TRUE(tab->document()->keep_bytes());
    ASSERT_EQ(editor::ReadOnlyReason::KeptBytesNotUtf8, tab->document()->read_only_reason());
    EXPECT_EQ(TextEncoding::Windows1251, tab->document()->encoding());
    EXPECT_TRUE(tab->is_read_only());
    const QString message = tab->big_file_banner()->message();
    EXPECT_TRUE(message.contains(
        QStringLiteral("editing (its Windows-1251 bytes are kept as they are)")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("HugeSlice"))) << message.toStdString();
    // The bytes on screen are the file's: nothing typed, pasted or undone changes them.
    test::place_caret(*tab, 0);
    test::type(*tab, QStringLiteral("z"));
    // The clipboard is filled so that paste has something to insert; with an empty one the check
    // would pass for the wrong reason.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    tab->paste();
    tab->undo();
    EXPECT_FALSE(tab->is_dirty());
    // Only the written head is compared, since the rest is a gigabyte of zeros that would have to
    // be copied out.
    EXPECT_EQ(head, tab->document()->table().text(0, head.size()));

    // The same bytes below the limit are decoded and editable.
    const std::string small = dir.filePath("small1251.txt").toStdString();
    write_bytes(small, head);
    ASSERT_EQ(0, load(*tab, small, TextEncoding::Windows1251));
    EXPECT_FALSE(tab->document()->read_only());
    EXPECT_FALSE(tab->is_read_only());
    // The tab is never shown here, so isVisible() would be false in any case; isVisibleTo asks
    // whether the banner would show along with the tab.
    EXPECT_FALSE(tab->big_file_banner()->isVisibleTo(tab.get()));
    // A find result of 0 means the text starts with these four bytes, so the first two letters
    // were decoded.
    EXPECT_EQ(0u, test::doc_text(*tab->document()).find("\xd0\x9f\xd1\x80"));  // UTF-8 "Пр"
}

#ifdef QEL_FORMAT_PLUGIN_DIR
TEST(EditorWidget, ReaderPluginTextAndItsFallbackToTheCore) {
    test::TempHome home;
    QTemporaryDir dir;
    // Declared before the tab and so destroyed after it: the tab is given this host by reference.
    editor::PluginManager plugins;
    ASSERT_NE(nullptr, plugins.load(std::string(QEL_FORMAT_PLUGIN_DIR) + "/libfixture_csv.so"));
    const std::string csv = dir.filePath("t.CSV").toStdString();
    write_bytes(csv, "a,b\n1,2\n");
    const std::string failing = dir.filePath("f.csv").toStdString();
    write_bytes(failing, "fail");
    auto tab = test::make_tab(plugins);
    ASSERT_EQ(0, load(*tab, csv));
    // False means the plug-in supplied the text. The file is named "t.CSV", so this also shows
    // that an upper-case extension finds its reader.
    EXPECT_FALSE(tab->core_opened());
    EXPECT_EQ(std::string("a,b\n1,2\n"), test::doc_text(*tab->document()));
    EXPECT_EQ(std::string("csv"), tab->document()->extension());
    // The plug-in cannot read this one: the core opens the same file.
    ASSERT_EQ(0, load(*tab, failing));
    EXPECT_TRUE(tab->core_opened());
    EXPECT_EQ(std::string("fail"), test::doc_text(*tab->document()));
}
#endif

// A document cache held in memory, as the background services would keep it.
class MemoryDocCache : public DocCacheStore {
  public:
    // The key depends on the size alone, so a file reopened at the same size matches its record
    // whatever its bytes are.
    editor::DocFingerprint key(const QString&, const unsigned char*, uint64_t size) override {
        return {size, 1, 2, 3};
    }
    std::optional<editor::DocRecord> load(const QString& path,
                                          const editor::DocFingerprint& key) override {
        ++loads;
        auto it = records.find(path);
        // A record under the right path but with another key is a miss; it stays in the map until
        // a store replaces it.
        if (it == records.end() || !(it->second.first == key)) return std::nullopt;
        return it->second.second;
    }
    void store(const QString& path, const editor::DocFingerprint& key,
               editor::DocRecord record) override {
        // Counted so that a test can wait for the store, which comes some time after the load.
        ++stores;
        records[path] = {key, std::move(record)};
    }
    int wanted_lines(const QString&) override { return 0; }

    std::map<QString, std::pair<editor::DocFingerprint, editor::DocRecord>> records;
    int loads = 0;
    int stores = 0;
};

TEST(EditorWidget, LineIndexOfALargeFileIsCachedAndAdoptedOnReopen) {
    test::TempHome home;
    QTemporaryDir dir;
    MemoryDocCache cache;
    // The store is set for the whole process and points at a local object, so it is set back to
    // null before the test ends.
    set_doc_cache_store(&cache);
    const std::string file = dir.filePath("large.txt").toStdString();
    std::string bytes;
    while (bytes.size() < (80ull << 20)) bytes += "a line of a large text file, long enough\n";
    write_bytes(file, bytes);
    {
        auto tab = test::make_tab();
        tab->show();
        ASSERT_EQ(0, load(*tab, file));
        ASSERT_EQ(editor::DocumentMode::LargeText, tab->document()->mode());
        // Indexing goes on after load returns, hence the long timeout; the store is waited for
        // separately because it follows the finished index.
        QTRY_VERIFY_WITH_TIMEOUT(tab->document()->table().line_index().is_complete(), 30000);
        QTRY_COMPARE(cache.stores, 1);
    }
    auto again = test::make_tab();
    ASSERT_EQ(0, load(*again, file));
    // Checked straight after the load with no waiting: an index complete this early was taken from
    // the cache, not built from 80 MiB of text.
    EXPECT_TRUE(again->document()->table().line_index().is_complete());
    EXPECT_TRUE(again->doc_cache_entry().index_stored);
    set_doc_cache_store(nullptr);
}

}  // namespace
}  // namespace qel_app
