// The rich tab over the scripted reader (it answers with the chapters, metadata and recovery
// blobs each file writes into itself) and over the real RTF and FB2 plug-ins: loading whole and
// chapter by chapter, saving and its refusals, and the recovery base, snapshot and restore.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

#include <filesystem>
#include <functional>

#include "app/editor/RecoveryBanner.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/TempHome.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

// A book for the scripted reader: `chapters` paragraphs, each a chapter mark when `marked`.
QByteArray script_book(int chapters, bool marked = true, const QByteArray& extra = {},
                       const QByteArray& word = "word") {
    // A mark holds the byte offset at which its chapter starts, so it has to be taken before the
    // chapter is appended. "<p>word0</p>" is 12 bytes long: two marked chapters give "mark 0 c0",
    // "mark 12 c1" and "body 24".
    QByteArray body;
    QByteArray marks;
    for (int i = 0; i < chapters; ++i) {
        if (marked) marks += "mark " + QByteArray::number(body.size()) + " c" +
                             QByteArray::number(i) + "\n";
        body += "<p>" + word + QByteArray::number(i) + "</p>";
    }
    // The extra lines stand before the marks and the body, so the caller must end each of them
    // with a line feed. The number after "body" counts bytes, not characters.
    return "RSCRIPT\n" + extra + marks + "body " + QByteArray::number(body.size()) + "\n" + body +
           "\n";
}

// A blob the scripted plug-in applies: the document it describes.
std::string script_blob(const QByteArray& text) {
    // For "restored" the body is 3 + 8 + 4 bytes long, which gives the line "body 15".
    const QByteArray body = "<p>" + text + "</p>";
    return ("RSCRIPT\nbody " + QByteArray::number(body.size()) + "\n" + body + "\n")
        .toStdString();
}

// Plug-ins are loaded once for the whole suite and shared, so a test that changes the manager has
// to put it back. The codec and the temporary folder belong to the fixture object, which
// googletest creates anew for each test, so files do not carry over.
class RichTab : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manager_ = new editor::PluginManager;
        const fs::path fixtures = QEL_CORE_FIXTURE_DIR;
        script_ = manager_->load(fixtures / "libfixture_rich_script.so");
        fb2_ = manager_->load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_fb2.so");
        rtf_ = manager_->load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_rtf.so");
    }
    static void TearDownTestSuite() {
        delete manager_;
        manager_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test has to check these
        // pointers again.
        ASSERT_TRUE(script_ && fb2_ && rtf_);
        codec_ = std::make_unique<PluginRichCodec>(script_, "rsc");
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The file is
        // closed when `f` goes out of scope, so its bytes are written by the time the caller has
        // the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, the same as an empty file; tests that care
        // about the difference ask QFileInfo::exists().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<RichEditorWidget> tab(richtext::IRichFormatCodec* codec = nullptr) {
        // Null stands for the fixture's scripted codec, so a tab without a codec has to be
        // constructed directly. Tests that bring their own codec declare it before the tab, and it
        // is thus destroyed after it.
        return std::make_unique<RichEditorWidget>(codec ? codec : codec_.get(), *manager_,
                                                  nullptr);
    }
    // Runs the chunk ticks queued so far, one turn of the event loop.
    static void one_turn() { QCoreApplication::processEvents(); }
    static void until_loaded(RichEditorWidget& t) {
        // The limit lets a load that never ends show up as a failed check instead of a hanging
        // test.
        for (int i = 0; i < 10000 && t.loading(); ++i) one_turn();
    }
    // Turns a snapshot into the record that would be stored for it: the fingerprint becomes the
    // base and the patch the payload. Title, encoding and line ending are left out.
    static editor::recovery::Record record_of(const RecoverySnapshot& s) {
        editor::recovery::Record r;
        r.kind = s.kind;
        r.base = s.fingerprint;
        r.path = s.path;
        r.payload = s.patch;
        return r;
    }
    editor::recovery::Record record_for(const QString& path, std::string blob,
                                        std::optional<editor::recovery::Fingerprint> base = {}) {
        editor::recovery::Record r;
        // The kind under which the scripted plug-in's own snapshots are made, so the tab accepts
        // the record as its own. Without a base the record names no state of the file.
        r.kind = "plugin:com.test.script";
        r.base = base;
        r.path = path.toStdString();
        r.payload = std::move(blob);
        return r;
    }

    static editor::PluginManager* manager_;
    static const LoadedPlugin* script_;
    static const LoadedPlugin* fb2_;
    static const LoadedPlugin* rtf_;
    std::unique_ptr<PluginRichCodec> codec_;
    QTemporaryDir dir_;
};

// Static members need a definition outside the class. They are null until SetUpTestSuite() runs,
// which is also what SetUp() finds when a library fails to load.
editor::PluginManager* RichTab::manager_ = nullptr;
const LoadedPlugin* RichTab::script_ = nullptr;
const LoadedPlugin* RichTab::fb2_ = nullptr;
const LoadedPlugin* RichTab::rtf_ = nullptr;

}  // namespace

