// The PDF tab in a real window: opening by suffix and with passwords, and every key of the
// menus and the tab firing exactly one action while the tab is current.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/FindBar.h"
#include "app/rich/ZoomModel.h"
#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfSearchModel.h"
#include "app/viewers/PdfToolbar.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/window/TabKinds.h"
#include "app/window/ViewerKinds.h"
#include "tests/app/viewers/PdfFixtures.h"

namespace qel_app::test {

namespace {

// Runs a real main window with PDF tabs in it. The fixture installs the viewer kinds before it
// makes the window, and clears them once the window is gone. Each test copies the same PDF into a
// temporary folder, opens it through the window and inspects the tab that became current. One test
// varies the suffix and the encryption; the other sends key sequences to the focused widget and
// counts the QAction signals that follow.
class PdfWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        install_viewer_kinds();
        window = make_window();
    }
    void TearDown() override {
        window.reset();
        // The kinds live outside the fixture, so whatever is installed here would stay in force
        // for the next test.
        tab_kinds() = {};
        WindowTest::TearDown();
    }
    // A copy of links.pdf under `name`; with `user`/`owner`, encrypted by qpdf.
    QString copy(const QString& name, const char* user = nullptr, const char* owner = nullptr) {
        const QString path = dir.filePath(name);
        // Only a null `user` asks for a plain copy. An empty string still encrypts, giving a file
        // that has an owner password but opens without one.
        if (user == nullptr) {
            EXPECT_TRUE(QFile::copy(pdf_fixture("links.pdf"), path));
        } else if (!run_tool("qpdf", {"--encrypt", user, owner, "256", "--",
                                      pdf_fixture("links.pdf"), path})) {
            // An empty path tells the caller that qpdf did not run through, so it can skip instead
            // of failing.
            return {};
        }
        return path;
    }
    PdfViewerWidget* current_pdf() const {
        // Null both when there is no tab and when the current one is of another kind, so tests
        // assert on it before use.
        return qobject_cast<PdfViewerWidget*>(window->current_tab());
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(PdfWindow, SuffixInCapitalsAndPasswords) {
    const QString report = copy("REPORT.PDF");
    ASSERT_TRUE(window->open_file(report, false, std::nullopt));
    ASSERT_NE(current_pdf(), nullptr);
    EXPECT_EQ(window->tabs()->tabText(0).toStdString(), "REPORT.PDF");
    EXPECT_EQ(current_pdf()->page_count(), 6);

    const QString owner_only = copy("owner.pdf", "", "owner");
    // The plain file has been checked by now; without qpdf only the encrypted part is lost.
    if (owner_only.isEmpty()) GTEST_SKIP() << "qpdf missing";
    ASSERT_TRUE(window->open_file(owner_only, false, std::nullopt));
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join("|").toStdString();
    ASSERT_NE(current_pdf(), nullptr);
    EXPECT_EQ(current_pdf()->path(), wpath(owner_only));

    const QString locked = copy("locked.pdf", "user", "owner");
    // Counted before the attempt, to show that the refused file leaves no tab behind.
    const int tabs = window->tabs()->count();
    // While a session is being opened, a refusal goes to stderr and no prompt appears. The mode is
    // switched back right after the call.
    window->set_opening_from_session(true, "owner");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window->open_file(locked, false, std::nullopt));
    const std::string err = testing::internal::GetCapturedStderr();
    window->set_opening_from_session(false);
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(window->tabs()->count(), tabs);
    EXPECT_NE(std::string::npos,
              err.find(("Open: The PDF is protected by a password and cannot be opened: " + locked)
                           .toStdString()))
        << err;
}

TEST_F(PdfWindow, EveryKeyOfMenusAndTabFiresOneAction) {
    const QString path = copy("keys.pdf");
    ASSERT_TRUE(window->open_file(path, false, std::nullopt));
    PdfViewerWidget* tab = current_pdf();
    ASSERT_NE(tab, nullptr);
    window->resize(1100, 800);
    window->show();
    window->activateWindow();
    // Qt matches shortcuts only in an active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Source Control is enabled once a version-control plug-in is loaded; here by hand.
    QAction* source_control = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == MainWindow::tr("&Source Control")) source_control = a;
    ASSERT_NE(source_control, nullptr);
    source_control->setEnabled(true);

