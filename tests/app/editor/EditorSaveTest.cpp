// The text tab's saving and its watch of the file on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/editor/ExternalChangeBanner.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using editor::encoding::TextEncoding;
using test::load;
using test::read_bytes;
using test::run_shell;
using test::write_bytes;

// Only wraps the text in single quotes and escapes nothing, so the text must not hold a single
// quote itself. The callers pass paths inside a QTemporaryDir.
std::string shell_quote(const std::string& text) { return "'" + text + "'"; }

// The 1-based line of the UTF-8 input where iconv gives up converting to windows-1252.
int iconv_stop_line(const std::string& utf8_file) {
    // The order of the redirections matters: stderr goes to the captured output first, and only
    // then is stdout dropped. Swapped, both would go to /dev/null and the message would be lost.
    const std::string out =
        run_shell("iconv -f utf-8 -t cp1252 " + shell_quote(utf8_file) + " 2>&1 >/dev/null");
    const size_t at = out.find("position ");
    // No offset in the message, as when the whole file converts, gives -1, which can't be mistaken
    // for a line.
    if (at == std::string::npos) return -1;
    const uint64_t position = std::stoull(out.substr(at + 9));
    const std::string text = read_bytes(utf8_file);
    return 1 + int(std::count(text.begin(), text.begin() + long(position), '\n'));
}

// A windows-1252 file made by iconv rather than by the editor, so the expected bytes don't depend
// on the code under test. The order of the fields matters: path is initialised from dir, and the
// folder lives as long as the struct.
struct Cp1252File {
    QTemporaryDir dir;
    std::string path = dir.filePath("letter.txt").toStdString();
    std::string original;

    Cp1252File() {
        const std::string utf8 = dir.filePath("utf8.txt").toStdString();
        // Both "é" and "€" have a one-byte form in windows-1252, so the conversion loses nothing.
        // The euro sign has none in Latin-1, which tells the two encodings apart.
        write_bytes(utf8, "Dear café,\nthe price is 5 €.\nregards\n");
        run_shell("iconv -f utf-8 -t cp1252 " + shell_quote(utf8) + " > " + shell_quote(path));
        original = read_bytes(path);
    }
};

// A character the encoding can hold must be saved without a question. The asker stands ready with
// an answer only so that an unexpected question is counted in asked.
TEST(EditorSave, EuroSignSavesInWindows1252) {
    test::TempHome home;
    Cp1252File file;
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file.path, TextEncoding::Windows1252));
    test::place_caret(*tab, tab->document()->table().size());
    test::type(*tab, QStringLiteral("€ again\n"));
    test::AskerScope asker(2);
    ASSERT_TRUE(tab->save());
    EXPECT_EQ(0, asker.asked);
    // The euro sign is the single byte 0x80 here. The space after the escape also ends it: a hex
    // digit there, such as the "a" of "again", would be read as part of the number.
    EXPECT_EQ(file.original + "\x80 again\n", read_bytes(file.path));
    EXPECT_FALSE(tab->is_dirty());
}

TEST(EditorSave, CyrillicLetterInWindows1252AsksAndCancelLeavesTheFile) {
    test::TempHome home;
    Cp1252File file;
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file.path, TextEncoding::Windows1252));
    // Line numbers in the table start at 0, so 2 is the line that the message and iconv call 3.
    const uint64_t line3 = tab->document()->table().line_start(2);
    test::place_caret(*tab, line3);
    test::type(*tab, QStringLiteral("Ж"));
    const std::string utf8_now = file.dir.filePath("now.txt").toStdString();
    write_bytes(utf8_now, test::doc_text(*tab->document()));
    const int line = iconv_stop_line(utf8_now);
    ASSERT_EQ(3, line);

    // The argument picks the answer to the question. In these tests 2 cancels, 1 goes to the
    // character and 0 saves as UTF-8.
    test::AskerScope asker(2);
    QSignalSpy dirty(tab.get(), &EditorWidget::dirtyChanged);
    EXPECT_FALSE(tab->save());
    EXPECT_TRUE(tab->save_cancelled());
    ASSERT_EQ(1, asker.asked);
    EXPECT_EQ(QStringLiteral("The character “Ж” (U+0416) on line %1 cannot be written in "
                             "Windows-1252.")
                  .arg(line),
              asker.last_message);
    // The refused save must leave the file byte for byte as it was, so cmp compares it with a
    // fresh copy of the original bytes; it exits with 0 only when they are equal.
    write_bytes(file.dir.filePath("expected.txt").toStdString(), file.original);
    EXPECT_EQ(0, std::system(("cmp -s " + shell_quote(file.path) + " " +
                              shell_quote(file.dir.filePath("expected.txt").toStdString()))
                                 .c_str()));
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_EQ(TextEncoding::Windows1252, tab->document()->encoding());
}

