#pragma once

#include <QString>

namespace qel_app {

// A recovery id as records are named by it: 36 characters, hex in the 8-4-4-4-12 form, without
// braces. Anything else (QUuid::fromString also takes trailing text such as "/../x") is refused,
// so an id read from a file can never lead a record path out of its folder.
bool is_recovery_id(const QString& id);

}  // namespace qel_app
