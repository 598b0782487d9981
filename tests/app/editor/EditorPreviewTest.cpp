// The text tab's preview without web plug-ins: which documents get one, the fallback page, and
// the tab's handling of preview edits, refreshes and exports.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <regex>
#include <string>

#include "app/editor/EditorPreview.h"
#include "app/editor/FindBar.h"
#include "app/editor/MarkdownPreview.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/FontManager.h"
#include "app/frame/HelpContext.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app {
namespace {

using test::doc_text;
using test::load;
using test::make_tab;
using test::read_bytes;
using test::write_bytes;

// QDesktopServices calls a handler's slot by name, so this must be a QObject with a slot named
// "open" that takes the address. Declaring Q_OBJECT in a source file is also why the generated
// .moc file is included at the end.
class UrlRecorder : public QObject {
    Q_OBJECT

  public slots:
    void open(const QUrl& url) { urls << url; }

  public:
    QList<QUrl> urls;
};

class EditorPreview : public ::testing::Test {
  protected:
    // A tab on a new file of that name and text.
    std::unique_ptr<EditorWidget> open(const std::string& name, const std::string& text) {
        // The file is written into the test's own folder, and opening the same name again
        // overwrites it. Messages are connected before the load and not cleared, so a test that
        // counts them also sees what loading says unless it clears the list itself.
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        write_bytes(path, text);
        auto tab = make_tab();
        connect_messages(*tab);
        EXPECT_EQ(0, load(*tab, path));
        return tab;
    }
    // The tab is the context object, so the connection ends with it. The lambda writes to the
    // fixture, which outlives the tabs a test holds as local variables.
    void connect_messages(EditorWidget& tab) {
        QObject::connect(&tab, &EditorWidget::statusMessage, &tab,
                         [this](const QString& text) { messages_ << text; });
    }
    // The headings of a Markdown rendering, in order.
    static QStringList headings(const QTextDocument& document) {
        // Qt gives ordinary paragraphs heading level 0, so what is collected comes from real
        // headings in the rendering and not from lines that begin with "#".
        QStringList out;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            if (b.blockFormat().headingLevel() > 0) out << b.text();
        return out;
    }

