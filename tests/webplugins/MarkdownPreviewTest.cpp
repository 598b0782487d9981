// The Markdown preview in a real view with the npm libraries beside the program: the page
// renders as markdown-it does, draws diagrams, keeps its links home, and edits blocks opened
// by real double-clicks.
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWebEngineScriptCollection>

#include "WebViewFixture.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace {

using webtest::run_js;
using webtest::wait_for_js;

// Drives the Markdown provider in a shown view and checks the page's DOM, the files it opens, its
// navigation and the edit events it sends back. The fixture shows a text, waits for rendered
// content and records edit events in order; the tests then read the page through scripts in its
// main world and send mouse and key input to the engine's own input widget. Page and input work
// asynchronously, so a step waits for a visible condition or an event before the next one relies
// on it. A fixed pause stands where nothing should happen or a layout has to settle.
const auto kMarkdownPreviewMain = QWebEngineScript::MainWorld;

// Ties a provider to the event list that its edit handler fills, so a test can act on the page and
// then look at both sides: the DOM by script and the events on the C++ side.
class MarkdownPreview : public webtest::WebViews {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use provider_
    // without checking it again.
    void SetUp() override {
        WebViews::SetUp();
        provider_ = webtest::host().markdown_provider;
        ASSERT_NE(nullptr, provider_);
    }

    // A shown view with the text rendered in it.
    QWidget* show(const QString& markdown) {
        QWidget* view = new_view();
        if (view == nullptr) return nullptr;
        // Set before the text is shown, so that no edit event of the first page can be missed. The
        // lambda keeps the fixture's this and appends to events_, so the fixture has to outlive
        // its calls.
        provider_->set_edit_handler(view,
                                    [this](const PreviewEditEvent& e) { events_.push_back(e); });
        provider_->show_markdown(view, markdown, 0);
        if (!show_and_wait(view)) return nullptr;
        // Being shown does not mean being rendered, so the wait is for a first child element. A
        // text that renders to no element would time out here and make show() return null.
        return wait_for_js(view, "document.getElementById('content').childElementCount > 0",
                           kMarkdownPreviewMain)
                   ? view
                   : nullptr;
    }

    // The centre of the first element the selector finds, in the view's coordinates.
    static QPoint centre_of(QWidget* view, const QString& selector) {
        // The selector is put inside a double-quoted script string, so its own quotes must be
        // single ones, as in p[data-ls='3']. If nothing matches, the script throws on null and the
        // result is not a list of two, which gives (-1, -1) below.
        const QVariantList box =
            run_js(view,
                   "(r => [r.x + r.width / 2, r.y + r.height / 2])(document.querySelector(\"" +
                       selector + "\").getBoundingClientRect())",
                   kMarkdownPreviewMain)
                .toList();
        return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint(-1, -1);
    }

    // The engine view does not take the input itself: its focus proxy is the child widget that
    // does, so synthetic events have to go there to reach the page.
    static QWidget* input_of(QWidget* view) { return webtest::engine_view(view)->focusProxy(); }

    // The assertion only leaves this helper, not the calling test; callers notice a missed click
    // when their wait for events fails.
    void double_click(QWidget* view, const QString& selector) {
        const QPoint at = centre_of(view, selector);
        ASSERT_GE(at.x(), 0) << selector.toStdString();
        // Through the window, as the system delivers it: the engine counts the presses itself.
        QWidget* input = input_of(view);
        // The event goes to the native window, so the point is mapped from the input widget's
        // coordinates to the window's.
        QTest::mouseDClick(input->window()->windowHandle(), Qt::LeftButton, {},
                           input->mapTo(input->window(), at));
    }

    // Returns as soon as n events are there, and also when there are more. Where an exact number
    // matters the caller checks the size as well.
    bool wait_for_events(size_t n) {
        return QTest::qWaitFor([&] { return events_.size() >= n; }, 10000);
    }

