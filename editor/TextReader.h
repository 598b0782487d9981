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
ReadStatus read_text_file(const std::filesystem::path& path, uint64_t part_size,
                          const PartCallback& callback);

// `buffer` holds the first bytes of the stream already read (possibly none). Never
// kReadUndecodable: a UTF-16 file that fails to decode is read again from the start in a byte
// encoding.
ReadStatus read_parts(std::istream& in, std::string& buffer, uint64_t part_size,
                      const PartCallback& callback);

// `counter` accumulates the bytes read (TextPart::total_read).
ReadStatus decode_parts(std::istream& in, std::string& buffer, encoding::TextEncoding encoding,
                        uint64_t part_size, const PartCallback& callback, uint64_t& counter);

// One entry per requested line (0-based, ascending, repeats allowed); CR, LF and CRLF each end a
// line. Lines past the end, or given out of order, stay empty. Nothing when the file is binary,
// unreadable or undecodable.
std::optional<std::vector<std::optional<std::string>>> read_text_lines(
    const std::filesystem::path& path, uint64_t part_size, std::span<const uint32_t> lines);

// A wanted line, and the bytes of it wanted when it is longer than the cap.
struct LineWindow {
    uint32_t line = 0;
    uint64_t begin = 0;  // byte offsets within the line
    uint64_t end = 0;    // exclusive
};

struct LineExcerpt {
    std::string text;
    uint64_t column = 0;  // offset of the text's first byte in its line; 0 for a whole line
};

// As read_text_lines, for lines in strictly ascending order (a repeat or a line out of order stays
// empty), but a line longer than `cap` bytes comes as its bytes in [begin, end), the start moved
// forward and the end back to UTF-8 character boundaries. Holds at most `cap` + 1 bytes and one
// window of a line at a time, however long the line.
std::optional<std::vector<std::optional<LineExcerpt>>> read_line_excerpts(
    const std::filesystem::path& path, uint64_t part_size, std::span<const LineWindow> lines,
    uint64_t cap);

}  // namespace editor
