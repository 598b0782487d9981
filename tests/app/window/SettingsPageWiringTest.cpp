// The window's answers to its settings screen: Escape goes back to the working area with the side
// page marked, a rule file opens as a tab, and clearing the caches clears each open project's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/services/DocumentCache.h"
#include "app/settings/SettingsView.h"
#include "app/window/ActivityBar.h"

namespace qel_app::test {

namespace {

class SettingsPageWiring : public WindowTest {};

TEST_F(SettingsPageWiring, CloseOpenFileAndClearCaches) {
    QTemporaryDir dir;
    const QString project_file = dir.path() + "/p/.qel/.qelproject";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/p/.qel/cache"));
    {
        QFile f(project_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "folders": [{"path": ".."}]})");
    }
    const QString rule_file = dir.path() + "/rules.gitignore";
    {
        QFile f(rule_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("build/\n");
    }
    auto window = make_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* view = qobject_cast<SettingsView*>(window->settings_view());
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(window->open_project(project_file));

    window->show_settings_page();
    EXPECT_EQ(view, window->main_stack()->currentWidget());
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(0, window->main_stack()->currentIndex());
    EXPECT_EQ("files", window->activity_bar()->active());

    const int tabs = window->tabs()->count();
    emit view->openFileRequested(rule_file);
    EXPECT_EQ(tabs + 1, window->tabs()->count());

    ASSERT_TRUE(QDir(project_doc_cache_dir(project_file)).exists());
    emit view->clearProjectCachesRequested();
    EXPECT_FALSE(QDir(project_doc_cache_dir(project_file)).exists());
}

}  // namespace

}  // namespace qel_app::test
