#pragma once

// The images placed on the pages of a PDF as image files: the document's own JPEG data passed
// through, or PNG made from the decoded samples; a grey placeholder box when an image cannot be
// used. Its own parser over the same bytes, caches per object and per mask colour, a byte budget,
// cancel and a deadline.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/PdfModel.h"

namespace pdfimport {

struct ImageDecoderOptions {
    uint64_t max_pixels = 0;  // 0: 100,000,000
    uint64_t max_bytes = 0;   // 0: 536,870,912
    std::function<bool()> is_cancelled;
    std::optional<int64_t> deadline;  // monotonic clock, nanoseconds
};

struct DecodedImage {
    std::string mime;
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    bool placeholder = false;
    bool cancelled = false;
    bool timed_out = false;
};

class ImageDecoder {
  public:
    static constexpr uint64_t kDefaultMaxPixels = 100'000'000;
    static constexpr uint64_t kDefaultMaxBytes = 536'870'912;
    static constexpr uint64_t kStreamCap = 268'435'456;
    // Distinct placeholder sizes encoded per decoder; later sizes get the built-in PNG (ours).
    static constexpr size_t kMaxPlaceholderSizes = 64;

    // The bytes are borrowed: they stay unchanged and alive as long as the decoder.
    ImageDecoder(std::span<const uint8_t> bytes, ImageDecoderOptions options);
    ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // One placement's image; appends its warning codes to `warnings` (may be null), each once.
    DecodedImage decode(const ImagePlacement& placement, std::vector<std::string>* warnings);

    // The options with the defaults applied.
    const ImageDecoderOptions& options() const;
    uint64_t bytes_used() const;

    // The built-in PNG: one grey pixel, handed out when no placeholder may be encoded.
    static const std::vector<uint8_t>& builtin_png();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The short name of a filter the decoder cannot decode ("JPX", "JBIG2", "CCITT"); empty otherwise.
std::string unsupported_filter_name(const std::string& filter);

// Table of 2^bpc output bytes for one component: the Decode range mapped and limited.
std::vector<uint8_t> build_sample_table(int bpc, double minimum, double maximum, double scale,
                                        int limit);

}  // namespace pdfimport
