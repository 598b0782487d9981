// Bytes through the extraction with images on, then the image decoder over every placement:
// nothing may crash or hang, and every placement gets an image file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extract/MonotonicClock.h"
#include "extract/PdfExtractor.h"
#include "image/ImageDecoder.h"

// Extracts the input with a time budget and a stream cap, then hands each image placement of the
// resulting model to one decoder that works on the same bytes. A document that fails to extract
// ends the run quietly, while a decoded image that breaks a promise traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    pdfimport::ExtractOptions options;
    options.budget_ms = 2000;
    options.max_stream_bytes = 16 * 1048576;
    options.collect_images = true;
    const pdfimport::ExtractResult result = pdfimport::make_pdf_extractor()->extract(input, options);
    if (result.status != 0) return 0;

    pdfimport::ImageDecoderOptions decoder_options;
    decoder_options.max_pixels = 4'000'000;
    decoder_options.max_bytes = 64 * 1048576;
    // An absolute time in nanoseconds, two seconds from here; it is set after the extraction,
    // whose time does not count, and all placements share it.
    decoder_options.deadline = pdfimport::steady_now_ns() + 2'000'000'000;
    pdfimport::ImageDecoder decoder(input, decoder_options);
    std::vector<std::string> warnings;
    for (const pdfimport::ImagePlacement& placement : result.model.images) {
        const pdfimport::DecodedImage image = decoder.decode(placement, &warnings);
        if (image.bytes.empty()) __builtin_trap();
        if (image.mime != "image/png" && image.mime != "image/jpeg") __builtin_trap();
        if (image.placeholder && (image.mime != "image/png" || image.width < 1 || image.height < 1))
            __builtin_trap();
        // Nothing here requests a cancel, so an image reported as cancelled traps, even when the
        // deadline has passed.
        if (image.cancelled) __builtin_trap();
    }
    return 0;
}
