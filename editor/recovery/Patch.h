#pragma once

// Binary text patches: hunks of changed bytes with unchanged context around them, their compact
// blob "QPT1", and applying them again to a text that may have moved on since the patch was made
// (each hunk is found by its context, nearest to where it is expected).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::patch {

struct Hunk {
    uint64_t offset = 0;   // where old_text starts in the old text
    std::string before;    // old bytes just before offset, at most the context length
    std::string old_text;  // the bytes replaced
    std::string new_text;  // the bytes replacing them
    std::string after;     // old bytes just after old_text, at most the context length

    bool operator==(const Hunk&) const = default;
};

struct Located {
    std::vector<uint64_t> positions;  // one per hunk; filled only when conflicts is 0
    uint64_t conflicts = 0;           // hunks that could not be placed
};

// The blob starts with these four bytes; it has no version field.
inline constexpr std::string_view kBlobMagic = "QPT1";
// The smallest encoded hunk: its offset and four empty strings.
inline constexpr uint64_t kMinHunkBytes = 8 + 4 * 4;

// No hunk when the texts are equal, else exactly one, spanning from the first to the last
// differing byte (prefix and suffix never overlap).
std::vector<Hunk> diff(std::string_view old_text, std::string_view new_text, uint64_t context);

// Throws std::length_error for more than 2^32-1 hunks or a string of 4 GiB or more.
std::string encode(const std::vector<Hunk>& hunks);
// No value unless the blob is exactly one well-formed patch; never throws for bad input.
std::optional<std::vector<Hunk>> decode(std::string_view blob);

// True when every hunk sits, with its context, at its own offset in `text`, and the offsets
// ascend by at least the previous old_text (also for no hunks).
bool applies_exactly(std::string_view text, const std::vector<Hunk>& hunks);
// Finds each hunk by its context, at its expected place when it still fits there, else at the
// nearest place after the previous hunk.
Located locate(std::string_view text, const std::vector<Hunk>& hunks);
// Replaces each hunk's old_text at its position by its new_text; the context is not compared.
std::string apply(std::string_view text, const std::vector<Hunk>& hunks,
                  const std::vector<uint64_t>& positions);

}  // namespace editor::patch
