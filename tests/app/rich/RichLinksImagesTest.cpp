// Links, images and metadata in the rich tab: the link commands on a table of documents (the
// real link dialog answered through the tab's prompts, Ctrl+K and Ctrl+Shift+K as keys), which
// addresses leave the program, the names inserted images get under each format's scheme, the
// caption's paragraph, the metadata check on save, and nothing of it while a load runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <optional>

#include "RichTestSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/ImageDialog.h"
#include "app/rich/LinkDialog.h"
#include "app/rich/LinkPopover.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichLinks.h"
#include "app/rich/RichPrompts.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

// Stands in for the desktop when an address is opened. QDesktopServices calls the handler's slot
// by its name, "open", so the slot's name and its QUrl parameter must match what the tests
// register, and the class needs its Q_OBJECT.
class UrlRecorder : public QObject {
    Q_OBJECT

  public slots:
    void open(const QUrl& url) { urls << url.toString(); }

  public:
    QStringList urls;
};

// Answers the link dialog as a user would: shown, fields typed, then Enter (or Escape when there
// is no answer); the image dialog by loading the given file and pressing "Insert".
struct Answers : RichPrompts {
    // No value means the user cancels. An empty image_path means the same for the image dialog.
    std::optional<std::pair<QString, QString>> link_answer;
    QString image_path, image_caption;
    // The count and the seen_ fields record what the tab asked and what it had filled in, so a
    // test can check both that a dialog opened and what it opened with. Assigning a fresh
    // Answers{} clears them between cases.
    int links_asked = 0;
    QString seen_title, seen_text, seen_url;

    // Plays the whole dialog without an event loop of its own: the prefilled fields are recorded
    // before anything is typed over them, then a key sent to the address field closes the dialog,
    // and its result code goes back to the tab.
    int link(LinkDialog& dialog) override {
        ++links_asked;
        dialog.show();
        seen_title = dialog.title_label()->text();
        seen_text = dialog.text_field()->text();
        seen_url = dialog.address_field()->text();
        if (!link_answer) {
            QTest::keyClick(dialog.address_field(), Qt::Key_Escape);
            return dialog.result();
        }
        dialog.text_field()->setText(link_answer->first);
        dialog.address_field()->selectAll();
        QTest::keyClicks(dialog.address_field(), link_answer->second);
        QTest::keyClick(dialog.address_field(), Qt::Key_Return);
        return dialog.result();
    }
    int image(ImageDialog& dialog) override {
        dialog.show();
        if (image_path.isEmpty()) {
            QTest::keyClick(dialog.caption_field(), Qt::Key_Escape);
            return dialog.result();
        }
        // The file is loaded before Enter is pressed, so that the dialog has an image to insert
        // when it is accepted.
        dialog.load_file(image_path);
        QTest::keyClicks(dialog.caption_field(), image_caption);
        QTest::keyClick(dialog.caption_field(), Qt::Key_Return);
        return dialog.result();
    }
};

// The document's text with its links as [text](href) and bold runs as *text*; blocks joined by |.
QString dump(const QTextDocument* doc) {
    QString out;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin()) out += QLatin1Char('|');
        QString href, run;
        // Writes out the text gathered so far under the address it belongs to, and must run before
        // href changes. Fragments are split by format, not by link, so "ga" and bold "mma" with
        // one address gather into a single [ga*mma*](...), while alpha and beta, with two
        // addresses, come out as two links.
        const auto flush = [&] {
            out += href.isEmpty() ? run : "[" + run + "](" + href + ")";
            run.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // An anchor that only has a name gives an empty address here and so counts as plain
            // text.
            const QString h = f.isAnchor() ? f.anchorHref() : QString();
            if (h != href) {
                flush();
                href = h;
            }
            const QString text = it.fragment().text();
            run += f.fontWeight() > QFont::Normal ? "*" + text + "*" : text;
        }
        // A link that reaches the end of its block is still pending when the loop ends.
        flush();
    }
    return out;
}

QByteArray png_of(QSize size) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid_image(size, Qt::blue).save(&buffer, "PNG");
    return png;
}

