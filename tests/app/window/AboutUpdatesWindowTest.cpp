// The About box and the window's update roads: the box's texts and buttons, the documents beside
// the program (and the one missing), the pill that follows the service, one install attempt at a
// time while the save question is open, the settings page's Update that downloads first and
// installs once ready (or forgets a failed download), and a restart stopped by a cancelled save
// question.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "WindowFakes.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/AppInfo.h"
#include "app/frame/Restart.h"
#include "app/frame/SettingsStore.h"
#include "app/settings/updates/UpdateDialog.h"
#include "app/settings/updates/UpdateService.h"
#include "app/window/WindowUpdates.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

namespace qel_app::test {

namespace {

using updates::UpdateService;

// Records what the window hands to the desktop instead of opening it.
class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    UrlRecorder() {
        for (const char* scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"file", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class AboutUpdatesWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        neighbours->updates = &service;
        // The save question is asked even with recovery records on.
        SettingsStore::instance().set_value("settings/session/keepUnsaved", false);
    }
    // A dirty text tab, so that every install and restart asks first.
    void make_dirty(MainWindow& window) {
        window.on_action_new();
        auto* text = qobject_cast<EditorWidget*>(window.current_tab());
        ASSERT_NE(nullptr, text);
        text->controller()->type_text("unsaved");
        ASSERT_TRUE(text->is_dirty());
    }
    int save_questions() const {
        int n = 0;
        for (const QString& q : prompts->asked) n += q.startsWith("Unsaved changes: ") ? 1 : 0;
        return n;
    }

    UpdateService service;
    UrlRecorder urls;
    QTemporaryDir folder;
};

}  // namespace

TEST_F(AboutUpdatesWindow, AboutNamesTheVersionsAndItsButtonsInOrder) {
    auto window = make_window();
    prompts->choices["About Qel"] = 3;
    window->on_action_about();
    ASSERT_EQ(1, prompts->asked.size());
    const QString qt = QT_VERSION_STR;
    EXPECT_EQ("About Qel: <b>Qel</b> v" + application_version() +
                  "<br>Cross-platform extensible text editor.<br>Built with Qt " + qt +
                  ".<br><br>Copyright © Brenx. All rights reserved.",
              prompts->asked[0]);
    EXPECT_EQ(Qt::RichText, prompts->last_format);
    const QString url = "https://download.qt.io/archive/qt/" + qt.section('.', 0, 1) + "/" + qt +
                        "/single/";
    EXPECT_EQ(url, qt_source_url());
    EXPECT_TRUE(prompts->last_informative.startsWith(
        "This program uses the Qt toolkit " + qt + " under the terms of the GNU Lesser General "
        "Public License version 3 (LGPLv3)."));
    EXPECT_TRUE(prompts->last_informative.contains("Qt source code: " + url + "<br><br>"));
    ASSERT_EQ(4, prompts->last_buttons.size());
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        texts << prompts->last_buttons[i].text;
        EXPECT_EQ(QMessageBox::ActionRole, prompts->last_buttons[i].role);
    }
    EXPECT_EQ(QStringList({"Third-Party Notices…", "LGPL Compliance…", "Qt Sources"}), texts);
    EXPECT_EQ(QMessageBox::Close, prompts->last_buttons[3].standard);
    EXPECT_EQ(3, prompts->last_default);
    EXPECT_TRUE(urls.opened.isEmpty());
}

// Each button opens its document or the sources; a missing document is reported instead.
TEST_F(AboutUpdatesWindow, AboutButtonsOpenTheInstalledDocuments) {
    write_under(folder.path(), "THIRD-PARTY-NOTICES.txt", "notices");
    write_under(folder.path(), "LGPL-COMPLIANCE.txt", "lgpl");
    neighbours->folder_of_program = folder.path();
    auto window = make_window();
    const QList<QUrl> expected = {QUrl::fromLocalFile(folder.filePath("THIRD-PARTY-NOTICES.txt")),
                                  QUrl::fromLocalFile(folder.filePath("LGPL-COMPLIANCE.txt")),
                                  QUrl(qt_source_url())};
    for (int button = 0; button < 3; ++button) {
        prompts->choices["About Qel"] = button;
        window->on_action_about();
    }
    EXPECT_EQ(expected, urls.opened);

    QFile::remove(folder.filePath("THIRD-PARTY-NOTICES.txt"));
    urls.opened.clear();
    prompts->asked.clear();
    prompts->answers["Document not found"] = QMessageBox::Ok;
    prompts->choices["About Qel"] = 0;
    window->on_action_about();
    ASSERT_EQ(2, prompts->asked.size());
    EXPECT_TRUE(prompts->asked[1].startsWith(
        "Document not found: THIRD-PARTY-NOTICES.txt is missing from this installation.\n\n"))
        << prompts->asked[1].toStdString();
    EXPECT_TRUE(urls.opened.isEmpty());
}

