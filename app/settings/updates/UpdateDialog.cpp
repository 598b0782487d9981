/*
 * Shows the update service's state in a modal window and turns clicks into calls on that service.
 * The constructor builds the widgets, connects to the service and starts a manual check unless the
 * service already has something to show. From then on a stateChanged signal runs show_state, which
 * sets the text and rewires both buttons, while progressChanged goes straight to the bar. The
 * dialog keeps no update state of its own, and closing it through reject cancels a check or
 * download still under way.
 */
#include "app/settings/updates/UpdateDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/editor/ThemeWhenShown.h"
#include "app/frame/Packaging.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/updates/UpdateService.h"

namespace qel_app::updates {

// A null service selects the shared instance. The service is not owned and goes on after the
// dialog closes.
UpdateDialog::UpdateDialog(QWidget* parent, UpdateService* service)
    : QDialog(parent), service_(service != nullptr ? service : &UpdateService::instance()) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(tr("Update"));
    setModal(true);
    setMinimumWidth(420);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("udText"));
    text_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("udProgress"));
    progress_->setRange(0, 100);
    progress_->hide();
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("udPrimary"));
    secondary_ = new QPushButton(this);
    secondary_->setObjectName(QStringLiteral("udSecondary"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(progress_);
    layout->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(secondary_);
    row->addWidget(primary_);
    layout->addLayout(row);

    new ThemeWhenShown(this, [this] { apply_theme(); });
    apply_theme();

    // The connections come before check(), which changes the state before it returns and, with no
    // manifest address, has already failed by then.
    connect(service_, &UpdateService::stateChanged, this, &UpdateDialog::show_state);
    connect(service_, &UpdateService::progressChanged, progress_, &QProgressBar::setValue);
    const UpdateService::State state = service_->state();
    // A check in progress, or an update that is offered, loading, ready or installing, is shown as
    // it stands.
    if (state == UpdateService::Idle || state == UpdateService::UpToDate ||
        state == UpdateService::Error)
        service_->check(UpdateService::Manual);
    // Without a new check no stateChanged arrives, so the label and buttons are filled in here.
    show_state();
}

void UpdateDialog::apply_theme() {
    const ThemeManager& theme = ThemeManager::instance();
    // Each arg() call fills the lowest markers left, so the order matters: five names take %1 to
    // %5, the radius takes %6 and the last two names take %7 and %8. The selectors rely on the
    // object names set in the constructor; a style sheet writes the namespace separator as two
    // hyphens.
    setStyleSheet(
        QStringLiteral(
            "qel_app--updates--UpdateDialog { background:%1; }"
            "QLabel#udText { color:%2; }"
            "QProgressBar#udProgress { border:1px solid %3; border-radius:3px; background:%4; "
            "height:6px; text-align:center; color:transparent; }"
            "QProgressBar#udProgress::chunk { background:%5; border-radius:3px; }"
            "QPushButton { color:%2; background:%4; border:1px solid %3; border-radius:%6px; "
            "padding:4px 14px; min-width:64px; }"
            "QPushButton:hover { border-color:%5; }"
            "QPushButton#udPrimary { color:%7; background:%5; border-color:%5; }"
            "QPushButton#udPrimary:disabled { background:%8; border-color:%8; }")
            .arg(theme.bg.name(), theme.text.name(), theme.border.name(), theme.panel.name(),
                 theme.accent.name())
            .arg(theme.radius)
            .arg(theme.accentText.name(), theme.accentDim.name()));
}

// Rebuilds the window from the service's current state, so calling it twice in a row is harmless.
// The buttons first return to visible and enabled, and the cases then change what differs.
void UpdateDialog::show_state() {
    const UpdateService::State state = service_->state();
    primary_->show();
    primary_->setEnabled(true);
    secondary_->show();
    progress_->setVisible(state == UpdateService::Downloading);
    // Handlers of the previous state must go, or they would add up: a click in Ready would also
    // call download() from Available.
    disconnect(primary_, &QPushButton::clicked, nullptr, nullptr);
    disconnect(secondary_, &QPushButton::clicked, nullptr, nullptr);

    const QString version = service_->version();
    // The action points to a virtual member, so QDialog::reject still runs this class's reject()
    // and its cancelling.
    const auto secondary = [this](const QString& text, void (QDialog::*action)()) {
        secondary_->setText(text);
        connect(secondary_, &QPushButton::clicked, this, action);
    };
    switch (state) {
        case UpdateService::Idle:
        case UpdateService::Checking:
            text_->setText(tr("Checking for updates…"));
            primary_->hide();
            secondary(tr("Cancel"), &QDialog::reject);
            break;
        case UpdateService::UpToDate:
            // UpToDate also stands for a newer version that this system is too old to run; the
            // requirement text is set just in that case.
            if (service_->requirement_text().isEmpty())
                text_->setText(tr("The latest version is already installed — %1.")
                                   .arg(QCoreApplication::applicationVersion()));
            else
                text_->setText(tr("Version %1 requires %2 or later.")
                                   .arg(version, service_->requirement_text()));
            primary_->hide();
            secondary(tr("Close"), &QDialog::accept);
            break;
        case UpdateService::Available: {
            // For example, 157286400 bytes reads as 150.00 MiB in an English locale.
            const QString size = QLocale().formattedDataSize(service_->asset().size, 2,
                                                             QLocale::DataSizeIecFormat);
            text_->setText(tr("Version %1 is available · %2").arg(version, size));
            if (self_update_allowed()) {
                primary_->setText(tr("Download"));
                connect(primary_, &QPushButton::clicked, service_, &UpdateService::download);
            } else {
                primary_->setText(tr("Open Download Page"));
                connect(primary_, &QPushButton::clicked, this, [this] {
                    QDesktopServices::openUrl(download_page_url());
                    accept();
                });
            }
            secondary(tr("Later"), &QDialog::reject);
            break;
        }
        case UpdateService::Downloading:
            text_->setText(tr("Downloading version %1…").arg(version));
            // progressChanged comes only when the percentage changes, so the bar needs its
            // starting value here.
            progress_->setValue(service_->progress());
            primary_->hide();
            secondary(tr("Cancel"), &QDialog::reject);
            break;
        case UpdateService::Ready:
            text_->setText(tr("Version %1 is ready to install. The application will close and "
                              "start again automatically, already updated.")
                               .arg(version));
            primary_->setText(tr("Install and Restart"));
            connect(primary_, &QPushButton::clicked, this, [this] {
                // Disabled before the signal, so a second click cannot repeat the request while
                // the owner is still handling it.
                primary_->setEnabled(false);
                emit installRequested();
                // When the installer was not started the service can still be Ready, with no
                // stateChanged to enable the button again.
                show_state();
            });
            secondary(tr("Later"), &QDialog::reject);
            break;
        case UpdateService::Installing:
            text_->setText(tr("Installation is already underway. The application will close "
                              "shortly and start again automatically, already updated."));
            primary_->hide();
            secondary(tr("Close"), &QDialog::accept);
            break;
        case UpdateService::Error:
            text_->setText(service_->error_text());
            primary_->setText(tr("Retry"));
            connect(primary_, &QPushButton::clicked, this,
                    [this] { service_->check(UpdateService::Manual); });
            secondary(tr("Close"), &QDialog::reject);
            break;
    }
    fit_text();
}

// A shown dialog keeps its size when the text grows, and a wrapped label lost its last lines.
void UpdateDialog::fit_text() {
    // Applies the pending layout first, so the height is worked out from the new text.
    layout()->activate();
    const int w = std::max(width(), minimumWidth());
    const int h = heightForWidth(w);
    // The window grows but does not shrink: at a height of 120, a need of 150 resizes it and a
    // need of 90 does nothing.
    if (h > height()) resize(w, h);
}

// Escape comes here as well as the buttons. In Available, Ready and Installing the service is left
// alone, so a dialog opened later shows the same state again.
void UpdateDialog::reject() {
    const UpdateService::State state = service_->state();
    if (state == UpdateService::Checking || state == UpdateService::Downloading) service_->cancel();
    QDialog::reject();
}

}  // namespace qel_app::updates
