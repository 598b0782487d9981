/*
 * Reads one scheme object of a theme document into a ThemeScheme. The cheap checks on id, name,
 * kind and duplicates come first; then colour aliases are resolved on the whole object and the
 * result goes to parse_ui_colors. The first failing step stops the work and leaves its message in
 * the caller's error string.
 */
#include "app/frame/ThemeScheme.h"

#include "app/frame/ColorValue.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app {

namespace {

bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool parse_theme_scheme(const QJsonObject& scheme, const QList<ThemeScheme>& earlier,
                        ThemeScheme& out, QString* error) {
    out.id = scheme.value(QStringLiteral("id")).toString();
    out.name = read_localized_text(scheme, QStringLiteral("name"));
    const QJsonValue kind_value = scheme.value(QStringLiteral("kind"));
    // Without a string "kind" the id doubles as the kind: id "dark" alone gives a dark scheme,
    // while id "sepia" alone is rejected by the kind check below.
    const QString kind = kind_value.isString() ? kind_value.toString() : out.id;

    const bool plain_id = out.id == QLatin1String("light") || out.id == QLatin1String("dark");
    if (out.id.isEmpty() || (!plain_id && out.name.text.isEmpty()) ||
        !out.name.fits(kSchemeNameMax)) {
        return fail(error, QStringLiteral("a scheme needs an id, and a name of at most %1 "
                                          "characters unless its id is light or dark")
                               .arg(kSchemeNameMax));
    }
    if (kind != QLatin1String("light") && kind != QLatin1String("dark")) {
        return fail(error, QStringLiteral("scheme '%1' needs kind light or dark").arg(out.id));
    }
    out.is_light = kind == QLatin1String("light");
    for (const ThemeScheme& other : earlier) {
        if (other.id == out.id) {
            return fail(error, QStringLiteral("scheme id '%1' is used twice").arg(out.id));
        }
    }

    // out.is_light has to be set by now, since parse_ui_colors uses it to pick the defaults for
    // colours the scheme omits.
    QJsonValue resolved = scheme;
    QString inner;
    if (!resolve_color_alias(scheme, resolved, &inner) ||
        !parse_ui_colors(resolved.toObject(), out.is_light, out.ui, &inner)) {
        return fail(error, QStringLiteral("scheme '%1': %2").arg(out.id, inner));
    }
    return true;
}

}  // namespace qel_app
