/*
 * Holds the one shared TabKinds table, made at first call.
 */
#include "app/window/TabKinds.h"

namespace qel_app {

PdfTabDriver::~PdfTabDriver() = default;

TabKinds& tab_kinds() {
    static TabKinds kinds;
    return kinds;
}

}  // namespace qel_app
