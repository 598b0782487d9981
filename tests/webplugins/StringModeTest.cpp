// String mode in a real view: pages given as text, their assets folder, page messages, the
// navigation policy and the keys handed to the window.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

#include "WebViewFixture.h"

namespace {

using webtest::run_js;
using webtest::wait_for_js;
using webtest::write_png;

using StringMode = webtest::WebViews;

// The world of the page's own scripts, needed to reach window.chrome.webview. The helpers default
// to the program's world, which shares the page's elements but not its script variables.
const auto kStringModeMain = QWebEngineScript::MainWorld;
// How long after a press the page's navigations count as the user's.
constexpr int kUserInputWindowMs = 1000;

TEST_F(StringMode, OnlyTheLastTextBeforeTheFirstShowIsShownOnce) {
    QWidget* view = new_view();
    ASSERT_NE(nullptr, view);
    painter_->set_html(view, "<p>first</p>", QUrl());
    painter_->set_html(view, "<p>second</p>", QUrl());
    // Both texts are only held so far, and the second has replaced the first.
    EXPECT_EQ(nullptr, webtest::engine_view(view)) << "no engine before the first show";
    window_->show();
    QWebEngineView* web = webtest::engine_view(view);
    ASSERT_NE(nullptr, web);
    // The engine's view exists only from the show on, so the spy can't be made sooner. Nothing
    // waits in between, so the load's end isn't missed.
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    ASSERT_TRUE(webtest::wait_for_load(loaded));
    EXPECT_EQ("second", run_js(view, "document.body.textContent").toString());
    QTest::qWait(300);
    // wait_for_load took the first signal out of the spy, so anything in it now would be a second
    // load.
    EXPECT_TRUE(loaded.isEmpty());
    window_->hide();
    window_->show();
    QTest::qWait(300);
    EXPECT_TRUE(loaded.isEmpty()) << "a second show loads nothing";
}

// The two images share a name but differ in width, 5 and 9, so the width the page reports tells
// which folder served it.
TEST_F(StringMode, ALargePageAndItsAssetsFromTheFirstFolder) {
    write_png(path("first/img/a.png"), 5);
    write_png(path("second/img/a.png"), 9);
    QWidget* view = new_view();
    // Far beyond what the engine takes as a string.
    const QString filler = "<p>" + QString(1000, 'y') + "</p>";
    // The image comes ahead of the filler. Each filler paragraph is 1007 characters, so about 3124
    // of them bring the text past 3 MB.
    QString html = "<html><head></head><body><img src=\"img/a.png\">";
    while (html.size() < 3 * 1024 * 1024) html += filler;
    painter_->set_html(view, html, QUrl::fromLocalFile(path("first")));
    ASSERT_TRUE(show_and_wait(view));
    ASSERT_TRUE(wait_for_js(view, "document.images[0].complete"));
    // An image that failed to load also counts as complete, but its width is 0, so this check is
    // what proves that the file arrived.
    EXPECT_EQ(5, run_js(view, "document.images[0].naturalWidth").toInt());
    // The text given has no base element: the view adds one that names the page's own host, and
    // the relative image path resolves against it.
    EXPECT_EQ(QString("qel-assets://%1/").arg(webtest::engine_view(view)->url().host()),
              run_js(view, "document.querySelector('base').href").toString());

    QSignalSpy loaded(webtest::engine_view(view), &QWebEngineView::loadFinished);
    painter_->set_html(view, "<img src=\"img/a.png\">", QUrl::fromLocalFile(path("second")));
    ASSERT_TRUE(webtest::wait_for_load(loaded));
    ASSERT_TRUE(wait_for_js(view, "document.images[0].complete"));
    // Still 5 and not 9: the view keeps the assets folder of its first page even when a later text
    // names another.
    EXPECT_EQ(5, run_js(view, "document.images[0].naturalWidth").toInt());
}

TEST_F(StringMode, PageMessagesArriveAsJsonButRenderDoneStays) {
    QWidget* view = new_view();
    QStringList messages;
    // Set before the text, because the page posts its messages while it loads.
    painter_->set_message_handler(view, [&](const QString& m) { messages << m; });
    painter_->set_html(view,
                       "<script>"
                       "window.chrome.webview.postMessage('qel:render-done');"
                       "window.chrome.webview.postMessage('hello');"
                       "window.chrome.webview.postMessage({t: 'edit', ls: 2});"
                       "</script>",
                       QUrl());
    ASSERT_TRUE(show_and_wait(view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2; }, 10000));
    // Render-done was posted first, so it would head this list if it were passed on. Strings
    // arrive with their JSON quotes and objects in compact form.
    EXPECT_EQ((QStringList{"\"hello\"", "{\"t\":\"edit\",\"ls\":2}"}), messages);

    // A replaced handler gets the later messages; none reach a dropped one.
    QStringList later;
    painter_->set_message_handler(view, [&](const QString& m) { later << m; });
    run_js(view, "window.chrome.webview.postMessage(7)", kStringModeMain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isEmpty(); }, 10000));
    EXPECT_EQ(QStringList{"7"}, later);
    EXPECT_EQ(2, messages.size());

    // Document mode has no messages at all.
    PreviewRequest request;
    request.content = "<p>doc</p>";
    request.file_name = "d.html";
    request.csp = "default-src 'self'; script-src 'unsafe-inline'";
    // Scripts are on, so the "undefined" below is a real answer from the page's world and not the
    // empty value of a script that never ran.
    request.scripts_enabled = true;
    ASSERT_TRUE(load(view, request));
    EXPECT_EQ("undefined",
              run_js(view, "typeof (window.chrome && window.chrome.webview)", kStringModeMain)
                  .toString());
}

