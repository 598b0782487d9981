/*
 * Answers false for any list, the empty one included, without reading it.
 */
#include "QuarantineSession.h"

namespace qel_app {

bool drop_quarantined_from_session(const QStringList& paths) {
    Q_UNUSED(paths);
    return false;
}

}  // namespace qel_app
