#pragma once

// The recovery channel of the RTF plug-in: unsaved changes kept as a small patch against the file
// on disk. The blob is a channel version byte followed by the core's "QPT1" text patch between
// the file's bytes and the document written as RTF.

#include <cstdint>

#include "editor/PluginAPI.h"

namespace qel_app {

inline constexpr uint8_t kRtfRecoveryVersion = 1;
// Bytes of unchanged file around the changed ones, to find the change again in a moved file.
inline constexpr uint64_t kRtfRecoveryContext = 64;

int32_t recovery_diff_rtf(const uint8_t* file_bytes, uint64_t file_size,
                          const EditorRichSource* source, EditorBuffer* blob);
// -9 with `conflicts` set to the number of changes that could not be placed.
int32_t recovery_apply_rtf(const uint8_t* file_bytes, uint64_t file_size, const uint8_t* blob,
                           uint64_t blob_size, EditorRichResult* result, uint64_t* conflicts);

}  // namespace qel_app
