/*
 * Picks one of two embedded icons by the system's colour scheme and installs it as the window
 * icon, but only after checking that the resource holds an image.
 */
#include "app/frame/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>

#include <cstdio>

#include "app/frame/SystemColorScheme.h"

namespace qel_app {

QString app_icon_resource(bool dark) {
    return dark ? QStringLiteral(":/icons/app-graphite.ico")
                : QStringLiteral(":/icons/app-cloud.ico");
}

bool set_app_icon(const QString& resource) {
    const QIcon icon(resource);
    // A QIcon made from a file name is not null even when nothing can be loaded, so the list of
    // sizes is tested instead.
    if (icon.availableSizes(QIcon::Normal, QIcon::Off).isEmpty()) {
        std::fprintf(stderr, "[WARN][app] icon resource %s did not load\n",
                     qUtf8Printable(resource));
        return false;
    }
    QGuiApplication::setWindowIcon(icon);
    return true;
}

void apply_app_icon() {
    set_app_icon(app_icon_resource(SystemColorScheme::instance().is_dark()));
}

}  // namespace qel_app
