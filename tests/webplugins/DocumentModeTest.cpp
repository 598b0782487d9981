// Document mode in a real view: what the page can reach of the disk, and what it cannot do.
#include <sys/stat.h>

#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "WebViewFixture.h"

namespace {

using webtest::run_js;
using webtest::wait_for_js;
using webtest::write_file;
using webtest::write_png;

// Names that a page's script puts on window can be seen in this world alone; an isolated world
// shares the DOM but not the variables.
const auto kMain = QWebEngineScript::MainWorld;

// form-action and base-uri are spelled out because default-src does not cover them.
const char kImagesPolicy[] =
    "default-src 'none'; img-src 'self' data:; media-src 'self' data:; form-action 'none'; "
    "base-uri 'none'";

// Serves each page from memory as page.html, with root/ as its folder; the folders beside root/
// stand for the rest of the disk.
class DocumentMode : public webtest::WebViews {
  protected:
    // Leaves scripts_enabled at its default. A test whose page runs scripts must set it and also
    // pass a policy that allows inline scripts.
    PreviewRequest request(const QByteArray& html, const char* policy = kImagesPolicy) {
        PreviewRequest r;
        r.content = html;
        r.base_dir = path("root");
        r.file_name = "page.html";
        r.csp = policy;
        return r;
    }
    // The natural width of each image of the page, once every one has finished.
    QList<int> image_widths(QWidget* view) {
        // A failed image counts as complete too and has a natural width of 0, so a refusal is read
        // as 0 and does not hang the wait.
        EXPECT_TRUE(wait_for_js(view, "Array.from(document.images).every(i => i.complete)"));
        QList<int> widths;
        for (const QVariant& w :
             run_js(view, "Array.from(document.images).map(i => i.naturalWidth)").toList())
            widths << w.toInt();
        return widths;
    }
};

// The widths tell the files apart: 7 is the image inside the folder, 9 the one outside.
TEST_F(DocumentMode, CraftedPathsOpenOnlyFilesUnderTheFolder) {
    write_png(path("root/img/a.png"), 7);
    write_png(path("out/o.png"), 9);
    // A browser drops a leading ".." at the top of an address, so "../out/o.png" is asked for as
    // "/out/o.png" and looked up in this folder.
    write_png(path("root/out/o.png.keep"), 3);  // the folder exists inside too, without o.png
    // Link targets are relative to the folder of the link: this one stays in root/, the next two
    // lead out of it.
    ASSERT_EQ(0, ::symlink("img/a.png", path("root/link_in.png").toUtf8().constData()));
    ASSERT_EQ(0, ::symlink("../out/o.png", path("root/link_out.png").toUtf8().constData()));
    ASSERT_EQ(0, ::symlink("../out", path("root/dir_out").toUtf8().constData()));
    // A plain open of a FIFO for reading waits for a writer, so a server that tried it would hang
    // the load.
    ASSERT_EQ(0, ::mkfifo(path("root/fifo").toUtf8().constData(), 0600));
    QDir().mkpath(path("root/folder"));
    // Watching starts after the files are written, so that the log holds what the load opens. out/
    // is watched as well, or an open there would go unseen.
    webtest::OpenLog log;
    for (const char* folder : {"out", "root", "root/img", "root/out", "root/folder"})
        log.watch(path(folder));

    // Order matters: the first three sources must show the image, and the width check below relies
    // on their positions.
    const char* sources[] = {"img/a.png",        "link_in.png",           "img%2Fa.png",
                             "../out/o.png",     "%2e%2e/out/o.png",      "a/%2e%2e/../out/o.png",
                             "..%2Fout%2Fo.png", "%2F..%2Fout%2Fo.png",   "link_out.png",
                             "dir_out/o.png",    "fifo",                  "folder",
                             "img/a.png%00",     "img%5Ca.png"};
    QByteArray html = "<!DOCTYPE html><title>t</title>";
    for (const char* source : sources) html += "<img src=\"" + QByteArray(source) + "\">";
    QWidget* view = new_view();
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(painter_->load_preview(view, request(html)));
    ASSERT_TRUE(show_and_wait(view));

    const QList<int> widths = image_widths(view);
    ASSERT_EQ(int(std::size(sources)), widths.size());
    for (int i = 0; i < widths.size(); ++i)
        EXPECT_EQ(i < 3 ? 7 : 0, widths[i]) << sources[i];
    const QStringList opened = log.opened();
    // Shows that the log records opens at all; with an empty list the loop below would pass
    // without checking anything.
    EXPECT_TRUE(opened.contains(path("root/img/a.png"))) << opened.join(' ').toStdString();
    for (const QString& name : opened)
        EXPECT_TRUE(name.startsWith(path("root/"))) << name.toStdString();
}

TEST_F(DocumentMode, OnlyGetIsAnswered) {
    write_file(path("root/data.txt"), "data");
    // XMLHttpRequest: this engine's fetch() does not reach custom schemes.
    const QByteArray html =
        "<script>"
        "function ask(method, name, done) {"
        "  var x = new XMLHttpRequest(); x.open(method, name);"
        "  x.onload = () => done(x.status + ' ' + x.responseText);"
        "  x.onerror = () => done('failed'); x.send(method == 'POST' ? 'x' : null); }"
        "ask('GET', 'data.txt', r => { window.got = r; });"
        "ask('POST', 'page.html', r => { window.posted = r; });"
        "</script>";
    QWidget* view = new_view();
    // The request for data.txt falls under default-src, as the policy has no connect-src.
    PreviewRequest r = request(html, "default-src 'self'; script-src 'unsafe-inline'");
    r.scripts_enabled = true;
    ASSERT_TRUE(painter_->load_preview(view, r));
    ASSERT_TRUE(show_and_wait(view));
    // The requests may finish in either order. Each handler stores a string on success and on
    // failure, so the wait ends both ways.
    ASSERT_TRUE(wait_for_js(view, "window.got !== undefined && window.posted !== undefined",
                            QWebEngineScript::MainWorld));
    EXPECT_EQ("200 data", run_js(view, "window.got", QWebEngineScript::MainWorld).toString());
    // The name is that of the document itself, so it is the method that is refused. The page gets
    // a network error, not a status it could read.
    EXPECT_EQ("failed", run_js(view, "window.posted", QWebEngineScript::MainWorld).toString());
}

// Ten files of widths 5 to 14 serve a thousand addresses, made distinct by their query. Image 13
// asks for 3.png?n=13 and must be 5 + 3 = 8 wide.
TEST_F(DocumentMode, ALargeDocumentWithAThousandImagesLoads) {
    for (int i = 0; i < 10; ++i) write_png(path(QString("root/img/%1.png").arg(i)), 5 + i);
    QByteArray html = "<!DOCTYPE html><title>big</title>";
    for (int i = 0; i < 1000; ++i)
        html += "<img src=\"img/" + QByteArray::number(i % 10) + ".png?n=" + QByteArray::number(i) +
                "\">";
    // 1008 bytes, of which 1001 are text: the x's and the line break.
    const QByteArray paragraph = "<p>" + QByteArray(1000, 'x') + "</p>\n";
    while (html.size() < 20 * 1024 * 1024) html += paragraph;
    QWidget* view = new_view();
    ASSERT_TRUE(painter_->load_preview(view, request(html)));
    ASSERT_TRUE(show_and_wait(view));
    const QList<int> widths = image_widths(view);
    ASSERT_EQ(1000, widths.size());
    // Fatal, so one wrong image does not print a thousand failures.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(5 + i % 10, widths[i]) << i;
    // About 20,780 paragraphs fill the 20 MiB, which makes some 20.8 million characters of text. A
    // document cut short falls below the limit.
    EXPECT_GT(run_js(view, "document.body.textContent.length").toInt(), 20000000);
}

TEST_F(DocumentMode, NavigationsLeaveOnlyAsUserLinksToOtherWebHosts) {
    webtest::WebServer server(path("web"));
    write_file(path("web/away.html"), "away");
    // The file exists, so the link to it is not refused for want of a target.
    write_file(path("root/other.html"), "other");
    ASSERT_NE(0, server.port());
    const QByteArray away = server.url("away.html").toUtf8();
    // Page scripts on: a link the page follows by itself is no user's.
    const QByteArray html =
        "<p id=top>doc</p><a id=self href='#top'>self</a> <a id=other href='other.html'>o</a> "
        "<a id=web href='" + away + "' style='font-size:40px'>web</a> "
        "<a id=mail href='mailto:a@example.org'>m</a> <a id=file href='file:///etc/passwd'>f</a>"
        "<script>window.follow = id => document.getElementById(id).click();</script>";
    QWidget* view = new_view();
    PreviewRequest r = request(html, "default-src 'self'; script-src 'unsafe-inline'");
    r.scripts_enabled = true;
    ASSERT_TRUE(painter_->load_preview(view, r));
    ASSERT_TRUE(show_and_wait(view));
    QWebEngineView* web = webtest::engine_view(view);
    const QUrl doc = web->url();
    // The host part is taken from the address itself; the scheme and the path are what is checked.
    EXPECT_EQ(QUrl("qel-doc://" + doc.host() + "/page.html"), doc);

    // A newly loaded page would start without this variable, so reading 1 later proves that the
    // page was never replaced.
    run_js(view, "window.marker = 1", kMain);
    for (const char* id : {"other", "web", "mail", "file"}) {
        run_js(view, QString("follow('%1')").arg(id), kMain);
        // Navigation is asynchronous, and nothing signals one that did not happen, so a fixed wait
        // has to do.
        QTest::qWait(300);
        EXPECT_EQ(doc, web->url()) << id;
    }
    // A reload of the same address is refused: the page is the same page.
    web->page()->triggerAction(QWebEnginePage::Reload);
    QTest::qWait(500);
    EXPECT_EQ(1, run_js(view, "window.marker", kMain).toInt());
    // None of the scripted clicks, the mail link included, was handed to the desktop.
    EXPECT_TRUE(desktop_.urls.isEmpty());
    // The fragment link is followed.
    run_js(view, "follow('self')", kMain);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->url().fragment() == "top"; }, 10000));

    // The user's click on a link to another web host opens it on the desktop; the view keeps its
    // page and never asks the server itself.
    const QVariantList box =
        run_js(view, "(r => [r.x + r.width / 2, r.y + r.height / 2])("
                     "document.getElementById('web').getBoundingClientRect())").toList();
    ASSERT_EQ(2, box.size());
    // The engine takes its input in a child widget, reached as the focus proxy; a click sent to
    // the view itself would not get to the page.
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(nullptr, proxy);
    // The rectangle is in page pixels and is used as widget pixels, which holds while the page is
    // not zoomed.
    QTest::mouseClick(proxy, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_.urls.isEmpty(); }, 10000));
    // Exactly one address: the earlier scripted click on the same link has added nothing.
    EXPECT_EQ(QList<QUrl>{QUrl(server.url("away.html"))}, desktop_.urls);
    EXPECT_EQ(1, run_js(view, "window.marker", kMain).toInt());
    EXPECT_FALSE(server.requests().contains("GET /away.html"));
}