// The plugins are loaded once and shared by the whole suite, while each test gets its own answers,
// settings and temporary folder. Tabs and codecs are locals of the tests, so they are gone before
// the suite's teardown deletes the manager they were built on.
class RichLinksImages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manager_ = new editor::PluginManager;
        const fs::path built = QEL_BUILT_PLUGIN_DIR;
        fb2_ = manager_->load(built / "libcodec_fb2.so");
        epub_ = manager_->load(built / "libcodec_epub.so");
        pdf_ = manager_->load(built / "libcodec_pdf.so");
        script_ = manager_->load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_rich_script.so");
    }
    static void TearDownTestSuite() {
        delete manager_;
        manager_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test's body from running, so a plugin that did not
        // load is reported here and not met later as a null pointer.
        ASSERT_TRUE(fb2_ && epub_ && pdf_ && script_);
        use_theme("slate", "light");
    }
    void TearDown() override { restore_default_theme(); }

    // A shown tab over `codec` (none: no format) holding the HTML, clean, with the answers.
    std::unique_ptr<RichEditorWidget> tab(const QString& html,
                                          richtext::IRichFormatCodec* codec = nullptr) {
        auto t = std::make_unique<RichEditorWidget>(codec, *manager_, nullptr);
        // The tab gets the address of the fixture's member. A test can therefore reset or change
        // answers_ while a tab is open, and the tab sees the new answers at its next prompt.
        t->set_prompts(&answers_);
        t->resize(900, 600);
        t->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(t.get()));
        // The tab's shortcuts answer in the active window only.
        t->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(t.get()));
        QTextDocument* doc = t->document();
        doc->setHtml(html);
        // Makes the HTML the starting point: with nothing to undo and the modified flag down, a
        // later isModified() speaks only of what the test did.
        doc->clearUndoRedoStacks();
        doc->setModified(false);
        return t;
    }
    // Positions count characters from the start of the document. Equal ends leave a bare cursor;
    // otherwise the cursor sits at `to` and the anchor at `from`.
    static void select(RichEditorWidget& t, int from, int to) {
        QTextCursor c(t.document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        t.page()->setTextCursor(c);
    }
    // Puts the bytes into the test's temporary folder and returns the full path. The file is
    // closed when the function returns, so the caller can load it at once.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    static editor::PluginManager* manager_;
    static const LoadedPlugin* fb2_;
    static const LoadedPlugin* epub_;
    static const LoadedPlugin* pdf_;
    static const LoadedPlugin* script_;
    Answers answers_;
    TempSettings settings_;
    QTemporaryDir dir_;
};

editor::PluginManager* RichLinksImages::manager_ = nullptr;
const LoadedPlugin* RichLinksImages::fb2_ = nullptr;
const LoadedPlugin* RichLinksImages::epub_ = nullptr;
const LoadedPlugin* RichLinksImages::pdf_ = nullptr;
const LoadedPlugin* RichLinksImages::script_ = nullptr;

// The tests below use positions in this text: "see " is 0 to 4, alpha 4 to 9, beta 9 to 13, " and
// " 13 to 18, gamma 18 to 23 and " end" 23 to 27. Alpha and beta touch but have different
// addresses; gamma is one address over two fragments, the second of them bold. A change of the
// text shifts the positions in several tests.
const QString kTwoLinks = QStringLiteral(
    "<p>see <a href='https://a.example/'>alpha</a><a href='https://b.example/'>beta</a> "
    "and <a href='https://c.example/'>ga</a><a href='https://c.example/'><b>mma</b></a> end</p>");

}  // namespace