// The first two chapters go in during load() and up to four more on each turn of the event loop.
// Eleven chapters leave nine, hence three turns; six leave four, hence one. A book without marks,
// or with no more than two chapters, is complete when load() returns.
TEST_F(RichTab, ChapterCountsDecideWholeOrChunkedLoads) {
    const struct {
        int chapters;
        bool marked;
        bool loading_after_load;  // chunks left after the first two
        int turns;                // turns of the event loop until complete
    } cases[] = {
        {3, false, false, 0},  // no marks: whole
        {2, true, false, 0},   // exactly two: complete at once
        {3, true, true, 1},    // one tick appends the last
        {6, true, true, 1},    // two plus four
        {11, true, true, 3},   // two, four, four, one
    };
    for (const auto& c : cases) {
        // Makes a distinct number for each row: 30 is three chapters without marks, 31 three with
        // them, 111 eleven with them.
        SCOPED_TRACE(c.chapters * 10 + c.marked);
        const QString path = write("book.rsc", script_book(c.chapters, c.marked));
        auto t = tab();
        // Both spies exist before load(), so signals sent during the call are caught as well.
        QSignalSpy words(t.get(), &RichEditorWidget::wordCountChanged);
        QSignalSpy dirty(t.get(), &DocumentTab::dirtyChanged);
        ASSERT_TRUE(t->load(path.toStdWString()));
        EXPECT_EQ(c.loading_after_load, t->loading());
        // The tab is never shown, so isVisible() would be false in any case; isVisibleTo() tells
        // whether the bar would appear if the tab did.
        EXPECT_EQ(c.loading_after_load, t->progress_bar()->isVisibleTo(t.get()));
        EXPECT_EQ(c.loading_after_load, t->page()->isReadOnly());
        int turns = 0;
        while (t->loading()) {
            // Counting the turns shows that each chunk waits for a turn of its own and that the
            // page is released in the same turn as the last one.
            ++turns;
            one_turn();
        }
        EXPECT_EQ(c.turns, turns);
        EXPECT_FALSE(t->progress_bar()->isVisibleTo(t.get()));
        EXPECT_FALSE(t->page()->isReadOnly());
        EXPECT_FALSE(t->document()->isModified());
        // Chunks appended by the load must not be left as undo steps, or Undo would take chapters
        // out of the book.
        EXPECT_FALSE(t->document()->isUndoAvailable());
        // Each chapter is a single word, so the word count equals the number of chapters and shows
        // that none was lost or added twice.
        EXPECT_EQ(c.chapters, t->word_count());
        EXPECT_EQ(QString::fromStdWString(t->path()), path);
        // Fatal, because last() must not be called on an empty list.
        ASSERT_FALSE(dirty.isEmpty());
        EXPECT_FALSE(dirty.last().at(0).toBool());
        one_turn();
        // The signal is required after a chunked load only; for the other rows the test makes no
        // claim about it.
        if (c.loading_after_load) {
            ASSERT_FALSE(words.isEmpty());
            EXPECT_EQ(c.chapters, words.last().at(0).toInt());
        }
        // The first edit is the first undo step.
        QTextCursor cursor(t->document());
        cursor.insertText("x");
        EXPECT_TRUE(t->document()->isUndoAvailable());
        EXPECT_TRUE(t->is_dirty());
    }
}

TEST_F(RichTab, CursorAskedMidLoadIsPlacedWithinTheBookWhenTheLoadEnds) {
    // 1,000 chapters "<p>wNNN</p>": 5,000 characters with the paragraph breaks.
    QByteArray body, marks;
    for (int i = 0; i < 1000; ++i) {
        // The offset is taken before the chapter is added. Numbers are padded to three digits,
        // which gives each chapter the same four characters and makes the total easy to work out.
        marks += "mark " + QByteArray::number(body.size()) + " -\n";
        body += "<p>w" + QByteArray::number(i).rightJustified(3, '0') + "</p>";
    }
    const QString path = write("long.rsc", "RSCRIPT\n" + marks + "body " +
                                               QByteArray::number(body.size()) + "\n" + body);
    auto t = tab();
    ASSERT_TRUE(t->load(path.toStdWString()));
    ASSERT_TRUE(t->loading());
    // Far beyond the end of the finished book. The request is kept while chapters are still
    // coming, the cursor stays at 0, and the position is limited when the load ends.
    t->set_cursor_position(10000);
    EXPECT_EQ(0, t->cursor_position());
    until_loaded(*t);
    EXPECT_EQ(5000, t->document()->characterCount());
    // The character count includes the final paragraph break, which the cursor cannot pass, so
    // 5,000 characters give 4,999 as the last position.
    EXPECT_EQ(4999, t->cursor_position());
}

TEST_F(RichTab, AnotherFileMidLoadAbandonsTheOldLoad) {
    // Marked, so 18 of the 20 chapters are still waiting when the second file is loaded. That one
    // has no marks and goes in whole, which is why loading() is false right after it.
    const QString a = write("a.rsc", script_book(20, true, {}, "alpha"));
    const QString b = write("b.rsc", script_book(3, false, {}, "beta"));
    auto t = tab();
    ASSERT_TRUE(t->load(a.toStdWString()));
    ASSERT_TRUE(t->loading());
    ASSERT_TRUE(t->load(b.toStdWString()));
    EXPECT_FALSE(t->loading());
    // The 18 chapters left would take five turns, so ten are enough for a leftover tick of the
    // first load to add "alpha" text or touch the page.
    for (int i = 0; i < 10; ++i) one_turn();
    EXPECT_EQ(QStringLiteral("beta0\nbeta1\nbeta2"), t->document()->toPlainText());
    EXPECT_FALSE(t->page()->isReadOnly());
}

