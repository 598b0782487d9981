#pragma once

// Streaming conversion of UTF-8 text into a file's encoding, slice by slice, stopping at the first
// character the target cannot hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/Encoding.h"

namespace editor::encoding {

struct EncodeError {
    uint64_t offset = 0;         // of the failing sequence, in the whole UTF-8 input fed so far
    uint32_t value = 0;          // the unrepresentable code point, or the offending byte
    bool invalid_input = false;  // true: the input is not well-formed UTF-8 at `offset`

    bool operator==(const EncodeError&) const = default;
};

// A plain value object for one stream; once failed it never produces output again.
class Encoder {
  public:
    explicit Encoder(TextEncoding target) : encoding(target) {}

    // Slices may cut UTF-8 sequences anywhere. Appends the converted slice to `out`.
    bool feed(std::string_view slice, std::string& out);
    // Writes the BOM if nothing was fed; fails when a sequence was left unfinished.
    bool finish(std::string& out);

    TextEncoding encoding;
    bool bom_written = false;
    uint64_t consumed = 0;  // UTF-8 bytes accepted over all calls
    std::string pending;    // at most 3 bytes of a sequence cut off by the previous slice
    std::optional<EncodeError> error;
};

}  // namespace editor::encoding
