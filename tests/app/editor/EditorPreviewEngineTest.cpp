// The text tab's preview on the stand-in web plug-ins, whose providers draw with the real web
// engine: edit events from the Markdown provider's view, the HTML page, and a packaged README
// edited in the preview, saved and printed in the test host window.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>

#include "app/editor/EditorPreview.h"
#include "app/editor/MarkdownPreview.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/SaveTestSupport.h"
#include "tests/app/editor/TestHostWindow.h"
#include "tests/app/editor/webplugins/PreviewProbe.h"

namespace qel_app {
namespace {

using test::doc_text;
using test::read_bytes;
using test::write_bytes;
using enum PreviewEditKind;

const QString kBuilt = QStringLiteral(QEL_TEST_WEBPLUGIN_DIR);
constexpr int kEngineMs = 60000;  // the engine's first start on a busy machine

// The host is loaded on the first call and shared by the tests after that. The EXPECT inside runs
// that one time, so a failed load is reported there, and SetUp checks the providers again for each
// test.
WebPreviewHost& host() {
    static WebPreviewHost* loaded = [] {
        auto* h = new WebPreviewHost;  // as the program's: never destroyed
        EXPECT_TRUE(h->load(kBuilt));
        return h;
    }();
    return *loaded;
}

// A second loader on the same file gets the root object of the library already loaded, so the
// probe sees the views the host's provider made. qt_metacast looks the interface up by its
// identifier and gives null if the object doesn't have it.
IPreviewProbe* probe() {
    QPluginLoader loader(kBuilt + "/mermaid_preview.so");  // the host's instance
    QObject* instance = loader.instance();
    return instance != nullptr
               ? static_cast<IPreviewProbe*>(instance->qt_metacast(IPreviewProbe_iid))
               : nullptr;
}

// Runs the event loop until `done` holds or the time is up.
bool wait_until(const std::function<bool()>& done, int ms = kEngineMs) {
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. The short waits in between run the event loop, which the awaited signals and
    // callbacks need.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

// The next loadFinished(true) of a web view.
bool wait_loaded(QSignalSpy& spy) {
    // Looks through every signal recorded so far, so a load that failed doesn't end the wait, but
    // an old success does. Clear the spy before waiting for a further load.
    return wait_until([&] {
        for (const QList<QVariant>& args : spy)
            if (args.value(0).toBool()) return true;
        return false;
    });
}

// The range is zero-based and leaves out its end: 2 to 3 means the third line alone. Begin and end
// events leave the range and the text at their defaults.
PreviewEditEvent event(PreviewEditKind kind, int ls = 0, int le = 0, const QString& text = {}) {
    PreviewEditEvent e;
    e.kind = kind;
    e.ls = ls;
    e.le = le;
    e.text = text;
    return e;
}

class WebPreviewEngine : public ::testing::Test {
  protected:
    // The host is asked first so that its plug-ins are loaded before the probe is looked up. A
    // failed ASSERT here keeps the test body from running, so tests can use probe_ without
    // checking it.
    void SetUp() override {
        ASSERT_NE(nullptr, host().markdown_provider);
        ASSERT_NE(nullptr, host().html_provider);
        probe_ = probe();
        ASSERT_NE(nullptr, probe_);
    }
    // Messages are connected before the load and cleared after it, so a test sees just what its
    // own steps cause. The tab is the connection's context object, so the connection goes when the
    // tab does.
    std::unique_ptr<EditorWidget> open(const QString& name, const std::string& text) {
        const std::string path = dir_.filePath(name).toStdString();
        write_bytes(path, text);
        auto tab = std::make_unique<EditorWidget>(test::no_plugins(), &host(), nullptr);
        tab->resize(640, 400);
        QObject::connect(tab.get(), &EditorWidget::statusMessage, tab.get(),
                         [this](const QString& message) { messages_ << message; });
        EXPECT_EQ(0, test::load(*tab, path));
        messages_.clear();
        return tab;
    }

    test::TempHome home_;
    QTemporaryDir dir_;
    QStringList messages_;
    // Not owned: it points into the plug-in's own root object.
    IPreviewProbe* probe_ = nullptr;
};

TEST_F(WebPreviewEngine, EditEventsOfTheProvidersView) {
    auto tab = open("a.md", "# A\n\npara\n\nend\n");
    tab->toggle_preview();
    ASSERT_TRUE(tab->preview_active());
    QWidget* view = tab->page_stack()->currentWidget();
    ASSERT_NE(nullptr, view);
    ASSERT_NE(static_cast<QWidget*>(tab->fallback_preview()), view);
    EXPECT_EQ(1, probe_->show_count(view));
    EXPECT_EQ("# A\n\npara\n\nend\n", probe_->last_markdown(view));
    EXPECT_EQ(preview_font_point_size(), probe_->last_font_pt(view));
    // The spy starts after the preview is open, so the signal from opening it isn't in the counts
    // below.
    QSignalSpy mode(tab.get(), &EditorWidget::previewModeChanged);

    // One block editor may apply several edits; the page already shows them.
    ASSERT_TRUE(probe_->fire(view, event(EditBegin)));
    probe_->fire(view, event(Edit, 2, 3, "para two"));
    probe_->fire(view, event(Edit, 4, 5, "fin"));
    probe_->fire(view, event(EditEnd));
    // Gives a queued render the chance to run; the show count still being 1 afterwards proves that
    // none was queued.
    QTest::qWait(20);
    EXPECT_EQ("# A\n\npara two\n\nfin\n", doc_text(*tab->document()));
    EXPECT_EQ(1, probe_->show_count(view));
    EXPECT_EQ(2, mode.count());
    EXPECT_TRUE(messages_.isEmpty());

    // Another change while a block editor is open makes its line numbers stale.
    probe_->fire(view, event(EditBegin));
    test::place_caret(*tab, 0);
    test::type(*tab, "x");
    probe_->fire(view, event(Edit, 0, 1, "# B"));
    EXPECT_EQ("x# A\n\npara two\n\nfin\n", doc_text(*tab->document()));
    EXPECT_EQ(QStringList{"Preview edit ignored: stale block range."}, messages_);
    EXPECT_EQ("x# A\n\npara two\n\nfin\n", probe_->last_markdown(view));
    probe_->fire(view, event(EditEnd));
    // Lets renders still pending from the steps above finish before the show count is taken as a
    // new starting point.
    QTest::qWait(20);

    // A theme change waits for the open block editor, then renders once.
    probe_->fire(view, event(EditBegin));
    const int shows = probe_->show_count(view);
    // The signal is emitted without changing the theme, as the reaction to it is what counts. The
    // delayed render is expected straight from the end event, with no event loop run in between.
    emit ThemeManager::instance().themeChanged();
    EXPECT_EQ(shows, probe_->show_count(view));
    probe_->fire(view, event(EditEnd));
    EXPECT_EQ(shows + 1, probe_->show_count(view));

    // Leaving with a block editor open drops its edit and says so.
    messages_.clear();
    probe_->fire(view, event(EditBegin));
    tab->toggle_preview();
    EXPECT_FALSE(tab->preview_active());
    EXPECT_EQ(QStringList{"Preview edit discarded: left preview with a block editor open."},
              messages_);
    probe_->fire(view, event(Edit, 0, 1, "# C"));  // late: the preview is gone
    EXPECT_EQ("x# A\n\npara two\n\nfin\n", doc_text(*tab->document()));
}

TEST_F(WebPreviewEngine, HtmlDocumentsShowInTheProvidersView) {
    auto tab =
        open("page.html", "<html><head><title>Seen</title></head><body><h1>H</h1></body></html>");
    tab->toggle_preview();
    ASSERT_TRUE(tab->preview_active());
    QWidget* view = tab->page_stack()->currentWidget();
    ASSERT_NE(static_cast<QWidget*>(tab->view()), view);
    // The view is known here just as a QWidget, so its signal has to be named by the SIGNAL
    // string. The spy can be attached after the toggle because the page finishes loading later,
    // from the event loop.
    QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(wait_loaded(loaded));
    EXPECT_EQ("Seen", view->property("title").toString());
    EXPECT_TRUE(messages_.isEmpty());
    // An edit of the text shows again.
    loaded.clear();
    test::place_caret(*tab, tab->document()->table().size());
    test::type(*tab, "<!-- more -->");
    ASSERT_TRUE(wait_loaded(loaded));
    // Exporting is refused for an HTML page. The callback fails the test, so it also proves that a
    // refusal doesn't call back before returning.
    EXPECT_FALSE(tab->export_preview_pdf(dir_.filePath("page.pdf"), [](bool) { FAIL(); }));
}

TEST_F(WebPreviewEngine, PackagedReadmeEditedInThePreviewSavesAndPrints) {
    QEL_REQUIRE_TEST_DATA("python3-httplib2", data);
    const std::string source = read_bytes((data + "/README.md").toStdString());
    const QString file = dir_.filePath("README.md");
    write_bytes(file.toStdString(), source);

    // The edited block: the line of one heading, given back with a new text.
    const std::string heading = "### Keep-Alive\n";
    const size_t at = source.find(heading);
    ASSERT_NE(std::string::npos, at);
    const int line = int(std::count(source.begin(), source.begin() + long(at), '\n'));
    const QString edited = QStringLiteral("### Keep-Alive, edited in the preview");
    std::string expected = source;
    // The search text includes the line break, so it is put back here. The preview edit is given
    // the heading without one, and both ways have to end in the same bytes.
    expected.replace(at, heading.size(), edited.toStdString() + "\n");
    const QString expected_file = dir_.filePath("expected.md");
    write_bytes(expected_file.toStdString(), expected);

    test::TestHostWindow window(test::no_plugins());
    window.set_preview_host(&host());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_EQ(0, window.open(file.toStdString()));
    EditorWidget* tab = window.current();
    ASSERT_NE(nullptr, tab);
    tab->toggle_preview();
    QWidget* view = tab->page_stack()->currentWidget();
    ASSERT_NE(static_cast<QWidget*>(tab->fallback_preview()), view);
    QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
    // The edits are fired after the page has loaded, as they would come from a page the user can
    // see.
    ASSERT_TRUE(wait_loaded(loaded));

    probe_->fire(view, event(EditBegin));
    probe_->fire(view, event(Edit, line, line + 1, edited));
    probe_->fire(view, event(EditEnd));
    ASSERT_TRUE(tab->is_dirty());
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    if (tab->is_dirty()) window.save_action()->trigger();  // no shortcut without a focus window
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_TRUE(test::files_equal_by_cmp(file, expected_file));

    const QString pdf = dir_.filePath("README.pdf");
    int calls = 0;
    bool ok = false;
    ASSERT_TRUE(tab->export_preview_pdf(pdf, [&](bool result) {
        ++calls;
        ok = result;
    }));
    // The export answers later through the callback, so the event loop has to run before the
    // result and the file are examined.
    ASSERT_TRUE(wait_until([&] { return calls > 0; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(QString::fromStdString(expected), probe_->last_markdown(view));
    int status = 0;
    const std::string info = test::run_shell("pdfinfo '" + pdf.toStdString() + "'", &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, info.find("Pages:")) << info;
    // The final "-" sends the extracted text to standard output, where it can be searched for the
    // edited heading and for words from other parts of the page.
    const std::string text = test::run_shell("pdftotext '" + pdf.toStdString() + "' -", &status);
    EXPECT_EQ(0, status);
    for (const char* seen : {"Introduction", "Keep-Alive, edited in the preview", "Installation"})
        EXPECT_NE(std::string::npos, text.find(seen)) << seen << "\n" << text;
    // Leaves time for a second callback to arrive, so that the count proves there was exactly one.
    QTest::qWait(50);
    EXPECT_EQ(1, calls);
}

}  // namespace
}  // namespace qel_app
