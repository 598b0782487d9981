// The HTML preview as the host shows it: the editor's bytes, its folder's images, nothing else.
#include "WebViewFixture.h"
#include "webplugins/IHtmlViewProvider.h"

namespace {

using webtest::run_js;
using webtest::wait_for_js;
using webtest::write_file;
using webtest::write_png;

// Goes through the host's provider, which takes just the bytes and the file's path. These tests
// set no policy and no script switch, so they check what the provider chooses by itself.
class HtmlPreview : public webtest::WebViews {
  protected:
    // A fatal failure in here keeps the test body from running, so the tests use provider_ without
    // checking it. The pointer is borrowed from the host.
    void SetUp() override {
        WebViews::SetUp();
        provider_ = webtest::host().html_provider;
        ASSERT_NE(nullptr, provider_);
    }
    // The window is the parent and deletes the view. The layout gives it a size, and a null view
    // is passed on for the test to notice.
    QWidget* new_html_view() {
        QWidget* view = provider_->create_view(window_.get());
        if (view != nullptr) window_->layout()->addWidget(view);
        return view;
    }
    QList<int> image_widths(QWidget* view) {
        EXPECT_TRUE(wait_for_js(view, "Array.from(document.images).every(i => i.complete)"));
        QList<int> widths;
        for (const QVariant& w :
             run_js(view, "Array.from(document.images).map(i => i.naturalWidth)").toList())
            widths << w.toInt();
        return widths;
    }

    IHtmlViewProvider* provider_ = nullptr;
};

TEST_F(HtmlPreview, AnUntitledPageReachesNoFile) {
    // The image exists under the test's folder, so a width of 0 means that it was not reached.
    write_png(path("img/a.png"), 6);
    QWidget* view = new_html_view();
    ASSERT_NE(nullptr, view);
    // The empty path marks the page as untitled, which leaves it without a folder.
    ASSERT_TRUE(provider_->show_html(view, "<img src=\"img/a.png\"><p>untitled</p>", QString()));
    ASSERT_TRUE(show_and_wait(view));
    EXPECT_EQ("untitled.html", webtest::engine_view(view)->url().fileName());
    EXPECT_EQ(QList<int>{0}, image_widths(view));
}

TEST_F(HtmlPreview, ShowsTheEditorsBytesWithImagesFromTheFolderOnly) {
    webtest::WebServer server(path("web"));
    ASSERT_NE(0, server.port());
    // The widths name their source: 8 is the web server, 6 the page's folder, 9 the folder above
    // and 3 the data address.
    write_png(path("web/s.png"), 8);
    write_png(path("docs/img/a.png"), 6);
    write_png(path("out.png"), 9);
    write_file(path("docs/s.css"), "p { font-size: 40px }");
    // Differs from the text shown below, so a page read from disk would be noticed.
    write_file(path("docs/page.html"), "<p>what the disk holds</p>");
    // The base element points at the web server: if it were obeyed, "img/a.png" would be asked for
    // there and the first width would be 0.
    const QByteArray html =
        "<!DOCTYPE html><html><head><style>p { color: rgb(255, 0, 0) }</style>"
        "<link rel=\"stylesheet\" href=\"s.css\"><base href=\"" + server.url("").toUtf8() + "\">"
        "</head><body><p id=p style=\"color: rgb(0, 255, 0)\">unsaved edit</p>"
        "<img src=\"img/a.png\"><img src=\"../out.png\"><img src=\"" + server.url("s.png").toUtf8() +
        "\"><img src=\"data:image/png;base64," +
        webtest::png_bytes(3).toBase64() +
        "\"><script>document.title = 'ran';</script>"
        "<form id=f action=\"" + server.url("submitted").toUtf8() + "\"><input name=q value=1>"
        "</form></body></html>";
    QWidget* view = new_html_view();
    ASSERT_TRUE(provider_->show_html(view, html, path("docs/page.html")));
    ASSERT_TRUE(show_and_wait(view));
    QWebEngineView* web = webtest::engine_view(view);
    EXPECT_EQ("page.html", web->url().fileName());
    EXPECT_EQ("unsaved edit", run_js(view, "document.getElementById('p').textContent").toString());

    // Its own folder's image and data addresses only; not even a base element moves them.
    EXPECT_EQ((QList<int>{6, 0, 0, 3}), image_widths(view));
    // No script ran, no style applied.
    EXPECT_NE("ran", run_js(view, "document.title").toString());
    // Black is the default. Red would mean that the style element applied, green the style
    // attribute.
    EXPECT_EQ("rgb(0, 0, 0)",
              run_js(view, "getComputedStyle(document.getElementById('p')).color").toString());
    // This size could come from s.css alone, which lies in the page's own folder and is still not
    // applied.
    EXPECT_NE("40px",
              run_js(view, "getComputedStyle(document.getElementById('p')).fontSize").toString());
    // The form goes nowhere and the page stays.
    run_js(view, "document.getElementById('f').submit()");
    QTest::qWait(500);
    EXPECT_EQ("page.html", web->url().fileName());
    // Covers the whole test so far: neither the base element, the remote image nor the form has
    // reached the server.
    const QStringList asked = server.requests();
    EXPECT_TRUE(asked.isEmpty()) << asked.join(' ').toStdString();
    EXPECT_TRUE(desktop_.urls.isEmpty());

    // The next text replaces the page.
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    // The spy is made first so that the end of this load cannot be missed; the view is already
    // shown, so loading starts without another show.
    ASSERT_TRUE(provider_->show_html(view, "<p id=p>second</p>", path("docs/page.html")));
    ASSERT_TRUE(webtest::wait_for_load(loaded));
    EXPECT_EQ("second", run_js(view, "document.getElementById('p').textContent").toString());
}

}  // namespace
