/*
 * Makes, stores and applies patches. diff builds a single hunk by trimming the common prefix and
 * suffix; encode and decode turn hunks into a blob of little-endian, length-prefixed fields and
 * back. For a text that has changed since, locate searches for each hunk's context and old bytes
 * and returns positions, which apply then uses to splice in the new text. Hunks are handled in
 * order throughout, each placed hunk setting the lowest position allowed for the next.
 */
#include "editor/recovery/Patch.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "editor/ByteFormat.h"
#include "editor/ByteReader.h"

namespace editor::patch {
namespace {

constexpr uint64_t kMaxField = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kNoPosition = std::numeric_limits<uint64_t>::max();

// Reads the patch's fields; 32-bit fields widen to 64 bits for the callers' arithmetic.
class Cursor : public ByteReader {
  public:
    using ByteReader::ByteReader;

    bool u32(uint64_t& value) {
        uint32_t narrow = 0;
        if (!ByteReader::u32(narrow)) return false;
        value = narrow;
        return true;
    }
    using ByteReader::u64;

    bool string(std::string& out) {
        uint64_t length = 0;
        std::string_view field;
        if (!u32(length) || !bytes(length, field)) return false;
        out.assign(field);
        return true;
    }
};

void append_field(std::string& out, const std::string& field) {
    if (field.size() > kMaxField)
        throw std::length_error("editor::patch::encode: string longer than 4 GiB");
    append_u32_le(out, static_cast<uint32_t>(field.size()));
    out += field;
}

// The needle position nearest to `expected` (the earlier one on a tie), not before `minimum`;
// kNoPosition when there is none. Both bounds are needle positions.
uint64_t place_needle(std::string_view text, std::string_view needle, uint64_t expected,
                      uint64_t minimum) {
    const uint64_t size = text.size();
    if (minimum > size) return kNoPosition;
    // When minimum lies beyond expected, only the forward search runs, starting from minimum.
    const uint64_t start = std::max(expected, minimum);
    uint64_t forward = kNoPosition;
    if (start <= size) {
        const size_t found = text.find(needle, start);
        if (found != std::string_view::npos) forward = found;
    }
    uint64_t backward = kNoPosition;
    if (expected >= minimum) {
        const size_t found = text.rfind(needle, expected);
        if (found != std::string_view::npos && found >= minimum) backward = found;
    }
    if (forward == kNoPosition) return backward;
    if (backward == kNoPosition) return forward;
    // Both results exist only if expected >= minimum, so forward is at or after expected and
    // neither subtraction wraps. With expected 10 and matches at 6 and 14 the distances are equal
    // and 6 wins.
    return forward - expected < expected - backward ? forward : backward;
}

}  // namespace

std::vector<Hunk> diff(std::string_view old_text, std::string_view new_text, uint64_t context) {
    if (old_text == new_text) return {};
    const uint64_t shorter = std::min(old_text.size(), new_text.size());
    uint64_t i = 0;
    while (i < shorter && old_text[i] == new_text[i]) ++i;
    uint64_t j = 0;
    // The suffix may use only what the prefix left of the shorter text. For "aa" changed to "aaa",
    // i is 2 and nothing is left for j, so the hunk inserts one "a" at offset 2; without the limit
    // the same bytes would be counted twice.
    while (j < shorter - i &&
           old_text[old_text.size() - 1 - j] == new_text[new_text.size() - 1 - j])
        ++j;

    Hunk hunk;
    hunk.offset = i;
    const uint64_t lead = std::min(context, i);
    hunk.before.assign(old_text.substr(i - lead, lead));
    hunk.old_text.assign(old_text.substr(i, old_text.size() - j - i));
    hunk.new_text.assign(new_text.substr(i, new_text.size() - j - i));
    hunk.after.assign(old_text.substr(old_text.size() - j, std::min(context, j)));
    std::vector<Hunk> hunks;
    hunks.push_back(std::move(hunk));
    return hunks;
}

std::string encode(const std::vector<Hunk>& hunks) {
    if (hunks.size() > kMaxField)
        throw std::length_error("editor::patch::encode: more than 2^32-1 hunks");
    std::string out(kBlobMagic);
    append_u32_le(out, static_cast<uint32_t>(hunks.size()));
    for (const Hunk& hunk : hunks) {
        append_u64_le(out, hunk.offset);
        append_field(out, hunk.before);
        append_field(out, hunk.old_text);
        append_field(out, hunk.new_text);
        append_field(out, hunk.after);
    }
    return out;
}

std::optional<std::vector<Hunk>> decode(std::string_view blob) {
    // Eight bytes are the magic and the hunk count, which is why the result of reading the count
    // below needs no check.
    if (blob.size() < 8 || blob.substr(0, 4) != kBlobMagic) return std::nullopt;
    Cursor cursor(blob.substr(4));
    uint64_t count = 0;
    cursor.u32(count);
    // Checked before anything is reserved, so a lying count cannot cost memory.
    if (count > (blob.size() - 8) / kMinHunkBytes) return std::nullopt;
    std::vector<Hunk> hunks(count);
    for (Hunk& hunk : hunks) {
        if (!cursor.u64(hunk.offset) || !cursor.string(hunk.before) ||
            !cursor.string(hunk.old_text) || !cursor.string(hunk.new_text) ||
            !cursor.string(hunk.after))
            return std::nullopt;
    }
    // Bytes left after the last hunk make the blob invalid, not just longer.
    if (cursor.left() != 0) return std::nullopt;
    return hunks;
}

bool applies_exactly(std::string_view text, const std::vector<Hunk>& hunks) {
    uint64_t minimum = 0;
    for (const Hunk& hunk : hunks) {
        const uint64_t at = hunk.offset;
        // These tests come before any substr: they bound the offset and both contexts by the text,
        // so the subtractions cannot wrap and substr cannot throw.
        if (at < minimum || at > text.size() || hunk.before.size() > at) return false;
        const uint64_t behind = text.size() - at;
        if (hunk.old_text.size() > behind || hunk.after.size() > behind - hunk.old_text.size())
            return false;
        if (text.substr(at - hunk.before.size(), hunk.before.size()) != hunk.before ||
            text.substr(at, hunk.old_text.size()) != hunk.old_text ||
            text.substr(at + hunk.old_text.size(), hunk.after.size()) != hunk.after)
            return false;
        // Advances by at least 1 even for a pure insertion, so two hunks at the same offset are
        // refused.
        minimum = at + std::max<uint64_t>(hunk.old_text.size(), 1);
    }
    return true;
}

Located locate(std::string_view text, const std::vector<Hunk>& hunks) {
    Located located;
    std::vector<uint64_t> positions;
    positions.reserve(hunks.size());
    uint64_t minimum = 0;
    bool placed_any = false;
    uint64_t last_position = 0;
    uint64_t last_offset = 0;
    std::string needle;
    for (const Hunk& hunk : hunks) {
        uint64_t expected = hunk.offset;
        if (placed_any) {
            if (hunk.offset < last_offset) {
                expected = last_position;
            } else {
                // Keeps the distance to the last placed hunk, so a shift found earlier carries
                // over. If the hunk made at offset 100 was found at 120, one made at 130 is
                // expected at 150.
                const uint64_t shift = hunk.offset - last_offset;
                expected =
                    shift > kNoPosition - last_position ? kNoPosition : last_position + shift;
            }
        }
        const uint64_t lead = hunk.before.size();
        needle.clear();
        needle += hunk.before;
        needle += hunk.old_text;
        needle += hunk.after;
        // The limit applies to old_text, but the needle starts lead bytes earlier, so the leading
        // context may reach back over the previous hunk. A minimum of 50 with a lead of 8 lets the
        // needle start at 42.
        const uint64_t minimum_needle = minimum > lead ? minimum - lead : 0;
        // A text that has become shorter than the expected place is searched backwards from its
        // end.
        const uint64_t expected_needle =
            std::min<uint64_t>(expected > lead ? expected - lead : 0, text.size());
        const uint64_t found = place_needle(text, needle, expected_needle, minimum_needle);
        if (found == kNoPosition) {
            // Later hunks are still tried, so that conflicts counts all failures; the next one is
            // estimated from the last hunk that was placed.
            ++located.conflicts;
            continue;
        }
        const uint64_t position = found + lead;
        positions.push_back(position);
        placed_any = true;
        last_position = position;
        last_offset = hunk.offset;
        minimum = position + std::max<uint64_t>(hunk.old_text.size(), 1);
    }
    // Positions of a partly placed patch are withheld. Passing the empty list to apply gives back
    // the text unchanged, since it handles only as many hunks as there are positions.
    if (located.conflicts == 0) located.positions = std::move(positions);
    return located;
}

std::string apply(std::string_view text, const std::vector<Hunk>& hunks,
                  const std::vector<uint64_t>& positions) {
    std::string out;
    const uint64_t size = text.size();
    uint64_t cursor = 0;
    const size_t count = std::min(hunks.size(), positions.size());
    for (size_t i = 0; i < count; ++i) {
        // A position past the end is treated as the end, so its new_text is appended.
        const uint64_t at = std::min<uint64_t>(positions[i], size);
        if (at > cursor) out.append(text.substr(cursor, at - cursor));
        out += hunks[i].new_text;
        // Saturates: a position from elsewhere with a huge old_text must not wrap around.
        const uint64_t old_size = hunks[i].old_text.size();
        const uint64_t end = old_size > kNoPosition - at ? kNoPosition : at + old_size;
        // Never moves back: if positions overlap, text already passed is not copied a second time.
        cursor = std::max(cursor, end);
    }
    if (cursor < size) out.append(text.substr(cursor));
    return out;
}

}  // namespace editor::patch
