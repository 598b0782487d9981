/*
 * Keeps a help article on an object as a dynamic property holding slug and anchor, and finds it by
 * climbing the parents. An object whose property is missing or malformed is passed over, so the
 * nearest usable ancestor answers.
 */
#include "app/frame/HelpContext.h"

#include <QStringList>
#include <QVariant>

namespace qel_app {

void set_help_context(QObject* widget, const help::HelpTarget& target) {
    if (widget == nullptr) return;
    widget->setProperty(
        kHelpContextProperty,
        target.slug.isEmpty() ? QVariant() : QVariant(QStringList{target.slug, target.anchor}));
}

std::optional<help::HelpTarget> help_context_of(const QObject* object) {
    for (; object != nullptr; object = object->parent()) {
        const QVariant value = object->property(kHelpContextProperty);
        if (!value.isValid() || !value.canConvert<QStringList>()) continue;
        const QStringList parts = value.toStringList();
        if (parts.size() == 2) return help::HelpTarget{parts[0], parts[1]};
    }
    return std::nullopt;
}

}  // namespace qel_app
