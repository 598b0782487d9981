/*
 * Decides whether a link in document mode stays in the page, is dropped or goes to the desktop:
 * the target is first compared with the document's own address, then with the list of outside
 * links. A separate function puts a base element into HTML text.
 */
#include "NavigationPolicy.h"

#include "app/frame/ExternalLinks.h"

namespace webpaint {

bool is_same_document(const QUrl& target, const QUrl& current) {
    return target.scheme() == current.scheme() &&
           target.authority(QUrl::PrettyDecoded) == current.authority(QUrl::PrettyDecoded) &&
           !target.hasQuery() &&
           target.path(QUrl::FullyDecoded) == current.path(QUrl::FullyDecoded);
}

NavigationVerdict decide_navigation(const QUrl& target, const QUrl& current, bool user_started,
                                    bool* allow_once) {
    if (is_same_document(target, current)) {
        // A jump within the document passes without using up `allow_once`, which is for a load
        // without a fragment.
        if (target.hasFragment()) return NavigationVerdict::Allow;
        if (allow_once != nullptr && *allow_once) {
            *allow_once = false;
            return NavigationVerdict::Allow;
        }
        return NavigationVerdict::Cancel;
    }
    // Only the program's own list of outside schemes ever leaves it; a mail address has no host.
    if (!user_started || !target.isValid() || !qel_app::is_external_link(target))
        return NavigationVerdict::Cancel;
    if (target.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return NavigationVerdict::OpenExternally;
    const QString host = target.host(QUrl::FullyDecoded);
    if (host.isEmpty() || host == current.host(QUrl::FullyDecoded))
        return NavigationVerdict::Cancel;
    return NavigationVerdict::OpenExternally;
}

QByteArray inject_base_href(const QByteArray& html, const QByteArray& base) {
    const QByteArray element = "<base href=\"" + base + "\">";
    const qsizetype head = html.indexOf("<head>");
    QByteArray out = html;
    // The match is exact, so "<HEAD>" or a head with attributes also gets the element in front of
    // the text. The 6 below is the length of "<head>".
    if (head < 0) return out.prepend(element);
    return out.insert(head + 6, element);
}

}  // namespace webpaint
