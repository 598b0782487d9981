// A real window in a child process with its own XDG home: a tab widget of three document tabs and
// a status bar, driven with the mouse and repainted by a theme switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/FontManager.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

// Run only as the child of the test below.
TEST(EditorWindowChild, DISABLED_Run) {
    // The parent test sets this variable. Without it the run did not come from the parent and
    // stops here, before any settings are read.
    const QString out = qEnvironmentVariable("QEL_EDITOR_WINDOW_OUT");
    ASSERT_FALSE(out.isEmpty());
    FontManager::register_fonts();
    ThemeManager& theme = ThemeManager::instance();
    theme.load_settings();
    // The new home holds no settings, so the theme must be the default dark one; the switch to
    // light below relies on that start.
    ASSERT_EQ(QStringLiteral("slate"), theme.theme_id);
    ASSERT_FALSE(theme.is_light);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tabs = new EditorTabWidget(&window);
    auto* status = new EditorStatusBar(&window);
    layout->addWidget(tabs, 1);
    layout->addWidget(status);
    auto* bar = qobject_cast<EditorTabBar*>(tabs->tabBar());
    // The cast gives null if the tab widget carries some other kind of bar, and all the mouse
    // steps below need this one.
    ASSERT_NE(nullptr, bar);
    // The dirty state goes in twice, as a star on the text and as the tab's data.
    const auto add = [&](const QString& name, bool dirty) {
        const int i = tabs->addTab(new test::BlankTab, dirty ? name + "*" : name);
        tabs->setTabToolTip(i, "/home/user/" + name);
        tabs->tabBar()->setTabData(i, dirty);
    };
    add("one.txt", false);
    add("two.md", true);
    add("three.cpp", false);
    QObject::connect(tabs, &QTabWidget::tabCloseRequested, tabs, [tabs](int index) {
        QWidget* page = tabs->widget(index);
        // removeTab takes the page out without deleting it, so the page is deleted here.
        tabs->removeTab(index);
        delete page;
    });
    QObject::connect(bar, &EditorTabBar::newTabRequested, tabs, [&] { add("untitled", false); });
    status->set_cursor_position(1, 1);
    status->set_encoding("UTF-8");
    status->set_eol("LF");
    status->set_file_kind("TXT");
    window.resize(820, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    tabs->setCurrentIndex(1);
    // Tab 1 is "two.md"; once it is closed, "three.cpp" moves from index 2 to 1.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->close_zone(1).center());
    ASSERT_EQ(2, tabs->count());
    EXPECT_EQ(QStringLiteral("three.cpp"), tabs->tabText(1));

    const QRect last = bar->tabRect(bar->count() - 1);
    const QPoint free_part(last.right() + 40, last.center().y());
    // The point is 40 pixels beyond the last tab and must still be inside the bar, or the double
    // click would miss it.
    ASSERT_LT(free_part.x(), bar->width());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, free_part);
    ASSERT_EQ(3, tabs->count());
    EXPECT_EQ(QStringLiteral("untitled"), tabs->tabText(2));

    const auto sample = [&](const test::Grab& g) {
        // A corner of a tab that is not the current one shows the bar's chrome.
        const QPoint in_bar = bar->mapTo(&window, bar->tabRect(0).topLeft() + QPoint(3, 3));
        const QPoint in_status = status->mapTo(&window, QPoint(5, status->height() - 4));
        // The bar's colour is entry 0 and the status bar's entry 1.
        return QList<QColor>{g.pixel(in_bar.x(), in_bar.y()),
                             g.pixel(in_status.x(), in_status.y())};
    };
    const test::Grab before(&window);
    before.save("editor-window-before");
    // A copy, because the theme object changes in place when the scheme is switched.
    const QColor dark_chrome = theme.chrome;
    EXPECT_TRUE(test::near(dark_chrome, sample(before)[0]));
    EXPECT_TRUE(test::near(dark_chrome, sample(before)[1]));

    theme.set_kind(1);
    ASSERT_TRUE(theme.is_light);
    // If the two chromes were alike, the colour checks below would pass even without a repaint.
    ASSERT_FALSE(test::near(dark_chrome, theme.chrome));
    // Lets the queued style and paint work run before the second grab.
    QApplication::processEvents();
    const test::Grab after(&window);
    after.save("editor-window-after");
    EXPECT_TRUE(test::near(theme.chrome, sample(after)[0]));
    EXPECT_TRUE(test::near(theme.chrome, sample(after)[1]));
    EXPECT_NE(before.image, after.image);
}

// Theme and fonts are kept per process and settings are read from the home folder, so the window
// gets its own process with an empty home, where neither the user's settings nor other tests'
// changes can reach it.
TEST(EditorWindow, ARealWindowClosesAddsAndRepaints) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QEL_EDITOR_WINDOW_OUT", QStringLiteral(QEL_APP_TEST_OUTPUT));
    QProcess child;
    child.setProcessEnvironment(env);
    // Joins standard error to standard output, so the log printed on failure has both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable again. Both flags are needed: the filter alone would still skip a
    // test whose name starts with DISABLED_.
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=EditorWindowChild.DISABLED_Run"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString log = QString::fromUtf8(child.readAll());
    // Tells a crash from a finished run; the exit code means something only after a normal exit.
    EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
    EXPECT_EQ(0, child.exitCode()) << log.toStdString();
    // A filter that matches no test can also end with code 0, so the log has to say that one test
    // really passed.
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    for (const char* name : {"before", "after"}) {
        EXPECT_TRUE(
            QFile::exists(QStringLiteral(QEL_APP_TEST_OUTPUT "/editor-window-%1.png").arg(name)));
    }
}
