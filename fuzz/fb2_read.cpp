// The FictionBook reader on arbitrary bytes: it returns a status the interface knows, a failed
// read leaves the record empty, and a read body is the HTML frame the editor expects.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Fb2RichRead.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EditorRichResult result;
    const int32_t status = qel_app::rich_read_fb2(data, size, &result);
    if (status != EDITOR_OK) {
        check(status == EDITOR_ERR_INVALID);
        check(result.body == nullptr && result.release == nullptr && result.resources == nullptr);
        return 0;
    }
    const char head[] = "<html><body>", tail[] = "</body></html>";
    check(result.body_size >= sizeof head - 1 + sizeof tail - 1);
    check(std::memcmp(result.body, head, sizeof head - 1) == 0);
    check(std::memcmp(result.body + result.body_size - (sizeof tail - 1), tail, sizeof tail - 1) ==
          0);
    check(result.metadata != nullptr && result.metadata_size > 0);
    for (uint64_t i = 0; i < result.resource_count; ++i)
        check(result.resources[i].name != nullptr && result.resources[i].mime != nullptr);
    result.release(&result);
    check(result.body == nullptr && result.resources == nullptr && result.metadata == nullptr);
    return 0;
}
