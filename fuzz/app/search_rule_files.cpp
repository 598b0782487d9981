// Rule files are edited by hand: any bytes must be scanned without reading past the text, and what
// the JSON reader accepts must give unique keys, trimmed non-empty names and patterns.

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QJsonDocument>
#include <QSet>

#include "app/search/RuleFileIo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Scanning unchecked text must be safe too, for both forms of the key.
    (void)qel_app::json_object_keys_in_order(bytes, QString());
    (void)qel_app::json_object_keys_in_order(bytes, QStringLiteral("only"));
    const QStringList lines = qel_app::parse_exclude_lines(bytes);
    if (qel_app::parse_exclude_lines(qel_app::exclude_lines_bytes(lines)) != lines &&
        QString::fromUtf8(bytes).toUtf8() == bytes && !bytes.contains('\r')) {
        std::abort();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) return 0;
    const QStringList keys = qel_app::json_object_keys_in_order(bytes, QString());
    if (QSet<QString>(keys.cbegin(), keys.cend()).size() != keys.size()) std::abort();
    for (const QString& k : keys) {
        if (!doc.object().contains(k)) std::abort();
    }
    for (const qel_app::FileSetEntry& e :
         qel_app::parse_file_sets(bytes, doc.object(), QString())) {
        if (e.name.isEmpty() || e.name != e.name.trimmed()) std::abort();
        for (const QString& p : e.patterns) {
            if (p.isEmpty() || p != p.trimmed()) std::abort();
        }
    }
    return 0;
}