TEST(EditorSave, SaveAsUtf8IsOneUndoStepAndGoToCharacterPlacesTheCaret) {
    test::TempHome home;
    Cp1252File file;
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file.path, TextEncoding::Windows1252));
    // Just after "the " on the second line, so the text becomes "the Яprice".
    const uint64_t at = tab->document()->table().line_start(1) + 4;
    test::place_caret(*tab, at);
    test::type(*tab, QStringLiteral("Я"));
    const std::string typed = test::doc_text(*tab->document());
    {
        // The inner block ends this asker before the next one, with another answer, is made.
        test::AskerScope asker(1);
        // The caret is moved away from the letter first. Otherwise it would already stand at the
        // expected place and the check below would prove nothing.
        tab->view()->selections().set_primary(0, 0);
        EXPECT_FALSE(tab->save());
        EXPECT_TRUE(tab->save_cancelled());
        EXPECT_EQ(at, tab->view()->selections().ranges[0].caret);
        EXPECT_EQ(file.original, read_bytes(file.path));
    }
    test::AskerScope asker(0);
    ASSERT_TRUE(tab->save());
    EXPECT_FALSE(tab->save_cancelled());
    EXPECT_EQ(TextEncoding::Utf8, tab->document()->encoding());
    EXPECT_EQ(typed, read_bytes(file.path));
    EXPECT_FALSE(tab->is_dirty());
    // One undo takes back the change of encoding alone: the typed "Я" stays in the text, though
    // Windows-1252 can't hold it.
    tab->undo();
    EXPECT_EQ(TextEncoding::Windows1252, tab->document()->encoding());
    EXPECT_EQ(typed, test::doc_text(*tab->document()));
}

TEST(EditorSave, SaveOverAnUnseenChangeStopsAndShowsTheBannerThenProceeds) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    write_bytes(path, "mine\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, path));
    test::type(*tab, QStringLiteral("edit "));
    write_bytes(path, "theirs, longer\n");
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    // The test doesn't wait between the outside write and this save, so it relies on the save to
    // notice the change rather than on a notice from the watch. Their text must survive this first
    // attempt.
    EXPECT_FALSE(tab->save());
    EXPECT_TRUE(tab->save_cancelled());
    EXPECT_EQ(std::string("theirs, longer\n"), read_bytes(path));
    EXPECT_TRUE(tab->external_change_pending());
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(QStringLiteral("The file changed on disk"), messages.last().at(0).toString());
    // With the notice showing, the user chose to save over it.
    ASSERT_TRUE(tab->save());
    EXPECT_EQ(std::string("edit mine\n"), read_bytes(path));
}

TEST(EditorSave, SaveAsANewNameRebindsPathExtensionAndLanguageServer) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string a = dir.filePath("a.txt").toStdString();
    const std::string b = dir.filePath("b.CPP").toStdString();
    write_bytes(a, "text\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, a));
    QSignalSpy sync(tab.get(), &EditorWidget::lspSync);
    QSignalSpy path_changed(tab.get(), &EditorWidget::pathChanged);
    // The text has no edits, yet the new file must still be written and the tab bound to it.
    ASSERT_TRUE(tab->save_as(std::filesystem::path(b).wstring()));
    EXPECT_EQ(b, tab->document()->path().string());
    // The extension is kept without its dot and in lower case, so "b.CPP" gives "cpp".
    EXPECT_EQ(std::string("cpp"), tab->document()->extension());
    EXPECT_EQ(1, path_changed.count());
    // Exactly two notices in this order: 2 with the old path, then 0 with the new one. Both paths
    // are checked, since the tab already has the new path by the time the test looks.
    ASSERT_EQ(2, sync.count());
    EXPECT_EQ(2, sync.at(0).at(0).toInt());
    EXPECT_EQ(QString::fromStdString(a), sync.at(0).at(1).toString());
    EXPECT_EQ(0, sync.at(1).at(0).toInt());
    EXPECT_EQ(QString::fromStdString(b), sync.at(1).at(1).toString());
    EXPECT_EQ(std::string("text\n"), read_bytes(b));
    // A failed save changes nothing and lets the window ask for another name.
    EXPECT_FALSE(tab->save_as((dir.path() + "/no/such/dir/c.txt").toStdWString()));
    EXPECT_FALSE(tab->save_cancelled());
    EXPECT_EQ(b, tab->document()->path().string());
}

TEST(EditorDisk, CleanTabReloadsAndKeepsTheCaretsLine) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + "\n";
    write_bytes(path, text);
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, path));
    test::place_caret(*tab, tab->document()->table().line_start(6) + 3);
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    // Replaced whole, as editors and version control write.
    write_bytes(path + ".new", "changed 0\n" + text);
    // The rename puts a different file at the path in one step, so the watch has to follow the
    // path and not just the file it first saw.
    std::filesystem::rename(path + ".new", path);
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 10000);
    EXPECT_EQ(QStringLiteral("File reloaded (changed on disk)"), messages.last().at(0).toString());
    EXPECT_EQ(std::string("changed 0\n") + text, test::doc_text(*tab->document()));
    const uint64_t caret = tab->view()->selections().ranges[0].caret;
    EXPECT_EQ(tab->document()->table().line_start(6), caret);
    EXPECT_FALSE(tab->external_change_pending());
}

