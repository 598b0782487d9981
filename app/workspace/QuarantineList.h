#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace qel_app {

// A file that crashed the program while it was being opened, in the state it had then.
struct QuarantineItem {
    std::string path;   // UTF-8, absolute, '/' separators, not canonicalised
    int64_t size = 0;   // 0 when the file did not exist
    int64_t mtime = 0;  // nanoseconds since 1970 (milliseconds x 10^6); 0 when it did not exist
    int64_t when = 0;   // seconds since 1970 of the last strike
    int32_t strikes = 0;

    // The same file in the same state; a file changed on disk no longer matches.
    bool same_file(const QuarantineItem& other) const;
};

// The quarantined files in stored order, at most kMaxItems of them.
class QuarantineList {
  public:
    static constexpr size_t kMaxItems = 32;

    bool contains(const QuarantineItem& item) const;
    // Removes every item that is the same file, keeping the others in order.
    bool remove(const QuarantineItem& item);
    // One more crash of that file state at `now`; a new file beyond the limit evicts the item
    // with the oldest strike.
    void add_strike(const QuarantineItem& item, int64_t now);

    std::vector<QuarantineItem> items;
};

// The file's state as it is now; when and strikes are 0.
QuarantineItem quarantine_item_for(const QString& path);

// The record in "session/quarantine"; each call reads the settings afresh.
QuarantineList load_quarantine();
void save_quarantine(const QuarantineList& list);
bool is_quarantined(const QString& path);
void unquarantine(const QString& path);

// Parsing and writing of the stored record, apart from the settings.
QuarantineList parse_quarantine(const QByteArray& json);
QByteArray quarantine_json(const QuarantineList& list);

}  // namespace qel_app
