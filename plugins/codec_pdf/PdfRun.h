#pragma once

// One rich run over a PDF: extraction, structure recovery, the image pass and the HTML body,
// with the warnings of every stage merged in their fixed order.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extract/PdfModel.h"
#include "structure/StructureOptions.h"
#include "structure/StructuredDocument.h"

namespace richtext {

struct PdfRunOptions {
    bool extract_images = false;
    uint64_t max_image_pixels = 0;  // 0: the image decoder's default
    std::function<bool()> is_cancelled;
    std::function<void(int32_t, int32_t)> progress;
    int64_t image_deadline_ns = 0;  // monotonic clock
    bool image_deadline_set = false;
};

struct PdfResource {
    std::string name;
    std::string mime;
    std::string bytes;
};

struct PdfReadResult {
    int32_t status = 2;  // 0 ok, 1 no content, 2 failed, 3 encrypted, 4 cancelled
    std::string html;
    std::vector<PdfResource> resources;
    std::vector<std::string> warnings;
};

// What the image decoder gives for one placement: the image or a placeholder box.
struct DecodedImage {
    std::string mime;
    std::string bytes;
    bool cancelled = false;
    bool timed_out = false;
};

struct ImageDecoderOptions {
    uint64_t max_pixels = 0;
    uint64_t max_bytes = 0;
    std::function<bool()> is_cancelled;
    int64_t deadline_ns = 0;
};

// The decoder of the images placed in one PDF; it appends its own warning codes.
class IImageDecoder {
  public:
    virtual ~IImageDecoder() = default;
    virtual DecodedImage decode(const pdfimport::ImagePlacement& placement,
                                std::vector<std::string>& warnings) = 0;
};

// Builds the decoder over the whole PDF. The run skips the image pass when none is given.
using ImageDecoderFactory = std::function<std::unique_ptr<IImageDecoder>(
    std::span<const uint8_t> bytes, const ImageDecoderOptions& options)>;

struct ImagePassResult {
    std::vector<std::string> names;  // one per placement of the model
    std::vector<PdfResource> resources;
    std::vector<std::string> warnings;
    bool cancelled = false;
};

inline constexpr int64_t kImagePassBudgetNs = 120'000'000'000;

// The images of the image blocks, in block order: one resource per (object, fill colour), named
// "p<page>-i<n>" after the page and its count on that page.
ImagePassResult extract_images(std::span<const uint8_t> bytes, const pdfimport::PdfModel& model,
                               const pdfimport::StructuredDocument& document,
                               const PdfRunOptions& options, int64_t run_start_ns,
                               const ImageDecoderFactory& decoders);

// A page code with a 0-based page index rewritten to the 1-based page number; others unchanged.
std::string to_user_page_warning(const std::string& code);

// The structure options of a rich run: every default, and the run's cancel function.
pdfimport::StructureOptions run_structure_options(const PdfRunOptions& options);

PdfReadResult run_pdf_extraction(std::span<const uint8_t> bytes, const PdfRunOptions& options,
                                 const ImageDecoderFactory& decoders = {});

}  // namespace richtext