TEST_F(DocumentMode, WindowsAndDownloadsGoNowhere) {
    webtest::WebServer server(path("web"));
    write_file(path("web/popup.html"), "popup");
    // The file is there to be served, so a download that does not end on disk was stopped and did
    // not merely fail.
    write_file(path("root/file.bin"), QByteArray(64, 'b'));
    const QByteArray html =
        "<a id=d href='file.bin' download>d</a><script>"
        "window.opened = window.open('" + server.url("popup.html").toUtf8() + "') !== null;"
        "window.done = true;</script>";
    QWidget* view = new_view();
    PreviewRequest r = request(html, "default-src 'self'; script-src 'unsafe-inline'");
    r.scripts_enabled = true;
    // The requests belong to the engine and may be deleted before the loop below; a QPointer then
    // reads as null.
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    ASSERT_TRUE(painter_->load_preview(view, r));
    ASSERT_TRUE(show_and_wait(view));
    const int windows = int(QApplication::topLevelWidgets().size());
    // Connected before the click, or the request would be missed. The slot just records it and
    // neither accepts nor cancels.
    QObject::connect(webtest::engine_view(view)->page()->profile(),
                     &QWebEngineProfile::downloadRequested, window_.get(),
                     [&](QWebEngineDownloadRequest* d) { downloads << d; });
    ASSERT_TRUE(wait_for_js(view, "window.done === true", QWebEngineScript::MainWorld));
    run_js(view, "document.getElementById('d').click()", kMain);
    QTest::qWait(1000);
    EXPECT_EQ(windows, int(QApplication::topLevelWidgets().size()));
    // The download link asks, and is cancelled.
    EXPECT_EQ(1, downloads.size());
    for (const auto& d : downloads) {
        if (d) {
            EXPECT_EQ(QWebEngineDownloadRequest::DownloadCancelled, d->state());
        }
    }
    const QString saved_to = webtest::engine_view(view)->page()->profile()->downloadPath();
    EXPECT_FALSE(QFile::exists(saved_to + "/file.bin"));
    EXPECT_FALSE(server.requests().contains("GET /popup.html"));
    EXPECT_TRUE(desktop_.urls.isEmpty());
}

