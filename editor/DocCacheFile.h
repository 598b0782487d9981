#pragma once

// Reading a document-cache record straight from its file. The record is mapped, and a line index
// read from it goes on using the offsets where they lie, so the mapping lives as long as the
// document does. Another program may shrink the file meanwhile; the mapping is therefore the
// core's guarded one, which turns the fault of a vanished page into zeros, and a read that met
// such a page counts as no record at all.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"
#include "editor/platform/GuardedMapping.h"

namespace editor::doccache {

// The whole record file, mapped under the guard; null when it cannot be opened or mapped or is
// empty (the caller may then read it into memory instead).
std::shared_ptr<const platform::GuardedMapping> map_record_file(const std::filesystem::path& file);

// The record in `mapping`, which the line index may keep; nothing when it is damaged, belongs to
// another file or key, or the file shrank under the read.
std::optional<DocRecord> read_mapped_record(
    const std::shared_ptr<const platform::GuardedMapping>& mapping, const DocFingerprint& expected,
    std::string_view key);

}  // namespace editor::doccache
