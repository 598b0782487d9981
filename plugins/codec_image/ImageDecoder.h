#pragma once

// Decodes the first frame of an image file into upright RGBA pixels, scaled to a pixel budget.

#include "editor/PluginAPI.h"

namespace qel_plugin {

// Frames whose header claims more pixels than this are refused before decoding.
inline constexpr uint64_t kMaxSourcePixels = uint64_t{1} << 28;
// Compressed input (gzip SVG) is inflated up to this many bytes.
inline constexpr uint64_t kMaxInflatedBytes = uint64_t{32} << 20;

int32_t decode_image(const uint8_t* bytes, uint64_t size, const uint64_t* max_pixels,
                     EditorImage* out);
void release_image(EditorImage* image);
// Pixel memory for `release_image` to free. A frame of many megabytes is written once from end
// to end: it gets large pages, sparing the faults of its 4 KiB pages.
uint8_t* allocate_frame(uint64_t bytes);

}  // namespace qel_plugin
