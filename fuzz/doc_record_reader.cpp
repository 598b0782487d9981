// Reads arbitrary bytes as a document-cache record with key "qel". The fingerprint is taken from
// the record itself (its size capped so that a line count stays small); an accepted record must
// be walkable and write back within the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "editor/DocCache.h"

namespace {

uint64_t u64_at(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    editor::DocFingerprint fp;
    if (size >= 44) fp = {u64_at(data + 12), u64_at(data + 20), u64_at(data + 28), u64_at(data + 36)};
    if (fp.size > (1u << 20)) return 0;
    const auto record = editor::doccache::read_record(std::span<const unsigned char>(data, size), fp, "qel");
    if (record) {
        if (record->word_cache) {
            const auto& words = *record->word_cache;
            for (uint32_t i = 0; i < words.measured_lines(); ++i) (void)words.entry(i);
        }
        const std::string again = editor::doccache::write_record(*record, fp, "qel", size);
        if (again.empty() && size > 0 && (record->line_index || record->word_cache)) __builtin_trap();
    }
    return 0;
}
