#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace qel_app {

// A text with its translations, keyed by the language code of the document's "i18n" block.
struct LocalizedText {
    QString text;
    QHash<QString, QString> translations;  // only non-empty ones

    // True when the text and every translation are at most `n` UTF-16 code units long.
    bool fits(qsizetype n) const;
    // The translation for `language`, else the text.
    QString in(const QString& language) const;
};

// object[key], with object["i18n"][code][key] for every code that has a non-empty string there.
LocalizedText read_localized_text(const QJsonObject& object, const QString& key);

}  // namespace qel_app
