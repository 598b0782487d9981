// Real books edited in the rich tab through the real plug-ins: a word typed into the third
// paragraph and saved is, by outside readers (python's html.parser over the EPUB's chapters and
// the FictionBook's bodies, `unrtf --text`), the only change of the book's text; epubcheck finds
// no new error, and an EPUB saved twice unedited is the same file byte for byte.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>
#include <map>

#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "RichTestSupport.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// The checks take this word and the space after it back out of the saved text and compare the rest
// with the original, so it must not occur in any of the books. It has no white space, so
// collapsing white space cannot split it.
const QString kWord = QStringLiteral("Qelinserted");

// Each content document of the EPUB (by archive name) as python's html.parser reads its text,
// white space collapsed.
std::map<QString, QString> epub_texts(const QString& path) {
    // The parser gathers the text of one document in `out`. `skip` counts the open head, script
    // and style elements, so the chapter's title is left out. A space goes in at both ends of a
    // block: "<p>a</p><p>b</p>" gives "a b" and not "ab", and the final split and join reduces the
    // doubled spaces to one.
    const QString script = QStringLiteral(
        "import sys, zipfile, json\n"
        "from html.parser import HTMLParser\n"
        // Block boundaries separate words however the markup around them is laid out.
        "BLOCKS = {'p', 'div', 'pre', 'li', 'ul', 'ol', 'dl', 'dt', 'dd', 'br', 'tr', 'td', 'th',\n"
        "          'table', 'section', 'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr'}\n"
        "class P(HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(); self.out = []; self.skip = 0\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag in ('head', 'script', 'style'): self.skip += 1\n"
        "        if tag in BLOCKS: self.out.append(' ')\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag in ('head', 'script', 'style'): self.skip -= 1\n"
        "        if tag in BLOCKS: self.out.append(' ')\n"
        "    def handle_data(self, d):\n"
        "        if self.skip <= 0: self.out.append(d)\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "res = {}\n"
        "for n in z.namelist():\n"
        "    if n.endswith(('.xhtml', '.html', '.htm')):\n"
        "        p = P(); p.feed(z.read(n).decode('utf-8', 'replace'))\n"
        "        res[n] = ' '.join(''.join(p.out).split())\n"
        "print(json.dumps(res))\n");
    const QString out = tool_output("python3", {"-c", script, path});
    // Output that is no JSON object parses to an empty object and so to an empty map. The caller
    // asserts that the original's map is not empty, or its loop would pass without comparing
    // anything.
    std::map<QString, QString> texts;
    const QJsonObject object = QJsonDocument::fromJson(out.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        texts[it.key()] = it.value().toString();
    return texts;
}

// `simplified` trims both ends and turns each run of white space, line breaks included, into one
// space. Texts that differ only in how their lines are wrapped therefore compare equal.
QString collapsed(const QString& text) {
    return text.simplified();
}

// The plain text an outside reader gives, white space collapsed.
QString outside_text(const QString& extension, const QString& path) {
    // The help books are no valid FictionBook for pandoc (paragraphs straight in the body, an
    // undeclared entity): their bodies' text as python's lenient html.parser reads it.
    if (extension == "fb2")
        return tool_output("python3",
                   {"-c",
                    "import sys, re\nfrom html.parser import HTMLParser\n"
                    "BLOCKS = {'p', 'title', 'subtitle', 'section', 'empty-line', 'v', 'stanza',\n"
                    "          'epigraph', 'text-author', 'cite', 'poem', 'body', 'table', 'tr', "
                    "'td', 'th'}\n"
                    "class P(HTMLParser):\n"
                    "    def __init__(self):\n"
                    "        super().__init__(); self.out = []; self.depth = 0\n"
                    "    def handle_starttag(self, tag, attrs):\n"
                    "        if tag == 'body': self.depth += 1\n"
                    "        if tag in BLOCKS: self.out.append(' ')\n"
                    "    def handle_endtag(self, tag):\n"
                    "        if tag == 'body': self.depth -= 1\n"
                    "        if tag in BLOCKS: self.out.append(' ')\n"
                    "    def handle_data(self, d):\n"
                    "        if self.depth > 0: self.out.append(d)\n"
                    "raw = open(sys.argv[1], 'rb').read()\n"
                    "m = re.match(rb'<\\?xml[^>]*encoding=\"([^\"]+)\"', raw)\n"
                    "p = P(); p.feed(raw.decode(m.group(1).decode() if m else 'utf-8', 'replace'))\n"
                    "print(' '.join(''.join(p.out).split()))\n",
                    path})
            .trimmed();
    // unrtf's own header lines start with "###".
    QStringList lines = tool_output("unrtf", {"--text", path}).split('\n');
    lines.removeIf([](const QString& l) { return l.startsWith("###"); });
    return collapsed(lines.join('\n'));
}

// Places the cursor at the start of the third non-empty paragraph and types the word there.
bool type_in_third_paragraph(RichEditorWidget& tab) {
    // Counts the paragraphs with visible text only. With the blocks "Title", "", "Author" and
    // "Once upon", the empty one is passed over and the word goes into "Once upon".
    int seen = 0;
    for (QTextBlock b = tab.document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().trimmed().isEmpty()) continue;
        if (++seen < 3) continue;
        // Before the paragraph's first word.
        const QString text = b.text();
        // Leading white space stays in front of the word: "  Once" has a lead of 2 and becomes "
        // Qelinserted Once". Taking out the word and its space then gives back exactly the old
        // paragraph.
        int lead = 0;
        while (lead < text.size() && text[lead].isSpace()) ++lead;
        QTextCursor cursor(b);
        // Cursor positions count from the start of the document, so the offset within the
        // paragraph is added to the block's own position.
        cursor.setPosition(b.position() + lead);
        tab.page()->setTextCursor(cursor);
        tab.page()->textCursor().insertText(kWord + " ");
        return true;
    }
    // A document with fewer than three non-empty paragraphs is left unedited, and the caller's
    // assertion fails on the false.
    return false;
}

