/*
 * Keeps the list of file states that crashed the program as one compact JSON string in the
 * settings. A state is path, size and modification time taken together, so an entry stops matching
 * once the file is edited. Loading turns the settings string into a list and saving turns a list
 * back into the string. The helpers that take only a path load the list afresh on each call, so no
 * copy in memory can go out of date.
 */
#include "app/workspace/QuarantineList.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

namespace qel_app {

namespace {

const QString kQuarantineKey = QStringLiteral("session/quarantine");
constexpr int kRecordVersion = 1;

// Whole numbers only, read as integers: "mtime" in nanoseconds needs all 64 bits, which a
// double would round away.
int64_t integer_or(const QJsonValue& value, int64_t fallback) {
    // A missing key, a value of another type or a number with a fraction gives the fallback, so
    // one bad field does not stop the parse.
    return value.toInteger(fallback);
}

}  // namespace

bool QuarantineItem::same_file(const QuarantineItem& other) const {
    return path == other.path && size == other.size && mtime == other.mtime;
}

bool QuarantineList::contains(const QuarantineItem& item) const {
    return std::any_of(items.begin(), items.end(),
                       [&](const QuarantineItem& i) { return i.same_file(item); });
}

bool QuarantineList::remove(const QuarantineItem& item) {
    const auto end = std::remove_if(items.begin(), items.end(),
                                    [&](const QuarantineItem& i) { return i.same_file(item); });
    // Has to be read before the erase, which invalidates both iterators.
    const bool removed = end != items.end();
    items.erase(end, items.end());
    return removed;
}

// A known file state keeps its place in the list and only its count and time change, so the size
// limit matters only when an entry is added.
void QuarantineList::add_strike(const QuarantineItem& item, int64_t now) {
    for (QuarantineItem& existing : items) {
        if (!existing.same_file(item)) continue;
        existing.strikes += 1;
        existing.when = now;
        return;
    }
    QuarantineItem added = item;
    added.when = now;
    // A new entry starts at one strike, whatever count the caller's item carried.
    added.strikes = 1;
    items.push_back(std::move(added));
    if (items.size() <= kMaxItems) return;
    // min_element keeps the first of equal values, so the earliest in list order goes.
    items.erase(std::min_element(
        items.begin(), items.end(),
        [](const QuarantineItem& a, const QuarantineItem& b) { return a.when < b.when; }));
}

// For a missing file size and mtime stay 0, so it matches an entry recorded while the file was
// missing too.
QuarantineItem quarantine_item_for(const QString& path) {
    const QFileInfo info(path);
    QuarantineItem item;
    item.path = info.absoluteFilePath().toStdString();
    if (info.exists()) {
        item.size = info.size();
        // Scaled from milliseconds in 64 bits: 1700000000123 ms becomes 1700000000123000000 ns.
        item.mtime =
            info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * int64_t(1000000);
    }
    return item;
}

QuarantineList parse_quarantine(const QByteArray& json) {
    QuarantineList list;
    // No stored record is an ordinary state; returning here keeps it from being logged as a parse
    // error.
    if (json.isEmpty()) return list;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("Quarantine record does not parse (%s); treating it as empty",
                 qUtf8Printable(error.errorString()));
        return list;
    }
    if (!doc.isObject()) {
        qWarning("Quarantine record is not an object; treating it as empty");
        return list;
    }
    const QJsonObject top = doc.object();
    // A missing version reads as 0 and passes the check below.
    const int64_t version = integer_or(top.value(QStringLiteral("v")), 0);
    if (version >= 2) {
        qWarning("Quarantine record is version %lld, newer than %d; ignoring it",
                 static_cast<long long>(version), kRecordVersion);
        return list;
    }
    for (const QJsonValue& value : top.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = value.toObject();
        QuarantineItem item;
        item.path = o.value(QStringLiteral("path")).toString().toStdString();
        // An element that is not an object also ends up here with an empty path; it is skipped and
        // the others are still read.
        if (item.path.empty()) continue;
        item.size = integer_or(o.value(QStringLiteral("size")), 0);
        item.mtime = integer_or(o.value(QStringLiteral("mtime")), 0);
        item.when = integer_or(o.value(QStringLiteral("when")), 0);
        item.strikes = int32_t(integer_or(o.value(QStringLiteral("strikes")), 1));
        list.items.push_back(std::move(item));
    }
    if (list.items.size() > QuarantineList::kMaxItems) {
        // Keeps the 32 latest strikes, with stored order deciding between equal times. A list cut
        // here ends up newest first, while one within the limit keeps its stored order.
        std::stable_sort(
            list.items.begin(), list.items.end(),
            [](const QuarantineItem& a, const QuarantineItem& b) { return a.when > b.when; });
        list.items.resize(QuarantineList::kMaxItems);
    }
    return list;
}

QByteArray quarantine_json(const QuarantineList& list) {
    QJsonArray items;
    for (const QuarantineItem& item : list.items) {
        items.append(QJsonObject{
            {QStringLiteral("path"), QString::fromStdString(item.path)},
            {QStringLiteral("size"), qint64(item.size)},
            {QStringLiteral("mtime"), qint64(item.mtime)},
            {QStringLiteral("when"), qint64(item.when)},
            {QStringLiteral("strikes"), item.strikes},
        });
    }
    const QJsonObject top{{QStringLiteral("v"), kRecordVersion}, {QStringLiteral("items"), items}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

QuarantineList load_quarantine() {
    return parse_quarantine(QSettings().value(kQuarantineKey).toString().toUtf8());
}

void save_quarantine(const QuarantineList& list) {
    QSettings settings;
    settings.setValue(kQuarantineKey, QString::fromUtf8(quarantine_json(list)));
    // Written out at once, so the record is already stored if the program crashes next.
    settings.sync();
}

bool is_quarantined(const QString& path) {
    return load_quarantine().contains(quarantine_item_for(path));
}

// The entry is looked up by the file's present state, so one recorded for an earlier state stays
// in the list.
void unquarantine(const QString& path) {
    QuarantineList list = load_quarantine();
    if (list.remove(quarantine_item_for(path))) save_quarantine(list);
}

}  // namespace qel_app
