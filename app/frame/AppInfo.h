/*
 * Holds the program's identity: fixed names and the version query.
 */
#pragma once

#include <QString>

namespace qel_app {

inline constexpr const char* kOrganizationName = "Brenx";
inline constexpr const char* kApplicationName = "Qel";

QString application_version();

}  // namespace qel_app