TEST_F(RichLinksImages, LinkCommands) {
    // kNone rows check only which link the cursor belongs to, and leave the loop before any
    // command is sent.
    enum Act { kCtrlK, kCtrlShiftK, kNone };
    const std::optional<std::pair<QString, QString>> cancel;
    const struct {
        const char* name;
        QString html;
        int from, to;  // the selection, or the cursor when equal
        Act act;
        std::optional<std::pair<QString, QString>> answer;
        QString typed;
        QString range;    // link_range_at's text before the command
        QString dialog;   // "title|text|address" the dialog opened with; empty: none opened
        QString popover;  // the popover's address; empty: not shown
        QString after;
    } cases[] = {
        {"just after a link's last character", kTwoLinks, 23, 23, kCtrlK, cancel, "", "gamma", "",
         "https://c.example/",
         "see [alpha](https://a.example/)[beta](https://b.example/) and "
         "[ga*mma*](https://c.example/) end"},
        {"adjacent links of two addresses stay apart", kTwoLinks, 11, 11, kNone, cancel, "", "beta",
         "", "", ""},
        {"adjacent links of one address are one", kTwoLinks, 19, 19, kNone, cancel, "", "gamma", "",
         "", ""},
        {"a new link over the selection, then plain typing", "<p>one two three</p>", 4, 7, kCtrlK,
         std::pair<QString, QString>{"two", "  https://t.example/ "}, "z", "", "Insert link|two|",
         "", "one [two](https://t.example/)z three"},
        {"an empty text becomes the address", "<p>one</p>", 3, 3, kCtrlK,
         std::pair<QString, QString>{"", "mailto:a@b.example"}, "", "", "Insert link||", "",
         "one[mailto:a@b.example](mailto:a@b.example)"},
        {"an emptied address changes nothing", "<p>one two</p>", 0, 3, kCtrlK,
         std::pair<QString, QString>{"one", "  "}, "", "", "Insert link|one|", "", "one two"},
        {"a cancelled dialog changes nothing", "<p>one two</p>", 0, 3, kCtrlK, cancel, "", "",
         "Insert link|one|", "", "one two"},
        {"two links, plain text and bold lose the links, keep bold", kTwoLinks, 4, 23, kCtrlShiftK,
         cancel, "", "gamma", "", "", "see alphabeta and ga*mma* end"},
        {"Ctrl+Shift+K at a link breaks that link only", kTwoLinks, 6, 6, kCtrlShiftK, cancel, "",
         "alpha", "", "",
         "see alpha[beta](https://b.example/) and [ga*mma*](https://c.example/) end"},
        {"Ctrl+Shift+K on plain text", "<p>plain</p>", 2, 2, kCtrlShiftK, cancel, "", "", "", "",
         "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the count and the seen fields of the row before, so that links_asked is 0 or 1
        // for this row alone.
        answers_ = Answers{};
        answers_.link_answer = c.answer;
        auto t = tab(c.html);
        select(*t, c.from, c.to);
        // Asked before the command, as the command may change the link. In the first row the
        // cursor at 23 stands just behind gamma and still gets the whole link; at 11 it gets beta
        // and nothing of alpha, which touches it.
        const QTextCursor range = link_range_at(t->page()->textCursor());
        EXPECT_EQ(c.range.toStdString(), range.selectedText().toStdString());
        if (c.act == kNone) continue;
        const QString before = dump(t->document());
        // The key events go to the page, so the tab's shortcuts are tested along with the commands
        // behind them.
        t->page()->setFocus();
        if (c.act == kCtrlK) QTest::keyClick(t->page(), Qt::Key_K, Qt::ControlModifier);
        if (c.act == kCtrlShiftK)
            QTest::keyClick(t->page(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // Typed at the cursor the command left behind: the "z" after the new link on "two" must
        // come out as plain text, not as part of the link.
        if (!c.typed.isEmpty()) QTest::keyClicks(t->page(), c.typed);
        EXPECT_EQ(c.dialog.isEmpty() ? 0 : 1, answers_.links_asked);
        if (!c.dialog.isEmpty()) {
            EXPECT_EQ(c.dialog,
                      answers_.seen_title + "|" + answers_.seen_text + "|" + answers_.seen_url);
        }
        // The popover may not exist yet when no command has needed it, which counts as not shown.
        const bool shown = t->link_popover() != nullptr && t->link_popover()->isVisible();
        EXPECT_EQ(!c.popover.isEmpty(), shown);
        if (shown) {
            EXPECT_EQ(c.popover, t->link_popover()->edit()->text());
        }
        EXPECT_EQ(c.after.toStdString(), dump(t->document()).toStdString());
        // The modified flag must agree with the text: a cancelled dialog or an emptied address
        // leaves the document clean, while a link made or broken marks it.
        EXPECT_EQ(before != c.after, t->document()->isModified());
    }
}

TEST_F(RichLinksImages, TheLinkKeysAreTheTabsWhereTheTextEditBindsThemToo) {
    // X11's bindings give a text edit Ctrl+K to delete to the end of the line; whatever the
    // platform's, the page never claims the link keys before the tab's shortcuts see them.
    auto t = tab("<p>one two</p>");
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        // Qt offers a key to the focused widget as a ShortcutOverride first. If the widget accepts
        // it, the key goes there as ordinary input and no shortcut fires.
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_K, mods);
        // Key events start out accepted, so without this the check below would see the initial
        // state and not the page's answer.
        override.ignore();
        QApplication::sendEvent(t->page(), &override);
        EXPECT_FALSE(override.isAccepted()) << int(mods);
    }
    // The counter-check: Shift+End selects to the end of the line and belongs to the text edit. A
    // page that turned down every override would pass the loop above but fail here.
    QKeyEvent end_of_line(QEvent::ShortcutOverride, Qt::Key_End, Qt::ShiftModifier);
    end_of_line.ignore();
    QApplication::sendEvent(t->page(), &end_of_line);
    EXPECT_TRUE(end_of_line.isAccepted()) << "the page keeps its own keys";
}

TEST_F(RichLinksImages, EditingALinkKeepsOrReplacesItsText) {
    const struct {
        const char* name;
        QString text, address;
        QString after;
    } cases[] = {
        {"text unchanged: only the address", "beta", "https://new.example/",
         "see [alpha](https://a.example/)[beta](https://new.example/) and "
         "[ga*mma*](https://c.example/) end"},
        {"text changed: replaced", "BETA!", "https://b.example/",
         "see [alpha](https://a.example/)[BETA!](https://b.example/) and "
         "[ga*mma*](https://c.example/) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_ = Answers{};
        answers_.link_answer = std::pair{c.text, c.address};
        auto t = tab(kTwoLinks);
        // Position 11 is inside beta, which touches alpha. The expected texts show that alpha
        // keeps its address and its text whatever happens to beta.
        select(*t, 11, 11);
        // Goes straight to the dialog, without the popover. The dialog must open with the link's
        // whole text and its present address, not just with the part at the cursor.
        t->edit_link();
        EXPECT_EQ("Edit link|beta|https://b.example/",
                  answers_.seen_title + "|" + answers_.seen_text + "|" + answers_.seen_url);
        EXPECT_EQ(c.after.toStdString(), dump(t->document()).toStdString());
    }
}

TEST_F(RichLinksImages, PopoverEditsOpensCopiesAndBreaksTheLinkUnderTheButton) {
    UrlRecorder recorder;
    // The handler is set for the whole process, so an https address opened by the tab lands in the
    // recorder and no browser starts.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    auto t = tab(kTwoLinks);
    // Inside alpha, so link_action() shows the popover for that link and doesn't ask for a new
    // one.
    select(*t, 6, 6);
    t->link_action();
    LinkPopover* popover = t->link_popover();
    ASSERT_NE(nullptr, popover);
    ASSERT_TRUE(popover->isVisible());
    const QToolButton* button = t->link_button();
    // The popover hangs 4 pixels below the lower left corner of the button, in screen coordinates.
    EXPECT_EQ(button->mapToGlobal(QPoint(0, button->height() + 4)), popover->pos());
    EXPECT_TRUE(button->isChecked()) << "the button follows the cursor";

    // A new address through Enter.
    popover->edit()->selectAll();
    // The blanks around the address are typed on purpose: the link must end up with the trimmed
    // address, and beta beside it with its own.
    QTest::keyClicks(popover->edit(), " https://z.example/ ");
    QTest::keyClick(popover->edit(), Qt::Key_Return);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(dump(t->document()).startsWith("see [alpha](https://z.example/)[beta]"));

    // Open and copy, then break; each closes the popover, which the next Ctrl+K shows again once
    // the guard's 200 ms are over.
    const auto reopen = [&] {
        // The comma expression calls link_action() anew on each try. Waiting alone would not do: a
        // call that falls within the guard's time shows nothing, and no later event makes up for
        // it.
        QTRY_VERIFY_WITH_TIMEOUT((t->link_action(), popover->isVisible()), 5000);
        // A failed ASSERT leaves only this lambda; the test itself goes on to its next line.
        ASSERT_TRUE(popover->isVisible());
    };
    reopen();
    // row_rect() gives the rows in the popover's own coordinates, as mouseClick expects: row 0
    // opens the address, row 1 copies it and row 2 breaks the link.
    QTest::mouseClick(popover, Qt::LeftButton, {}, LinkPopover::row_rect(0).center());
    EXPECT_EQ(QStringList{"https://z.example/"}, recorder.urls);
    reopen();
    QTest::mouseClick(popover, Qt::LeftButton, {}, LinkPopover::row_rect(1).center());
    EXPECT_EQ("https://z.example/", QApplication::clipboard()->text());
    reopen();
    QTest::mouseClick(popover, Qt::LeftButton, {}, LinkPopover::row_rect(2).center());
    // Only alpha loses its link; beta, which touches it, keeps its own.
    EXPECT_TRUE(dump(t->document()).startsWith("see alpha[beta](https://b.example/)"));
    // The recorder is a local of this test, so the handler has to go before it does.
    QDesktopServices::unsetUrlHandler("https");

    // The link button pressed while the popover is open: the press dismisses it and the guard
    // keeps the click from opening it again.
    select(*t, 11, 11);
    reopen();
    QTest::mouseClick(t->link_button(), Qt::LeftButton);
    EXPECT_FALSE(popover->isVisible());
    // The cursor was inside a link at each step, so the dialog for a new link never had a reason
    // to open.
    EXPECT_EQ(0, answers_.links_asked);
}

TEST_F(RichLinksImages, OnlyWebAndMailAddressesLeaveAndAnchorsScroll) {
    UrlRecorder recorder;
    // Schemes that must be refused are registered too. If the tab let "ftp" or "file" through, the
    // recorder would count it and the case would fail without the desktop acting on it. "httpx"
    // catches a check that looks only at how the address begins.
    const QStringList schemes = {"http", "https", "mailto", "ftp", "file", "javascript", "httpx"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    QString html = "<p><a href='#chapter-2'>to chapter 2</a></p>";
    // The filler makes the page much taller than the 600 pixel tab, so that reaching the heading
    // takes a long scroll.
    for (int i = 0; i < 200; ++i) html += "<p>filler paragraph " + QString::number(i) + "</p>";
    html += "<h2><a name='chapter-2'></a>Chapter 2</h2><p>end</p>";
    auto t = tab(html);
    const struct {
        QString href;
        bool opened;
    } cases[] = {
        {"https://example.org/a", true},
        {"http://example.org/b", true},
        {"mailto:someone@example.org", true},
        {"HTTPS://example.org/c", true},
        {"ftp://example.org/c", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"httpx://example.org/", false},
        {"http+unix://x/", false},
        {"", false},
        {"relative/page.html", false},
    };
    for (const auto& c : cases) {
        recorder.urls.clear();
        t->open_link(c.href);
        // The count is compared, not just whether something arrived, so an address handed over
        // twice fails as well.
        EXPECT_EQ(c.opened ? 1 : 0, recorder.urls.size()) << c.href.toStdString();
    }
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);

    QScrollBar* bar = t->page()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    t->open_link("#chapter-2");
    // The heading is the last thing but one in the document, so a jump to it from the top must
    // pass the middle of the scroll range.
    EXPECT_GT(bar->value(), bar->maximum() / 2);
}

// Each row inserts one image and checks the places that must agree on its name: the image in the
// text, the document's resource, and the two property tables keyed by name that hold the bytes and
// the type.
TEST_F(RichLinksImages, InsertedImagesAreNamedByTheFormatsScheme) {
    // The codecs are declared before the loop and so outlive the tabs that hold pointers to them.
    PluginRichCodec epub(epub_, "epub");
    PluginRichCodec fb2(fb2_, "fb2");
    PluginRichCodec pdf(pdf_, "pdf");
    const QByteArray jpeg = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        solid_image(QSize(16, 8), Qt::red).save(&buffer, "JPEG");
        return bytes;
    }();
    const QByteArray png = png_of(QSize(9, 9));
    const struct {
        const char* name;
        PluginRichCodec* codec;
        bool result_tab;
        // Decides the next number: after inserted-4.png comes 5, even when the new image is a
        // JPEG, while cover.png has no such number and the count starts at 1.
        QString existing;  // an image already in the document
        QByteArray bytes;
        QString mime;
        QString url;
        const char* data_property;  // null: none set
        const char* mime_property;
    } cases[] = {
        {"EPUB after inserted-4.png", &epub, false, "epub:OEBPS/images/inserted-4.png", jpeg,
         "image/jpeg", "epub:OEBPS/images/inserted-5.jpg", "epub.newImages", "epub.newMime"},
        {"EPUB, the first", &epub, false, "epub:OEBPS/images/cover.png", png, "image/png",
         "epub:OEBPS/images/inserted-1.png", "epub.newImages", "epub.newMime"},
        {"FB2, the first", &fb2, false, "", png, "image/png", "fb2:img_inserted_1", "fb2.binData",
         "fb2.binMime"},
        {"FB2 after img_inserted_7", &fb2, false, "fb2:img_inserted_7", png, "image/png",
         "fb2:img_inserted_8", "fb2.binData", "fb2.binMime"},
        {"a PDF result tab", &pdf, true, "", png, "image/png", "img:img_inserted_1", nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = c.existing.isEmpty()
                                 ? QString("<p>text</p>")
                                 : QString("<p>text<img src='%1'></p>").arg(c.existing);
        std::unique_ptr<RichEditorWidget> t;
        if (c.result_tab) {
            // A result tab starts empty and gets its document through load_from_result(), not
            // through the HTML given to tab().
            t = tab("", c.codec);
            editor::RichContent content;
            content.kind = EDITOR_RICH_HTML;
            content.body = html.toStdString();
            t->load_from_result(content, nullptr);
        } else {
            t = tab(html, c.codec);
        }
        QTextDocument* doc = t->document();
        // Taken before the insertion, to show that a row without property names adds none to the
        // document.
        const QList<QByteArray> before = doc->dynamicPropertyNames();
        const int number = t->next_inserted_image_number();
        // Reads the expected number from the expected address: the part after the last "-" or "_",
        // up to the dot. "epub:OEBPS/images/inserted-5.jpg" gives "5.jpg" and then 5;
        // "fb2:img_inserted_8" gives 8.
        EXPECT_EQ(c.url.section(QRegularExpression("[_-]"), -1).section('.', 0, 0).toInt(), number);
        t->insert_image(c.bytes, c.mime, QString());
        EXPECT_TRUE(doc->isModified());
        QStringList images;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    images << it.fragment().charFormat().toImageFormat().name();
        EXPECT_TRUE(images.contains(c.url)) << images.join(",").toStdString();
        // The text refers to an image only by name; without a resource under the same address
        // there would be nothing to draw.
        EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(c.url)).isNull());
        EXPECT_EQ(number + 1, t->next_inserted_image_number());
        if (c.data_property == nullptr) {
            EXPECT_EQ(before, doc->dynamicPropertyNames()) << "no property changed";
            continue;
        }
        // The property tables are keyed without the scheme: "fb2:img_inserted_1" is stored as
        // "img_inserted_1".
        const QString name = c.url.section(':', 1);
        // The very bytes handed in must be stored, not a new encoding of the decoded picture.
        EXPECT_EQ(c.bytes, doc->property(c.data_property).toHash().value(name).toByteArray());
        EXPECT_EQ(c.mime, doc->property(c.mime_property).toHash().value(name).toString());
        EXPECT_EQ(c.codec->image_scheme(), doc->property("richtext.imageScheme").toString());
    }
}

