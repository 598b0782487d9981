/*
 * Hands out one object, created on first use and never deleted; stop() only sets a flag.
 */
#include "ContentIndexService.h"

namespace qel_app {

ContentIndexService& ContentIndexService::instance() {
    static ContentIndexService* service = new ContentIndexService;
    return *service;
}

void ContentIndexService::stop() {
    stopped_ = true;
}

}  // namespace qel_app