TEST_F(StringMode, ScriptedNavigationsPassAndOpenNoWindow) {
    webtest::WebServer server(path("web"));
    webtest::write_file(path("web/popup.html"), "popup");
    webtest::write_file(path("web/next.html"), "<p>next</p>");
    // The port stays 0 when the server didn't start or never printed it.
    ASSERT_NE(0, server.port());
    QWidget* view = new_view();
    painter_->set_html(view,
                       "<script>window.open('" + server.url("popup.html") +
                           "');</script><h1><a id=away href='" + server.url("away.html") +
                           "'>away</a></h1><a id=a href='" + server.url("next.html") + "'>next</a>",
                       QUrl());
    ASSERT_TRUE(show_and_wait(view));
    // Counted once the page has loaded, so it covers windows opened by the clicks below. The popup
    // asked for during the load is checked through the server's request list.
    const int windows = int(QApplication::topLevelWidgets().size());
    QWebEngineView* web = webtest::engine_view(view);
    const QUrl page = web->url();

    // The user's click on a web link opens it on the desktop and the preview stays.
    const QVariantList box =
        run_js(view, "(r => [r.x + r.width / 2, r.y + r.height / 2])("
                     "document.getElementById('away').getBoundingClientRect())").toList();
    // run_js gives an empty value on failure, and the indexing below needs both coordinates of the
    // link's centre.
    ASSERT_EQ(2, box.size());
    // Sent to the focus proxy, the inner widget that takes the engine's input, not to the view
    // around it.
    QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {},
                      QPoint(box[0].toInt(), box[1].toInt()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_.urls.isEmpty(); }, 10000));
    EXPECT_EQ(QList<QUrl>{QUrl(server.url("away.html"))}, desktop_.urls);
    EXPECT_EQ(page, web->url());
    // Emptied so that the check after the scripted click sees only what that click caused.
    desktop_.urls.clear();
    // Outlasts the time in which the press still counts. Without this pause the scripted click
    // could pass for the user's and go to the desktop.
    QTest::qWait(kUserInputWindowMs + 100);

    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    // A page's own script follows the link: no user, so it proceeds in the view.
    run_js(view, "document.getElementById('a').click()", kStringModeMain);
    ASSERT_TRUE(webtest::wait_for_load(loaded));
    EXPECT_EQ(QUrl(server.url("next.html")), web->url());
    EXPECT_TRUE(desktop_.urls.isEmpty());
    EXPECT_EQ(windows, int(QApplication::topLevelWidgets().size()));
    // Read at the end because the list holds all requests since the server started, including
    // those made while the page loaded.
    const QStringList asked = server.requests();
    EXPECT_FALSE(asked.contains("GET /popup.html"));
    EXPECT_FALSE(asked.contains("GET /away.html"));
}

// The window's shortcuts while the page has the focus.
TEST_F(StringMode, KeysReachTheWindowUnlessThePageEditsWithThem) {
    int saves = 0;
    int undos = 0;
    auto* save = new QAction(window_.get());
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(save, &QAction::triggered, [&] { ++saves; });
    auto* undo = new QAction(window_.get());
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(undo, &QAction::triggered, [&] { ++undos; });
    // A shortcut works only once its action belongs to a widget; being the window's child isn't
    // enough.
    window_->addActions({save, undo});

    QWidget* view = new_view();
    painter_->set_html(view, "<p id=p>copy me</p><textarea id=t>typed</textarea>", QUrl());
    ASSERT_TRUE(show_and_wait(view));
    window_->activateWindow();
    // Window shortcuts fire only in the active window, so the keys below would be lost without
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QWidget* proxy = webtest::engine_view(view)->focusProxy();
    ASSERT_NE(nullptr, proxy);
    proxy->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->hasFocus(); }, 5000));

    QTest::keyClick(proxy, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saves == 1; }, 5000));
    // Even from a text field, undo is the window's while no block editor is open.
    run_js(view, "document.getElementById('t').focus()", kStringModeMain);
    QTest::keyClick(proxy, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return undos == 1; }, 5000));

    // Copying stays in the page.
    run_js(view,
           "document.getElementById('t').blur();"
           "getSelection().selectAllChildren(document.getElementById('p'))",
           kStringModeMain);
    // Emptied first, so that "copy me" can only come from this key press. The text field was left
    // before selecting, because a copy there would take the field's own selection.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(proxy, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::clipboard()->text() == QLatin1String("copy me"); }, 10000));

    // While a block editor is open undo is the page's; the window's other shortcuts still work.
    run_js(view, "window.chrome.webview.postMessage('qel:edit-begin')", kStringModeMain);
    // The script's value can come back before its message reaches the program, and nothing visible
    // marks its arrival, hence a fixed pause.
    QTest::qWait(300);
    QTest::keyClick(proxy, Qt::Key_Z, Qt::ControlModifier);
    QTest::qWait(300);
    // Still 1 from the earlier press: the window didn't get this one, even though no text field
    // has the focus now.
    EXPECT_EQ(1, undos);
    QTest::keyClick(proxy, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saves == 2; }, 5000));
    run_js(view, "window.chrome.webview.postMessage('qel:edit-end')", kStringModeMain);
    QTest::qWait(300);
    QTest::keyClick(proxy, Qt::Key_Z, Qt::ControlModifier);
    // Reaching 2 shows that the end message gave undo back to the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return undos == 2; }, 5000));
}

}  // namespace
