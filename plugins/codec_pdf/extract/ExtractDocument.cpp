/*
 * Drives a whole extraction: encryption and page count first, then each page in order, then the
 * outline and the structure tree. Status 0 carries the model, 1 means the document could not be
 * read, 2 that it is locked, 3 that the caller cancelled. Trouble inside one page becomes a
 * warning with the page index and the loop goes on. The page loop fills the boxes that the outline
 * reader uses afterwards, so the order matters. All stages share one document deadline.
 */
#include "ExtractDocument.h"

#include <algorithm>

#include "ExtractPage.h"
#include "OutlineReader.h"
#include "PDFParser.h"
#include "PageReadInterrupt.h"
#include "RunCollector.h"
#include "StructTreeReader.h"

namespace pdfimport {

namespace {

constexpr int kMaxPages = 5000;
constexpr int64_t kDefaultBudgetMs = 120000;
// In nanoseconds this is about 4.6e18, half the range of int64_t, which leaves room to add the
// clock value when the deadline is computed.
constexpr int64_t kMaxBudgetMs = 4611686018427;
constexpr int64_t kPageBudgetNs = 5'000'000'000;

// Builds a fresh result, so pages collected before a cancel are not handed out.
ExtractResult with_status(int32_t status) {
    ExtractResult result;
    result.status = status;
    return result;
}

}  // namespace

ExtractResult extract_document(PDFParser& parser, PageReadInterrupt& interrupt,
                               const ExtractOptions& options, const MonotonicClock& clock) {
    ExtractResult result;
    result.status = 0;
    PdfModel& model = result.model;
    int n = 0;
    try {
        if (parser.encryption() == PDFParser::Encryption::locked) return with_status(2);
        if (parser.encryption() == PDFParser::Encryption::unsupported) return with_status(1);
        model.marked = read_mark_info(parser);
        n = parser.GetPagesCount();
    } catch (const std::exception&) {
        return with_status(1);
    }
    if (n > kMaxPages) {
        n = kMaxPages;
        model.warnings.emplace_back("limit_pages");
    }
    // Sized up front because extract_page writes by page index, and a failed page must keep its
    // place.
    model.pages.assign(static_cast<size_t>(n), PageInfo{});
    std::vector<PageBox> boxes(static_cast<size_t>(n));
    RunCollector collector(parser, model.runs, model.decorations,
                           options.collect_images ? &model.images : nullptr);

    // A budget below 1 selects the default of two minutes.
    const int64_t budget_ms =
        options.budget_ms < 1 ? kDefaultBudgetMs : std::min(options.budget_ms, kMaxBudgetMs);
    const int64_t document_deadline = clock() + budget_ms * 1'000'000;

    for (int i = 0; i < n; ++i) {
        if (options.is_cancelled && options.is_cancelled()) return with_status(3);
        // Sizes before the page, to which the lists are cut back if the page fails.
        const size_t runs = model.runs.size(), decorations = model.decorations.size(),
                     images = model.images.size(), links = model.links.size();
        // With 2 s of the document budget left a page gets 2 s, not 5. Once the budget is spent,
        // the remaining pages still get their size and then report a timeout.
        const int64_t page_deadline = std::min(document_deadline, clock() + kPageBudgetNs);
        std::exception_ptr slot;
        PageResult page_result;
        try {
            page_result = extract_page(parser, interrupt, i, collector, model, boxes, page_deadline, options,
                                       slot, clock);
        } catch (const std::exception&) {
            page_result = PageResult::page_failed;
        }
        parser.drain_warnings();
        // An exception kept during the page is thrown here, outside the try block, so it reaches
        // the caller instead of counting as a failed page.
        if (slot) std::rethrow_exception(slot);
        // Between pages no handle is kept: let the parser drop what the last pages parsed.
        if ((i + 1) % PDFParser::kForgetEveryPages == 0) parser.ForgetResolvedObjects();
        const std::string index = std::to_string(i);
        switch (page_result) {
            case PageResult::page_cancelled:
                return with_status(3);
            case PageResult::page_failed:
                // A failed page may have added entries before it gave up. Cutting the lists back
                // leaves those of earlier pages untouched, and the zeroed image count keeps it out
                // of the sum below. Timed out, truncated and partial pages keep what they
                // collected.
                model.runs.resize(runs);
                model.decorations.resize(decorations);
                model.images.resize(images);
                model.links.resize(links);
                model.pages[static_cast<size_t>(i)].inline_images = 0;
                model.warnings.push_back("page_failed:" + index);
                break;
            case PageResult::page_timed_out:
                model.warnings.push_back("page_timeout:" + index);
                break;
            case PageResult::page_truncated:
                model.warnings.push_back("stream_too_large:" + index);
                break;
            case PageResult::page_partial:
                model.warnings.push_back("page_partial:" + index);
                break;
            default:
                break;
        }
        if (options.progress) options.progress(i + 1, n);
    }

    int64_t inline_images = 0;
    for (const PageInfo& page : model.pages) inline_images += page.inline_images;
    if (inline_images > 0) {
        model.warnings.push_back("inline_images_skipped:" + std::to_string(inline_images));
    }
    if (options.is_cancelled && options.is_cancelled()) return with_status(3);

    // The readers' cancel function keeps what is_cancelled throws, to rethrow it afterwards.
    std::exception_ptr reader_slot;
    auto reader_cancel = [&options, &reader_slot] {
        return ask_cancelled(options.is_cancelled, reader_slot);
    };
    bool stopped = false;
    try {
        OutlineReader outline(parser, boxes, document_deadline, reader_cancel, clock);
        model.outline = read_outline(outline);
        stopped = outline.stopped;
    } catch (const std::exception&) {
        // A broken outline costs just the outline: the document still succeeds and the structure
        // tree is still read.
        model.outline.clear();
        stopped = false;
    }
    parser.drain_warnings();
    // The kept exception goes before the status, so a callback that threw is not reported as a
    // plain cancel.
    if (reader_slot) std::rethrow_exception(reader_slot);
    if (stopped) return with_status(3);

    try {
        StructTreeReader tree(parser, n, document_deadline, reader_cancel, clock);
        model.struct_elements = read_struct_tree(tree);
        stopped = tree.stopped;
    } catch (const std::exception&) {
        // As with the outline, a failure here drops this part alone and leaves the pages in the
        // result.
        model.struct_elements.clear();
        stopped = false;
    }
    parser.drain_warnings();
    if (reader_slot) std::rethrow_exception(reader_slot);
    if (stopped) return with_status(3);
    return result;
}

}  // namespace pdfimport
