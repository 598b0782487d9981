// Printing previews to PDF in a real view: the Markdown provider's print page with a diagram,
// a page that never says it is drawn, late and replaced jobs, and views that are never shown or
// go away while a job waits.
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include "PreviewPage.h"
#include "WebViewFixture.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace {

const auto kPreviewPdfMain = QWebEngineScript::MainWorld;

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every outcome a job reported, in order.
struct Outcomes {
    std::vector<bool> seen;
    std::function<void(bool)> record() {
        return [this](bool ok) { seen.push_back(ok); };
    }
};

class PreviewPdf : public webtest::WebViews {
  protected:
    // Waits for the first page of a view in the shown window.
    bool wait_for_load_of(QWidget* view) {
        QWebEngineView* web = webtest::engine_view(view);
        if (web == nullptr) return false;
        if (!web->url().isEmpty() && !web->page()->isLoading()) return true;
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        return webtest::wait_for_load(loaded);
    }
};

TEST_F(PreviewPdf, AMarkdownPageWithADiagramPrintsOnceWhenDrawn) {
    IMarkdownPreviewProvider* provider = webtest::host().markdown_provider;
    ASSERT_NE(nullptr, provider);
    QWidget* view = new_view();
    provider->show_markdown(view, "live", 0);
    ASSERT_TRUE(show_and_wait(view));
    const QString pdf = path("out.pdf");
    Outcomes outcomes;
    // The diagram far below the first screen, where the page lays nothing out: the print still
    // has it drawn.
    QString filler;
    for (int i = 0; i < 150; ++i) filler += QStringLiteral("Filler %1.\n\n").arg(i);
    const QString notes = "# Release notes\n\nSome words.\n\n" + filler +
                          "## Flow\n\n```mermaid\ngraph LR\n"
                          "  A[Parser stage] --> B[Writer stage]\n```\n";
    provider->export_pdf(view, notes, pdf, 11, outcomes.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.seen.empty(); }, 20000));
    QTest::qWait(300);
    EXPECT_EQ(std::vector<bool>{true}, outcomes.seen);
    EXPECT_TRUE(
        webtest::run_js(view, "document.body.className === 'export'", kPreviewPdfMain).toBool());

    const QString info = run_tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(
        QRegularExpression("Page size:\\s+59[45]\\.\\d* x 84[12]\\.\\d* pts \\(A4\\)")))
        << info.toStdString();
    const QString text = run_tool("pdftotext", {pdf, "-"});
    for (const char* words :
         {"Release notes", "Some words.", "Filler 149.", "Flow", "Parser stage", "Writer stage"})
        EXPECT_TRUE(text.contains(words)) << words << "\n" << text.toStdString();

    // A second message that it is drawn finds no job.
    webtest::run_js(view, "window.chrome.webview.postMessage('qel:render-done')", kPreviewPdfMain);
    QTest::qWait(500);
    EXPECT_EQ(1u, outcomes.seen.size());

    // The page shown now, printed as it is.
    Outcomes shown;
    painter_->export_pdf(view, path("shown.pdf"), shown.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.seen.empty(); }, 20000));
    EXPECT_EQ(std::vector<bool>{true}, shown.seen);
    EXPECT_TRUE(run_tool("pdftotext", {path("shown.pdf"), "-"}).contains("Writer stage"));

    // Printed again, the diagram is the one the view drew before: the print has it all the same.
    Outcomes again;
    provider->export_pdf(view, notes, path("again.pdf"), 11, again.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.seen.empty(); }, 20000));
    EXPECT_EQ(std::vector<bool>{true}, again.seen);
    const QString again_text = run_tool("pdftotext", {path("again.pdf"), "-"});
    for (const char* words : {"Filler 149.", "Parser stage", "Writer stage"})
        EXPECT_TRUE(again_text.contains(words)) << words << "\n" << again_text.toStdString();
}

TEST_F(PreviewPdf, APageThatNeverSaysItIsDrawnTimesOutAndALateWordIsIgnored) {
    // The libraries' folder without markdown-it: the page's script stops before it is drawn.
    const QString assets = QCoreApplication::applicationDirPath() + "/webplugins/assets/";
    QDir().mkpath(path("assets"));
    ASSERT_TRUE(QFile::copy(assets + "preview.css", path("assets/preview.css")));
    QWidget* view = new_view();
    view->setProperty("pdf_timeout_ms", 1500);
    painter_->set_html(view, "<p>first</p>", QUrl());
    ASSERT_TRUE(show_and_wait(view));

    Outcomes replaced;
    Outcomes outcomes;
    const QString page =
        QString::fromUtf8(mermaid_preview::build_preview_page("# Never drawn\n", true, false, 0));
    const QUrl folder = QUrl::fromLocalFile(path("assets/"));
    painter_->render_to_pdf(view, page, folder, path("a.pdf"), replaced.record());
    painter_->render_to_pdf(view, page, folder, path("b.pdf"), outcomes.record());
    EXPECT_EQ(std::vector<bool>{false}, replaced.seen) << "a replaced job is told at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.seen.empty(); }, 10000));
    EXPECT_EQ(std::vector<bool>{false}, outcomes.seen);
    ASSERT_TRUE(
        webtest::wait_for_js(view, "document.getElementById('content') !== null", kPreviewPdfMain));
    EXPECT_EQ("",
              webtest::run_js(view, "document.getElementById('content').innerHTML", kPreviewPdfMain)
                  .toString());
    webtest::run_js(view, "window.chrome.webview.postMessage('qel:render-done')", kPreviewPdfMain);
    QTest::qWait(1000);
    EXPECT_EQ(1u, outcomes.seen.size());
    EXPECT_EQ(1u, replaced.seen.size());
    EXPECT_FALSE(QFile::exists(path("b.pdf")));
}

TEST_F(PreviewPdf, ViewsNeverShownOrGoneWhileAJobWaits) {
    QWidget* hidden = new_view();
    ASSERT_NE(nullptr, hidden);
    Outcomes early;
    painter_->export_pdf(hidden, path("never.pdf"), early.record());
    EXPECT_EQ(std::vector<bool>{false}, early.seen) << "before export_pdf returns";

    // A view closed in the middle of an export: the print still ends and says how it went. A
    // rendered job dies with its view.
    QWidget* exporting = new_view();
    QWidget* rendering = new_view();
    painter_->set_html(exporting, "<p>shown words</p>", QUrl());
    painter_->set_html(rendering, "<p>shown</p>", QUrl());
    ASSERT_TRUE(show_and_wait(exporting));
    ASSERT_TRUE(wait_for_load_of(rendering));
    Outcomes exported;
    Outcomes rendered;
    painter_->export_pdf(exporting, path("e.pdf"), exported.record());
    painter_->render_to_pdf(rendering, "<p>print</p>", QUrl(), path("r.pdf"), rendered.record());
    delete exporting;
    delete rendering;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exported.seen.empty(); }, 20000));
    EXPECT_EQ(std::vector<bool>{true}, exported.seen);
    EXPECT_TRUE(run_tool("pdftotext", {path("e.pdf"), "-"}).contains("shown words"));
    QTest::qWait(500);
    EXPECT_TRUE(rendered.seen.empty());
}

}  // namespace