    test::TempHome home_;
    QTemporaryDir dir_;
    QStringList messages_;
};

TEST_F(EditorPreview, OnlyMarkdownAndHtmlExtensionsHaveAPreview) {
    // Describes one file name with the kind it should be taken for and the outcome of one toggle.
    // A null message means that the tab must stay silent.
    struct Case {
        const char* file;
        bool markdown, html;
        bool shown;           // the preview becomes active without web plug-ins
        const char* message;  // what the tab says instead
    };
    const Case cases[] = {
        {"a.md", true, false, true, nullptr},
        {"UPPER.MD", true, false, true, nullptr},
        {"b.markdown", true, false, true, nullptr},
        {"c.mdown", false, false, false, nullptr},
        {"d.txt", false, false, false, nullptr},
        {"e.html", false, true, false,
         "HTML preview needs the system web engine, which is not available."},
        {"f.htm", false, true, false,
         "HTML preview needs the system web engine, which is not available."},
        {"g.XHTML", false, true, false,
         "HTML preview needs the system web engine, which is not available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages_.clear();
        auto tab = open(c.file, "# Head\n\ntext\n");
        EXPECT_EQ(c.markdown, tab->is_markdown());
        EXPECT_EQ(c.html, tab->is_html());
        QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
        // One toggle covers three outcomes: Markdown shows the fallback page and signals once,
        // HTML stays on the text with a message, and other files do nothing at all. The mixed-case
        // names show that the extension is matched without regard to case.
        tab->toggle_preview();
        EXPECT_EQ(c.shown, tab->preview_active());
        EXPECT_EQ(c.shown ? 1 : 0, mode.count());
        EXPECT_EQ(c.shown ? static_cast<QWidget*>(tab->fallback_preview())
                          : static_cast<QWidget*>(tab->view()),
                  tab->page_stack()->currentWidget());
        EXPECT_EQ(c.message ? QStringList{c.message} : QStringList{}, messages_);
    }
    // A tab without a file has no extension to go by, so it is neither kind.
    auto untitled = make_tab();
    EXPECT_FALSE(untitled->is_markdown());
    EXPECT_FALSE(untitled->is_html());
}

// The host of a program without web plug-ins, or with only the renderer and the HTML provider.
TEST_F(EditorPreview, MarkdownFallsBackWhenTheHostHasNoMarkdownProvider) {
    // This folder gets the renderer and the HTML plug-in but no Markdown one. Loading it therefore
    // succeeds, unlike the folder that was never created, and the fallback must depend on the
    // missing provider and not on a failed load.
    QTemporaryDir partial;
    for (const char* name : {"webpaint.so", "html_view.so"})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QEL_TEST_WEBPLUGIN_DIR "/") + name, partial.filePath(name)));
    WebPreviewHost none;
    WebPreviewHost html_only;
    // Output on standard error from these loads is caught and dropped, to keep it out of the test
    // log.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(none.load(dir_.filePath("webplugins")));
    EXPECT_TRUE(html_only.load(partial.path()));
    testing::internal::GetCapturedStderr();
    for (WebPreviewHost* host : {&none, &html_only}) {
        // The tab holds a pointer to the host, so the hosts are declared outside the loop and
        // outlive each tab.
        auto tab = std::make_unique<EditorWidget>(test::no_plugins(), host, nullptr);
        write_bytes(dir_.filePath("a.md").toStdString(), "# A\n");
        ASSERT_EQ(0, load(*tab, dir_.filePath("a.md").toStdString()));
        tab->toggle_preview();
        EXPECT_EQ(static_cast<QWidget*>(tab->fallback_preview()),
                  tab->page_stack()->currentWidget());
        EXPECT_EQ(QStringList{"A"}, headings(*tab->fallback_preview()->document()));
    }
    auto html = std::make_unique<EditorWidget>(test::no_plugins(), &none, nullptr);
    connect_messages(*html);
    write_bytes(dir_.filePath("p.html").toStdString(), "<p>x</p>");
    ASSERT_EQ(0, load(*html, dir_.filePath("p.html").toStdString()));
    // Drops what loading may have said, leaving the toggle's message alone to be compared.
    messages_.clear();
    html->toggle_preview();
    EXPECT_FALSE(html->preview_active());
    EXPECT_EQ(QStringList{"HTML preview needs the system web engine, which is not available."},
              messages_);
}

// The oracle: cmark's headings of the same file.
TEST_F(EditorPreview, FallbackPageShowsTheHeadingsOfAPackagedReadme) {
    QEL_REQUIRE_TEST_DATA("python3-httplib2", data);
    const std::string source = read_bytes((data + "/README.md").toStdString());
    auto tab = open("README.md", source);
    tab->toggle_preview();
    ASSERT_TRUE(tab->preview_active());
    MarkdownPreview* page = tab->fallback_preview();
    EXPECT_TRUE(page->isReadOnly());
    // The scroll bar and the caret are both at 0, so a long page opens at its top and not where
    // the inserted text ended.
    EXPECT_EQ(0, page->verticalScrollBar()->value());
    EXPECT_EQ(0, page->textCursor().position());
    // An empty target stands in when the page has no help context, so the comparison fails in the
    // normal way.
    EXPECT_EQ((help::HelpTarget{"60-formats/markdown", QString()}),
              help_context_of(page).value_or(help::HelpTarget{}));

    int status = 0;
    const std::string html =
        test::run_shell("cmark '" + (data + "/README.md").toStdString() + "'", &status);
    ASSERT_EQ(0, status);
    QStringList expected;
    // Takes the text of headings without inline markup: "<h2>Install</h2>" gives "Install". The
    // group stops at the next "<", so one match can't run on into a later heading.
    const std::regex heading("<h[1-6]>([^<]*)</h[1-6]>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), heading);
         it != std::sregex_iterator(); ++it)
        expected << QString::fromStdString((*it)[1]);
    // At least ten headings are needed, or an empty list from cmark could agree with an empty
    // page.
    ASSERT_GE(expected.size(), 10);
    EXPECT_EQ(expected, headings(*page->document()));
}

