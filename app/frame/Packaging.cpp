#include "app/frame/Packaging.h"

namespace qel_app {

bool is_packaged() {
    return false;
}

bool self_update_allowed() {
    return !is_packaged();
}

}  // namespace qel_app
