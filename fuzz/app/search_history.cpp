// The history file is outside input: any bytes must parse without fault, and what is accepted
// must hold only non-empty queries and survive a round trip through the writer.

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QJsonDocument>

#include "app/search/SearchHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const auto list = qel_app::parse_history(doc.isObject() ? doc.object() : QJsonObject());
    if (!list) return 0;
    for (const auto& e : *list) {
        if (e.query.isEmpty()) std::abort();
    }
    if (qel_app::parse_history(qel_app::history_json(*list)) != list) std::abort();
    return 0;
}