// Shows the tab at 1100 x 800 and loads `path` into it to its end; false when the load fails.
bool load_shown(RichEditorWidget& tab, const QString& path) {
    // The size is set before the load, so the pages are laid out at the width the tests measure.
    tab.resize(1100, 800);
    tab.show();
    // `load` can return true while `loading()` is still true. The rest arrives through the event
    // loop, so events are processed until it is done, then once more to handle what the last step
    // posted, such as a repaint.
    if (!tab.load(path.toStdWString())) return false;
    while (tab.loading()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

}  // namespace

TEST(RichTabBooks, AWordTypedAndSavedIsTheOnlyChangeOutsideReadersSee) {
    QStringList missing;
    const std::vector<RichBook> list = real_rich_books(missing);
    // A missing book fails the test where CI is "true". Elsewhere it is only reported, and the
    // test goes on with the books that are there.
    if (!missing.isEmpty()) {
        if (qgetenv("CI") == "true") FAIL() << missing.join(", ").toStdString();
        std::printf("skipped: %s; run scripts/fetch-test-data.sh\n",
                    missing.join(", ").toStdString().c_str());
    }
    const bool tools = QProcess::execute("sh", {"-c", "command -v epubcheck pandoc unrtf unzip "
                                                      ">/dev/null"}) == 0;
    if (!tools) GTEST_SKIP() << "needs epubcheck, pandoc, unrtf and unzip";
    editor::PluginManager plugins;
    // Each library is loaded once and its pointer reused for later books that name the same one.
    // The codec is made anew per book because it also takes the book's extension.
    std::map<QString, const editor::PluginManager::LoadedPlugin*> loaded;
    for (const RichBook& book : list) {
        SCOPED_TRACE(book.path.toStdString());
        if (!loaded.count(book.library))
            loaded[book.library] =
                plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / book.library.toStdString());
        const auto* plugin = loaded[book.library];
        ASSERT_NE(plugin, nullptr);
        PluginRichCodec codec(plugin, book.extension);
        // Every book gets its own folder, deleted at the end of its round, so fixed names such as
        // "again.epub" cannot meet those of another book.
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy." + book.extension);
        {
            // The block ends this editor's life before the copy is opened again, so the word found
            // there must come from the file and not from this document. Unlike the tabs further
            // down, this one is not run until `loading()` is false: the word is typed and saved
            // straight after `load` returns.
            RichEditorWidget tab(&codec, plugins, nullptr);
            ASSERT_TRUE(tab.load(book.path.toStdWString()));
            ASSERT_TRUE(type_in_third_paragraph(tab));
            ASSERT_TRUE(tab.save_as(copy.toStdWString()));
            EXPECT_FALSE(tab.is_dirty());
        }
        // Reopened, the word is there.
        {
            RichEditorWidget reopened(&codec, plugins, nullptr);
            ASSERT_TRUE(reopened.load(copy.toStdWString()));
            reopened.set_cursor_position(0);
            while (reopened.loading()) QCoreApplication::processEvents();
            EXPECT_TRUE(reopened.document()->toPlainText().contains(kWord + " "));
        }
        if (book.extension == "epub") {
            const std::map<QString, QString> before = epub_texts(book.path);
            const std::map<QString, QString> after = epub_texts(copy);
            ASSERT_FALSE(before.empty());
            int changed = 0;
            // Walks the original's documents by name, so one that the save dropped or renamed
            // fails at the `count` assertion.
            for (const auto& [name, text] : before) {
                SCOPED_TRACE(name.toStdString());
                ASSERT_TRUE(after.count(name));
                const QString now = after.at(name);
                if (now == text) continue;
                ++changed;
                // `replace` changes the string it is called on, hence the copy of `now`. For
                // example "Qelinserted Once upon" becomes "Once upon" again and must equal the
                // original's text.
                EXPECT_EQ(text, collapsed(QString(now).replace(kWord + " ", QString())));
            }
            // The comparison above is skipped for equal documents, so a save that lost the word
            // would pass it. The count catches that: it would be 0, and it would be 2 if a second
            // document had changed as well.
            EXPECT_EQ(1, changed) << "one chapter holds the word";
            // The codes are compared as a set: one that the original book already raises is
            // accepted in the copy, and only a code new to the book fails.
            const QSet<QString> old_errors = epubcheck_error_codes(book.path);
            for (const QString& code : epubcheck_error_codes(copy))
                EXPECT_TRUE(old_errors.contains(code)) << "a new error " << code.toStdString();
            // Saved again unedited: the same bytes.
            RichEditorWidget tab(&codec, plugins, nullptr);
            ASSERT_TRUE(tab.load(copy.toStdWString()));
            while (tab.loading()) QCoreApplication::processEvents();
            const QString again = dir.filePath("again.epub");
            const QString twice = dir.filePath("twice.epub");
            // Both files come from the same loaded tab, so the first save must not alter anything
            // that the second one writes.
            ASSERT_TRUE(tab.save_as(again.toStdWString()));
            ASSERT_TRUE(tab.save_as(twice.toStdWString()));
            // `cmp -s` prints nothing and exits with 0 only when both files can be read and are
            // equal. A missing file or a `cmp` that cannot be started gives another number and
            // fails too.
            EXPECT_EQ(0, QProcess::execute("cmp", {"-s", again, twice}));
        } else {
            // unrtf lays out LibreOffice's and pandoc's RTF (tables, lists, fields) unlike ours:
            // the RTF text to compare with is that of the book saved unedited.
            QString reference = book.path;
            if (book.extension == "rtf") {
                reference = dir.filePath("unedited.rtf");
                RichEditorWidget tab(&codec, plugins, nullptr);
                ASSERT_TRUE(tab.load(book.path.toStdWString()));
                ASSERT_TRUE(tab.save_as(reference.toStdWString()));
            }
            const QString before = outside_text(book.extension, reference);
            const QString after = outside_text(book.extension, copy);
            // Two empty texts would compare equal, so a reader that gave nothing has to be caught
            // first.
            ASSERT_FALSE(before.isEmpty());
            EXPECT_TRUE(after.contains(kWord));
            EXPECT_EQ(before, collapsed(QString(after).replace(kWord + " ", QString())));
        }
    }
}

