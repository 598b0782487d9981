// Reads arbitrary bytes as a document-cache record with key "qel". The fingerprint is taken from
// the record itself (its size capped so that a line count stays small); an accepted record must
// be walkable, write back in the current version and read back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "editor/ByteFormat.h"
#include "editor/DocCache.h"

using editor::read_u64_le;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    editor::DocFingerprint fp;
    if (size >= 44) fp = {read_u64_le(data + 12), read_u64_le(data + 20), read_u64_le(data + 28), read_u64_le(data + 36)};
    if (fp.size > (1u << 20)) return 0;
    const auto record = editor::doccache::read_record(std::span<const unsigned char>(data, size), fp, "qel");
    if (record) {
        if (record->word_cache) {
            const auto& words = *record->word_cache;
            for (uint32_t i = 0; i < words.measured_lines(); ++i) (void)words.entry(i);
        }
        const std::string again = editor::doccache::write_record(*record, fp, "qel", UINT64_MAX);
        const auto back = editor::doccache::read_record(
            std::span(reinterpret_cast<const unsigned char*>(again.data()), again.size()), fp, "qel");
        if (!back || back->line_index.has_value() != record->line_index.has_value() ||
            back->word_cache.has_value() != record->word_cache.has_value())
            __builtin_trap();
    }
    return 0;
}
