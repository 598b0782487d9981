/*
 * Checks the text by position: hyphens at indexes 8, 13, 18 and 23, and hex digits of either case
 * at the other 32.
 */
#include "app/workspace/RecoveryId.h"

namespace qel_app {

bool is_recovery_id(const QString& id) {
    if (id.size() != 36) return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
            continue;
        }
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace qel_app
