// Reads arbitrary bytes as a line-index blob. The fingerprint is taken from the blob itself so
// that mutations reach the checks past it; an accepted index must answer line queries.
#include <cstddef>
#include <cstdint>
#include <span>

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
    if (size >= 40) fp = {u64_at(data + 8), u64_at(data + 16), u64_at(data + 24), u64_at(data + 32)};
    const auto index = editor::doccache::read_line_index(std::span<const unsigned char>(data, size), fp);
    if (index) {
        const uint64_t n = index->known_newlines();
        (void)index->line_of(index->text_size() / 2);
        (void)index->exact_line_start(n / 2);
        const std::string again = editor::doccache::write_line_index(*index, fp);
        if (again.size() != size) __builtin_trap();
    }
    return 0;
}
