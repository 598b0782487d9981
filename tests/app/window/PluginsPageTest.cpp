// The plug-ins page of a window over the build's plug-in folder: one row per loaded plug-in in
// load order with the host's state, the web plug-ins after them, and a switch flipped on the page
// reaching the host, the stored list of disabled plug-ins and View > Appearance.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "WindowFakes.h"
#include "XvfbSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/frame/UiThemeDocument.h"
#include "app/search/FileSets.h"
#include "app/settings/PluginRow.h"
#include "app/settings/PluginsPanel.h"
#include "app/settings/ToggleSwitch.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {

namespace {

const QString kSheetId = QStringLiteral("com.editor.theme.sheet-gradients");

QStringList theme_ids(const QMenu* menu) {
    QStringList ids;
    for (const QAction* action : menu->actions())
        if (!action->data().toString().isEmpty()) ids << action->data().toString();
    return ids;
}

QStringList row_states(const PluginsPanel& panel) {
    QStringList states;
    for (const PluginRowInfo& row : panel.rows())
        states << row.id + (row.core ? " core" : row.enabled ? " on" : " off");
    return states;
}

// The switch of the row named `name`, once the rows a rebuild replaced are gone.
ToggleSwitch* switch_of(const PluginsPanel& panel, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const PluginRow* row : panel.findChildren<PluginRow*>(QStringLiteral("pluginRow")))
        if (row->info().name == name) return row->toggle();
    return nullptr;
}

class PluginsPage : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &host});
    }
    void TearDown() override {
        ThemeManager::instance().register_themes({});
        FileSets::set_document_patterns({});
        WindowTest::TearDown();
    }

    editor::PluginManager host;
};

TEST_F(PluginsPage, RowsFollowTheHostAndASwitchTurnsTheThemePluginOff) {
    QSettings().setValue("plugins/disabled", QStringList{"org.qel.vcs.git"});
    auto window = make_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->load_plugins(std::filesystem::path(QEL_BUILT_PLUGIN_DIR));
    auto* panel = qobject_cast<PluginsPanel*>(window->plugins_panel());
    ASSERT_NE(nullptr, panel);

    QStringList expected;
    for (const auto& plugin : host.plugins()) {
        const QString id = QString::fromUtf8(plugin.info->id);
        expected << id + (host.is_enabled(plugin.info->id) ? " on" : " off");
    }
    EXPECT_GE(expected.size(), 5);
    EXPECT_TRUE(expected.contains("org.qel.vcs.git off"));
    EXPECT_TRUE(expected.contains(kSheetId + " on"));
    EXPECT_EQ(expected, row_states(*panel));

    window->on_activity(QStringLiteral("plugin"));
    ASSERT_TRUE(panel->isVisible());
    QTRY_VERIFY(theme_ids(window->appearance_menu()).contains("paper-gradients"));
    ToggleSwitch* toggle = switch_of(*panel, QStringLiteral("Paper · Gradients"));
    ASSERT_NE(nullptr, toggle);
    ASSERT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(17, 9));
    EXPECT_FALSE(host.is_enabled(kSheetId.toStdString()));
    EXPECT_EQ((QStringList{"org.qel.vcs.git", kSheetId}),
              QSettings().value("plugins/disabled").toStringList());
    QTRY_VERIFY(!theme_ids(window->appearance_menu()).contains("paper-gradients"));

    // Loading the web plug-ins refreshes the page: the flip stays, the web rows follow.
    window->load_web_plugins(std::filesystem::path(QEL_TEST_WEBPLUGIN_DIR));
    expected.replace(expected.indexOf(kSheetId + " on"), kSheetId + " off");
    expected << "org.qel.webpaint core"
             << "org.qel.mermaid_preview core"
             << "org.qel.html_view core";
    EXPECT_EQ(expected, row_states(*panel));
    toggle = switch_of(*panel, QStringLiteral("Paper · Gradients"));
    ASSERT_NE(nullptr, toggle);
    EXPECT_FALSE(toggle->isChecked());
}

// Pixels of an editor area screenshot whose channels differ by more than 60: keyword and comment
// colours; plain text and the backgrounds of both schemes are near grey.
int coloured_pixels(const QString& shot) {
    const QImage image(shot);
    int count = 0;
    for (int y = 120; y < 760 && y < image.height(); ++y)
        for (int x = 420; x < 1260 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            count += high - low > 60 ? 1 : 0;
        }
    return count;
}