TEST_F(DocumentMode, ViewsDestroyedMidLoadAreLeftAlone) {
    write_png(path("root/img/a.png"), 7);
    QByteArray html;
    // Distinct queries and 4 MiB of text keep the load busy for long enough to be interrupted.
    for (int i = 0; i < 200; ++i) html += "<img src=\"img/a.png?" + QByteArray::number(i) + "\">";
    html += QByteArray(4 * 1024 * 1024, 'x');
    // Before the engine starts, while the page loads, and once a sub-resource was asked for.
    for (int stage = 0; stage < 3; ++stage) {
        // A hidden window keeps the first view from starting its load before it is deleted.
        if (stage == 0) window_->hide();
        QPointer<QWidget> view = new_view();
        ASSERT_TRUE(painter_->load_preview(view, request(html)));
        if (stage > 0) {
            window_->show();
            QSignalSpy progress(webtest::engine_view(view), &QWebEngineView::loadProgress);
            // Stage 1 goes straight on to the delete, while stage 2 first waits for a sign of
            // progress.
            if (stage == 2) progress.wait(10000);
        }
        delete view;
        // Runs the event loop, so that callbacks still pending for the deleted view arrive now and
        // would crash here.
        QTest::qWait(300);
    }
    // A later view still works.
    window_->show();
    QWidget* view = new_view();
    ASSERT_TRUE(load(view, request("<p>after</p>")));
    EXPECT_EQ("after", run_js(view, "document.body.textContent").toString());
}

}  // namespace
