// The window's roads to scanner exclusions over the real service and a scripted helper: the
// automatic road (setting, scanner mode, broad folders asked about, covered ones skipped), the
// asked road, the status-bar reports of this window's own requests, and the platform's helper,
// with which nothing is offered at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QStatusBar>
#include <QTest>

#include <mutex>

#include "WindowFakes.h"
#include "app/frame/SettingsStore.h"
#include "app/settings/defender/DefenderService.h"
#include "app/window/WindowDefender.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app::test {

namespace {

using defender::DefenderService;

// Excludes what it is given, but for the folders it refuses; `code` 1 is a declined elevation.
class ScriptedHelper final : public defender::Helper {
  public:
    explicit ScriptedHelper(int mode) : mode_(mode) {}
    defender::ExclusionResult add(const QStringList& folders) override {
        std::lock_guard lock(mutex_);
        calls.push_back(folders);
        if (code != 0) return {code, {}};
        for (const QString& f : folders)
            if (!refused.contains(f)) list << f;
        return {0, list};
    }
    int status() override { return mode_; }
    std::vector<QStringList> sent() {
        std::lock_guard lock(mutex_);
        return calls;
    }

    int code = 0;
    QStringList refused;
    QStringList list;

  private:
    std::mutex mutex_;
    std::vector<QStringList> calls;
    int mode_;
};

class DefenderWindow : public WindowTest {
  protected:
    // A service in `mode` over its own helper; `stored` is the exclusion list it starts from.
    void make_service(int mode, const QStringList& stored = {}) {
        QSettings().setValue("defender/exclusions", stored);
        // The service reads the home folder once, when it is made.
        const QByteArray old_home = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        helper = std::make_shared<ScriptedHelper>(mode);
        helper->list = stored;
        service = std::make_unique<DefenderService>(helper);
        qputenv("HOME", old_home);
        EXPECT_EQ(home, service->home_folder());
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->state() == mode; }, 5000));
        neighbours->defender_service = service.get();
    }
    void set_auto(bool on) {
        SettingsStore::instance().set_value("settings/search/autoDefenderExclude", on);
    }
    // The status bar's message, but for the window's standing "Ready".
    QString status(MainWindow& window) const {
        const QString text = window.statusBar()->currentMessage();
        return text == "Ready" ? QString() : text;
    }

    std::shared_ptr<ScriptedHelper> helper;
    std::unique_ptr<DefenderService> service;
    const QString home = "/home/tester";
    const QString kTitle = "Exclude from Microsoft Defender";
};

QString question(const QStringList& folders) {
    return "Exclude from Microsoft Defender: Microsoft Defender will not scan files in these "
           "folders. Searching them right after a restart becomes several times faster. Windows "
           "will ask for permission.\n\n" +
           folders.join('\n');
}

}  // namespace

TEST(DefenderPaths, JoinedWithNativeSeparators) {
    EXPECT_EQ("", join_native_paths({}));
    EXPECT_EQ("/a, /b/c", join_native_paths({"/a", "/b/c"}));
}

// Off by the setting, passive or undetermined: the automatic road does nothing, while the asked
// road still asks (and Cancel sends nothing).
TEST_F(DefenderWindow, TheAutomaticRoadNeedsTheSettingAndAnActiveScanner) {
    struct Case {
        const char* name;
        int mode;
        bool setting;
    };
    for (const Case& c : {Case{"setting off", defender::Active, false},
                          Case{"passive", defender::Passive, true},
                          Case{"undetermined", defender::Unknown, true}}) {
        SCOPED_TRACE(c.name);
        make_service(c.mode);
        set_auto(c.setting);
        auto window = make_window();
        prompts->asked.clear();
        window->maybe_exclude_from_defender({home + "/proj", "/"});
        EXPECT_TRUE(prompts->asked.isEmpty());

        prompts->choices[kTitle] = 1;
        window->ask_defender_exclusion({home + "/proj"});
        EXPECT_EQ(QStringList{question({home + "/proj"})}, prompts->asked);
        EXPECT_EQ(QStringList({"Exclude", "Cancel"}),
                  QStringList({prompts->last_buttons[0].text, prompts->last_buttons[1].text}));
        EXPECT_EQ(QMessageBox::RejectRole, prompts->last_buttons[1].role);
        EXPECT_EQ(1, prompts->last_default);
        QTest::qWait(30);
        EXPECT_TRUE(helper->sent().empty());
        window.reset();
        service.reset();
    }
}

