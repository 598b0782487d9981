/*
 * Without an override is_packaged() is false and self-update is allowed; set_packaged_override()
 * changes both answers for the whole process.
 */
#include "app/frame/Packaging.h"

namespace qel_app {

namespace {

std::optional<bool>& packaged_override() {
    static std::optional<bool> value;
    return value;
}

}  // namespace

bool is_packaged() {
    return packaged_override().value_or(false);
}

bool self_update_allowed() {
    return !is_packaged();
}

void set_packaged_override(std::optional<bool> packaged) {
    packaged_override() = packaged;
}

}  // namespace qel_app
