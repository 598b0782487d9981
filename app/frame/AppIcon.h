#pragma once

#include <QString>

namespace qel_app {

// The application icon for a dark or a light colour scheme.
QString app_icon_resource(bool dark);

// Sets the application's window icon from a resource; a resource without an image leaves the
// current icon, warns and returns false.
bool set_app_icon(const QString& resource);

// Sets the window icon by the system's current colour scheme.
void apply_app_icon();

}  // namespace qel_app