// The build puts the notices and licence texts beside the program.
TEST(AboutDocuments, LieBesideTheProgram) {
    const QDir dir(QFileInfo(QStringLiteral(QEL_BINARY)).path());
    for (const char* name : {"THIRD-PARTY-NOTICES.txt", "LGPL-COMPLIANCE.txt",
                             "licenses/LGPL-3.0.txt", "licenses/GPL-3.0.txt",
                             "licenses/RE2-BSD-3-Clause.txt", "licenses/Apache-2.0.txt",
                             "licenses/libzip-BSD-3-Clause.txt", "licenses/zlib.txt",
                             "licenses/npm-assets.txt"})
        EXPECT_GT(QFileInfo(dir.filePath(name)).size(), 100) << name;
}

TEST_F(AboutUpdatesWindow, ThePillShowsOnlyAReadyUpdateElided) {
    auto window = make_window();
    QToolButton* pill = window->update_pill();
    const QString version = "12.0.0-preview-build-with-a-very-long-name-that-goes-on-and-on";
    for (int state = UpdateService::Idle; state <= UpdateService::Error; ++state) {
        SCOPED_TRACE(state);
        service.set_state_for_tests(UpdateService::State(state), version);
        EXPECT_EQ(state == UpdateService::Ready, !pill->isHidden());
    }
    service.set_state_for_tests(UpdateService::Ready, version);
    EXPECT_EQ("Update " + version + " ready", pill->toolTip());
    EXPECT_TRUE(pill->text().endsWith(QChar(0x2026))) << pill->text().toStdString();
    EXPECT_LE(QFontMetrics(pill->font()).horizontalAdvance(pill->text()), 220);
    service.set_state_for_tests(UpdateService::UpToDate, version);
    EXPECT_TRUE(pill->isHidden());
}

// A second Install while the first one's save question is open is no second attempt; the pill's
// click opens the same dialog.
TEST_F(AboutUpdatesWindow, TwoInstallClicksMakeOneAttempt) {
    auto window = make_window();
    make_dirty(*window);
    service.set_state_for_tests(UpdateService::Ready, "2.0.0");
    updates::UpdateDialog* shown = nullptr;
    int result = -1;
    prompts->drive_dialog = [&shown, &result](QDialog& dialog) {
        shown = qobject_cast<updates::UpdateDialog*>(&dialog);
        ASSERT_NE(nullptr, shown);
        emit shown->installRequested();
        result = shown->result();
        shown = nullptr;
    };
    prompts->while_asking = [&shown](const QString& title) {
        if (title == "Unsaved changes" && shown != nullptr) emit shown->installRequested();
    };
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    window->update_pill()->click();
    EXPECT_EQ(1, save_questions());
    EXPECT_NE(int(QDialog::Accepted), result);

    // Once the attempt ended, the next click tries again.
    window->on_action_check_updates();
    EXPECT_EQ(2, save_questions());
}

// Update on the settings page while the update still has to be downloaded: it downloads and,
// once ready, installs (here the save question is refused); a failed download forgets the wish.
TEST_F(AboutUpdatesWindow, SettingsUpdateDownloadsThenInstallsOrForgets) {
    LoopbackServer server(QString(), QString(), 0);
    ASSERT_TRUE(server.ok());
    const QByteArray installer("#!/bin/sh\nexit 0\n");
    server.put("setup.sh", installer);
    server.publish("99.0", QJsonArray{asset_json(server.url("setup.sh"), "setup.sh", installer)});
    AppVersion running("1.0.0");
    updates::UpdateLimits limits;
    limits.inactivity_ms = 400;
    limits.request_timeout_ms = 5000;
    service.set_limits(limits);
    auto window = make_window();
    make_dirty(*window);
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    const auto reach = [this](UpdateService::State state) {
        return QTest::qWaitFor([&] { return service.state() == state; }, 15000);
    };

    // An address the server does not have: the download fails and nothing is installed later.
    server.publish("99.0", QJsonArray{asset_json(server.url("gone.sh"), "gone.sh", installer)});
    service.check(UpdateService::Manual);
    ASSERT_TRUE(reach(UpdateService::Available));
    window->on_settings_update_requested();
    ASSERT_TRUE(reach(UpdateService::Error));
    service.set_state_for_tests(UpdateService::Ready, "99.0");
    QTest::qWait(20);
    EXPECT_EQ(0, save_questions());

    // Downloaded first, then installed once ready (here the save question is refused).
    server.publish("99.0", QJsonArray{asset_json(server.url("setup.sh"), "setup.sh", installer)});
    service.set_state_for_tests(UpdateService::Idle, QString());
    service.check(UpdateService::Manual);
    ASSERT_TRUE(reach(UpdateService::Available));
    window->on_settings_update_requested();
    EXPECT_EQ(0, save_questions());
    ASSERT_TRUE(reach(UpdateService::Ready));
    EXPECT_TRUE(QTest::qWaitFor([&] { return save_questions() == 1; }, 5000));
    EXPECT_EQ(UpdateService::Ready, service.state());

    // Ready now: Update installs at once.
    window->on_settings_update_requested();
    EXPECT_EQ(2, save_questions());
}

TEST_F(AboutUpdatesWindow, ACancelledSaveQuestionStopsARestart) {
    auto window = make_window();
    make_dirty(*window);
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    window->restart_when_allowed();
    QTest::qWait(20);
    EXPECT_EQ(1, save_questions());
    EXPECT_FALSE(restart_requested());
    EXPECT_EQ(0, quitting.count());
}

}  // namespace qel_app::test

#include "AboutUpdatesWindowTest.moc"