TEST_F(RichLinksImages, ImagesFromTheButtonPasteAndDropWithTheirCaption) {
    PluginRichCodec fb2(fb2_, "fb2");
    auto t = tab("<p>first</p>", &fb2);
    const QString path = write("pic.png", png_of(QSize(20, 10)));
    answers_.image_path = path;
    answers_.image_caption = "  A figure  ";
    QTextCursor end(t->document());
    // With the cursor at the very end, the caption's paragraph becomes the last block, which is
    // where the checks look for it.
    end.movePosition(QTextCursor::End);
    t->page()->setTextCursor(end);
    QTest::mouseClick(t->image_button(), Qt::LeftButton);
    const QTextBlock caption = t->document()->lastBlock();
    EXPECT_EQ("A figure", caption.text());
    // The alignment value also carries vertical bits; the mask leaves only the horizontal part to
    // compare.
    EXPECT_EQ(Qt::AlignHCenter, caption.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    EXPECT_TRUE(caption.begin().fragment().charFormat().fontItalic());
    // Qt keeps an inline image in the text as one object replacement character, so this shows that
    // the image stands at the end of the paragraph right before its caption.
    EXPECT_TRUE(caption.previous().text().endsWith(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(read_bytes(path),
              t->document()->property("fb2.binData").toHash().value("img_inserted_1"));

    // Pasted image data and an undecodable file: the one is inserted, the other is not.
    auto* data = new QMimeData;
    data->setImageData(solid_image(QSize(5, 5), Qt::green));
    // The clipboard takes ownership of the data, so the test doesn't delete it.
    QApplication::clipboard()->setMimeData(data);
    t->paste();
    // The button's image took number 1 and the pasted one number 2. The same 3 after the next two
    // attempts shows that neither used up a number.
    EXPECT_EQ(3, t->next_inserted_image_number());
    t->insert_image("not an image", "image/png", QString());
    EXPECT_EQ(3, t->next_inserted_image_number());
    // A cancelled dialog inserts nothing.
    answers_.image_path.clear();
    t->open_image_dialog();
    EXPECT_EQ(3, t->next_inserted_image_number());
}

TEST_F(RichLinksImages, NothingChangesTheBookWhileALoadRunsOrARecoveryWaits) {
    // A scripted book of many chapters loads a few per turn of the event loop.
    QByteArray body, marks;
    for (int i = 0; i < 40; ++i) {
        // The mark is written before its paragraph is added, so it holds the offset of the
        // paragraph's first byte: 0 for c0, then 45 for c1, as the first paragraph is 45 bytes
        // long.
        marks += "mark " + QByteArray::number(body.size()) + " c" + QByteArray::number(i) + "\n";
        body += "<p><a href=\"https://x.example/\">link" + QByteArray::number(i) + "</a></p>";
    }
    const QString path =
        write("book.rsc",
              "RSCRIPT\n" + marks + "body " + QByteArray::number(body.size()) + "\n" + body + "\n");
    PluginRichCodec codec(script_, "rsc");
    auto t = tab("", &codec);
    // Tries the link keys, a change of address, an image, the link dialog and a paste in turn,
    // then compares the document with a dump taken just before. The cursor stands inside the first
    // link, where these commands would otherwise have something to work on.
    const auto try_every_edit = [&] {
        select(*t, 2, 2);
        const QString before = dump(t->document());
        answers_ = Answers{};
        answers_.link_answer = std::pair<QString, QString>{"x", "https://y.example/"};
        t->page()->setFocus();
        QTest::keyClick(t->page(), Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(t->page(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        t->set_link_address("https://other.example/");
        t->insert_image(png_of(QSize(4, 4)), "image/png", QString());
        t->edit_link();
        auto* data = new QMimeData;
        data->setImageData(solid_image(QSize(5, 5), Qt::green));
        QApplication::clipboard()->setMimeData(data);
        t->paste();
        // Refusing an edit includes not asking for it: no dialog opens for an answer that could
        // not be used.
        EXPECT_EQ(0, answers_.links_asked);
        EXPECT_TRUE(t->link_popover() == nullptr || !t->link_popover()->isVisible());
        EXPECT_EQ(before.toStdString(), dump(t->document()).toStdString());
    };
    ASSERT_TRUE(t->load(path.toStdWString()));
    // load() returns while chapters are still to come. If the book were read in one go, the
    // mid-load part would test nothing, so the test stops here in that case.
    ASSERT_TRUE(t->loading());
    {
        SCOPED_TRACE("mid-load");
        try_every_edit();
    }
    while (t->loading()) QCoreApplication::processEvents();
    // Also shows that the refused edits did not mark the tab as changed.
    EXPECT_FALSE(t->is_dirty());
    // A record the tab cannot use leaves a failed recovery waiting for its answer.
    t->restore_session(editor::recovery::Record{});
    ASSERT_TRUE(t->recovery_pending());
    {
        SCOPED_TRACE("a recovery waits");
        try_every_edit();
    }
}

TEST_F(RichLinksImages, MetadataIsCheckedOnlyWhenEditedAndSavedWhenWellFormed) {
    if (QProcess::execute("sh", {"-c", "command -v xmllint >/dev/null"}) != 0)
        GTEST_SKIP() << "needs xmllint";
    PluginRichCodec fb2(fb2_, "fb2");
    const QByteArray book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n<description><title-info>"
        "<book-title>Old title</book-title></title-info></description>\n<body><section><p>text"
        "</p></section></body></FictionBook>\n";
    const QString path = write("m.fb2", book);
    auto t = tab("", &fb2);
    ASSERT_TRUE(t->load(path.toStdWString()));
    while (t->loading()) QCoreApplication::processEvents();

    // Leaving the view unchanged keeps the modified state, clean or not.
    for (const bool dirty : {false, true}) {
        // Entering and leaving the view must neither mark a clean document as changed nor clear
        // the mark of a changed one, so both states are tried.
        t->document()->setModified(dirty);
        t->toggle_metadata_view();
        // The link commands have no place in the metadata text, so their button is off while that
        // view is shown.
        EXPECT_FALSE(t->link_button()->isEnabled());
        t->toggle_metadata_view();
        EXPECT_TRUE(t->link_button()->isEnabled());
        EXPECT_EQ(dirty, t->document()->isModified());
    }

    // An unclosed tag on the second line refuses the save and keeps the view.
    t->toggle_metadata_view();
    QPlainTextEdit* meta = t->metadata_editor();
    // Taken from the text the view shows, before it is overwritten below; the test comes back to
    // it for the save that must succeed.
    const QString good = meta->toPlainText().replace("Old title", "New title");
    meta->setPlainText("<title-info>\n<book-title>Broken</title-info>");
    QSignalSpy status(t.get(), &RichEditorWidget::statusMessage);
    EXPECT_FALSE(t->save());
    // The caller can tell this refusal from other failures: save() returns false and
    // save_cancelled() is set. The save that works further down must clear it again.
    EXPECT_TRUE(t->save_cancelled());
    EXPECT_TRUE(t->metadata_shown());
    ASSERT_EQ(1, status.count());
    const QString message = status.at(0).at(0).toString();
    EXPECT_TRUE(message.startsWith("The metadata is not well-formed XML (line 2: "))
        << message.toStdString();
    // The check has to come before the file is touched: the book on disk is still the original,
    // byte for byte.
    EXPECT_EQ(book, read_bytes(path));
    // Committed by leaving the view, it is still refused.
    t->toggle_metadata_view();
    EXPECT_FALSE(t->save());

    // Back into the view, as the broken text was committed to the document; the correct text has
    // to replace it before a save can pass.
    t->toggle_metadata_view();
    meta->setPlainText(good);
    ASSERT_TRUE(t->save());
    EXPECT_FALSE(t->save_cancelled());
    // Read by a tool outside the program, so a mistake shared by the plugin's reader and writer
    // would not go unseen. FictionBook's elements are in a default namespace, which a plain XPath
    // name would not match, hence local-name().
    const QString title = tool_output(
        "xmllint",
        {"--xpath", "string(//*[local-name()='title-info']/*[local-name()='book-title'])", path});
    EXPECT_EQ("New title", title.trimmed());
    auto reopened = tab("", &fb2);
    ASSERT_TRUE(reopened->load(path.toStdWString()));
    while (reopened->loading()) QCoreApplication::processEvents();
    EXPECT_TRUE(
        reopened->document()->property("richtext.metadata").toByteArray().contains("New title"));
}

TEST_F(RichLinksImages, MetadataAsReadIsNeverChecked) {
    PluginRichCodec fb2(fb2_, "fb2");
    // An entity the fragment does not declare: the reader kept it, the check would stop at it.
    const QString path = write(
        "e.fb2",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
        "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>A"
        "</book-title><coverpage><image l:href=\"#c\"/></coverpage></title-info></description>"
        "<body><section><p>text</p></section></body></FictionBook>");
    auto t = tab("", &fb2);
    ASSERT_TRUE(t->load(path.toStdWString()));
    while (t->loading()) QCoreApplication::processEvents();
    // Setting the property directly bypasses the metadata editor, so the text counts as read from
    // the file. It is plainly not well-formed, yet showing the view without typing must not bring
    // on the check.
    t->document()->setProperty("richtext.metadata", QByteArray("<title-info>&nbsp;<"));
    t->toggle_metadata_view();
    EXPECT_TRUE(t->save());
}

namespace {

// Puts the cursor at the end of the n-th paragraph that holds text.
void cursor_after_paragraph(RichEditorWidget& tab, int n) {
    int seen = 0;
    // Blank paragraphs are passed over without being counted, because ++seen runs only for a
    // paragraph with text. With fewer than n such paragraphs the cursor stays where it was.
    for (QTextBlock b = tab.document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().trimmed().isEmpty() || ++seen < n) continue;
        QTextCursor cursor(b);
        cursor.movePosition(QTextCursor::EndOfBlock);
        tab.page()->setTextCursor(cursor);
        return;
    }
}

// "centred italic", "italic" or "plain" for the paragraph of that text; "none" without one.
std::string caption_look(const QTextDocument* doc, const QString& text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().trimmed() != text) continue;
        // One upright fragment makes the whole paragraph "plain", whatever its alignment. The
        // first paragraph with the wanted text decides.
        bool italic = true;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            italic = italic && it.fragment().charFormat().fontItalic();
        if (!italic) return "plain";
        return b.blockFormat().alignment() & Qt::AlignHCenter ? "centred italic" : "italic";
    }
    return "none";
}

}  // namespace

TEST_F(RichLinksImages, RealWritersPackTheInsertedImagesByteForByte) {
    const QString png = rich_test_data() + "/golang-1.19-src/testdata/video-001.png";
    const QString jpeg = rich_test_data() + "/golang-1.19-src/testdata/video-001.jpeg";
    const QString guide = rich_test_data() + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    const QString help = rich_test_data() + "/fbreader/help/MiniHelp.en.fb2";
    QStringList missing;
    for (const QString& path : {png, jpeg, guide, help})
        if (!QFile::exists(path)) missing << path;
    if (!missing.isEmpty()) {
        // The build server must have the test data, so there a missing book is a failure;
        // elsewhere the test is skipped with a hint on how to fetch it.
        if (qgetenv("CI") == "true") FAIL() << missing.join(", ").toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh: " << missing.join(", ").toStdString();
    }
    if (QProcess::execute("sh", {"-c", "command -v epubcheck unzip cmp python3 >/dev/null"}) != 0)
        GTEST_SKIP() << "needs epubcheck, unzip, cmp and python3";
    const struct {
        const char* name;
        const LoadedPlugin* plugin;
        QString extension, book;
        QString png_name, jpeg_name;
        std::string reopened_caption;  // FictionBook keeps no alignment
    } cases[] = {
        {"the packaging guide", epub_, "epub", guide, "OEBPS/images/inserted-1.png",
         "OEBPS/images/inserted-2.jpg", "centred italic"},
        {"a MiniHelp book", fb2_, "fb2", help, "img_inserted_1", "img_inserted_2", "italic"},
    };
    const QString captions[] = {"Video frame in PNG", "Video frame in JPEG"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Serves both the tab that writes the copy and the one that reads it back, so it is
        // declared outside the inner block.
        PluginRichCodec codec(c.plugin, c.extension);
        const QString copy = dir_.filePath("copy." + c.extension);
        {
            auto t = tab("", &codec);
            ASSERT_TRUE(t->load(c.book.toStdWString()));
            while (t->loading()) QCoreApplication::processEvents();
            // The PNG goes in first and the JPEG second, which fixes their numbers as 1 and 2 in
            // the expected names. The sixth paragraph is counted after the first insertion, so
            // that image's caption is already among those counted.
            cursor_after_paragraph(*t, 3);
            answers_.image_path = png;
            answers_.image_caption = captions[0];
            t->open_image_dialog();
            cursor_after_paragraph(*t, 6);
            answers_.image_path = jpeg;
            answers_.image_caption = captions[1];
            t->open_image_dialog();
            ASSERT_EQ(3, t->next_inserted_image_number());
            // In the open document both formats show the same caption look; they may differ only
            // after a save and a new load, as reopened_caption says.
            for (const QString& caption : captions)
                EXPECT_EQ("centred italic", caption_look(t->document(), caption));
            ASSERT_TRUE(t->save_as(copy.toStdWString()));
        }
        // A second tab reads the copy once the first is gone, so the captions found come from the
        // file and not from the first tab's document.
        auto reopened = tab("", &codec);
        ASSERT_TRUE(reopened->load(copy.toStdWString()));
        while (reopened->loading()) QCoreApplication::processEvents();
        for (const QString& caption : captions)
            EXPECT_EQ(c.reopened_caption, caption_look(reopened->document(), caption));

        const std::pair<QString, QString> packed[] = {{c.png_name, png}, {c.jpeg_name, jpeg}};
        for (const auto& [name, file] : packed) {
            SCOPED_TRACE(name.toStdString());
            const QString out = dir_.filePath("unpacked");
            // Starts at a value that is not success, so that only a status reported by the tool
            // can pass the check.
            int status = -1;
            if (c.extension == "epub") {
                // The paths are passed as the shell's $0, $1 and $2 and quoted there, so a blank
                // in a folder's name doesn't split them.
                tool_output("sh", {"-c", "unzip -p \"$0\" \"$1\" > \"$2\"", copy, name, out}, &status);
            } else {
                // FB2 holds images as base64 text in binary elements. The script takes the one
                // whose id is the expected name, across line breaks, and decodes it; with no such
                // element it fails and the status is not 0.
                tool_output("python3",
                    {"-c",
                     "import sys, re, base64\n"
                     "raw = open(sys.argv[1], 'rb').read()\n"
                     "m = re.search(rb'<binary[^>]*id=\"' + sys.argv[2].encode() + "
                     "rb'\"[^>]*>(.*?)</binary>', raw, re.S)\n"
                     "open(sys.argv[3], 'wb').write(base64.b64decode(m.group(1)))\n",
                     copy, name, out},
                    &status);
            }
            ASSERT_EQ(0, status);
            // cmp -s returns 0 only for files with the same bytes, so an image that was encoded
            // again on its way into the book would fail here.
            EXPECT_EQ(0, QProcess::execute("cmp", {"-s", out, file}));
        }
        if (c.extension == "epub") {
            // The original book may already have errors of its own. Only codes that it doesn't
            // show are held against the copy.
            const QSet<QString> old_errors = epubcheck_error_codes(c.book);
            for (const QString& code : epubcheck_error_codes(copy))
                EXPECT_TRUE(old_errors.contains(code)) << "a new error " << code.toStdString();
        }
    }
}

}  // namespace qel_app::test

#include "RichLinksImagesTest.moc"
#include "tests/app/QtTryChecks.h"