// A copy of the program whose plug-in folder holds only the highlighter, on a C header: its
// keywords are coloured; the Plugins item and the row's switch turn the highlighter off, Ctrl+Q
// ends the run with the id stored, and a second start shows plain text and the switch off.
TEST(PluginsPageEndToEnd, SwitchingTheHighlighterOffLastsIntoTheNextStart) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "convert", "python3");
    const QString header = QStringLiteral("/usr/include/stdio.h");
    if (!QFile::exists(header)) GTEST_SKIP() << "libc6-dev is not installed";
    int display = 130;
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        qel_test::QelHome home;
        const QString app = home.dir("tmp") + "/app";
        const QString work = home.dir("work");
        ASSERT_TRUE(QDir().mkpath(app + "/plugins"));
        ASSERT_TRUE(QFile::copy(QEL_BINARY, app + "/qel"));
        QFile::setPermissions(app + "/qel", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(QEL_BUILT_PLUGIN_DIR "/libtree_highlight.so",
                                app + "/plugins/libtree_highlight.so"));
        ASSERT_TRUE(QFile::copy(header, work + "/stdio.h"));
        if (light) {
            QDir().mkpath(home.config("Brenx"));
            QFile conf(home.config("Brenx/Qel.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write("[appearance]\nmode=light\n");
        }
        const QString accent = load_builtin_ui_theme(false, light).accent.name();
        const QString shots = home.dir("tmp");
        // The rail's fourth cell is the Plugins item whatever the menu bar's height (under 49);
        // the switch is the accent-coloured pill at the right of the 270-pixel side panel.
        const QString script =
            QStringLiteral(
                "start() {\n"
                "  '%1/qel' stdio.h & pid=$!\n"
                "  for i in $(seq 1 150); do\n"
                "    w=$(xdotool search --name '^stdio.h' 2>/dev/null | head -1)\n"
                "    [ -n \"$w\" ] && break; sleep 0.1\n"
                "  done\n"
                "  [ -z \"$w\" ] && { kill $pid; exit 3; }\n"
                "  sleep 1.5\n"
                "  import -window root '%2'/$1-text.png\n"
                "  xdotool mousemove 24 197 click 1\n"
                "  sleep 1\n"
                "  import -window root '%2'/$1-page.png\n"
                "}\n"
                "pill() {\n"
                "  convert '%2'/$1-page.png -crop 76x500+240+0 +repage txt:- | grep -i '%3' |\n"
                "    awk -F'[,:]' '{ if (n == 0 || $1 < x0) x0 = $1; if ($1 > x1) x1 = $1;\n"
                "      if (n == 0 || $2 < y0) y0 = $2; if ($2 > y1) y1 = $2; n++ }\n"
                "      END { if (n > 0) printf \"%d %d\\n\", 240 + (x0 + x1) / 2, (y0 + y1) / 2 "
                "}'\n"
                "}\n"
                "start first\n"
                "at=$(pill first)\n"
                "echo \"first=$at\"\n"
                "[ -z \"$at\" ] && { kill $pid; exit 5; }\n"
                "xdotool mousemove $at click 1\n"
                "sleep 0.5\n"
                "import -window root '%2'/first-off.png\n"
                "xdotool windowfocus --sync $w\n"
                "xdotool key ctrl+q\n"
                "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                "kill -0 $pid 2>/dev/null && { kill $pid; exit 4; }\n"
                "python3 -c \"import configparser, os; c = configparser.ConfigParser("
                "interpolation=None); c.read(os.environ['XDG_CONFIG_HOME'] + '/Brenx/Qel.conf'); "
                "print('disabled=' + c['plugins']['disabled'])\"\n"
                "start second\n"
                "echo \"second=$(pill second)\"\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(app, shots, accent);
        int status = -1;
        const QString out = run_on_display(home, script, work, display, &status);
        display += 10;
        ASSERT_EQ(0, status) << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression("first=\\d+ \\d+"))) << out.toStdString();
        EXPECT_TRUE(out.contains("disabled=org.qel.tree_highlight\n")) << out.toStdString();
        EXPECT_TRUE(out.endsWith("second=")) << out.toStdString();
        const int before = coloured_pixels(shots + "/first-text.png");
        const int after = coloured_pixels(shots + "/second-text.png");
        EXPECT_GT(before, 500);
        EXPECT_LT(after, 50);
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        const QString scheme = light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const char* name :
             {"first-text", "first-page", "first-off", "second-text", "second-page"})
            QFile::copy(shots + "/" + name + ".png", QStringLiteral(QEL_APP_TEST_OUTPUT) +
                                                         "/plugins-xvfb-" + scheme + "-" + name +
                                                         ".png");
    }
}

}  // namespace

}  // namespace qel_app::test