    IMarkdownPreviewProvider* provider_ = nullptr;
    // In order of arrival. A changed block gives three events, EditBegin, Edit and EditEnd; a
    // field left with Escape gives only the first and last. Tests with several rounds clear it
    // between them, so that the counts start from zero.
    std::vector<PreviewEditEvent> events_;
};

QString source_dir() {
    return QStringLiteral(QEL_SOURCE_DIR);
}

// markdown-it as node runs it from the pinned npm install.
QString node_render(const QByteArray& markdown) {
    // The text goes in by standard input and the HTML comes back by standard output; the module's
    // path is the one extra argument, which node -e sees as argv[1]. Any failure ends in an empty
    // or short string rather than an error, so the caller has to check the result.
    QProcess node;
    node.start(QStringLiteral("node"),
               {"-e",
                "const md = require(process.argv[1])({ html: false, linkify: true });"
                "process.stdout.write(md.render(require('fs').readFileSync(0, 'utf8')));",
                source_dir() + "/webplugins/node_modules/markdown-it"});
    if (!node.waitForStarted(10000)) return {};
    node.write(markdown);
    // readFileSync(0) reads until end of file, so without this node would never start rendering
    // and the wait below would run out.
    node.closeWriteChannel();
    node.waitForFinished(30000);
    return QString::fromUtf8(node.readAllStandardOutput());
}

