// The recovery record reader on arbitrary bytes: nothing may crash or allocate beyond the input,
// and every accepted record must encode back to exactly the bytes it came from.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/recovery/RecoveryRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = editor::recovery::parse_record(bytes);
    if (result.status == editor::recovery::RecordStatus::ok) {
        if (editor::recovery::encode_record(result.record) != bytes) __builtin_trap();
    } else if (!(result.record == editor::recovery::Record{})) {
        __builtin_trap();
    }
    return 0;
}