// A book saved, reopened and saved again unedited is the first save byte for byte: nothing the
// reader makes of the saved markup comes back as new markup.
TEST(RichTabBooks, AReopenedBookSavedUneditedIsTheSameFile) {
    QStringList books, missing;
    for (const QString& book :
         {rich_test_data() + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub",
          rich_test_data() + "/live-manual-epub/live-manual.en.epub",
          rich_test_data() + "/live-manual-epub/live-manual.ja.epub"})
        (QFile::exists(book) ? books : missing) << book;
    // In CI one missing book is enough to fail. Elsewhere the test runs with the books it finds
    // and is skipped only when there are none.
    if (!missing.isEmpty()) {
        if (qgetenv("CI") == "true") FAIL() << missing.join(", ").toStdString();
        if (books.isEmpty()) GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    editor::PluginManager plugins;
    const auto* plugin = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_epub.so");
    ASSERT_NE(plugin, nullptr);
    PluginRichCodec codec(plugin, "epub");
    QTemporaryDir dir;
    for (const QString& book : books) {
        SCOPED_TRACE(book.toStdString());
        // Each round reads what the round before wrote: round 0 loads the book and writes "-0",
        // round 1 loads "-0" and writes "-1". The book itself is not compared, as the first save
        // may differ from it.
        QString from = book;
        QStringList saves;
        for (int round = 0; round < 2; ++round) {
            RichEditorWidget tab(&codec, plugins, nullptr);
            ASSERT_TRUE(tab.load(from.toStdWString()));
            while (tab.loading()) QCoreApplication::processEvents();
            // `completeBaseName` cuts only the last suffix, so the two manuals become
            // "live-manual.en-0.epub" and "live-manual.ja-0.epub". `baseName` would cut at the
            // first dot and give both the same name in this shared folder.
            saves << dir.filePath(
                QString("%1-%2.epub").arg(QFileInfo(book).completeBaseName()).arg(round));
            ASSERT_TRUE(tab.save_as(saves.last().toStdWString()));
            from = saves.last();
        }
        EXPECT_EQ(0, QProcess::execute("cmp", {"-s", saves[0], saves[1]}));
    }
}

// A book's pictures stay in its package at open and are decoded when the page first shows them:
// a picture of the first chapter and one of a chapter appended after the first paint both come
// out as images, the first one on the painted page; an undecodable one comes out as none; and a
// save after an edit writes every picture back byte for byte.
TEST(RichTabBooks, PicturesLeftInThePackagePaintAndSaveByteForByte) {
    if (QProcess::execute("sh", {"-c", "command -v python3 >/dev/null"}) != 0)
        GTEST_SKIP() << "needs python3";
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    // Writes one file of the book's tree, making its folders first. The assertion leaves only this
    // lambda, which is why it must return nothing; the test itself runs on with the failure
    // recorded.
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(tree + "/" + name).absolutePath());
        QFile file(tree + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // A picture of 40 x 30 pixels in a single colour. The size is checked again after decoding,
    // and the colour is what the painted page is searched for.
    const auto png = [](QColor color) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // The picture's path is relative to the chapter: from OEBPS/text/c1.xhtml, "../images/red.png"
    // leads to OEBPS/images/red.png, the name by which the package and the checks below know it.
    const auto chapter = [](const char* text, const char* picture) {
        return QByteArray("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                          "<head><title>c</title></head><body><p>") +
               text + "</p><p><img src=\"../images/" + picture + "\" alt=\"\"/></p></body></html>";
    };
    put("META-INF/container.xml",
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
        "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    // The paths in the manifest are relative to this file's folder, OEBPS. The spine's order puts
    // the red picture in the first chapter and the blue one in the last.
    put("OEBPS/content.opf",
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:identifier id=\"id\">b</dc:identifier><dc:title>B</dc:title>"
        "<dc:language>en</dc:language></metadata><manifest>"
        "<item id=\"red\" href=\"images/red.png\" media-type=\"image/png\"/>"
        "<item id=\"broken\" href=\"images/broken.png\" media-type=\"image/png\"/>"
        "<item id=\"blue\" href=\"images/blue.png\" media-type=\"image/png\"/>"
        "<item id=\"c1\" href=\"text/c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"text/c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c3\" href=\"text/c3.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/><itemref idref=\"c3\"/>"
        "</spine></package>");
    put("OEBPS/images/red.png", png(Qt::red));
    put("OEBPS/images/blue.png", png(Qt::blue));
    // Declared as a PNG in the manifest, but its bytes cannot be decoded. It must neither stop the
    // load nor be lost in the save.
    put("OEBPS/images/broken.png", "no picture at all");
    put("OEBPS/text/c1.xhtml", chapter("First chapter", "red.png"));
    put("OEBPS/text/c2.xhtml", chapter("Second chapter", "broken.png"));
    put("OEBPS/text/c3.xhtml", chapter("Third chapter", "blue.png"));
    const QString book = dir.filePath("book.epub");
    // Starts as a failure, so the assertion passes only if the call has stored an exit code of 0.
    int status = -1;
    // An EPUB's "mimetype" entry must come first and uncompressed: it is written before the walk,
    // with ZipFile's default of storing. The archive lies beside the tree and not in it, so the
    // walk does not pick it up.
    tool_output("python3",
                {"-c",
                 "import os, sys, zipfile\n"
                 "tree, out = sys.argv[1], sys.argv[2]\n"
                 "with zipfile.ZipFile(out, 'w') as z:\n"
                 "    z.writestr('mimetype', 'application/epub+zip')\n"
                 "    for root, _, files in sorted(os.walk(tree)):\n"
                 "        for f in sorted(files):\n"
                 "            p = os.path.join(root, f)\n"
                 "            z.write(p, os.path.relpath(p, tree), zipfile.ZIP_DEFLATED)\n",
                 tree, book},
                &status);
    ASSERT_EQ(0, status);

    editor::PluginManager plugins;
    const auto* plugin = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_epub.so");
    ASSERT_NE(plugin, nullptr);
    PluginRichCodec codec(plugin, "epub");
    RichEditorWidget tab(&codec, plugins, nullptr);
    ASSERT_TRUE(load_shown(tab, book));

    // Asks the document for the picture by "epub:" and its path in the archive. A result that
    // holds no image turns into a null QImage, which is what the broken picture must give.
    const auto picture = [&](const char* name) {
        return tab.document()
            ->resource(QTextDocument::ImageResource, QUrl(QString("epub:OEBPS/images/") + name))
            .value<QImage>();
    };
    EXPECT_TRUE(tab.document()->resourceProvider()) << "the pictures were left in the package";
    EXPECT_EQ(QSize(40, 30), picture("red.png").size());
    EXPECT_EQ(QSize(40, 30), picture("blue.png").size());
    EXPECT_TRUE(picture("broken.png").isNull());
    // Grabs the view before the edit below, with the page still at the first chapter.
    const QImage shot = tab.page()->viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // The comparison adds 1 for each pixel that is clearly red. The limits leave room for
            // colours blended a little by scaling.
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    // The picture has 40 x 30 = 1200 pixels, so more than half of them must be seen; stray red
    // pixels elsewhere would not be enough.
    EXPECT_GT(red, 600) << "the first chapter's picture is on the painted page";

    // A new cursor stands at position 0, so the word goes in front of the first chapter's text and
    // the save is that of an edited book.
    QTextCursor(tab.document()).insertText(kWord + " ");
    const QString saved = dir.filePath("saved.epub");
    ASSERT_TRUE(tab.save_as(saved.toStdWString()));
    // One word is printed for each of the three names. `read` gives the unpacked bytes, so the two
    // archives may compress a picture differently, but one decoded and encoded anew would show as
    // "differs". A picture missing from the saved book raises an error before anything is printed.
    EXPECT_EQ("same same same",
              tool_output("python3",
                          {"-c",
                           "import sys, zipfile\n"
                           "a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])\n"
                           "print(' '.join('same' if a.read(n) == b.read(n) else 'differs'\n"
                           "               for n in sys.argv[3:]))\n",
                           book, saved, "OEBPS/images/red.png", "OEBPS/images/broken.png",
                           "OEBPS/images/blue.png"})
                  .trimmed());
}

// The guide's longest lines of code are wider than the sheet: at 100 % in a view the sheet fits,
// the page still does not scroll sideways.
TEST(RichTabBooks, TheGuideAtActualSizeDoesNotScrollSideways) {
    const QString guide =
        rich_test_data() + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    if (!QFile::exists(guide)) {
        if (qgetenv("CI") == "true") FAIL() << guide.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    editor::PluginManager plugins;
    const auto* plugin = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_epub.so");
    ASSERT_NE(plugin, nullptr);
    PluginRichCodec codec(plugin, "epub");
    RichEditorWidget tab(&codec, plugins, nullptr);
    ASSERT_TRUE(load_shown(tab, guide));
    // The widths below hold for this zoom only, so a tab that opened at another one ends the test
    // here.
    ASSERT_EQ(100, tab.page()->zoom());
    // A scroll bar in a hidden window is never visible, so this means something only because
    // `load_shown` has shown the tab.
    EXPECT_FALSE(tab.page()->horizontalScrollBar()->isVisible());
    // The view is exactly as wide as the sheet at 100 %, so a line of code that widened the page
    // would need the scroll bar.
    EXPECT_EQ(PaperTextEdit::page_width(100), tab.page()->viewport()->width());
}

}  // namespace qel_app::test