TEST_F(RichTab, LoadFailuresChangeNothing) {
    const QString good = write("good.rsc", script_book(1, false, {}, "kept"));
    const QString bad = write("bad.rsc", "RSCRIPT\nstatus -3\n");
    const QString fifo = dir_.filePath("pipe.rsc");
    // Nothing writes to this pipe, so a plain open for reading would block. The load has to
    // recognise that it is no regular file before it opens it.
    ASSERT_EQ(0, QProcess::execute("mkfifo", {fifo}));
    auto t = tab();
    ASSERT_TRUE(t->load(good.toStdWString()));
    // A file the reader rejects, a pipe, a name that does not exist and a folder. After each one
    // the tab must still show the first file under its path.
    for (const QString& path : {bad, fifo, dir_.filePath("missing.rsc"), dir_.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(t->load(path.toStdWString()));
        EXPECT_EQ(QString::fromStdWString(t->path()), good);
        EXPECT_EQ(QStringLiteral("kept0"), t->document()->toPlainText());
    }
    // Built directly because tab() replaces a null codec with the fixture's.
    RichEditorWidget no_codec(nullptr, *manager_, nullptr);
    EXPECT_FALSE(no_codec.load(good.toStdWString()));
}

TEST_F(RichTab, WordCountIsTheSplitOnWhiteSpace) {
    auto t = tab();
    // Without the Unicode option \s matches ASCII white space only, and that is the definition of
    // a word gap the tab's count has to follow.
    const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList texts = {
        QStringLiteral("  one two\nthree  "), QString(), QStringLiteral(" \t "),
        QStringLiteral("a\u00a0b"),  // a no-break space is a space in the plain text
        QStringLiteral("слово и\u3000ещё"),  // an ideographic space is no ASCII white space
        QStringLiteral("x\u2028y"),          // a line separator becomes a line break
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        t->document()->setPlainText(text);
        // Computed from the document's plain text and not from the input, since toPlainText()
        // already turns no-break spaces and line separators into ordinary white space.
        const int expected =
            int(t->document()->toPlainText().split(space, Qt::SkipEmptyParts).size());
        EXPECT_EQ(expected, t->word_count());
    }
    t->document()->setPlainText(texts[0]);
    // A fixed number beside the computed ones, so a mistake shared by the formula and the count
    // would still be noticed.
    EXPECT_EQ(3, t->word_count());

    // Counts kept per paragraph follow every kind of edit.
    t->document()->setPlainText(QStringLiteral("alpha beta\ngamma\ndelta epsilon"));
    ASSERT_EQ(5, t->word_count());
    const struct {
        const char* name;
        // The edits run one after the other on the same document, so each starts from the text the
        // one before it left, and the positions depend on that order.
        std::function<void(QTextCursor&)> edit;
    } edits[] = {
        {"split a word", [](QTextCursor& c) { c.setPosition(2); c.insertText(" "); }},
        {"join two paragraphs",
         [](QTextCursor& c) {
             // After the first edit the paragraph reads "al pha beta", 11 characters, so position
             // 11 is its paragraph break. Deleting it joins "beta" and "gamma" into one word and
             // takes the count from six to five.
             c.setPosition(11);
             c.deleteChar();
         }},
        {"new paragraph", [](QTextCursor& c) { c.setPosition(3); c.insertBlock(); }},
        {"remove across paragraphs",
         [](QTextCursor& c) {
             // The paragraphs are now "al ", "pha betagamma" and "delta epsilon". Removing
             // positions 1 to 14 crosses the first break and leaves "amma" and "delta epsilon",
             // three words, so counts of both the shortened and the removed paragraph have to be
             // updated.
             c.setPosition(1);
             c.setPosition(14, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"undo", [&](QTextCursor&) { t->document()->undo(); }},
        {"paste html", [](QTextCursor& c) { c.insertHtml("<p>one</p><p>two three</p>"); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        // A new cursor stands at the start of the document, so the HTML of the last edit is
        // inserted there.
        QTextCursor cursor(t->document());
        e.edit(cursor);
        EXPECT_EQ(int(t->document()->toPlainText().split(space, Qt::SkipEmptyParts).size()),
                  t->word_count());
    }

    // A reader keeps a list's first number in its item's state, and a writer reads it back.
    t->document()->setHtml(
        "<ol><li style=\"-qt-user-state:7\">one two three</li><li>four</li></ol>");
    EXPECT_EQ(4, t->word_count());
    // Word counting must leave the paragraph's user state alone: the 7 read from the HTML
    // survives, and the item without one keeps -1, Qt's value for no state.
    EXPECT_EQ(7, t->document()->firstBlock().userState());
    EXPECT_EQ(-1, t->document()->lastBlock().userState());
}

TEST_F(RichTab, SavesOfTheTabKindAndTheirPaths) {
    RichEditorWidget untitled(codec_.get(), *manager_, nullptr);
    // An untitled tab has no path to write to, so save() reports failure.
    EXPECT_FALSE(untitled.save());

    // An RTF tab saved again under its own name: no path change; under a new one: one.
    PluginRichCodec rtf(rtf_, "rtf");
    const QString path = write("doc.rtf", "{\\rtf1\\ansi first\\par}");
    auto t = tab(&rtf);
    ASSERT_TRUE(t->load(path.toStdWString()));
    QSignalSpy moved(t.get(), &DocumentTab::pathChanged);
    QTextCursor(t->document()).insertText("typed ");
    // A save under the name the tab already has still writes the file and clears the dirty state,
    // but must not announce a new path.
    ASSERT_TRUE(t->save_as(path.toStdWString()));
    EXPECT_EQ(0, moved.count());
    EXPECT_FALSE(t->is_dirty());
    EXPECT_TRUE(read(path).contains("typed"));
    const QString other = dir_.filePath("other.rtf");
    ASSERT_TRUE(t->save_as(other.toStdWString()));
    EXPECT_EQ(1, moved.count());
    EXPECT_EQ(QString::fromStdWString(t->path()), other);
    EXPECT_EQ(read(other), t->original_bytes()) << "the base is the file just written";
}

TEST_F(RichTab, ABookWithoutItsWriterIsNeverReplacedByItsText) {
    // Without marks, so the load is complete at once and the refusals below have nothing to do
    // with loading.
    const QByteArray bytes = script_book(2, false);
    const QString path = write("book.rsc", bytes);
    auto t = tab();
    ASSERT_TRUE(t->load(path.toStdWString()));
    QTextCursor(t->document()).insertText("edit ");
    QSignalSpy messages(t.get(), &RichEditorWidget::statusMessage);
    // The tab's own format, one that no plug-in loaded here covers, and one whose plug-in is
    // switched off for the save. All three must be refused and not filled with plain text.
    for (const QString& target : {path, dir_.filePath("copy.epub"), dir_.filePath("copy.fb2")}) {
        SCOPED_TRACE(target.toStdString());
        // Gives the copies some content, so a refusal that had already truncated or replaced the
        // target would be seen.
        if (target != path) write(QFileInfo(target).fileName(), "old");
        const QByteArray before = read(target);
        // The manager is shared by the whole suite, so the plug-in is off for this one call and on
        // again before the first check that could leave the test.
        manager_->set_enabled(fb2_->info->id, false);
        const bool saved = t->save_as(target.toStdWString());
        manager_->set_enabled(fb2_->info->id, true);
        EXPECT_FALSE(saved);
        // The refusal counts as a cancelled save, so the caller does not take it for a failed
        // write and ask for another name.
        EXPECT_TRUE(t->save_cancelled()) << "no Save As follows";
        EXPECT_EQ(before, read(target));
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(QStringLiteral("Cannot save %1: no enabled plug-in writes .%2 files")
                      .arg(QFileInfo(target).fileName(), QFileInfo(target).suffix()),
                  messages.last().at(0).toString());
        EXPECT_TRUE(t->is_dirty());
    }
    // Plain text is what a .txt asks for.
    const QString text = dir_.filePath("copy.txt");
    ASSERT_TRUE(t->save_as(text.toStdWString()));
    // The flag describes the latest save: this one succeeds and clears what the refusals had set.
    EXPECT_FALSE(t->save_cancelled());
    EXPECT_EQ(QByteArray("edit word0\nword1"), read(text));
}

TEST_F(RichTab, ASaveMidLoadWritesTheWholeBook) {
    const QString path = write("long.rsc", script_book(30));
    auto t = tab();
    ASSERT_TRUE(t->load(path.toStdWString()));
    // Two chapters are in the document at this point and 28 are waiting; the save has to bring
    // those in before it writes.
    ASSERT_TRUE(t->loading());
    const QString copy = dir_.filePath("copy.txt");
    ASSERT_TRUE(t->save_as(copy.toStdWString()));
    EXPECT_FALSE(t->loading());
    EXPECT_FALSE(t->page()->isReadOnly());
    // Each chapter is one line of the plain text, so 30 lines and the last word show that nothing
    // was cut off.
    EXPECT_EQ(30, QString::fromUtf8(read(copy)).split('\n').size());
    EXPECT_TRUE(read(copy).endsWith("word29"));
}

TEST_F(RichTab, NothingChangesTheBookMidLoadOrWhileARecoveryWaits) {
    // The metadata line gives the book something to show in the other view, so the switch is there
    // and its being disabled is due to the load.
    const QString path = write("book.rsc", script_book(30, true, "meta <d/>\n"));
    auto t = tab();
    ASSERT_TRUE(t->load(path.toStdWString()));
    ASSERT_TRUE(t->loading());
    EXPECT_FALSE(t->can_edit());
    EXPECT_FALSE(t->metadata_toggle()->isEnabled()) << "no view switch mid-load";
    t->toggle_metadata_view();
    EXPECT_FALSE(t->metadata_shown());
    auto* mime = new QMimeData;
    mime->setText("pasted");
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    const QString before = t->document()->toPlainText();
    // Called on the tab directly, as a menu or shortcut would; a read-only page alone does not
    // prove that these commands hold back.
    t->paste();
    t->undo();
    t->cut();
    EXPECT_EQ(before, t->document()->toPlainText());
    until_loaded(*t);
    EXPECT_FALSE(t->document()->isModified());
    EXPECT_TRUE(t->metadata_toggle()->isEnabled());

    // Pending: the same commands do nothing.
    t->restore_session(record_for(path, "conflicts 2"));
    ASSERT_TRUE(t->recovery_pending());
    EXPECT_FALSE(t->can_edit());
    const QString held = t->document()->toPlainText();
    t->paste();
    t->undo();
    EXPECT_EQ(held, t->document()->toPlainText());
}

TEST_F(RichTab, MetadataViewTakesUndoAndCommitsOnLeavingAndOnSave) {
    // A real format is used here because the changed metadata has to be written back to the file.
    PluginRichCodec fb2(fb2_, "fb2");
    const QString path = write(
        "m.fb2",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><book-"
        "title>Old</book-title></title-info></description><body><section><p>text</p></section>"
        "</body></FictionBook>");
    auto t = tab(&fb2);
    ASSERT_TRUE(t->load(path.toStdWString()));
    until_loaded(*t);
    ASSERT_TRUE(t->metadata_toggle()->isVisibleTo(t.get()));
    t->toggle_metadata_view();
    ASSERT_TRUE(t->metadata_shown());
    QPlainTextEdit* meta = t->metadata_editor();
    const QString original = meta->toPlainText();
    ASSERT_TRUE(original.contains("Old"));
    // Replacing the selection is a single edit, so one undo() brings back the whole original text.
    meta->selectAll();
    // Works on a copy, since replace() changes the string it is called on and the original is
    // compared again below.
    meta->insertPlainText(QString(original).replace("Old", "New"));
    EXPECT_TRUE(t->is_dirty()) << "the first keystroke";
    // While the metadata is shown, undo and redo belong to its editor; the check after them shows
    // that the page did not change.
    t->undo();
    EXPECT_EQ(original, meta->toPlainText());
    t->redo();
    EXPECT_TRUE(meta->toPlainText().contains("New"));
    EXPECT_EQ(QStringLiteral("text"), t->document()->toPlainText()) << "the page is untouched";
    // Saved with the metadata view still open, so the typed text must be taken over by the save
    // itself and not just by leaving the view.
    ASSERT_TRUE(t->save());
    EXPECT_TRUE(read(path).contains("New"));
    t->toggle_metadata_view();
    EXPECT_FALSE(t->metadata_shown());
    // Leaving the view after the save brings nothing new and must not mark the tab dirty again.
    EXPECT_FALSE(t->is_dirty());
}

TEST_F(RichTab, ExtractionResultIsModifiedUntitledAndGetsNoRecoveryFromAnotherFormat) {
    // Loaded by this test alone, so SetUp() does not depend on this plug-in.
    const LoadedPlugin* pdf = manager_->load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_pdf.so");
    ASSERT_NE(pdf, nullptr);
    PluginRichCodec pdf_codec(pdf, "pdf");
    auto t = tab(&pdf_codec);
    editor::RichContent content;
    content.kind = EDITOR_RICH_HTML;
    content.body = "<p>one two three</p>";
    QSignalSpy words(t.get(), &RichEditorWidget::wordCountChanged);
    t->load_from_result(content, nullptr);
    // The text exists in no file yet, so the tab has no path and starts out modified, although
    // nobody has typed.
    EXPECT_TRUE(t->is_untitled());
    EXPECT_TRUE(t->is_dirty());
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(3, words.last().at(0).toInt());
    EXPECT_EQ(kSnapshotNone, t->recovery_snapshot().state);
    ASSERT_TRUE(t->save_as(dir_.filePath("x.rtf").toStdWString()));
    // The file is now RTF while the tab's codec is the PDF one, which could not apply a recovery
    // record to it. The tab therefore offers no recovery at all, even though it has a path.
    EXPECT_EQ(nullptr, t->recovery_codec());
    EXPECT_FALSE(t->supports_recovery());
}

TEST_F(RichTab, SnapshotStatesOfEachKindOfTab) {
    PluginRichCodec fb2(fb2_, "fb2");
    const QString fb2_path = write(
        "s.fb2",
        "<?xml version=\"1.0\"?><FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
        "<body><section><p>x</p></section></body></FictionBook>");
    const QString plain = write("plain.rsc", script_book(2, false));
    // The tag line makes the scripted plug-in answer with an empty blob, which has to count as no
    // snapshot and not as a change.
    const QString empty_blob = write("empty.rsc", script_book(2, false, "tag diff-empty\n"));
    const QString chunked = write("long.rsc", script_book(30));
    // Each row opens a file, may wait for the whole load and may edit it, then states whether
    // recovery is supported at all and what a snapshot yields at that moment. Supporting recovery
    // does not mean that there is something to store: the last two rows support it and still give
    // none.
    const struct {
        const char* name;
        richtext::IRichFormatCodec* codec;
        QString path;
        bool edit;
        bool wait_for_load;
        bool supports;
        SnapshotState state;
    } cases[] = {
        {"fb2 has no recovery channel", &fb2, fb2_path, true, true, false, kSnapshotNone},
        {"clean", codec_.get(), plain, false, true, true, kSnapshotClean},
        {"dirty", codec_.get(), plain, true, true, true, kSnapshotDirty},
        {"an empty blob", codec_.get(), empty_blob, true, true, true, kSnapshotNone},
        {"mid-load", codec_.get(), chunked, true, false, true, kSnapshotNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tab(c.codec);
        ASSERT_TRUE(t->load(c.path.toStdWString()));
        if (c.wait_for_load) until_loaded(*t);
        if (c.edit) {
            QTextCursor cursor(t->document());
            // Goes to the document and not through the page, so the row that is still loading is
            // edited as well in spite of its read-only page.
            cursor.insertText("typed ");
        }
        EXPECT_EQ(c.supports, t->supports_recovery());
        const RecoverySnapshot s = t->recovery_snapshot();
        EXPECT_EQ(c.state, s.state);
        if (s.state != kSnapshotDirty) {
            // A snapshot that is not dirty must carry no data, so a caller cannot store a record
            // by mistake.
            EXPECT_TRUE(s.kind.empty() && s.patch.empty() && !s.fingerprint);
            continue;
        }
        EXPECT_EQ("plugin:com.test.script", s.kind);
        EXPECT_EQ(c.path.toStdString(), s.path);
        EXPECT_NE(std::string::npos, s.patch.find("typed")) << s.patch;
        // These fields stay empty for a record made by a plug-in; the kind, path, patch and
        // fingerprint describe it fully.
        EXPECT_TRUE(s.title.empty() && s.encoding_name.empty());
        EXPECT_EQ(0, s.eol);
        EXPECT_EQ(t->base_fingerprint(), s.fingerprint);
    }
}

TEST_F(RichTab, BaseFingerprintIsTheFilesTimeAndFnvHash) {
    // The tag holds bytes above 0x7f, which would change the hash if they were mixed in as signed
    // characters.
    const QByteArray bytes = script_book(3, false, "tag \xd0\xb6\n");
    const QString path = write("f.rsc", bytes);
    // A time with nine decimals, so the loss of everything below a millisecond is part of the
    // test.
    ASSERT_EQ(0, QProcess::execute("touch", {"-d", "2024-02-29 12:34:56.789654321", path}));
    auto t = tab();
    ASSERT_TRUE(t->load(path.toStdWString()));
    const auto fp = t->base_fingerprint();
    ASSERT_TRUE(fp);
    QProcess stat;
    stat.start("stat", {"-c", "%.3Y", path});
    ASSERT_TRUE(stat.waitForFinished());
    // stat prints seconds with three decimals; without the point the digits are milliseconds, so
    // "1.789" becomes 1789.
    const QByteArray seconds = stat.readAllStandardOutput().trimmed().replace(".", "");
    EXPECT_EQ(seconds.toLongLong(), fp->mtime_ms);
    QProcess python;
    // The hash is worked out a second time outside the program: xor the byte in, then multiply.
    // Python's integers do not overflow, so the mask does what 64-bit arithmetic does by itself.
    python.start("python3",
                 {"-c",
                  "import sys\nh=0x14650fb0739d0383\nfor b in open(sys.argv[1],'rb').read():\n"
                  " h=((h^b)*0x100000001b3)&0xFFFFFFFFFFFFFFFF\nprint(h)",
                  path});
    ASSERT_TRUE(python.waitForFinished());
    EXPECT_EQ(python.readAllStandardOutput().trimmed().toULongLong(), fp->hash);
    EXPECT_EQ(uint64_t(bytes.size()), fp->size);
}

// Each row lets a first tab record the state of a file, changes the disk, and hands a record to a
// second tab. The blob is applied at once if the file still matches and the blob fits; otherwise a
// banner explains why not and the tab is locked until it is answered.
TEST_F(RichTab, RestoreOutcomes) {
    // What happens to the path between the two sessions.
    enum class Disk { Unchanged, Edited, Deleted, Link, DanglingLink, Folder };
    const struct {
        const char* name;
        Disk disk;
        std::string kind;
        std::string blob;
        bool applied_at_once;
        QString banner;  // %1: the file name
        bool apply_enabled;
    } cases[] = {
        {"unchanged file", Disk::Unchanged, "plugin:com.test.script", script_blob("restored"), true,
         {}, false},
        {"edited meanwhile", Disk::Edited, "plugin:com.test.script", script_blob("restored"), false,
         "%1 changed on disk since the last session. Apply its unsaved changes to the new version?",
         true},
        {"deleted", Disk::Deleted, "plugin:com.test.script", script_blob("restored"), false,
         "%1 was deleted: the unsaved changes from the last session have nothing to apply to.",
         false},
        {"through a link", Disk::Link, "plugin:com.test.script", script_blob("restored"), true, {},
         false},
        {"dangling link", Disk::DanglingLink, "plugin:com.test.script", script_blob("restored"),
         false,
         "%1 was deleted: the unsaved changes from the last session have nothing to apply to.",
         false},
        {"a folder", Disk::Folder, "plugin:com.test.script", script_blob("restored"), false,
         "The unsaved changes from the last session could not be restored.", false},
        {"another plug-in's record", Disk::Unchanged, "plugin:com.other", script_blob("restored"),
         false, "The unsaved changes from the last session could not be restored.", false},
        {"an empty blob", Disk::Unchanged, "plugin:com.test.script", "", false,
         "The unsaved changes from the last session could not be restored.", false},
        {"conflicts", Disk::Unchanged, "plugin:com.test.script", "conflicts 3", false,
         "%1 changed on disk: the unsaved changes from the last session no longer fit it (not "
         "fitting: 3).",
         false},
        {"a failing blob", Disk::Edited, "plugin:com.test.script", "fail -5", false,
         "The unsaved changes from the last session could not be restored.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, as rows delete the file or put links beside it.
        QTemporaryDir dir;
        const QString file = dir.filePath("doc.rsc");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script_book(2, false, {}, "disk"));
        f.close();
        // The path the record will name; the link and folder rows point it at something other than
        // the file itself.
        QString recorded = file;
        // The snapshot's base as a first session saw it.
        std::optional<editor::recovery::Fingerprint> base;
        {
            // The tab lives in a scope of its own, so it is gone before the file changes, as after
            // the end of a session.
            auto first = tab();
            ASSERT_TRUE(first->load(file.toStdWString()));
            base = first->base_fingerprint();
        }
        ASSERT_TRUE(base);
        switch (c.disk) {
        case Disk::Unchanged:
            break;
        case Disk::Edited:
            // The QFile was closed above and can be opened again. The new text changes both the
            // size and the hash, so the recorded base no longer matches.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(script_book(2, false, {}, "edited"));
            f.close();
            break;
        case Disk::Deleted:
            QFile::remove(file);
            break;
        case Disk::Link:
            recorded = dir.filePath("link.rsc");
            // The base was taken through the file's own name. Read through the link, the bytes and
            // time are the same, so the record still fits.
            ASSERT_TRUE(QFile::link(file, recorded));
            break;
        case Disk::DanglingLink:
            recorded = dir.filePath("link.rsc");
            // QFile::link() does not need its target to exist. The file itself is untouched here;
            // it is the recorded path that leads nowhere.
            ASSERT_TRUE(QFile::link(dir.filePath("gone.rsc"), recorded));
            break;
        case Disk::Folder:
            recorded = dir.filePath("folder.rsc");
            ASSERT_TRUE(QDir(dir.path()).mkdir("folder.rsc"));
            break;
        }
        auto t = tab();
        // isFile() follows links, so it holds for a valid link and not for a dangling one. Deleted
        // files, dangling links and folders are thus restored into a tab that has loaded nothing.
        if (QFileInfo(recorded).isFile()) {
            ASSERT_TRUE(t->load(recorded.toStdWString()));
        }
        editor::recovery::Record record;
        record.kind = c.kind;
        record.base = base;
        record.path = recorded.toStdString();
        record.payload = c.blob;
        t->restore_session(record);
        const QString name = QFileInfo(recorded).fileName();
        EXPECT_EQ(!c.applied_at_once, t->recovery_pending());
        // Dirty in either case: through the restored text, or because an answer is still due.
        EXPECT_TRUE(t->is_dirty());
        EXPECT_EQ(!c.applied_at_once, t->recovery_banner()->isVisibleTo(t.get()));
        if (c.applied_at_once) {
            EXPECT_EQ(QStringLiteral("restored"), t->document()->toPlainText());
            EXPECT_TRUE(t->document()->isModified());
            EXPECT_FALSE(t->page()->isReadOnly());
            continue;
        }
        // arg() on a text without a place marker would print a warning, so the name is filled in
        // only where the row asks for it.
        EXPECT_EQ(c.banner.contains("%1") ? c.banner.arg(name) : c.banner,
                  t->recovery_banner()->message());
        EXPECT_EQ(c.apply_enabled, t->recovery_banner()->apply_button()->isVisibleTo(t.get()));
        EXPECT_TRUE(t->page()->isReadOnly());
        EXPECT_FALSE(t->toolbar()->isEnabled());
        // A path that is no file is not taken over.
        EXPECT_EQ(QString::fromStdWString(t->path()), c.disk == Disk::Folder ? QString() : recorded);
        if (c.disk == Disk::Deleted || c.disk == Disk::DanglingLink) {
            // With nothing on disk there is no text to show, and the empty page must not look like
            // an edit.
            EXPECT_TRUE(t->document()->isEmpty());
            EXPECT_FALSE(t->document()->isModified());
        }
        // Saving waits for the answer.
        QSignalSpy messages(t.get(), &RichEditorWidget::statusMessage);
        EXPECT_FALSE(t->save_as(dir.filePath("copy.txt").toStdWString()));
        EXPECT_TRUE(t->save_cancelled());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("copy.txt")));
        ASSERT_EQ(1, messages.count());
        EXPECT_EQ(QStringLiteral("Answer the recovery banner before saving"),
                  messages[0][0].toString());
        // Apply is offered for a changed file whose blob can still be used. The row with the
        // failing blob has a changed file too, yet expects the button to be hidden, so it is left
        // out here.
        if (c.disk == Disk::Edited && c.apply_enabled) {
            t->recovery_banner()->apply_button()->click();
            EXPECT_FALSE(t->recovery_pending());
            EXPECT_EQ(QStringLiteral("restored"), t->document()->toPlainText());
            EXPECT_TRUE(t->document()->isModified());
            EXPECT_FALSE(t->page()->isReadOnly());
            EXPECT_TRUE(t->toolbar()->isEnabled());
            // The base moves to the bytes now on disk, so a later snapshot is made against the new
            // version and not the one the record came from.
            EXPECT_EQ(read(file), t->original_bytes()) << "applied to the file's current bytes";
        }
    }
}

TEST_F(RichTab, DiscardAnswersOnceAndLeavesTheBookAsLoaded) {
    const QString file = write("d.rsc", script_book(2, false, {}, "disk"));
    auto t = tab();
    ASSERT_TRUE(t->load(file.toStdWString()));
    t->restore_session(record_for(file, "conflicts 1"));
    ASSERT_TRUE(t->recovery_pending());
    QSignalSpy discarded(t.get(), &RichEditorWidget::recoveryDiscarded);
    t->recovery_banner()->discard_button()->click();
    // A second answer after the click, which must neither send the signal again nor change
    // anything.
    t->discard_recovery(true);
    EXPECT_EQ(1, discarded.count());
    EXPECT_FALSE(t->is_dirty());
    EXPECT_FALSE(t->page()->isReadOnly());
    // The text is what load() put there: discarding drops the record and leaves the file's content
    // in place.
    EXPECT_EQ(QStringLiteral("disk0\ndisk1"), t->document()->toPlainText());
    // With the banner answered, saving is allowed again.
    EXPECT_TRUE(t->save_as(dir_.filePath("d.txt").toStdWString()));
}

TEST_F(RichTab, RestoreMidLoadStaysReadOnlyUntilApply) {
    // Forty chapters, so 38 are still waiting when the record arrives.
    const QString file = write("long.rsc", script_book(40, true, {}, "disk"));
    auto t = tab();
    ASSERT_TRUE(t->load(file.toStdWString()));
    ASSERT_TRUE(t->loading());
    // A record of another base: the blob waits for the answer.
    editor::recovery::Fingerprint other{1, 2, 3};
    t->restore_session(record_for(file, script_blob("restored"), other));
    // The restore finishes the load on the spot instead of leaving chapters to be appended behind
    // the banner.
    EXPECT_FALSE(t->loading());
    ASSERT_TRUE(t->recovery_pending());
    // The 38 chapters would have taken ten turns, so a tick left over from the load would run here
    // and could unlock the page.
    for (int i = 0; i < 10; ++i) one_turn();
    EXPECT_TRUE(t->page()->isReadOnly()) << "no tick of the load made it editable";
    EXPECT_EQ(40, t->word_count()) << "the whole book was appended";
    t->recovery_banner()->apply_button()->click();
    EXPECT_FALSE(t->recovery_pending());
    EXPECT_FALSE(t->page()->isReadOnly());
    EXPECT_EQ(QStringLiteral("restored"), t->document()->toPlainText());
}

TEST_F(RichTab, SaveAsToAnotherFormatAndTheDroppedBase) {
    PluginRichCodec rtf(rtf_, "rtf");
    const QString file = write("r.rtf", "{\\rtf1\\ansi body\\par}");
    auto t = tab(&rtf);
    ASSERT_TRUE(t->load(file.toStdWString()));
    ASSERT_TRUE(t->supports_recovery());
    // The tab's codec stays the RTF one although the file written is FB2, which is why the base
    // has to be dropped afterwards.
    ASSERT_TRUE(t->save_as(dir_.filePath("r.fb2").toStdWString()));
    // The base was taken again from the file written, whatever its format…
    EXPECT_EQ(read(dir_.filePath("r.fb2")), t->original_bytes());
    // …and the window drops it for a file of another codec.
    t->drop_recovery_base();
    // Dropping the base takes bytes, fingerprint and recovery support together; a fingerprint
    // without its bytes could not serve a later snapshot.
    EXPECT_FALSE(t->supports_recovery());
    EXPECT_TRUE(t->original_bytes().isEmpty());
    EXPECT_FALSE(t->base_fingerprint());
    EXPECT_EQ(kSnapshotNone, t->recovery_snapshot().state);
}

TEST_F(RichTab, TheKeeperWritesTheRecordAndDiscardRemovesIt) {
    // Declared first, so the temporary home is in place before the keeper is made and outlives it.
    TempHome home;
    const QString file = write("k.rsc", script_book(2, false, {}, "disk"));
    RecoveryKeeper keeper([](DocumentTab*) { return QString(); },
                          [](const QString&) { return true; }, nullptr);
    auto t = tab();
    ASSERT_TRUE(t->load(file.toStdWString()));
    keeper.track(t.get());
    QTextCursor(t->document()).insertText("kept ");
    // Writes the record now instead of waiting for the keeper's own time.
    ASSERT_TRUE(keeper.flush(t.get()));
    const QString record_file = keeper.recovery_path(t.get());
    ASSERT_TRUE(QFileInfo::exists(record_file));
    const auto read_back = editor::recovery::read_record(fs::path(record_file.toStdString()));
    ASSERT_EQ(editor::recovery::RecordStatus::ok, read_back.status);
    // The snapshot is taken again and compared with what was read back, so the payload must come
    // through the file unchanged.
    EXPECT_EQ(record_of(t->recovery_snapshot()).payload, read_back.record.payload);
    EXPECT_EQ(t->base_fingerprint(), read_back.record.base);

    // A second tab restores a record that does not fit; its Discard removes the record.
    auto restored = tab();
    ASSERT_TRUE(restored->load(file.toStdWString()));
    // The keeper is the context object, so the connection ends with whichever of the two goes
    // first, and the lambda cannot run on a keeper that is gone.
    QObject::connect(restored.get(), &RichEditorWidget::recoveryDiscarded, &keeper,
                     [&] { keeper.discard(restored.get()); });
    // As the window does at start: the record's tab id, and the keeper takes the record over.
    keeper.untrack(t.get(), false);
    // The id ties a tab to its record, so the first tab is untracked before the second one takes
    // its id over; otherwise two tracked tabs would share one record.
    ASSERT_TRUE(restored->set_tab_id(t->tab_id()));
    keeper.track_restored(restored.get(), record_file);
    editor::recovery::Record record = read_back.record;
    // Exchanged for a payload that does not fit, since the real one would be applied at once and
    // leave nothing to discard.
    record.payload = "conflicts 1";
    restored->restore_session(record);
    ASSERT_TRUE(restored->recovery_pending());
    QSignalSpy discarded(restored.get(), &RichEditorWidget::recoveryDiscarded);
    restored->recovery_banner()->discard_button()->click();
    // The file is looked for only after the keeper's outstanding work is done; without the wait
    // the check could run ahead of the removal.
    keeper.wait_for_writes();
    EXPECT_EQ(1, discarded.count());
    EXPECT_FALSE(QFileInfo::exists(record_file));
    keeper.untrack(restored.get(), true);
}

}  // namespace qel_app::test
