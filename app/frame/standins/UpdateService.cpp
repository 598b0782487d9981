/*
 * One object, created on first use and never deleted, and two update functions that do nothing.
 */
#include "app/frame/standins/UpdateService.h"

namespace qel_app {

UpdateService& UpdateService::instance() {
    static UpdateService* service = new UpdateService;
    return *service;
}

namespace updates {

void remove_stale_downloads() {}

bool wait_for_installer() {
    return false;
}

}  // namespace updates

}  // namespace qel_app
