/*
 * Reads a text and its translations from a JSON object and picks one by language code, falling
 * back to the untranslated text.
 */
#include "app/frame/LocalizedText.h"

namespace qel_app {

bool LocalizedText::fits(qsizetype n) const {
    if (text.size() > n) return false;
    for (const QString& t : translations) {
        if (t.size() > n) return false;
    }
    return true;
}

QString LocalizedText::in(const QString& language) const {
    const auto it = translations.constFind(language);
    return it == translations.constEnd() ? text : it.value();
}

LocalizedText read_localized_text(const QJsonObject& object, const QString& key) {
    LocalizedText result;
    result.text = object.value(key).toString();
    const QJsonObject i18n = object.value(QStringLiteral("i18n")).toObject();
    // A missing or wrongly typed i18n block reads as an empty object, so the loop does nothing; an
    // entry that is not an object adds no translation either.
    for (auto it = i18n.constBegin(); it != i18n.constEnd(); ++it) {
        const QJsonValue v = it.value().toObject().value(key);
        if (v.isString() && !v.toString().isEmpty())
            result.translations.insert(it.key(), v.toString());
    }
    return result;
}

}  // namespace qel_app