TEST_F(EditorPreview, FallbackLinksLeaveOnlyForWebAndMail) {
    UrlRecorder recorder;
    const QStringList schemes = {"http", "https", "mailto", "file", "javascript", "ftp"};
    // Handlers are set for the refused schemes too, so an address that wrongly got through would
    // be recorded here instead of starting a program on the machine.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    auto tab = open("links.md", "text\n");
    tab->toggle_preview();
    MarkdownPreview* page = tab->fallback_preview();
    const QStringList clicked = {"https://example.org/a",
                                 "http://example.org/b",
                                 "mailto:someone@example.org",
                                 "file:///etc/passwd",
                                 "javascript:alert(1)",
                                 "ftp://example.org/c",
                                 "other.md",
                                 "#anchor"};
    // Emitting the signal stands for a click, so no position on the page has to be worked out.
    for (const QString& url : clicked) emit page->anchorClicked(QUrl(url));
    // Handlers are shared by the whole process and the recorder is a local object, so they are
    // removed before it goes out of scope.
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ((QList<QUrl>{QUrl("https://example.org/a"), QUrl("http://example.org/b"),
                           QUrl("mailto:someone@example.org")}),
              recorder.urls);
    // An empty source and the unchanged text show that the page itself followed none of the links,
    // including the relative one and the anchor.
    EXPECT_TRUE(page->source().isEmpty());
    EXPECT_EQ("text", page->toPlainText());
}

TEST_F(EditorPreview, ToggleClosesTheFindBarAndGivesTheFocusBack) {
    auto tab = open("a.md", "# A\n");
    QWidget window;
    // The window becomes the tab's parent while the unique_ptr still owns the tab, so the two must
    // be parted again before the test ends.
    tab->setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tab->show_find_bar();
    ASSERT_FALSE(tab->find_bar()->isHidden());
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
    tab->toggle_preview();
    EXPECT_TRUE(tab->find_bar()->isHidden());
    tab->toggle_preview();
    EXPECT_FALSE(tab->preview_active());
    EXPECT_EQ(tab->view(), tab->page_stack()->currentWidget());
    ASSERT_EQ(2, mode.count());
    EXPECT_EQ(QList<QVariant>{true}, mode[0]);
    EXPECT_EQ(QList<QVariant>{false}, mode[1]);
    EXPECT_TRUE(messages_.isEmpty());  // no block editor was open
    // The window was declared after the tab, so it is destroyed first and would delete its child;
    // the unique_ptr would then delete the tab a second time.
    tab->setParent(nullptr);
}

TEST_F(EditorPreview, LargeDocumentsGetAMessageInsteadOfAPreview) {
    // 5 << 20 is 5,242,880 characters, in a single line. The ASSERT makes sure that this really
    // leaves normal mode, as otherwise the refusal below would test nothing.
    auto tab = open("big.md", std::string(5 << 20, 'x'));
    ASSERT_NE(editor::DocumentMode::Normal, tab->document()->mode());
    messages_.clear();
    tab->toggle_preview();
    EXPECT_FALSE(tab->preview_active());
    EXPECT_EQ(QStringList{"Preview is not available for a file this large."}, messages_);
}

TEST_F(EditorPreview, ABurstOfChangesRendersThePageOnce) {
    auto tab = open("a.md", "# A\n");
    tab->toggle_preview();
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
    test::place_caret(*tab, tab->document()->table().size());
    // The three pieces are typed without a wait between them, so the render they ask for is still
    // pending when the count is checked to be 0.
    for (const char* piece : {"one", " two", " three"}) test::type(*tab, piece);
    EXPECT_EQ(0, mode.count());
    QTRY_COMPARE(mode.count(), 1);
    // QTRY_COMPARE stops at the first signal. The extra wait would let a second render show up
    // before the count is compared again.
    QTest::qWait(20);
    EXPECT_EQ(1, mode.count());
    EXPECT_EQ(QList<QVariant>{true}, mode[0]);
    // The typing went in after the final line break of "# A", so it forms a paragraph of its own
    // and the heading stays "A".
    EXPECT_EQ(QStringList{"A"}, headings(*tab->fallback_preview()->document()));
    EXPECT_TRUE(tab->fallback_preview()->toPlainText().endsWith("one two three"));
}

