/*
 * Turns the JSON bytes of a theme into a ThemeDocument, stopping at the first failure. The id and
 * texts are checked first, then the base, then the schemes in document order, so the message tells
 * of the earliest problem in that order. Each scheme is judged by parse_theme_scheme, which gets
 * the same error pointer.
 */
#include "app/frame/ThemeDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace qel_app {

namespace {

// A null error pointer is allowed: the message is dropped and the result is the same.
std::optional<ThemeDocument> fail(QString* error, const QString& message) {
    if (error) *error = message;
    return std::nullopt;
}

}  // namespace

std::optional<ThemeDocument> parse_theme_document(const QByteArray& bytes, QString* error) {
    QJsonParseError parse_error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !json.isObject()) {
        return fail(error, QStringLiteral("theme document is not a JSON object (%1)")
                               .arg(parse_error.errorString()));
    }
    const QJsonObject root = json.object();

    ThemeDocument doc;
    // A missing or non-string id or base reads as an empty string, which the checks below refuse.
    doc.id = root.value(QStringLiteral("id")).toString();
    doc.name = read_localized_text(root, QStringLiteral("name"));
    doc.description = read_localized_text(root, QStringLiteral("description"));
    const QString base = root.value(QStringLiteral("base")).toString();

    if (doc.id.isEmpty() || doc.name.text.isEmpty() || !doc.name.fits(kThemeNameMax) ||
        !doc.description.fits(kThemeDescriptionMax)) {
        return fail(error, QStringLiteral("a theme needs an id, a name of at most %1 characters "
                                          "and a description of at most %2")
                               .arg(kThemeNameMax)
                               .arg(kThemeDescriptionMax));
    }
    if (base != QLatin1String("slate") && base != QLatin1String("graphite")) {
        return fail(error, QStringLiteral("theme base must be slate or graphite"));
    }
    doc.base_graphite = base == QLatin1String("graphite");

    // A missing value or one that is not an array gives an empty array here and fails the same
    // way.
    const QJsonArray schemes = root.value(QStringLiteral("schemes")).toArray();
    if (schemes.isEmpty()) return fail(error, QStringLiteral("a theme needs at least one scheme"));
    for (const QJsonValue& element : schemes) {
        ThemeScheme scheme;
        // The schemes accepted so far go along, so that a scheme can be judged against those
        // before it.
        if (!parse_theme_scheme(element.toObject(), doc.schemes, scheme, error))
            return std::nullopt;
        doc.schemes.append(std::move(scheme));
    }
    return doc;
}

}  // namespace qel_app
