#pragma once

// Streaming a text file from disk as decoded UTF-8 parts of bounded size, and reading chosen lines.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/TextPart.h"

namespace editor {

// Sniffs the first 8192 bytes (kReadBinary for a file without BOM that holds a NUL there), then
// streams it with read_parts. Only regular files are opened; anything else is kReadFailed.
int read_text_file(const std::filesystem::path& path, uint64_t part_size,
                   const PartCallback& callback);

// `buffer` holds the first bytes of the stream already read (possibly none). Never
// kReadUndecodable: a UTF-16 file that fails to decode is read again from the start in a byte
// encoding.
int read_parts(std::istream& in, std::string& buffer, uint64_t part_size,
               const PartCallback& callback);

// `counter` accumulates the bytes read (TextPart::total_read).
int decode_parts(std::istream& in, std::string& buffer, encoding::TextEncoding encoding,
                 uint64_t part_size, const PartCallback& callback, uint64_t& counter);

// One entry per requested line (0-based, ascending, repeats allowed); CR, LF and CRLF each end a
// line. Lines past the end, or given out of order, stay empty. Nothing when the file is binary,
// unreadable or undecodable.
std::optional<std::vector<std::optional<std::string>>> read_text_lines(
    const std::filesystem::path& path, uint64_t part_size, std::span<const uint32_t> lines);

}  // namespace editor
