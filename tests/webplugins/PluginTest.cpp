// The plug-ins as the host sees them: their casts, their metadata, and no view where the engine
// cannot run.
#include <gtest/gtest.h>

#include <QFile>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "WebTestSupport.h"
#include "webplugins/IHtmlViewProvider.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace {

// Loads the built plug-in libraries and checks their casts, their metadata, and how they refuse
// null views, a missing renderer and an engine that cannot start. The loader here is local, but
// its destructor does not unload the library, so the returned object stays valid and a second call
// gives the same one. The tests therefore share their plug-in objects with the host, and one that
// changes such an object or the environment has to put it back before it ends.
QObject* instance_of(const char* name) {
    QPluginLoader loader(QStringLiteral(QEL_WEBPLUGIN_DIR "/") + name + QStringLiteral(".so"));
    return loader.instance();
}

// The class name gives the object itself, while the interface name and the IID give its interface
// part, which may lie at another address; so those two are compared with each other and not with
// the object.
TEST(WebPlugins, CastByClassNameInterfaceNameAndIid) {
    webtest::host();
    const struct {
        const char* file;
        const char* class_name;
        const char* interface_name;
        const char* iid;
        const char* other_iid;
    } plugins[] = {
        {"webpaint", "WebPainterPlugin", "IWebPainter", IWebPainter_iid, IHtmlViewProvider_iid},
        {"html_view", "HtmlViewPlugin", "IHtmlViewProvider", IHtmlViewProvider_iid,
         IWebPainter_iid},
        {"mermaid_preview", "MermaidPreviewPlugin", "IMarkdownPreviewProvider",
         IMarkdownPreviewProvider_iid, IHtmlViewProvider_iid},
    };
    for (const auto& p : plugins) {
        QObject* object = instance_of(p.file);
        ASSERT_NE(nullptr, object) << p.file;
        EXPECT_EQ(object, instance_of(p.file)) << "one instance a process";
        EXPECT_EQ(static_cast<void*>(object), object->qt_metacast(p.class_name));
        void* interface = object->qt_metacast(p.iid);
        ASSERT_NE(nullptr, interface) << p.file;
        EXPECT_EQ(interface, object->qt_metacast(p.interface_name));
        EXPECT_EQ(static_cast<void*>(object), object->qt_metacast("QObject"));
        EXPECT_EQ(nullptr, object->qt_metacast(p.other_iid)) << p.file;
        // For the Markdown plug-in this IID is its own and must succeed, so the check is only for
        // the other two. The comparison is by content, as one side is a QByteArray.
        if (QByteArray(p.iid) != IMarkdownPreviewProvider_iid) {
            EXPECT_EQ(nullptr, object->qt_metacast(IMarkdownPreviewProvider_iid)) << p.file;
        }
        // The string is matched as a whole, version included, and a null name gives null instead
        // of being read.
        EXPECT_EQ(nullptr, object->qt_metacast("org.qel.IWebPainter/1.1")) << p.file;
        EXPECT_EQ(nullptr, object->qt_metacast(nullptr)) << p.file;
    }
    IWebPainter* painter = qobject_cast<IWebPainter*>(instance_of("webpaint"));
    ASSERT_NE(nullptr, painter);
    EXPECT_TRUE(painter->is_available());
}

TEST(WebPlugins, TheHostLoadsThemWithTheirMetadata) {
    qel_app::WebPreviewHost& host = webtest::host();
    ASSERT_NE(nullptr, host.html_provider);
    ASSERT_NE(nullptr, host.markdown_provider);
    EXPECT_TRUE(host.markdown_provider->is_available());
    // Fatal, because the loop below indexes the list up to 2.
    ASSERT_EQ(3, host.plugins.size());
    const struct {
        const char* id;
        const char* name;
    } expected[] = {{"org.qel.webpaint", "WebView Renderer"},
                    {"org.qel.mermaid_preview", "Markdown + Mermaid Preview"},
                    {"org.qel.html_view", "HTML Preview"}};
    // The position is checked too: the list has the renderer first, then the Markdown and the HTML
    // preview.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject meta = host.plugins[i];
        EXPECT_EQ(QString(expected[i].id), meta.value("id").toString());
        EXPECT_EQ(QString(expected[i].name), meta.value("name").toString());
        EXPECT_EQ(QString("1.0.0"), meta.value("version").toString());
        // Exactly id, name and version: a further key in the metadata fails here.
        EXPECT_EQ(3, meta.size());
    }
}

