/*
 * Returns the version compiled in through QEL_VERSION, a string literal macro.
 */
#include "app/frame/AppInfo.h"

namespace qel_app {

QString application_version() {
    return QStringLiteral(QEL_VERSION);
}

}  // namespace qel_app
