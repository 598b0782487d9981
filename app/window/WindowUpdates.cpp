/*
 * Shows the About box and takes an update from its first notice to the restart. A request installs
 * at once when the service is ready; when an update is merely available it starts the download and
 * sets install_when_ready_, and on_update_state_changed() finishes the job later. The dialog, the
 * request and the finished download all end in install_update_now(), where installing_update_ lets
 * one attempt run at a time.
 */
#include "app/window/WindowUpdates.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <utility>

#include "app/frame/AppInfo.h"
#include "app/settings/updates/UpdateDialog.h"
#include "app/settings/updates/UpdateService.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"

namespace qel_app {

namespace {

// Width in pixels, as QFontMetrics measures it, beyond which the text of the pill is cut.
constexpr int kPillTextWidth = 220;

// Clears the flag on every way out of an install attempt.
class AttemptFlag {
  public:
    // The flag has to be tested before this object is made: a second one on the same flag would
    // clear it on leaving while the first attempt still runs.
    explicit AttemptFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~AttemptFlag() { flag_ = false; }
    AttemptFlag(const AttemptFlag&) = delete;
    AttemptFlag& operator=(const AttemptFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace

QString qt_source_url() {
    const QString version = QStringLiteral(QT_VERSION_STR);
    // The host macro has to be a plain string literal, as it is joined with the path at compile
    // time. For a version a.b.c the first placeholder becomes a.b and the second a.b.c.
    return QStringLiteral(QEL_QT_SOURCE_HOST "/archive/qt/%1/%2/single/")
        .arg(version.section(QLatin1Char('.'), 0, 1), version);
}

WindowUpdates::WindowUpdates(MainWindow& window, WindowPrompts& prompts,
                             WindowNeighbours& neighbours)
    : window_(window), prompts_(prompts), neighbours_(neighbours) {}

void WindowUpdates::on_action_about() {
    const QString qt_version = QStringLiteral(QT_VERSION_STR);
    const QString url = qt_source_url();
    const QString text =
        MainWindow::tr("<b>Qel</b> v%1<br>Cross-platform extensible text editor.<br>")
            .arg(application_version()) +
        MainWindow::tr("Built with Qt %1.").arg(qt_version) + QStringLiteral("<br><br>") +
        MainWindow::tr("Copyright © Brenx. All rights reserved.");
    const QString informative =
        MainWindow::tr("This program uses the Qt toolkit %1 under the terms of the GNU Lesser "
                       "General Public License version 3 (LGPLv3). Qt is linked dynamically, and "
                       "you may replace the Qt libraries shipped with this program with your own "
                       "interface-compatible builds.<br><br>Qt source code: %2<br><br>Full "
                       "licence texts are in the <i>licenses</i> folder of this installation.")
            .arg(qt_version, url);
    // The position in this list is the answer choose() gives, so the tests for 0, 1 and 2 below
    // and the default button 3 have to follow any change of order.
    const QList<PromptButton> buttons = {
        {MainWindow::tr("Third-Party Notices…"), QMessageBox::ActionRole},
        {MainWindow::tr("LGPL Compliance…"), QMessageBox::ActionRole},
        {MainWindow::tr("Qt Sources"), QMessageBox::ActionRole},
        {QString(), QMessageBox::RejectRole, QMessageBox::Close},
    };
    // Close gives 3 and closing the box otherwise gives -1; neither matches a case below, so
    // nothing is opened. The format is rich text because both texts hold tags.
    const int answer = prompts_.choose(&window_, QMessageBox::NoIcon, MainWindow::tr("About Qel"),
                                       text, informative, buttons, 3, Qt::RichText);
    if (answer == 0)
        open_installed_document(QStringLiteral("THIRD-PARTY-NOTICES.txt"));
    else if (answer == 1)
        open_installed_document(QStringLiteral("LGPL-COMPLIANCE.txt"));
    else if (answer == 2)
        QDesktopServices::openUrl(QUrl(url));
}

void WindowUpdates::open_installed_document(const QString& name) {
    const QString folder = neighbours_.program_folder();
    // An unknown folder keeps the path empty, because QDir would take an empty folder for the
    // current directory and look for the document there.
    const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(name);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        prompts_.message(&window_, QMessageBox::Warning, MainWindow::tr("Document not found"),
                         MainWindow::tr("%1 is missing from this installation.").arg(name) +
                             QStringLiteral("\n\n") +
                             MainWindow::tr("Please ask for a copy at %1.")
                                 .arg(QStringLiteral(QEL_CONTACT_ADDRESS)),
                         QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void WindowUpdates::on_action_check_updates() {
    updates::UpdateDialog dialog(&window_, &neighbours_.update_service());
    // The dialog lives on the stack and is captured by reference; it is also the sender, so the
    // connection is gone once it is destroyed.
    QObject::connect(&dialog, &updates::UpdateDialog::installRequested, &window_, [this, &dialog] {
        if (installing_update_) return;
        // The dialog closes just when the install was started; when the user keeps a window open
        // or the service declines, it stays.
        if (install_update_now()) dialog.accept();
    });
    prompts_.modal(dialog);
}

void WindowUpdates::update_update_pill() {
    QToolButton* pill = window_.update_pill();
    if (pill == nullptr) return;
    const updates::UpdateService& service = neighbours_.update_service();
    // In any other state the pill is hidden, so a text left from an earlier update is not seen.
    if (service.state() != updates::UpdateService::Ready) {
        pill->hide();
        return;
    }
    const QString text = MainWindow::tr("Update %1 ready").arg(service.version());
    // The tooltip carries the full text, as the pill itself may show it shortened.
    pill->setToolTip(text);
    pill->setText(QFontMetrics(pill->font()).elidedText(text, Qt::ElideRight, kPillTextWidth));
    pill->show();
}

bool WindowUpdates::install_update_now() {
    if (installing_update_) return false;
    // Stays set while ask_before_quit() runs, so a request that comes in during its questions
    // returns false instead of starting a second attempt.
    AttemptFlag attempt(installing_update_);
    // The order matters: the service is not asked to install unless the quit was agreed to.
    return window_.ask_before_quit() && neighbours_.update_service().install_and_restart();
}

void WindowUpdates::on_update_requested() {
    updates::UpdateService& service = neighbours_.update_service();
    if (service.state() == updates::UpdateService::Ready) {
        install_update_now();
    } else if (service.state() == updates::UpdateService::Available) {
        // Set before download() so that a state reported during that very call already finds the
        // window waiting.
        install_when_ready_ = true;
        service.download();
    }
}

void WindowUpdates::on_update_state_changed(int state) {
    if (!install_when_ready_) return;
    // A download that ended without an update cancels the wish; otherwise a later, unrelated
    // download would install unasked.
    if (state == updates::UpdateService::Idle || state == updates::UpdateService::Error) {
        install_when_ready_ = false;
    } else if (state == updates::UpdateService::Ready) {
        install_when_ready_ = false;
        // Runs from the event loop, once the service has returned from its notice, since the
        // install may ask questions and restart the program. With the window as context the call
        // is dropped if the window is destroyed first.
        QTimer::singleShot(0, &window_, [this] {
            window_.raise();
            window_.activateWindow();
            QApplication::alert(&window_);
            install_update_now();
        });
    }
}

}  // namespace qel_app