    std::map<QAction*, int> fired;
    QList<QAction*> actions = window->findChildren<QAction*>();
    // The action is also the context object, so the connection goes when the action does. `fired`
    // is captured by reference and keeps one count per action.
    for (QAction* a : std::as_const(actions))
        QObject::connect(a, &QAction::triggered, a, [&fired, a] { ++fired[a]; });
    // Source Control is recognised by its pointer, the others by their object names, which the
    // table below lists.
    auto name_of = [&](QAction* a) {
        return a == source_control ? QStringLiteral("sourceControl") : a->objectName();
    };

    // A search with hits on several pages for F3 and Shift+F3 to step through.
    tab->start_find();
    tab->on_needle_changed(QStringLiteral("Page"));
    tab->apply_needle();
    // The search runs on while events are processed, so the hits are counted only when it reports
    // that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->searching(); }, 30'000));
    const int hits = tab->search_model()->rowCount({});
    ASSERT_EQ(hits, 6);

    // The order matters, as each check builds on the state left by the row before. The current
    // result goes 0, 1, 2, 1 and the zoom 110, 120, 110, 100.
    const struct {
        const char* key;
        const char* action;
        std::function<void()> check;
    } cases[] = {
        {"Ctrl+F", "find", [&] { EXPECT_TRUE(tab->find_bar()->isVisible()); }},
        {"F3", "findNext", [&] { EXPECT_EQ(tab->view()->current_result(), 1); }},
        {"F3", "findNext", [&] { EXPECT_EQ(tab->view()->current_result(), 2); }},
        {"Shift+F3", "findPrev", [&] { EXPECT_EQ(tab->view()->current_result(), 1); }},
        {"Ctrl+G", "goToLine", [&] { EXPECT_TRUE(tab->toolbar()->page_edit()->hasFocus()); }},
        {"Ctrl+=", "pdfZoomIn", [&] { EXPECT_EQ(tab->zoom()->zoom(), 110); }},
        {"Ctrl++", "pdfZoomIn", [&] { EXPECT_EQ(tab->zoom()->zoom(), 120); }},
        {"Ctrl+-", "pdfZoomOut", [&] { EXPECT_EQ(tab->zoom()->zoom(), 110); }},
        {"Ctrl+0", "pdfActualSize", [&] { EXPECT_EQ(tab->zoom()->zoom(), 100); }},
        {"Ctrl+1", "pdfFitWidth",
         [&] { EXPECT_EQ(tab->zoom()->fit(), ZoomModel::FitMode::Width); }},
        {"Ctrl+2", "pdfFitPage", [&] { EXPECT_EQ(tab->zoom()->fit(), ZoomModel::FitMode::Page); }},
        {"Ctrl+Shift+G", "sourceControl",
         [&] { EXPECT_EQ(window->side_page().toStdString(), "git"); }},
    };
    // Starts from the first hit, so that the first F3 lands on 1.
    tab->view()->set_current_result(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        fired.clear();
        // An earlier key may have moved the focus, as Ctrl+G does to the page field; every key
        // starts from the view again.
        tab->view()->setFocus(Qt::OtherFocusReason);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keySequence(target, QKeySequence(QString::fromLatin1(c.key)));
        QStringList names;
        // An action that fired twice is named twice, and a key that reached nothing leaves the
        // list empty. Either way the comparison with the single expected name fails.
        for (const auto& [action, n] : fired)
            for (int i = 0; i < n; ++i) names << name_of(action);
        EXPECT_EQ(names, QStringList{QString::fromLatin1(c.action)});
        c.check();
    }
}

}  // namespace

}  // namespace qel_app::test