TEST(EditorDisk, DirtyTabGetsTheBannerAndKeepsItsText) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    write_bytes(path, "old\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, path));
    test::type(*tab, QStringLiteral("my "));
    QSignalSpy detected(tab.get(), &EditorWidget::externalChangeDetected);
    write_bytes(path, "theirs\n");
    // The macro runs the event loop while it waits, which lets the notice arrive. More than one
    // notice for the write is accepted.
    QTRY_VERIFY_WITH_TIMEOUT(detected.count() >= 1, 10000);
    EXPECT_TRUE(tab->external_change_pending());
    EXPECT_EQ(std::string("my old\n"), test::doc_text(*tab->document()));
    // Reload from the banner takes their text.
    emit tab->external_banner()->reloadRequested();
    // Checked without waiting, so the reload has to be finished when the signal returns. It drops
    // the edit "my " and leaves the tab clean.
    EXPECT_EQ(std::string("theirs\n"), test::doc_text(*tab->document()));
    EXPECT_FALSE(tab->is_dirty());
}

TEST(EditorDisk, DeletedFileIsReportedAndAFileRecreatedAtThePathIsSeen) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    write_bytes(path, "first\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, path));
    QSignalSpy deleted(tab.get(), &EditorWidget::externalFileDeleted);
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    std::filesystem::remove(path);
    QTRY_VERIFY_WITH_TIMEOUT(deleted.count() == 1, 10000);
    EXPECT_EQ(QStringLiteral("File deleted on disk"), messages.last().at(0).toString());
    EXPECT_TRUE(tab->external_change_pending());
    // As a checkout puts it back: a new file at the same path.
    write_bytes(path, "second\n");
    // The tab had no edits, so the new text is taken without asking. The wait is on the text
    // itself, as the messages spy already holds the deletion notice.
    QTRY_COMPARE_WITH_TIMEOUT(test::doc_text(*tab->document()), std::string("second\n"), 10000);
    EXPECT_EQ(1, deleted.count());
}

// Opening a FIFO for reading blocks until something opens it for writing, so a reload that simply
// opened the path could hang the tab. Even a clean tab must therefore keep its text and show the
// banner.
TEST(EditorDisk, FileReplacedByAFifoKeepsTheTextAndShowsTheBanner) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    write_bytes(path, "text\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, path));
    QSignalSpy detected(tab.get(), &EditorWidget::externalChangeDetected);
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Made under another name and renamed over the file, so the path is never missing and the
    // change can't pass for a deletion.
    std::filesystem::rename(fifo, path);
    QTRY_VERIFY_WITH_TIMEOUT(detected.count() >= 1, 10000);
    EXPECT_EQ(std::string("text\n"), test::doc_text(*tab->document()));
    EXPECT_TRUE(tab->external_change_pending());
}

TEST(EditorDisk, MappedFileCutByTruncateGetsTheBannerNeverACrash) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.txt").toStdString();
    {
        std::string line = "0123456789 a mapped line of text that goes on for a while\n";
        // Lines of 58 bytes are added until the block reaches 1 MiB: 18079 lines, 1048582 bytes. A
        // hundred blocks make about 100 MiB, and the test asserts below that a file of this size
        // is mapped.
        std::string block;
        while (block.size() < (1u << 20)) block += line;
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 100; ++i) out << block;
    }
    auto tab = test::make_tab();
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(0, load(*tab, path));
    ASSERT_TRUE(tab->document()->table().mapped());
    const std::string before = tab->document()->table().text(0, 100);
    QSignalSpy detected(tab.get(), &EditorWidget::externalChangeDetected);
    int status = 0;
    // Truncate shortens the same file in place, under the live mapping. On POSIX systems, touching
    // a mapped page wholly past the new end normally raises SIGBUS, which would kill the process.
    run_shell("truncate -s 1M " + shell_quote(path), &status);
    ASSERT_EQ(0, status);
    QTRY_VERIFY_WITH_TIMEOUT(detected.count() >= 1, 10000);
    EXPECT_TRUE(tab->external_change_pending());
    // Reading past the new end reads zeros instead of faulting.
    const uint64_t size = tab->document()->table().size();
    // The table keeps its old length after the cut. Had it shrunk to 1 MiB, its last 16 bytes
    // would be text and not zeros.
    EXPECT_EQ(std::string(16, '\0'), tab->document()->table().text(size - 16, 16));
    // Brings the lost end into view and paints it at once, so drawing has to survive the missing
    // pages as well as the direct read above.
    tab->view()->selections().set_primary(size, size);
    tab->view()->scroll_to_primary();
    tab->repaint();
    // The first 100 bytes lie within the 1 MiB that is left and must read as before.
    EXPECT_EQ(before, tab->document()->table().text(0, 100));
}

}  // namespace
}  // namespace qel_app