// A long text shows its top at once; the whole page, edits included, once a worker has read it.
TEST_F(EditorPreview, ALongFileShowsItsTopFirstAndItsWholeTextOnceRead) {
    std::string text;
    // Parts are added until the text is at least three times the size the page renders in one go,
    // which keeps the test valid if that limit changes.
    for (int i = 0; text.size() < 3 * size_t(MarkdownPreview::kWholeAtOnce); ++i)
        text += "# Part " + std::to_string(i) + "\n\nSome *text* of part " + std::to_string(i) +
                ".\n\n";
    auto tab = open("long.md", text);
    tab->toggle_preview();
    MarkdownPreview* page = tab->fallback_preview();
    // Must hold right after the toggle, or the edit below would not arrive while the page is still
    // being built.
    ASSERT_TRUE(page->building());
    EXPECT_EQ("Part 0", page->document()->firstBlock().text());
    test::place_caret(*tab, tab->document()->table().size());
    test::type(*tab, "last words");
    // Waits for both conditions together: the page may finish once with the older text before the
    // typed words are in it. A worker reads the text, hence the long limit of 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!page->building() && page->toPlainText().endsWith("last words"),
                             30000);
    EXPECT_EQ("Part 0", page->document()->firstBlock().text());
}

TEST_F(EditorPreview, AnEditReplacesItsBlockAsOneUndoStepWithoutARender) {
    const std::string text = "# T\n\nold para\n\nend\n";
    auto tab = open("a.md", text);
    tab->toggle_preview();
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
    tab->apply_preview_edit(2, 3, "new para");
    EXPECT_EQ("# T\n\nnew para\n\nend\n", doc_text(*tab->document()));
    QTest::qWait(20);
    EXPECT_EQ(0, mode.count());  // the page shows the edit already
    EXPECT_TRUE(messages_.isEmpty());
    // A single undo has to bring back the whole original text, so removing the old block and
    // inserting the new one count as one step.
    tab->undo();
    EXPECT_EQ(text, doc_text(*tab->document()));
}

TEST_F(EditorPreview, AnEditKeepsTheFilesLineBreaks) {
    const std::string path = dir_.filePath("crlf.md").toStdString();
    write_bytes(path, "# T\r\n\r\nold\r\n");
    auto tab = make_tab();
    ASSERT_EQ(0, load(*tab, path));
    tab->toggle_preview();
    // The new text mixes both kinds of line break on purpose. In the saved file each of its three
    // lines ends in "\r\n", as the file's other lines do.
    tab->apply_preview_edit(2, 3, "new\r\nlines\nhere");
    ASSERT_TRUE(tab->save());
    EXPECT_EQ("# T\r\n\r\nnew\r\nlines\r\nhere\r\n", read_bytes(path));
}