// Calls that return something report failure, the others just return, and an export still calls
// its callback, with false, so a caller waiting for the outcome is not left hanging.
TEST(WebPlugins, NullViewsDoNothing) {
    IWebPainter* painter = webtest::renderer();
    IHtmlViewProvider* html = webtest::host().html_provider;
    IMarkdownPreviewProvider* markdown = webtest::host().markdown_provider;
    ASSERT_NE(nullptr, painter);
    ASSERT_NE(nullptr, html);
    ASSERT_NE(nullptr, markdown);
    EXPECT_FALSE(html->show_html(nullptr, "<p>x", QString()));
    markdown->show_markdown(nullptr, "# x", 10);
    markdown->set_edit_handler(nullptr, [](const PreviewEditEvent&) {});
    EXPECT_FALSE(painter->load_preview(nullptr, PreviewRequest{}));
    QWidget foreign;
    // A widget that the painter did not create is refused in the same way as null.
    EXPECT_FALSE(painter->load_preview(&foreign, PreviewRequest{}));
    painter->set_html(nullptr, "<p>x", QUrl());
    painter->set_message_handler(nullptr, [](const QString&) {});
    int calls = 0;
    bool outcome = true;
    // outcome starts as true, so this first callback has to overwrite it; the later two only add
    // to it, so a single true from any of the three would remain.
    painter->export_pdf(nullptr, "/tmp/x.pdf", [&](bool ok) { ++calls, outcome = ok; });
    painter->render_to_pdf(nullptr, "<p>", QUrl(), "/tmp/x.pdf", [&](bool ok) {
        ++calls, outcome = outcome || ok;
    });
    markdown->export_pdf(nullptr, "# x", "/tmp/x.pdf", 10, [&](bool ok) {
        ++calls, outcome = outcome || ok;
    });
    // Checked without waiting: the callbacks must have run before the exports returned, once each.
    EXPECT_EQ(3, calls);
    EXPECT_FALSE(outcome);
}

// Before the host hands it the renderer the provider has nothing to draw with.
TEST(WebPlugins, AMarkdownProviderWithoutItsRendererRefusesAtOnce) {
    // This is the same instance the host uses, so taking its renderer away affects the whole
    // process until it is given back below.
    QPluginLoader loader(QStringLiteral(QEL_WEBPLUGIN_DIR "/mermaid_preview.so"));
    auto* provider = qobject_cast<IMarkdownPreviewProvider*>(loader.instance());
    ASSERT_NE(nullptr, provider);
    IWebPainter* painter = webtest::renderer();
    provider->set_renderer(nullptr);
    QWidget parent;
    EXPECT_EQ(nullptr, provider->create_view(&parent));
    EXPECT_FALSE(provider->is_available());
    int calls = 0;
    // Adds 1 for false and 10 for true, so a total of exactly 1 means one call with false; two
    // calls with false would give 2.
    provider->export_pdf(&parent, "# x", "/tmp/x.pdf", 10, [&](bool ok) { calls += ok ? 10 : 1; });
    EXPECT_EQ(1, calls) << "false, once, before export_pdf returns";
    // The checks since the renderer was removed are non-fatal, so this line is reached even when
    // one of them fails and later tests find a working provider.
    provider->set_renderer(painter);  // the host's instance is this one
    EXPECT_TRUE(provider->is_available());
}

// Where the engine cannot run, the renderer says so once on the standard error stream and makes
// no view, so that the tab keeps its own fallbacks.
TEST(WebPlugins, NoViewWithoutTheEngineProcessOrItsFolder) {
    IWebPainter* painter = webtest::renderer();
    ASSERT_NE(nullptr, painter);
    // An unset variable and an empty one both read as empty here; both are restored as unset.
    const QByteArray saved = qgetenv("QTWEBENGINEPROCESS_PATH");
    QTemporaryDir dir;
    // Neither a path to nothing nor a path to a folder can be started as the engine process, and
    // both must give the same warning.
    const struct {
        QString process;
        const char* warning;
    } cases[] = {
        {dir.filePath("no-such-file"),
         "[WARN][webpaint] WebView2 runtime not available (hr=0x00000000) — Markdown preview falls "
         "back to plain text (no mermaid diagrams)\n"},
        {dir.path(),  // a folder, not a program
         "[WARN][webpaint] WebView2 runtime not available (hr=0x00000000) — Markdown preview falls "
         "back to plain text (no mermaid diagrams)\n"},
    };
    for (const auto& c : cases) {
        // The variable is changed while the plug-in is already loaded, so create_view has to look
        // at it on each call and not remember an earlier answer.
        qputenv("QTWEBENGINEPROCESS_PATH", c.process.toUtf8());
        testing::internal::CaptureStderr();
        QWidget* view = painter->create_view(nullptr);
        // The whole captured output is compared, so a second warning or any other line fails too.
        EXPECT_EQ(c.warning, testing::internal::GetCapturedStderr());
        EXPECT_EQ(nullptr, view);
        delete view;
    }
    if (saved.isEmpty()) {
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    } else {
        qputenv("QTWEBENGINEPROCESS_PATH", saved);
    }

    // A file where the user-data folder belongs.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString folder = data + "/webview2";
    // An earlier view may have left the real folder, which would keep the file from taking its
    // name; the parent is created in case no view has been made yet.
    QDir(folder).removeRecursively();
    QDir().mkpath(data);
    {
        // The inner block closes the file before create_view meets it.
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    testing::internal::CaptureStderr();
    QWidget* view = painter->create_view(nullptr);
    EXPECT_EQ("[WARN][webpaint] cannot create the WebView2 user-data folder — Markdown preview "
              "falls back to plain text (no mermaid diagrams)\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, view);
    delete view;
    // With the file gone the next call must succeed and create the folder: the failure before is
    // not remembered, and later tests can make views again.
    QFile::remove(folder);
    view = painter->create_view(nullptr);
    EXPECT_NE(nullptr, view);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    delete view;
}

}  // namespace
