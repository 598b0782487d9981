/*
 * Carries PDF bytes through extraction, structure recovery, an optional image pass and HTML
 * writing. run_pdf_extraction drives the stages and stops at the first that fails or is cancelled,
 * returning a bare status: 1 for nothing to show, 2 for failed extraction, 3 for encrypted, 4 for
 * cancelled. Images are tied together by their index in the model: the image pass fills one name
 * per model image, and the HTML writer receives that list beside the resources' names.
 */
#include "PdfRun.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "extract/MonotonicClock.h"
#include "extract/PdfExtractor.h"
#include "structure/HtmlWriter.h"
#include "structure/StructureRecovery.h"

namespace richtext {

namespace {

// 256 MiB, the limit on stream bytes handed to the extractor.
constexpr uint64_t kRunStreamCap = 268435456;

bool is_image_block(const pdfimport::StructuredBlock& block) {
    return block.kind == pdfimport::BlockKind::image;
}

PdfReadResult with_status(int32_t status) {
    PdfReadResult result;
    result.status = status;
    return result;
}

}  // namespace

// Turns the 0-based page of a warning into the number a reader expects: "page_failed:0" becomes
// "page_failed:1". A code with another prefix, without digits, or with anything but digits after
// the first colon, such as "page_failed:2a", comes back unchanged.
std::string to_user_page_warning(const std::string& code) {
    const size_t colon = code.find(':');
    if (colon == std::string::npos) return code;
    const std::string prefix = code.substr(0, colon);
    static const char* const kPageCodes[] = {"page_failed", "page_timeout", "stream_too_large",
                                             "text_not_extractable", "page_partial"};
    if (std::find(std::begin(kPageCodes), std::end(kPageCodes), prefix) == std::end(kPageCodes)) {
        return code;
    }
    const std::string digits = code.substr(colon + 1);
    if (digits.empty()) return code;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return code;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // The test for value * 10 + d fitting into 64 bits, rearranged so that it cannot overflow
        // itself.
        if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return code;
        value = value * 10 + d;
    }
    // The largest value still parses, but adding 1 would wrap it to 0.
    if (value == std::numeric_limits<uint64_t>::max()) return code;
    return prefix + ":" + std::to_string(value + 1);
}

// Every value but the cancel callback is fixed here, so recovery does not vary with the caller's
// options, and a changed default in StructureOptions does not alter the fields set here.
pdfimport::StructureOptions run_structure_options(const PdfRunOptions& options) {
    pdfimport::StructureOptions o;
    o.use_struct_tree = true;
    o.use_outline_for_headings = true;
    o.header_footer_band = 0.08f;
    o.header_footer_page_share = 0.5f;
    o.header_footer_min_repeats = 2;
    o.row_overlap_min = 0.5f;
    o.row_split_gap_factor = 2.0f;
    o.space_gap_factor = 0.5f;
    o.default_word_gap_ratio = 0.25f;
    o.space_width_min_ratio = 0.1f;
    o.space_width_max_ratio = 0.65f;
    o.word_gap_bin_width = 0.02f;
    o.word_gap_min_samples = 20;
    o.line_gap_factor = 0.4f;
    o.max_pitch_factor = 3.0f;
    o.column_gap_factor = 1.0f;
    o.column_max_crossing_share = 0.2f;
    o.column_min_rows = 3;
    o.max_column_cuts = 64;
    o.position_tolerance = 3.0f;
    o.max_indent_factor = 4.0f;
    o.duplicate_tolerance = 0.1f;
    o.size_tolerance = 0.05f;
    o.heading_size_factor = 1.05f;
    o.numbered_heading_min_size_factor = 0.85f;
    o.numbered_heading_min_letters = 2;
    o.heading_max_lines = 2;
    o.heading_min_chars = 5;
    o.heading_level_min_count = 2;
    o.heading_score_min_count = 2;
    o.max_level = 6;
    o.drawn_mark_max_distance_factor = 3.0f;
    o.drawn_mark_max_size = 8.0f;
    o.outline_min_similarity = 0.8f;
    o.outline_max_distance_factor = 2.0f;
    o.outline_match_budget = 100000000;
    o.underline_min_depth = 0.7f;
    o.decoration_max_depth = 1.1f;
    o.decoration_min_depth = 0.45f;
    o.align_line_share = 0.8f;
    o.margin_quantile = 0.9f;
    o.margin_min_samples = 3;
    o.center_tolerance = 8.0f;
    o.justify_share = 0.5f;
    o.decoration_min_coverage = 0.5f;
    o.filled_rule_max_thickness = 3.0f;
    o.inline_budget = 100000000;
    o.note_size_ratio = 0.9f;
    o.caption_distance_factor = 2.0f;
    o.toc_min_leaders = 3;
    o.toc_gap_factor = 4.0f;
    o.toc_right_reach_factor = 1.0f;
    o.struct_min_tagged_share = 0.8f;
    o.struct_min_order_share = 0.75f;
    o.struct_min_depth = 3;
    o.is_cancelled = options.is_cancelled;
    return o;
}

