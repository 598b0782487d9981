// Reads arbitrary bytes as a content-index segment. The reader must refuse damage cleanly; from
// a segment it accepts, every key, posting list, file record and stored text must be readable or
// refused without reading outside the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/cidx/SegmentView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the end is caught by the sanitizer.
    std::vector<unsigned char> bytes(data, data + size);
    const auto view = editor::cidx::read_segment(bytes.empty() ? nullptr : bytes.data(), size);
    if (!view) return 0;
    const unsigned char* buckets = view->data + view->sections[editor::cidx::kKeyBuckets].offset;
    const unsigned char* low = view->data + view->sections[editor::cidx::kKeyLowBytes].offset;
    uint32_t walked = 0;
    for (uint32_t b = 0; b < 65536 && walked < 100000; ++b) {
        const uint32_t begin = editor::read_u32_le(buckets + 4 * b);
        const uint32_t end = editor::read_u32_le(buckets + 4 * (b + 1));
        for (uint32_t i = begin; i < end && walked < 100000; ++i, ++walked) {
            const auto found = view->lookup(b << 8 | low[i]);
            if (found.status != editor::cidx::KeyStatus::kKeyFound) continue;
            (void)view->posting_count(found.index);
            (void)view->postings(found.index);
        }
    }
    for (uint32_t i = 0; i < view->key_count && i < 4096; ++i) (void)view->postings(i);
    for (uint32_t f = 0; f <= view->file_count && f < 4096; ++f) {
        (void)view->file(f);
        (void)view->stored_text(f);
    }
    (void)view->lookup(0xFFFFFFFF);
    (void)view->sizes();
    return 0;
}
