// The update dialog: what it shows and offers in each state, which closes stop the service, and
// its looks in a light and a dark scheme (app-output/update-dialog-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include "app/settings/updates/UpdateDialog.h"
#include "app/settings/updates/UpdateService.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

using namespace qel_app;
using namespace qel_app::updates;
using namespace qel_app::test;

namespace {

// A copy of what the dialog shows at one moment. It holds strings, not widgets, so it stays valid
// when the dialog changes afterwards.
struct Shown {
    QString text;
    bool progress;
    QString primary;  // empty: hidden
    QString secondary;
};

// Reads the widgets by object name. findChild returns null for an unknown name and the result is
// used unchecked, so a renamed widget crashes here and both sides must change together. isHidden
// is asked instead of isVisible because most dialogs here are never shown: isVisible would be
// false for every child, while isHidden tells only what the dialog itself hid.
Shown shown(UpdateDialog& dialog) {
    auto* primary = dialog.findChild<QPushButton*>("udPrimary");
    return {dialog.findChild<QLabel*>("udText")->text(),
            !dialog.findChild<QProgressBar*>("udProgress")->isHidden(),
            primary->isHidden() ? QString() : primary->text(),
            dialog.findChild<QPushButton*>("udSecondary")->text()};
}

}  // namespace

// The loop opens a new dialog on each state; the part after it keeps one dialog open and drives
// the service under it. Rows that check on opening end in Error before their own text can be read,
// so their texts are compared in the second part.
TEST(UpdateDialog, EachStateAndWhatItsButtonsDo) {
    TempHome home;
    AppVersion app_version{"1.7.1"};
    // This address counts as no server being configured, so a check fails at once, inside the
    // call, and the test needs no event loop.
    QSettings().setValue("updates/manifestUrl", "https://example.com/releases.json");
    // Built with the same default locale as the dialog's text, so the test passes in any language
    // setting. In English 3 << 20 bytes reads "3.00 MiB".
    const QString size = QLocale().formattedDataSize(3 << 20, 2, QLocale::DataSizeIecFormat);
    struct Case {
        UpdateService::State state;
        QString error, requirement;
        Shown expected;
        bool checks_on_open;
    };
    const Case cases[] = {
        {UpdateService::Idle, {}, {}, {"Checking for updates…", false, {}, "Cancel"}, true},
        {UpdateService::Checking, {}, {}, {"Checking for updates…", false, {}, "Cancel"}, false},
        {UpdateService::UpToDate, {}, {},
         {"The latest version is already installed — 1.7.1.", false, {}, "Close"}, true},
        {UpdateService::Available, {}, {},
         {"Version 1.8 is available · " + size, false, "Download", "Later"}, false},
        {UpdateService::Downloading, {}, {}, {"Downloading version 1.8…", true, {}, "Cancel"}, false},
        {UpdateService::Ready, {}, {},
         {"Version 1.8 is ready to install. The application will close and start again "
          "automatically, already updated.",
          false, "Install and Restart", "Later"},
         false},
        {UpdateService::Installing, {}, {},
         {"Installation is already underway. The application will close shortly and start again "
          "automatically, already updated.",
          false, {}, "Close"},
         false},
        {UpdateService::Error, "Something failed.", {}, {"Something failed.", false, "Retry", "Close"},
         true},
    };
    for (const Case& c : cases) {
        UpdateService service;
        // The state is set before the spy exists, so the spy counts only the changes that opening
        // the dialog causes.
        service.set_state_for_tests(c.state, "1.8", c.error, c.requirement, 3 << 20, 40);
        QSignalSpy states(&service, &UpdateService::stateChanged);
        UpdateDialog dialog(nullptr, &service);
        // A plain int, so that a failure prints the state's number.
        const int state = c.state;
        // Opening on a settled state checks at once (which fails here: no server answers).
        EXPECT_EQ(c.checks_on_open, states.count() > 0) << state;
        // The check has already failed by now, so the dialog must show the service's error and not
        // the text of the state it was opened on.
        if (c.checks_on_open) {
            EXPECT_EQ(UpdateService::Error, service.state()) << state;
            EXPECT_EQ(service.error_text(), shown(dialog).text);
            continue;
        }
        const Shown s = shown(dialog);
        EXPECT_EQ(c.expected.text, s.text) << state;
        EXPECT_EQ(c.expected.progress, s.progress) << state;
        EXPECT_EQ(c.expected.primary, s.primary) << state;
        EXPECT_EQ(c.expected.secondary, s.secondary) << state;
        // The percentage given to the service above must reach the bar although no progress signal
        // came after the dialog was built.
        if (c.state == UpdateService::Downloading) {
            EXPECT_EQ(40, dialog.findChild<QProgressBar*>("udProgress")->value());
        }
    }

    // The texts of the settled states, shown as a state change arrives.
    UpdateService service;
    // Opened in Checking, where the dialog starts no check of its own, so the settled states below
    // can be set without being replaced by an error.
    service.set_state_for_tests(UpdateService::Checking, "1.8");
    UpdateDialog dialog(nullptr, &service);
    service.set_state_for_tests(UpdateService::UpToDate, "1.8");
    EXPECT_EQ("The latest version is already installed — 1.7.1.", shown(dialog).text);
    EXPECT_EQ(QString(), shown(dialog).primary);
    // Going through Checking makes the second UpToDate a real change of state. With a requirement
    // text the same state no longer says that the latest version is installed, but which system
    // the new one needs.
    service.set_state_for_tests(UpdateService::Checking, "1.8");
    service.set_state_for_tests(UpdateService::UpToDate, "1.8", {}, "Linux 6.9");
    EXPECT_EQ("Version 1.8 requires Linux 6.9 or later.", shown(dialog).text);
    service.set_state_for_tests(UpdateService::Error, "1.8", "Something failed.");
    EXPECT_EQ((Shown{"Something failed.", false, "Retry", "Close"}).text, shown(dialog).text);
    EXPECT_EQ("Retry", shown(dialog).primary);
    // Retry checks again; the progress bar follows the percentage.
    dialog.findChild<QPushButton*>("udPrimary")->click();
    // No waiting is needed: the check that Retry starts has failed before click() returns.
    EXPECT_EQ(UpdateService::Error, service.state());
    EXPECT_TRUE(service.error_text().startsWith("Could not reach the update server"));

    service.set_state_for_tests(UpdateService::Ready, "1.8");
    // The dialog only asks for the installation. Nothing but this spy listens, so the service
    // stays Ready after each press.
    QSignalSpy install(&dialog, &UpdateDialog::installRequested);
    dialog.findChild<QPushButton*>("udPrimary")->click();
    EXPECT_EQ(1, install.count());
    // The owner declined (unsaved documents kept): still Ready, the button works again.
    EXPECT_TRUE(dialog.findChild<QPushButton*>("udPrimary")->isEnabled());
    dialog.findChild<QPushButton*>("udPrimary")->click();
    // The count runs on from the first press, so 2 means one more request.
    EXPECT_EQ(2, install.count()) << "one press, one request";
}

