// Export to PDF: the proposed name, a rich tab through the PDF writer, a refused write, and a
// Markdown tab through its preview's printer, which reports later.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>

#include "SaveCloseSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/WebPreviewHost.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {

namespace {

// Drives the window's PDF export from the proposed name to the status message, with fakes
// answering the dialogs. The window tests put the save dialog's reply in save_answers, call the
// action, then read back what was asked and what the status bar says. A rich tab has its result
// when the action returns; a Markdown tab hands its text to the preview's provider and reports
// only once the event loop has run.
class ExportPdf : public SaveWindowTest {
  protected:
    // Writes a small RTF file under this name and opens it. Null means that the open failed or the
    // current tab is of another type, so callers assert on the result first.
    FakeRichDocTab* rich_tab(MainWindow& window, const QString& name) {
        if (!window.open_file(write_file(name, "{\\rtf1 {\\b Bold} words\\par}"), false,
                              std::nullopt))
            return nullptr;
        return qobject_cast<FakeRichDocTab*>(window.current_tab());
    }
};

TEST(DefaultPdfName, TheExtensionBecomesPdfAndSlashesStay) {
    // Only the last suffix of the file name is replaced: c.tar.gz gives c.tar.pdf, and the dot in
    // the folder a.b is left alone. A name without a suffix gains one.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", "untitled.pdf"},
        {L"/docs/book.epub", "/docs/book.pdf"},
        {L"/docs/notes", "/docs/notes.pdf"},
        {L"/docs/a.b/c.tar.gz", "/docs/a.b/c.tar.pdf"},
        {L"/docs/\u00e9t\u00e9.rtf", "/docs/\xc3\xa9t\xc3\xa9.pdf"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(expected, MainWindow::default_pdf_name(path));
}

TEST_F(ExportPdf, ARichTabIsWrittenThroughThePdfWriter) {
    auto window = make_window();
    FakeRichDocTab* tab = rich_tab(*window, "book.rtf");
    ASSERT_NE(nullptr, tab);
    const QString pdf = dir.filePath("chosen.pdf");
    // One reply for the two exports of this test: the first dialog takes this path, the second
    // gets none.
    prompts->save_answers = {pdf};
    window->on_action_export_pdf();
    ASSERT_EQ(1u, prompts->dialogs.size());
    EXPECT_EQ("Export to PDF", prompts->dialogs[0].title.toStdString());
    EXPECT_EQ(dir.filePath("book.pdf"), prompts->dialogs[0].path);
    EXPECT_EQ("PDF (*.pdf)", prompts->dialogs[0].filter.toStdString());
    EXPECT_EQ(("Exported to " + pdf).toStdString(),
              window->statusBar()->currentMessage().toStdString());
    // execute returns a negative value when qpdf cannot be started, so a missing tool fails here
    // just as a malformed file does.
    EXPECT_EQ(0, QProcess::execute("qpdf", {"--check", pdf}));

    // Cancelled: nothing happens. An untitled rich tab proposes "untitled.pdf".
    auto* untitled = new FakeRichDocTab(nullptr, writer_host(), QString());
    QTextCursor(&untitled->document).insertText("Fresh");
    window->tabs()->addTab(untitled, "[Untitled]");
    window->tabs()->setCurrentWidget(untitled);
    window->on_action_export_pdf();
    ASSERT_EQ(2u, prompts->dialogs.size());
    EXPECT_EQ("untitled.pdf", prompts->dialogs[1].path.toStdString());
    // A warning would be listed as the title followed by its text, so two bare titles mean that
    // neither export raised one.
    EXPECT_EQ(QStringList({"Export to PDF", "Export to PDF"}), prompts->asked);
}

TEST_F(ExportPdf, ARefusedWriteSaysSoAndLeavesNoFile) {
    auto window = make_window();
    ASSERT_NE(nullptr, rich_tab(*window, "book.rtf"));
    const QString pdf = dir.filePath("refused.pdf");
    prompts->save_answers = {pdf};
    prompts->answers["Export to PDF"] = QMessageBox::Ok;
    {
        RefusedWrites refused;
        window->on_action_export_pdf();
    }
    EXPECT_EQ(QStringList({"Export to PDF", "Export to PDF: Failed to write file: " + pdf}),
              prompts->asked);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    // Hidden files are listed too, so a temporary file left beside the target would also show.
    EXPECT_EQ(QStringList{"book.rtf"}, QDir(dir.path()).entryList(QDir::Files | QDir::Hidden));
}

TEST_F(ExportPdf, AMarkdownTabPrintsItsPreviewAndTheAnswerComesLater) {
    LaterMarkdownProvider provider;
    WebPreviewHost host;
    host.markdown_provider = &provider;
    neighbours->real_preview = true;
    auto window = make_window();
    auto* tab = new EditorWidget(writer_host(), &host, window.get());
    ASSERT_EQ(0, tab->load_file(write_file("read.md", "# Title\n").toStdWString(), std::nullopt));
    window->tabs()->addTab(tab, "read.md");
    window->tabs()->setCurrentWidget(tab);
    window->wire_tab(tab);

    // Without its preview the tab exports nothing.
    window->on_action_export_pdf();
    EXPECT_TRUE(prompts->asked.isEmpty());

    tab->toggle_preview();
    ASSERT_TRUE(tab->preview_active());
    struct Case {
        const char* name;
        bool available;
        bool succeed;
        QString status;  // empty: the warning instead
    };
    const QString pdf = dir.filePath("read.pdf");
    const Case cases[] = {
        {"printed", true, true, "Exported to " + pdf},
        {"print failed", true, false, "Failed to save the PDF"},
        {"provider unavailable", false, true, QString()},
    };
    prompts->answers["Export to PDF"] = QMessageBox::Ok;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.available = c.available;
        provider.succeed = c.succeed;
        prompts->asked.clear();
        prompts->save_answers = {pdf};
        // The message of the case before has to go, or the check that nothing is reported yet
        // would fail on it.
        window->statusBar()->clearMessage();
        window->on_action_export_pdf();
        if (c.status.isEmpty()) {
            EXPECT_EQ(QStringList({"Export to PDF",
                                   "Export to PDF: Markdown preview is not available."}),
                      prompts->asked);
            // The warning is already there when the action returns, so there is no later report to
            // wait for.
            continue;
        }
        EXPECT_EQ(QStringList{"Export to PDF"}, prompts->asked);
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "reported later";
        QTRY_COMPARE(window->statusBar()->currentMessage(), c.status);
    }
    EXPECT_EQ(dir.filePath("read.pdf"), prompts->dialogs.back().path);
    // Three cases but two exports: the unavailable provider was not given the text.
    EXPECT_EQ(QStringList({"# Title\n", "# Title\n"}), provider.exported);
    // Ends the tab while the window, host and provider it works with still exist.
    delete tab;
}

}  // namespace

}  // namespace qel_app::test
