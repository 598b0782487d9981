/*
 * Registers ChangeItem and lists of it by name with Qt's meta-type system; the static's
 * initializer runs only once.
 */
#include "app/viewers/ChangeItem.h"

namespace qel_app {

void register_change_item_types() {
    static const int registered = [] {
        qRegisterMetaType<ChangeItem>("qel_app::ChangeItem");
        qRegisterMetaType<QList<ChangeItem>>("QList<qel_app::ChangeItem>");
        return qRegisterMetaType<QList<ChangeItem>>("QVector<qel_app::ChangeItem>");
    }();
    (void)registered;
}

}  // namespace qel_app
