#pragma once

#include <QObject>

namespace qel_app {

// Stand-in for the update service until it is built: it never downloads or installs anything.
class UpdateService : public QObject {
    Q_OBJECT

  public:
    // The state of a service that started an installer.
    static constexpr int kInstalling = 6;

    static UpdateService& instance();

    int state() const { return 0; }

  private:
    UpdateService() = default;
};

namespace updates {

// Nothing is ever downloaded, so nothing is left to remove.
void remove_stale_downloads();

// False: no installer is ever started, so there is none to wait for.
bool wait_for_installer();

}  // namespace updates

}  // namespace qel_app
