#pragma once

// The schemes the program hands to the desktop: a link may come from any file the user opens, so
// only web and mail addresses leave the program, never a local file, a script or inline data.
// Header-only, so the web plug-ins that show pages check links by the same list.

#include <QString>
#include <QUrl>

namespace qel_app {

// True for http, https and mailto links, whatever the case of the scheme (URL schemes are
// case-insensitive, so "HTTPS:" is the same scheme).
inline bool is_external_link(const QUrl& url) {
    const QString scheme = url.scheme();
    for (const char* allowed : {"http", "https", "mailto"})
        if (scheme.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace qel_app