// Closing ends work in progress and keeps a result: Checking and Downloading fall back to Idle,
// while Available, Ready and Installing stay as they were.
TEST(UpdateDialog, CloseStopsACheckOrDownloadLaterDoesNot) {
    TempHome home;
    struct Case {
        UpdateService::State state;
        // The button is clicked; otherwise reject() is called, which is also where QDialog takes
        // the Escape key and the window's close.
        bool by_button;  // else the window's close
        UpdateService::State after;
    };
    const Case cases[] = {
        {UpdateService::Checking, true, UpdateService::Idle},
        {UpdateService::Downloading, true, UpdateService::Idle},
        {UpdateService::Downloading, false, UpdateService::Idle},
        {UpdateService::Available, true, UpdateService::Available},
        {UpdateService::Ready, true, UpdateService::Ready},
        {UpdateService::Installing, true, UpdateService::Installing},
    };
    for (const Case& c : cases) {
        UpdateService service;
        service.set_state_for_tests(c.state, "1.8");
        UpdateDialog dialog(nullptr, &service);
        // Shown first, or the check at the end that the dialog is no longer visible would hold
        // without any close.
        dialog.show();
        if (c.by_button)
            dialog.findChild<QPushButton*>("udSecondary")->click();
        else
            dialog.reject();
        EXPECT_EQ(c.after, service.state()) << int(c.state);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(UpdateDialogLooks, LightAndDark) {
    TempHome home;
    for (const char* scheme : {"light", "dark"}) {
        // The theme is chosen before the dialog is built, and its colours are the ones the pixels
        // are compared with.
        const ThemeManager& theme = use_theme("slate", scheme);
        for (const auto state : {UpdateService::Downloading, UpdateService::Ready}) {
            UpdateService service;
            service.set_state_for_tests(state, "1.8", {}, {}, 3 << 20, 62);
            UpdateDialog dialog(nullptr, &service);
            dialog.show();
            // Lets the pending show, layout and paint events run before the picture is taken.
            QApplication::processEvents();
            const Grab grab(&dialog);
            // Gives one picture for each state and scheme, such as update-dialog-ready-dark.
            grab.save(QStringLiteral("update-dialog-%1-%2")
                          .arg(state == UpdateService::Ready ? "ready" : "downloading", scheme));
            // A point just inside the top left corner, in the margin, where only the background is
            // painted.
            EXPECT_TRUE(near(theme.bg, grab.pixel(3, 3))) << scheme;
            auto* primary = dialog.findChild<QPushButton*>("udPrimary");
            // Ready offers the button; Downloading hides it and has no accent to sample there.
            if (!primary->isHidden()) {
                // Six pixels in from the left edge at half height: past the border and before the
                // centred label. A button 32 high gives (6, 16), which mapTo turns into the
                // dialog's coordinates.
                const QPoint inside = primary->mapTo(&dialog, QPoint(6, primary->height() / 2));
                EXPECT_TRUE(near(theme.accent, grab.pixel(inside.x(), inside.y()), 12)) << scheme;
            }
        }
    }
}
