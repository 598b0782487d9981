#pragma once

// Which navigations a preview lets through, and the base element that anchors a page's relative
// references on the assets host.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace webpaint {

enum class NavigationVerdict { Allow, Cancel, OpenExternally };

// Document mode. `allow_once`, when given and set, lets the view's own load of the document pass
// once and is cleared.
NavigationVerdict decide_navigation(const QUrl& target, const QUrl& current, bool user_started,
                                    bool* allow_once = nullptr);

// Same scheme, authority and decoded path, and no query; fragments are not compared.
bool is_same_document(const QUrl& target, const QUrl& current);

// "<base href=\"...\">" right after the first "<head>", else in front of the whole text.
QByteArray inject_base_href(const QByteArray& html, const QByteArray& base);

}  // namespace webpaint
