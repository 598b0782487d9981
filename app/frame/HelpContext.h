#pragma once

#include <QObject>

#include <optional>

#include "app/frame/HelpTarget.h"

namespace qel_app {

inline constexpr const char* kHelpContextProperty = "qelHelpContext";

// Sets the widget's help article; an empty slug removes it, so its parents' context applies.
void set_help_context(QObject* widget, const help::HelpTarget& target);
// The context of the object or of the nearest parent that has one.
std::optional<help::HelpTarget> help_context_of(const QObject* object);

}  // namespace qel_app