TEST_F(EditorPreview, ARefusedEditSaysWhyAndRendersTheUnchangedText) {
    const std::string text = "# T\n\npara\n";
    // The range runs from line ls up to but not including le. Negative numbers are refused as a
    // bad range, while a range that is empty or passes the end counts as stale, as if the text had
    // changed under the page.
    struct Case {
        const char* name;
        int ls, le;
        bool read_only;
        const char* message;
    };
    const Case cases[] = {
        {"negative first line", -1, 1, false, "Preview edit ignored: bad line range."},
        {"negative end line", 0, -3, false, "Preview edit ignored: bad line range."},
        {"end past the line count", 2, 9, false, "Preview edit ignored: stale block range."},
        {"empty range", 2, 2, false, "Preview edit ignored: stale block range."},
        {"read-only tab", 2, 3, true, "Preview edit ignored: this document is read-only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        auto tab = open("a.md", text);
        tab->toggle_preview();
        // Set after the preview is shown, so the refusal comes from the edit itself and not from
        // opening the preview.
        tab->set_read_only(c.read_only);
        // Empties the page so that finding the heading "T" again proves a new render, which must
        // also have signalled exactly once.
        tab->fallback_preview()->clear();
        QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
        tab->apply_preview_edit(c.ls, c.le, "changed");
        EXPECT_EQ(text, doc_text(*tab->document()));
        EXPECT_EQ(QStringList{c.message}, messages_);
        EXPECT_EQ(1, mode.count());
        EXPECT_EQ(QStringList{"T"}, headings(*tab->fallback_preview()->document()));
    }
}

TEST_F(EditorPreview, EditsOutsideAShownMarkdownPreviewAreIgnored) {
    auto md = open("a.md", "# A\n");
    // Here the edit is dropped without a message, unlike a refused edit in a preview that is
    // shown.
    md->apply_preview_edit(0, 1, "# B");  // preview not shown
    EXPECT_EQ("# A\n", doc_text(*md->document()));
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(EditorPreview, ThemeAndFontChangesRenderAShownPage) {
    auto tab = open("a.md", "# A\n");
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
    emit ThemeManager::instance().themeChanged();
    EXPECT_EQ(0, mode.count());  // not shown
    tab->toggle_preview();
    tab->fallback_preview()->clear();
    emit FontManager::instance().fontsChanged();
    // The first signal came from the toggle and the second from the font change; the theme signal
    // sent before the preview was open adds none. Clearing the page beforehand lets the heading
    // check prove the second render.
    EXPECT_EQ(2, mode.count());
    EXPECT_EQ(FontManager::instance().editor_font().family(),
              tab->fallback_preview()->font().family());
    EXPECT_EQ(QStringList{"A"}, headings(*tab->fallback_preview()->document()));
}

TEST_F(EditorPreview, ExportNeedsAShownProviderPreview) {
    auto tab = open("a.md", "# A\n");
    int called = 0;
    // The export is tried twice, first with no preview and then with the fallback page shown. Both
    // are refused by the return value, and afterwards neither a callback nor a file may have
    // appeared.
    EXPECT_FALSE(tab->export_preview_pdf(dir_.filePath("out.pdf"), [&](bool) { ++called; }));
    tab->toggle_preview();
    EXPECT_FALSE(tab->export_preview_pdf(dir_.filePath("out.pdf"), [&](bool) { ++called; }));
    QTest::qWait(20);
    EXPECT_EQ(0, called);
    EXPECT_FALSE(QFile::exists(dir_.filePath("out.pdf")));
}

TEST_F(EditorPreview, ReloadingTheShownFileShowsItAgain) {
    auto tab = open("a.md", "# A\n");
    tab->toggle_preview();
    write_bytes(dir_.filePath("a.md").toStdString(), "# Reloaded\n");
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);
    ASSERT_EQ(0, load(*tab, dir_.filePath("a.md").toStdString()));
    EXPECT_TRUE(tab->preview_active());
    // Loading the same path again leaves the preview and enters it again, hence false and then
    // true, and the page shows the new text. A different path stays on the text view.
    ASSERT_EQ(2, mode.count());
    EXPECT_EQ(QList<QVariant>{false}, mode[0]);
    EXPECT_EQ(QList<QVariant>{true}, mode[1]);
    EXPECT_EQ(QStringList{"Reloaded"}, headings(*tab->fallback_preview()->document()));
    // Another file leaves the preview.
    write_bytes(dir_.filePath("b.md").toStdString(), "# B\n");
    ASSERT_EQ(0, load(*tab, dir_.filePath("b.md").toStdString()));
    EXPECT_FALSE(tab->preview_active());
    EXPECT_EQ(tab->view(), tab->page_stack()->currentWidget());
}

// A QFont sized in pixels reports -1 as its point size. That case has to give 11, while a real
// size is passed through, down to 1.
TEST(PreviewFont, PointSizeFallsBackTo11) {
    struct Case {
        int point_size;  // 0: the font has a pixel size only
        int expected;
    };
    for (const Case& c : {Case{13, 13}, Case{1, 1}, Case{0, 11}}) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        if (c.point_size > 0)
            font.setPointSize(c.point_size);
        else
            font.setPixelSize(15);
        EXPECT_EQ(c.expected, preview_point_size_of(font)) << c.point_size;
    }
}

}  // namespace
}  // namespace qel_app

#include "EditorPreviewTest.moc"
#include "tests/app/QtTryChecks.h"
