#pragma once

// Codecs of the "QLX1" line-index blob and the "QELDOC" document-cache record. Both end with the
// record checksum; the readers treat their input as untrusted and return nothing on any damage.
// The writers write version 2 (CRC-32C, 16-bit offsets in 64 KiB steps); the readers also take
// version 1 (fnv1a64, 32-bit offsets), so records written before it still load.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"
#include "editor/SparseLineIndex.h"

namespace editor::doccache {

// Bytes hashed at each end of the file.
inline constexpr uint64_t kFingerprintSpan = 65'536;

DocFingerprint fingerprint(const unsigned char* bytes, uint64_t size, uint64_t modified_ms);

std::string write_line_index(const SparseLineIndex& index, const DocFingerprint& fp);
std::optional<SparseLineIndex> read_line_index(std::span<const unsigned char> blob, const DocFingerprint& expected);

// Empty when the limit cannot hold the header, or when nothing the record holds fits in it.
std::string write_record(const DocRecord& record, const DocFingerprint& fp, std::string_view key, uint64_t limit);
// `backing`, when given, owns `bytes` and keeps them unchanged: the record's line index may then
// keep using its offsets where they lie instead of copying them (it holds `backing` meanwhile).
std::optional<DocRecord> read_record(std::span<const unsigned char> bytes, const DocFingerprint& expected,
                                     std::string_view key, std::shared_ptr<const void> backing = nullptr);

}  // namespace editor::doccache