// Node's output from the same bytes is the reference, so the comparison covers whatever the README
// contains without a stored copy of the expected HTML.
TEST_F(MarkdownPreview, AReadmeRendersAsMarkdownItDoesWithHeadingIds) {
    QFile file(QStringLiteral(QEL_TEST_DATA_CACHE "/python3-httplib2/README.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        // In CI missing data is a failure, so the test cannot drop out unnoticed; elsewhere it is
        // skipped. Both macros return from the test.
        if (qgetenv("CI") == "true") FAIL() << "no test data: scripts/fetch-test-data.sh";
        GTEST_SKIP() << "no test data: scripts/fetch-test-data.sh";
    }
    const QByteArray readme = file.readAll();
    const QString expected = node_render(readme);
    ASSERT_FALSE(expected.isEmpty());
    QWidget* view = show(QString::fromUtf8(readme));
    ASSERT_NE(nullptr, view);
    // The first and the last h3 are looked up: an id is made of lower-case words joined by
    // hyphens.
    EXPECT_EQ("http-and-https",
              run_js(view, "document.querySelector('h3').id", kMarkdownPreviewMain).toString());
    EXPECT_EQ("unit-tested",
              run_js(view, "[...document.querySelectorAll('h3')].pop().id", kMarkdownPreviewMain)
                  .toString());
    // Both through the page's own serializer, ours without the line marks and ids.
    const QString script = QStringLiteral(
        "(function (expected) {"
        "  var ours = document.getElementById('content').cloneNode(true);"
        "  ours.querySelectorAll('[data-ls], [id]').forEach(function (e) {"
        "    e.removeAttribute('data-ls'); e.removeAttribute('data-le'); e.removeAttribute('id');"
        "  });"
        "  var theirs = document.createElement('div');"
        "  theirs.innerHTML = expected;"
        "  return [ours.innerHTML, theirs.innerHTML, theirs.childElementCount];"
        "})(%1)");
    // A JSON document holds an array or an object, not a bare string, so the HTML is wrapped in an
    // array and the brackets are cut off again. What is left is a quoted literal with quotes and
    // line breaks escaped: a"b becomes ["a\"b"] and then "a\"b". The script strips the marks from
    // a clone, so the page itself stays as it was.
    const QVariantList both =
        run_js(view,
               script.arg(QString::fromUtf8(QJsonDocument(QJsonArray{expected})
                                                .toJson(QJsonDocument::Compact)
                                                .mid(1)
                                                .chopped(1))),
               kMarkdownPreviewMain)
            .toList();
    ASSERT_EQ(3, both.size());
    // Guards the comparison below: two nearly empty results would be equal too.
    EXPECT_GT(both[2].toInt(), 20);
    EXPECT_EQ(both[1].toString().toStdString(), both[0].toString().toStdString());
}

// Two views, first one without a diagram and then one with it; the order matters, because the log
// must still be empty when the first is checked.
TEST_F(MarkdownPreview, ADiagramBlockBecomesAnSvgAndAPageWithoutOneNeverLoadsMermaid) {
    webtest::OpenLog opened;
    const QString mermaid = QCoreApplication::applicationDirPath() + "/webplugins/assets/mermaid";
    // Watched before any view is made, so that an early opening of the folder is seen too.
    opened.watch(mermaid);
    QWidget* plain = show("Mermaid is named here, but no diagram.\n");
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(run_js(plain,
                       "document.querySelector('link[rel=modulepreload]') === null && "
                       "document.querySelector('.mermaid') === null",
                       kMarkdownPreviewMain)
                    .toBool());
    // Leaves a late load time to show up; there is no event to wait for when nothing should
    // happen.
    QTest::qWait(300);
    EXPECT_EQ(QStringList(), opened.opened());

    QWidget* view =
        show("# Flow\n\n```mermaid\ngraph TD\n  A[Start here] --> B[Finish line]\n```\n");
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(wait_for_js(view,
                            "(s => s !== null && s.textContent.indexOf('Finish line') >= 0)"
                            "(document.querySelector('div.mermaid > svg'))",
                            kMarkdownPreviewMain));
    EXPECT_EQ("2 6", run_js(view,
                            "var d = document.querySelector('div.mermaid');"
                            "d.dataset.ls + ' ' + d.dataset.le",
                            kMarkdownPreviewMain)
                         .toString());
    EXPECT_TRUE(opened.opened().contains(mermaid + "/mermaid.esm.min.mjs"));
}

// Every change of the text makes a new page: a diagram the view drew before comes back as it was
// drawn, before Mermaid could load, and a change in what it is drawn from draws it again. Each
// font (as the live and the print page) keeps the drawings of its latest page.
TEST_F(MarkdownPreview, ADiagramDrawnBeforeInTheViewComesBackBeforeMermaidLoads) {
    const QString start = "```mermaid\ngraph TD\n  A[Start here] --> B[Finish line]\n```\n";
    // replace() changes the string it is called on, so it works on a copy and start keeps its
    // label.
    const QString changed = QString(start).replace("Finish line", "Finish flag");
    // The same diagram stands twice in the text: the two share one kept drawing but still need
    // different ids in the page.
    const QString first = "# Flow\n\n" + start + "\n" + start;
    QWidget* view = show(first);
    ASSERT_NE(nullptr, view);
    // Mermaid is loaded only once the page's script has ended: what is drawn by then was not
    // drawn by it.
    QWebEngineScript ready;
    // At document creation the listener is in place before the page's own scripts run. The script
    // is inserted after the first page is there, so it counts from the next page on.
    ready.setInjectionPoint(QWebEngineScript::DocumentCreation);
    ready.setWorldId(kMarkdownPreviewMain);
    ready.setSourceCode(
        "document.addEventListener('DOMContentLoaded', () => { window.qelTestReady = "
        "document.querySelectorAll('div.mermaid > svg').length; });");
    webtest::engine_view(view)->page()->scripts().insert(ready);
    // The page's drawings with their ids left out, how many ids they have, how many were there
    // when its script ended, and how many drawings the session keeps.
    const QString state =
        "JSON.stringify((s => ({ svgs: s.map(x => x.outerHTML.split(x.id).join('ID')),"
        "  ids: new Set(s.map(x => x.id)).size, ready: window.qelTestReady,"
        "  kept: Object.keys(sessionStorage).filter(k => k.startsWith('qel-diagram')).length"
        "}))([...document.querySelectorAll('div.mermaid > svg')]))";
    // The marker is needed because the old page may satisfy the rest: cases two to five all have
    // two diagrams labelled "Finish flag", so without it the wait could end before the new page is
    // there.
    const auto drawn = [&](const QString& marker, const QString& label) {
        return wait_for_js(
            view,
            QStringLiteral("document.getElementById('content').textContent.indexOf('%1') >= 0 && "
                           "(s => s.length === 2 && s.every(x => x.textContent.indexOf('%2') >= 0))"
                           "([...document.querySelectorAll('div.mermaid > svg')])")
                .arg(marker, label),
            kMarkdownPreviewMain);
    };
    // The page hands over one JSON string, so that the drawings, the id count and the two other
    // numbers belong to the same moment.
    const auto state_now = [&] {
        return QJsonDocument::fromJson(
                   run_js(view, state, kMarkdownPreviewMain).toString().toUtf8())
            .object();
    };
    ASSERT_TRUE(drawn("Flow", "Finish line"));
    // Holds the drawings of each page under its case name, so that a later case can name the page
    // its own should be equal to.
    QHash<QString, QJsonValue> drawings{{"first", state_now()["svgs"]}};
    ASSERT_EQ(2, drawings["first"].toArray().size());
    const QString twice = "# Flow\n\n" + changed + "\n" + changed;
    // The cases run in order and build on each other. Case 1 changes only the text around the
    // diagram, so the first drawing comes back. Case 2 changes the label, and its drawing replaces
    // the old one: still 1 kept. Case 3 draws at size 14 and adds a second. Case 4 gets that one
    // back, and case 5 gets the drawing of case 2 back, which size 14 has not pushed out.
    const struct {
        const char* name;
        QString markdown;
        int font_pt;
        const char* label;
        const char* drawn_in;  // the page whose drawings come back, or none
        int kept;
    } cases[] = {
        {"a word added before it", "Page 1.\n\n" + first, 0, "Finish line", "first", 1},
        {"the diagram changed", "Page 2.\n\n" + twice, 0, "Finish flag", nullptr, 1},
        {"another font size", "Page 3.\n\n" + twice, 14, "Finish flag", nullptr, 2},
        {"that size again", "Page 4.\n\n" + twice, 14, "Finish flag", "another font size", 2},
        {"the first size again", "Page 5.\n\n" + twice, 0, "Finish flag", "the diagram changed", 2},
    };
    for (const auto& c : cases) {
        provider_->show_markdown(view, c.markdown, c.font_pt);
        // The first line, such as "Page 3.", is different in each case and so tells the new page
        // from the old one.
        const QString marker = c.markdown.left(c.markdown.indexOf('\n'));
        ASSERT_TRUE(drawn(marker, c.label)) << c.name;
        const QJsonObject after = state_now();
        // Both diagrams are there when the page's script ends, or neither is; one of two would
        // mean that only one came from the kept drawing.
        EXPECT_EQ(c.drawn_in ? 2 : 0, after["ready"].toInt()) << c.name;
        if (c.drawn_in) {
            EXPECT_EQ(drawings[c.drawn_in], after["svgs"]) << c.name;
        }
        // Two ids for two equal diagrams, also when both come from the same kept drawing.
        EXPECT_EQ(2, after["ids"].toInt()) << c.name;
        EXPECT_EQ(c.kept, after["kept"].toInt()) << c.name;
        drawings[c.name] = after["svgs"];
    }
}

TEST_F(MarkdownPreview, OnlyWwwNamesBecomeWebLinksAndARelativeClickKeepsThePage) {
    QWidget* view = show("[web](www.example.org/a)\n\n[readme](README.md)\n");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(
        "https://www.example.org/a",
        run_js(view, "document.querySelectorAll('a')[0].getAttribute('href')", kMarkdownPreviewMain)
            .toString());
    EXPECT_EQ("README.md", run_js(view, "document.querySelectorAll('a')[1].getAttribute('href')",
                                  kMarkdownPreviewMain)
                               .toString());
    QWebEngineView* web = webtest::engine_view(view);
    const QUrl page = web->url();
    // A property of window is gone once another document is loaded, so finding it after the click
    // shows that the page was neither left nor reloaded, which the address alone could not tell.
    run_js(view, "window.qelSamePage = true", kMarkdownPreviewMain);
    QTest::mouseClick(input_of(view), Qt::LeftButton, {}, centre_of(view, "a[href='README.md']"));
    QTest::qWait(1000);
    EXPECT_TRUE(run_js(view, "window.qelSamePage === true", kMarkdownPreviewMain).toBool());
    EXPECT_EQ(page, web->url());
    EXPECT_TRUE(desktop_.urls.isEmpty());
    EXPECT_EQ("readme",
              run_js(view, "document.querySelectorAll('a')[1].textContent", kMarkdownPreviewMain));

    // The plain selector finds the first link, the www one. Its address goes to the desktop and
    // the view stays on its page.
    QTest::mouseClick(input_of(view), Qt::LeftButton, {}, centre_of(view, "a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_.urls.isEmpty(); }, 10000));
    EXPECT_EQ(QList<QUrl>{QUrl("https://www.example.org/a")}, desktop_.urls);
    EXPECT_EQ(page, web->url());
}

// Three edits follow one another on the same page, each working on the text the one before has
// left: a replacement, a cancelled edit, and a block emptied after an undo.
TEST_F(MarkdownPreview, DoubleClickedBlocksAreEditedInPlace) {
    const QString text = "# Title\nintro\n\nalpha beta\ngamma\n\nlast\n";
    QWidget* view = show(text);
    ASSERT_NE(nullptr, view);
    // Keys and focus changes reach the page properly only in an active window, and the first edit
    // is committed by a loss of focus.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QWidget* input = input_of(view);

    // Lines 3 and 4 replaced, committed by leaving the field.
    double_click(view, "p[data-ls='3']");
    // EditBegin tells that the field is open; keys sent earlier could miss it.
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_TRUE(
        run_js(view, "document.activeElement.className === 'qel-block-edit'", kMarkdownPreviewMain)
            .toBool());
    EXPECT_EQ("alpha beta\ngamma",
              run_js(view, "document.activeElement.value", kMarkdownPreviewMain).toString());
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(input, "new words");
    // Keys arrive in the page asynchronously, so the click that commits must wait until the whole
    // text is in the field.
    ASSERT_TRUE(
        wait_for_js(view, "document.activeElement.value === 'new words'", kMarkdownPreviewMain));
    QTest::mouseClick(input, Qt::LeftButton, {}, centre_of(view, "h1"));
    ASSERT_TRUE(wait_for_events(3));
    ASSERT_EQ(3u, events_.size());
    EXPECT_EQ(PreviewEditKind::EditBegin, events_[0].kind);
    EXPECT_EQ(PreviewEditKind::Edit, events_[1].kind);
    EXPECT_EQ(3, events_[1].ls);
    EXPECT_EQ(5, events_[1].le);
    EXPECT_EQ("new words", events_[1].text);
    EXPECT_EQ(PreviewEditKind::EditEnd, events_[2].kind);
    // The page's raw holds the Markdown source, here with the two lines replaced by one and the
    // blank lines around them kept.
    EXPECT_EQ("# Title\nintro\n\nnew words\n\nlast\n",
              run_js(view, "raw", kMarkdownPreviewMain).toString());
    EXPECT_EQ("new words", run_js(view, "document.querySelector(\"p[data-ls='3']\").textContent",
                                  kMarkdownPreviewMain)
                               .toString());

    // The new text is one line: the last block now starts at line 5.
    // Escape: opened and closed, nothing changed; a double-click right after opens nothing.
    QTest::qWait(450);
    events_.clear();
    double_click(view, "p[data-ls='5']");
    ASSERT_TRUE(wait_for_events(1));
    QTest::keyClicks(input, "zz");
    QTest::keyClick(input, Qt::Key_Escape);
    ASSERT_TRUE(wait_for_events(2));
    double_click(view, "p[data-ls='1']");
    // Time for an unwanted EditBegin to arrive before the events are counted.
    QTest::qWait(300);
    ASSERT_EQ(2u, events_.size());
    EXPECT_EQ(PreviewEditKind::EditBegin, events_[0].kind);
    EXPECT_EQ(PreviewEditKind::EditEnd, events_[1].kind);
    EXPECT_EQ(
        0, run_js(view, "document.querySelectorAll('.qel-block-edit').length", kMarkdownPreviewMain)
               .toInt());
    EXPECT_EQ("last", run_js(view, "document.querySelector(\"p[data-ls='5']\").textContent",
                             kMarkdownPreviewMain)
                          .toString());

    // Undo inside the field; then the last block emptied takes the blank line before it along.
    QTest::qWait(450);
    events_.clear();
    double_click(view, "p[data-ls='5']");
    ASSERT_TRUE(wait_for_events(1));
    QTest::keyClicks(input, "x");
    // A single x replaces the whole text without Ctrl+A, so the field opens with its content
    // selected. Undo then brings "last" back.
    ASSERT_TRUE(wait_for_js(view, "document.activeElement.value === 'x'", kMarkdownPreviewMain));
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(wait_for_js(view, "document.activeElement.value === 'last'", kMarkdownPreviewMain));
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Delete);
    ASSERT_TRUE(wait_for_js(view, "document.activeElement.value === ''", kMarkdownPreviewMain));
    QTest::mouseClick(input, Qt::LeftButton, {}, centre_of(view, "h1"));
    ASSERT_TRUE(wait_for_events(3));
    EXPECT_EQ(PreviewEditKind::Edit, events_[1].kind);
    EXPECT_EQ(5, events_[1].ls);
    EXPECT_EQ(6, events_[1].le);
    EXPECT_EQ("", events_[1].text);
    EXPECT_EQ("# Title\nintro\n\nnew words\n",
              run_js(view, "raw", kMarkdownPreviewMain).toString());
}

// Blocks off the view are laid out only near it, so the page's height above the view changes
// when it renders itself again: an edit far down must still leave the same block at the top.
TEST_F(MarkdownPreview, AnEditFarDownKeepsTheBlockAtTheTopOfTheView) {
    QString text = QStringLiteral("# Long\n\n");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Block %1 one\ntwo\nthree\nfour\nfive\nsix\n\n").arg(i);
    QWidget* view = show(text);
    ASSERT_NE(nullptr, view);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Scrolled straight to the middle: every block above was skipped, never laid out.
    run_js(view, "window.scrollTo(0, document.documentElement.scrollHeight / 2)", kMain);
    QTest::qWait(300);
    // Finds the first paragraph that reaches below the view's top edge and gives its start line
    // and rounded offset, such as "1052 -12". The edit happens further down, so that line number
    // is still the same afterwards.
    const QString top_block =
        "(() => { const b = [...document.querySelectorAll('#content > p')]"
        ".find(p => p.getBoundingClientRect().bottom > 0);"
        " return b.getAttribute('data-ls') + ' ' + Math.round(b.getBoundingClientRect().top); })()";
    const QString before = run_js(view, top_block, kMain).toString();
    // The first paragraph starting in the lower half: visible, so it can be clicked, and below the
    // one whose position is compared.
    const QString edited =
        run_js(view,
               "[...document.querySelectorAll('#content > p')].find(p => "
               "p.getBoundingClientRect().top > window.innerHeight / 2).getAttribute('data-ls')",
               kMain)
            .toString();
    ASSERT_FALSE(edited.isEmpty());
    QWidget* input = input_of(view);
    double_click(view, "p[data-ls='" + edited + "']");
    ASSERT_TRUE(wait_for_events(1));
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(input, "short");
    ASSERT_TRUE(wait_for_js(view, "document.activeElement.value === 'short'", kMain));
    // A point near the view's corner is enough to take the focus from the field and commit;
    // looking for an element such as the heading would give a point far above the view.
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(wait_for_events(3));
    // The page has rendered itself again, and its scroll position must settle before it is
    // measured.
    QTest::qWait(300);
    EXPECT_EQ(before, run_js(view, top_block, kMain).toString());
}

}  // namespace