ImagePassResult extract_images(std::span<const uint8_t> bytes, const pdfimport::PdfModel& model,
                               const pdfimport::StructuredDocument& document,
                               const PdfRunOptions& options, int64_t run_start_ns,
                               const ImageDecoderFactory& decoders) {
    ImagePassResult result;
    // One entry for each model image, empty until that image is decoded. The length must match
    // model.images, because names are looked up by image index.
    result.names.assign(model.images.size(), std::string());
    ImageDecoderOptions decoder_options;
    decoder_options.max_pixels = options.max_image_pixels;
    decoder_options.is_cancelled = options.is_cancelled;
    // An absolute time, not a duration. Without one from the caller, the budget counts from the
    // start of the run, so time spent on extraction and structure is taken from it.
    decoder_options.deadline_ns =
        options.image_deadline_set ? options.image_deadline_ns : run_start_ns + kImagePassBudgetNs;
    // A missing decoder is no error: the names stay empty and no resources come out.
    if (!decoders) return result;
    std::unique_ptr<IImageDecoder> decoder = decoders(bytes, decoder_options);
    if (!decoder) return result;

    std::map<std::pair<int32_t, uint32_t>, std::string> named;
    std::map<int32_t, int32_t> per_page;
    bool timed_out = false;
    // Walks the blocks rather than the model's images, so that only images placed in the document
    // are decoded, in reading order.
    for (const pdfimport::StructuredBlock& block : document.blocks) {
        if (!is_image_block(block)) continue;
        if (block.image_index < 0 || static_cast<size_t>(block.image_index) >= model.images.size())
            continue;
        const size_t index = static_cast<size_t>(block.image_index);
        const pdfimport::ImagePlacement& placement = model.images[index];
        // One object drawn again in the same color shares the first one's resource; in another
        // color it is decoded anew under its own name.
        const std::pair<int32_t, uint32_t> key{placement.object_number, placement.color};
        if (auto it = named.find(key); it != named.end()) {
            result.names[index] = it->second;
            continue;
        }
        DecodedImage image = decoder->decode(placement, result.warnings);
        if (image.cancelled) {
            // The caller drops the partial result when this is set.
            result.cancelled = true;
            return result;
        }
        // Only remembered here, so that any number of timeouts gives a single warning after the
        // loop.
        timed_out = timed_out || image.timed_out;
        // Counts decoded images per page, not repeats: the second one on page index 2 is named
        // "p3-i2". The page is widened before 1 is added, so the largest index cannot overflow.
        const int32_t count = ++per_page[placement.page];
        std::string name = "p" + std::to_string(static_cast<int64_t>(placement.page) + 1) + "-i" +
                           std::to_string(count);
        result.names[index] = name;
        // The name is copied into the list and the map first, because the next statement moves it
        // away.
        named.emplace(key, name);
        result.resources.push_back(
            PdfResource{std::move(name), std::move(image.mime), std::move(image.bytes)});
    }
    if (timed_out) result.warnings.emplace_back("image_timeout");
    return result;
}

PdfReadResult run_pdf_extraction(std::span<const uint8_t> bytes, const PdfRunOptions& options,
                                 const ImageDecoderFactory& decoders) {
    // Taken before any work, as the image pass measures its default deadline from here.
    const int64_t run_start = pdfimport::steady_now_ns();

    pdfimport::ExtractOptions extract_options;
    extract_options.is_cancelled = options.is_cancelled;
    extract_options.progress = options.progress;
    extract_options.max_stream_bytes = kRunStreamCap;
    extract_options.collect_images = options.extract_images;
    extract_options.budget_ms = 0;

    pdfimport::ExtractResult extracted;
    {
        // The extractor lives only in this block, so its memory is released before structure
        // recovery begins; the result is declared outside to survive it.
        std::unique_ptr<pdfimport::IPdfExtractor> extractor = pdfimport::make_pdf_extractor();
        extracted = extractor->extract(bytes, extract_options);
    }
    // The extractor numbers its outcomes differently from this function: its 2 becomes 3, its 3
    // becomes 4, and every other failure becomes 2.
    switch (extracted.status) {
        case 0:
            break;
        case 2:
            return with_status(3);
        case 3:
            return with_status(4);
        default:
            return with_status(2);
    }
    const pdfimport::PdfModel& model = extracted.model;

    const pdfimport::StructuredDocument document =
        pdfimport::build_structure(model, run_structure_options(options));
    if (document.cancelled) return with_status(4);

    ImagePassResult images;
    // Needed even when the image pass is skipped, since write_html takes the list either way.
    images.names.assign(model.images.size(), std::string());
    if (options.extract_images &&
        std::any_of(document.blocks.begin(), document.blocks.end(), is_image_block)) {
        images = extract_images(bytes, model, document, options, run_start, decoders);
        if (images.cancelled) return with_status(4);
    }

    // Also true for a document without blocks, which therefore ends with status 1 just below. So
    // does a document of images alone when images were not asked for or none came out.
    const bool only_images = std::all_of(document.blocks.begin(), document.blocks.end(),
                                         is_image_block);
    if (only_images && images.resources.empty()) return with_status(1);

    PdfReadResult result;
    result.status = 0;
    result.html = pdfimport::write_html(document, model, images.names);
    if (only_images) result.warnings.push_back("images_only:" + std::to_string(model.pages.size()));
    // Only the extractor's codes have their page numbers raised; those from structure recovery are
    // passed on as they are.
    for (const std::string& code : model.warnings) {
        result.warnings.push_back(to_user_page_warning(code));
    }
    for (const std::string& code : document.warnings) result.warnings.push_back(code);
    for (std::string& code : images.warnings) {
        // Searches everything added so far, so a code repeated by several images appears once.
        if (std::find(result.warnings.begin(), result.warnings.end(), code) ==
            result.warnings.end()) {
            result.warnings.push_back(std::move(code));
        }
    }
    result.resources = std::move(images.resources);
    return result;
}

}  // namespace richtext
