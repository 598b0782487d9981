#pragma once

// JPEG files decoded by libjpeg-turbo straight into the host's RGBA rows: one pass, no
// intermediate frame and no format conversion after it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "editor/PluginAPI.h"

namespace qel_plugin {

// The EXIF orientation (1 to 8) of a JPEG's first APP1 segment; 1 when it has none.
int jpeg_exif_orientation(const uint8_t* bytes, size_t size);

// Decodes a whole JPEG frame into `out` (stride 4 x width), refusing what the general reader
// refuses: more than `max_source_pixels`, or more bytes than `reader_limit_bytes` (0: none) in
// the format Qt would decode into. Empty when this road does not apply and the general reader
// must take the file: not a JPEG, a frame the budget would scale, an EXIF turn, or colours
// other than grey, RGB and YCbCr.
std::optional<int32_t> decode_jpeg_rgba(const uint8_t* bytes, size_t size,
                                        const uint64_t* max_pixels, uint64_t max_source_pixels,
                                        uint64_t reader_limit_bytes, EditorImage* out);

}  // namespace qel_plugin
