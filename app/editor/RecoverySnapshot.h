#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/recovery/RecoveryFingerprint.h"

namespace qel_app {

enum class SnapshotState : int {
    kSnapshotNone = 0,
    kSnapshotPending = 1,
    kSnapshotClean = 2,
    kSnapshotDirty = 3,
};
using enum SnapshotState;

// The record kind of a text tab whose text was saved as a rich document (Save As to a book's
// format): restored as text, it is written as that format again.
inline constexpr const char* kTextIntoRichKind = "text:rich";

// What a tab hands the recovery keeper: the keeper removes the tab's files for a clean snapshot,
// writes a record for a dirty one and leaves everything as it is for none and pending.
struct RecoverySnapshot {
    SnapshotState state = kSnapshotNone;
    std::string kind;  // "text" for the text tab, or kTextIntoRichKind
    std::optional<editor::recovery::Fingerprint> fingerprint;
    std::string path;   // UTF-8
    std::string title;  // UTF-8, only for a tab without a path
    std::string encoding_name;
    uint8_t eol = 0;    // editor::EolKind
    std::string patch;  // "QPT1" bytes against the text last loaded or saved

    bool operator==(const RecoverySnapshot&) const = default;
};

}  // namespace qel_app
