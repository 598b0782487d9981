// The RTF plug-in's recovery apply on arbitrary file bytes and blobs: the channel byte, the patch
// reader, the placing of its hunks and the reading of the patched bytes. The first byte gives the
// length of the file bytes that follow it; the rest is the blob. Every outcome must be one of the
// channel's statuses, with a result that is filled only on success.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "RtfRecovery.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = std::min<size_t>(data[0], size - 1);
    const uint8_t* file = data + 1;
    const uint8_t* blob = file + cut;
    const size_t blob_size = size - 1 - cut;

    EditorRichResult result{};
    uint64_t conflicts = 0;
    const int32_t status =
        qel_app::recovery_apply_rtf(file, cut, blob, blob_size, &result, &conflicts);
    check(status == EDITOR_OK || status == EDITOR_ERR_INVALID || status == EDITOR_ERR_CONFLICTS);
    check((status == EDITOR_ERR_CONFLICTS) == (conflicts != 0));
    if (status == EDITOR_OK) {
        check(result.body != nullptr && result.release != nullptr);
        result.release(&result);
    } else {
        check(result.body == nullptr && result.release == nullptr);
    }
    return 0;
}
