// Reads arbitrary bytes as a line-index blob. The fingerprint is taken from the blob itself so
// that mutations reach the checks past it; an accepted index must answer line queries and write
// back: a blob of the current version exactly as it came, an older one as one that reads back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/ByteFormat.h"
#include "editor/DocCache.h"

using editor::read_u64_le;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    editor::DocFingerprint fp;
    if (size >= 40) fp = {read_u64_le(data + 8), read_u64_le(data + 16), read_u64_le(data + 24), read_u64_le(data + 32)};
    const auto index = editor::doccache::read_line_index(std::span<const unsigned char>(data, size), fp);
    if (index) {
        const uint64_t n = index->known_newlines();
        (void)index->line_of(index->text_size() / 2);
        (void)index->exact_line_start(n / 2);
        const std::string again = editor::doccache::write_line_index(*index, fp);
        if (editor::read_u32_le(data + 4) == editor::read_u32_le(reinterpret_cast<const unsigned char*>(again.data()) + 4)) {
            if (again != std::string_view(reinterpret_cast<const char*>(data), size)) __builtin_trap();
        } else {
            const auto back = editor::doccache::read_line_index(
                std::span(reinterpret_cast<const unsigned char*>(again.data()), again.size()), fp);
            if (!back || back->known_newlines() != n || back->text_size() != index->text_size()) __builtin_trap();
        }
    }
    return 0;
}
