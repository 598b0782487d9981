#pragma once

// The recovery record ".qelrec": the unsaved state of one document as the file it came from (with
// that file's fingerprint) plus a payload that turns the file's bytes into the unsaved text.
//
// Layout, little-endian, no padding: "QELREC\0\0"; u32 version 1; kind (u64 length + bytes);
// has-base byte (0 or 1) and, when 1, the base's size, mtime_ms and hash (u64 each); path, title,
// encoding (u64 length + bytes each); eol byte; payload (u64 length + bytes); fnv1a64 of every
// byte before it. The file ends right after the checksum.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/recovery/RecoveryFingerprint.h"

namespace editor::recovery {

struct Record {
    std::string kind;  // "text" (payload: a patch blob) or "plugin:" + a rich plug-in's id
    // The file the payload applies to; none when the document has no file or its fingerprint is
    // unknown, and then a text payload inserts the whole text into an empty one.
    std::optional<Fingerprint> base;
    std::string path;      // UTF-8; empty for a document never saved
    std::string title;     // tab title of a document without a file; empty otherwise
    std::string encoding;  // name of the document's text encoding
    uint8_t eol = 0;       // EolKind: 0 LF, 1 CRLF, 2 CR; stored and read back as it is
    std::string payload;

    bool operator==(const Record&) const = default;
};

enum class RecordStatus : int32_t {
    ok = 0,
    not_found = 1,            // no file at the path
    unreadable = 2,           // not a regular file, or it cannot be opened or mapped
    not_a_record = 3,         // no magic, or version 0
    unsupported_version = 4,  // version 2 or higher
    truncated = 5,            // ends before a field is complete (also: empty, a magic prefix)
    malformed = 6,            // has-base byte above 1, bytes after the checksum, wrong checksum
};

struct RecordResult {
    RecordStatus status = RecordStatus::not_found;
    Record record;  // empty unless status is ok
};

inline constexpr std::string_view kRecordMagic{"QELREC\0\0", 8};
inline constexpr uint32_t kRecordVersion = 1;

// The whole record as it is stored.
std::string encode_record(const Record& record);

// Writes atomically with owner-only permissions (the payload holds the user's unsaved text):
// true when the file was written and replaced any earlier one. On failure an earlier record at
// `path` stays as it was.
bool write_record(const std::filesystem::path& path, const Record& record);

RecordResult read_record(const std::filesystem::path& path);
// The same checks on bytes already in memory; the first failing check decides the status.
RecordResult parse_record(std::span<const unsigned char> bytes);
RecordResult parse_record(std::string_view bytes);

}  // namespace editor::recovery