// Active and switched on: folders below the home are sent at once, the root, the home and its
// ancestors are asked about first, and covered folders are neither asked for nor sent.
TEST_F(DefenderWindow, BroadFoldersAreAskedAboutAndCoveredOnesSkipped) {
    const QString parent = "/home";
    make_service(defender::Active, {"/srv/done"});
    set_auto(true);
    auto window = make_window();
    prompts->choices[kTitle] = 0;
    EXPECT_TRUE(window->defender_needs_exclusion({"/srv/done/inner", "/srv/other"}));
    EXPECT_FALSE(window->defender_needs_exclusion({"/srv/done/inner"}));
    window->maybe_exclude_from_defender(
        {home + "/proj", "/", "/srv/done/inner", home, parent, "/srv/other"});
    EXPECT_EQ(QStringList{question({"/", home, parent})}, prompts->asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->sent().size() == 2; }, 5000));
    EXPECT_EQ(QStringList({home + "/proj", "/srv/other"}), helper->sent()[0]);
    EXPECT_EQ(QStringList({"/", home, parent}), helper->sent()[1]);
    const QString added = "Excluded from Microsoft Defender: /, " + home + ", " + parent;
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(*window) == added; }, 5000))
        << status(*window).toStdString();

    // Everything covered now: no box, nothing sent.
    prompts->asked.clear();
    window->ask_defender_exclusion({home + "/proj/sub", "/srv/done"});
    window->maybe_exclude_from_defender({"/srv/other/x"});
    QTest::qWait(30);
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(size_t(2), helper->sent().size());
    EXPECT_FALSE(window->defender_needs_exclusion({"/srv/other/x"}));
}

// A failure is all that is shown even when other folders were added; a declined elevation
// shows nothing; each of two windows reports only its own request.
TEST_F(DefenderWindow, ReportsAreTheRequestingWindowsOwn) {
    make_service(defender::Active);
    auto first = make_window();
    auto second = make_window();
    helper->refused = {"/b"};
    first->request_defender_exclusion({"/a", "/b", "relative"});
    second->request_defender_exclusion({"/c"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !status(*first).isEmpty() && !status(*second).isEmpty(); }, 5000));
    EXPECT_EQ("Could not exclude from Microsoft Defender: /b, relative. Exclusions may be blocked "
              "by a policy or by Tamper Protection.",
              status(*first));
    EXPECT_EQ("Excluded from Microsoft Defender: /c", status(*second));

    first->statusBar()->clearMessage();
    helper->code = 1;
    first->request_defender_exclusion({"/d"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->sent().size() == 3; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(status(*first).isEmpty());
    EXPECT_EQ("Excluded from Microsoft Defender: /c", status(*second));
}

// The folders panel's folder entry asks about its one folder.
TEST_F(DefenderWindow, TheFoldersPanelsRequestAsks) {
    make_service(defender::Passive);
    auto window = make_window();
    prompts->choices[kTitle] = 0;
    emit window->project_panel()->excludeFromDefenderRequested("/srv/one");
    EXPECT_EQ(QStringList{question({"/srv/one"})}, prompts->asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->sent().size() == 1; }, 5000));
    EXPECT_EQ(QStringList{"/srv/one"}, helper->sent()[0]);
}

// The platform's helper can exclude nothing: no entry, no question, nothing sent.
TEST_F(DefenderWindow, ThePlatformHelperOffersNothing) {
    service = std::make_unique<DefenderService>(defender::make_platform_helper());
    const QString home = service->home_folder();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return service->state() == int(defender::Unavailable); }, 5000));
    neighbours->defender_service = service.get();
    set_auto(true);
    auto window = make_window();
    window->maybe_exclude_from_defender({home + "/proj", "/"});
    window->ask_defender_exclusion({home + "/proj"});
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_FALSE(window->defender_needs_exclusion({home + "/proj"}));
}

}  // namespace qel_app::test
