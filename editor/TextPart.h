#pragma once

// One decoded part of a file, as the streaming text readers hand it over.

#include <cstdint>
#include <functional>
#include <string_view>

#include "editor/Encoding.h"

namespace editor {

struct TextPart {
    std::string_view text;    // decoded UTF-8; valid only during the callback
    uint64_t read = 0;        // file offset just past the last byte read in this pass
    uint64_t total_read = 0;  // bytes read over all passes, an abandoned pass included
    bool first = false;       // first part of a pass: drop whatever was built from earlier parts
    encoding::TextEncoding encoding = encoding::TextEncoding::Utf8;
};

// Returns false to stop reading.
using PartCallback = std::function<bool(const TextPart&)>;

// Status codes of the readers.
enum class ReadStatus : int {
    kReadDone = 0,         // end of file; every part was handed over
    kReadBinary = 1,       // the file looks binary (read_text_file only)
    kReadFailed = 2,       // cannot be opened, or a read failed
    kReadUndecodable = 3,  // a part failed to decode (decode_parts only)
    kReadStopped = 4,      // the callback returned false before the end
};

}  // namespace editor
