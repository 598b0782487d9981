#pragma once

// What a search or the index builder found when it opened a file. The value is the verdict byte
// of the file table's ".qelftab" column, so the numbers are never renumbered.

#include <cstdint>
#include <optional>

namespace editor {

enum class FileVerdict : uint8_t {
    kVerdictUnknown = 0,
    kVerdictText = 1,
    kVerdictBinary = 2,
};

// The verdict a stored byte names; nothing for a byte no verdict has.
constexpr std::optional<FileVerdict> file_verdict_from_byte(uint8_t byte) {
    if (byte > static_cast<uint8_t>(FileVerdict::kVerdictBinary)) return std::nullopt;
    return static_cast<FileVerdict>(byte);
}

}  // namespace editor
