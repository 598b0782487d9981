#include "app/window/WindowDefender.h"

#include <QDir>

#include "app/frame/SettingsStore.h"
#include "app/settings/defender/DefenderService.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"

namespace qel_app {

namespace {

constexpr int kFailedMs = 10000;
constexpr int kAddedMs = 6000;

}  // namespace

QString join_native_paths(const QStringList& folders) {
    QStringList native;
    for (const QString& folder : folders) native << QDir::toNativeSeparators(folder);
    return native.join(QStringLiteral(", "));
}

WindowDefender::WindowDefender(MainWindow& window, WindowPrompts& prompts,
                               WindowNeighbours& neighbours)
    : window_(window), prompts_(prompts), neighbours_(neighbours) {}

void WindowDefender::maybe_exclude_from_defender(const QStringList& folders) {
    if (!SettingsStore::instance().value(QStringLiteral("settings/search/autoDefenderExclude")).toBool())
        return;
    const defender::DefenderService& service = neighbours_.defender();
    if (service.state() != defender::Active) return;
    QStringList broad;
    QStringList others;
    for (const QString& folder :
         defender::DefenderService::uncovered_paths(folders, service.exclusions()))
        (defender::is_broad_folder(folder, service.home_folder()) ? broad : others) << folder;
    if (!others.isEmpty()) request_defender_exclusion(others);
    if (!broad.isEmpty()) ask_defender_exclusion(broad);
}

void WindowDefender::ask_defender_exclusion(const QStringList& folders) {
    const defender::DefenderService& service = neighbours_.defender();
    // Nothing on this system can exclude a folder: no question that could only fail.
    if (service.state() == defender::Unavailable) return;
    const QStringList remaining =
        defender::DefenderService::uncovered_paths(folders, service.exclusions());
    if (remaining.isEmpty()) return;
    QStringList native;
    for (const QString& folder : remaining) native << QDir::toNativeSeparators(folder);
    const QString text =
        MainWindow::tr("Microsoft Defender will not scan files in these folders. Searching them "
                       "right after a restart becomes several times faster. Windows will ask for "
                       "permission.\n\n%1")
            .arg(native.join(QLatin1Char('\n')));
    const int answer = prompts_.choose(
        &window_, QMessageBox::Question, MainWindow::tr("Exclude from Microsoft Defender"), text,
        QString(),
        {{MainWindow::tr("Exclude"), QMessageBox::AcceptRole},
         {MainWindow::tr("Cancel"), QMessageBox::RejectRole}},
        1);
    if (answer == 0) request_defender_exclusion(remaining);
}

void WindowDefender::request_defender_exclusion(const QStringList& folders) {
    defender::DefenderService& service = neighbours_.defender();
    if (!std::exchange(defender_connected_, true)) {
        QObject::connect(&service, &defender::DefenderService::cancelled, &window_,
                         [this](int id) { defender_requests_.remove(id); });
        QObject::connect(&service, &defender::DefenderService::finished, &window_,
                         [this](int id, const QStringList& added, const QStringList& failed) {
                             report_defender_result(id, added, failed);
                         });
    }
    defender_requests_.insert(service.request_exclusion(folders));
}

void WindowDefender::report_defender_result(int id, const QStringList& added,
                                            const QStringList& failed) {
    if (!defender_requests_.remove(id)) return;
    if (!failed.isEmpty()) {
        window_.show_status(
            MainWindow::tr("Could not exclude from Microsoft Defender: %1. Exclusions may be "
                           "blocked by a policy or by Tamper Protection.")
                .arg(join_native_paths(failed)),
            kFailedMs);
    } else if (!added.isEmpty()) {
        window_.show_status(
            MainWindow::tr("Excluded from Microsoft Defender: %1").arg(join_native_paths(added)),
            kAddedMs);
    }
}

bool WindowDefender::needs_exclusion(const QStringList& folders) const {
    return neighbours_.defender().needs_exclusion(folders);
}

}  // namespace qel_app
