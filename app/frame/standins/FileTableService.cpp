/*
 * One object, created on first use and never deleted; shutdown() sets a flag.
 */
#include "FileTableService.h"

namespace qel_app {

FileTableService& FileTableService::instance() {
    static FileTableService* service = new FileTableService;
    return *service;
}

void FileTableService::shutdown() {
    shut_down_ = true;
}

}  // namespace qel_app
