/*
 * Reads one page: geometry, then contents through the interpreter into the collector, then links.
 * A PageStop on the stack links the collector, the interpreter and the parser's interrupt, and its
 * state decides the page result. Geometry is stored before the first deadline check, so a page
 * that runs out of time still has its size. A cheap look at the Contents entry beforehand tells an
 * empty page from a broken one.
 */
#include "ExtractPage.h"

#include <array>
#include <cmath>
#include <limits>

#include "CountingInterpreter.h"
#include "OutlineReader.h"
#include "PDFParser.h"
#include "PageReadInterrupt.h"
#include "PageStop.h"
#include "PdfExtractor.h"
#include "RunCollector.h"

namespace pdfimport {

namespace {

// A box of four numbers, or nothing.
bool read_box(QPDFObjectHandle value, std::array<double, 4>& box) {
    if (!value.isArray() || value.getArrayNItems() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = value.getArrayItem(i);
        if (!item.isNumber()) return false;
        box[static_cast<size_t>(i)] = item.getNumericValue();
    }
    return true;
}

// Casting a double beyond the float range is undefined, so such a value becomes NaN, which
// extract_page then rejects with its finite check.
float to_float(double v) {
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(v);
}

bool positive_length(QPDFObjectHandle stream) {
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    return length.isNumber() && length.getNumericValue() > 0;
}

}  // namespace

// Judges by type, Length and filters without decoding. A single stream is judged by its Length
// alone. In an array, items that are not streams or have no positive Length are passed over: one
// empty and one decodable stream give 3, empty ones alone give 2.
int32_t check_page_contents(PDFParser& parser, QPDFObjectHandle page) {
    QPDFObjectHandle dict = page;
    if (!dict.hasKey("/Contents")) return 0;
    QPDFObjectHandle contents = dict.getKey("/Contents");
    if (contents.isStream()) return positive_length(contents) ? 3 : 2;
    if (!contents.isArray()) return 1;
    int32_t result = 2;
    // Only the filters are asked: decoding every stream here would cost each bomb of an array
    // a whole cap before the page's one read of the array, capped once, begins.
    const int n = contents.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = contents.getArrayItem(i);
        if (!item.isStream() || !positive_length(item)) continue;
        // One stream that cannot be decoded settles the answer, even after good ones.
        if (!parser.CanDecodeStream(item)) return 4;
        result = 3;
    }
    return result;
}

PageResult extract_page(PDFParser& parser, PageReadInterrupt& interrupt, int page_index,
                        RunCollector& collector, PdfModel& model, std::vector<PageBox>& page_boxes,
                        int64_t page_deadline_ns, const ExtractOptions& options,
                        std::exception_ptr& exception_slot, const MonotonicClock& clock) {
    QPDFObjectHandle page = parser.ParsePage(page_index);
    if (!page.isDictionary()) return PageResult::page_failed;
    PageInfo& info = model.pages[static_cast<size_t>(page_index)];

    // Boxes as the page input reads them: a media box of four numbers or A4, a crop box or the
    // media box, a rotation that is a multiple of 90 or 0.
    std::array<double, 4> media{0, 0, 595, 842};
    read_box(parser.QueryInheritedDictionaryEntry(page, "/MediaBox"), media);
    std::array<double, 4> crop = media;
    // A crop box that fails halfway may already have replaced some of the four numbers, so the
    // media box is copied back whole.
    if (!read_box(parser.QueryInheritedDictionaryEntry(page, "/CropBox"), crop)) crop = media;
    int64_t rotation = 0;
    QPDFObjectHandle rotate = parser.QueryInheritedDictionaryEntry(page, "/Rotate");
    if (rotate.isInteger()) {
        rotation = rotate.getIntValue();
    } else if (rotate.isReal()) {
        const double r = rotate.getNumericValue();
        // The bound keeps the cast within range. The next line then accepts 90.0 but turns 90.5
        // into 0.
        rotation = std::isfinite(r) && std::fabs(r) < 1e9 ? static_cast<int64_t>(r) : 0;
        if (static_cast<double>(rotation) != r) rotation = 0;
    }
    if (rotation % 90 != 0) rotation = 0;
    // The remainder keeps its sign in C++, so -90 stays -90 and the next line makes it 270; 450
    // becomes 90.
    rotation %= 360;
    if (rotation < 0) rotation += 360;

    PageBox box;
    // The corners may come in either order: [600 800 0 0] gives x from 0 to 600 and y from 0 to
    // 800.
    box.x0 = std::min(crop[0], crop[2]);
    box.x1 = std::max(crop[0], crop[2]);
    box.y0 = std::min(crop[1], crop[3]);
    box.y1 = std::max(crop[1], crop[3]);
    box.rotation = static_cast<int32_t>(rotation);
    const bool turned = rotation == 90 || rotation == 270;
    float width = to_float(box.x1 - box.x0);
    float height = to_float(box.y1 - box.y0);
    // Just the reported size is swapped for a quarter turn; the box keeps its unrotated
    // coordinates.
    if (turned) std::swap(width, height);
    if (!std::isfinite(width) || !std::isfinite(height)) {
        info.width = 0;
        info.height = 0;
        return PageResult::page_failed;
    }
    info.width = width;
    info.height = height;
    info.rotation = box.rotation;
    page_boxes[static_cast<size_t>(page_index)] = box;

    if (clock() >= page_deadline_ns) return PageResult::page_timed_out;
    const int32_t prescan = check_page_contents(parser, page);
    if (prescan == 1) return PageResult::page_failed;

    PageStop stop(parser, options, page_deadline_ns, clock);
    collector.start_page(page_index, box, info.width, info.height, &stop);
    CountingInterpreter interpreter(stop);
    interrupt.bind(&stop);
    // The interrupt and the collector hold a pointer to the local stop, so both must let go of it
    // even when the interpreter throws. Declared last, this guard runs before stop is destroyed.
    // On the normal path the two calls below have already run, so end_page() must accept a second
    // call.
    struct Unbind {
        PageReadInterrupt& interrupt;
        RunCollector& collector;
        ~Unbind() {
            interrupt.bind(nullptr);
            collector.end_page();
        }
    } unbind{interrupt, collector};
    interpreter.interpret_page(parser, page, &collector);
    // Released before the links are read, which have a stop test of their own.
    interrupt.bind(nullptr);
    collector.end_page();

    if (stop.state() == PageStop::cancelled) {
        exception_slot = stop.stored_exception();
        return PageResult::page_cancelled;
    }
    // Content that yields no operator failed, unless a limit cut it before the first one.
    const bool cut = stop.state() != PageStop::running ||
                     parser.truncated_streams() != stop.truncation_snapshot();
    // With a prescan of 0 or 2 there was nothing to read, so a page without operators is simply
    // blank and does not fail.
    if (prescan >= 3 && interpreter.operator_count() == 0 && !cut) return PageResult::page_failed;
    int32_t link_result = 0;
    {
        LinkStopTest link_stop(options, page_deadline_ns, clock, exception_slot);
        try {
            link_result = read_links(parser, page, box, page_index, link_stop, model.links);
        } catch (const std::exception&) {
            // An exception counts like result 1, so the page ends as timed out unless truncation
            // is found first, and its collected content stays.
            link_result = 1;
        }
        if (link_result == 2) return PageResult::page_cancelled;
    }
    if (collector.not_extractable()) {
        model.warnings.push_back("text_not_extractable:" + std::to_string(page_index));
    }
    if (options.collect_images) {
        info.inline_images = interpreter.inline_image_count();
    }
    // The results are ranked: truncation before timeout, timeout before partial. The counter is
    // compared again because a stream can be cut after the interpreter's last check.
    if (stop.state() == PageStop::truncated ||
        parser.truncated_streams() != stop.truncation_snapshot()) {
        return PageResult::page_truncated;
    }
    if (stop.state() == PageStop::deadline || link_result == 1) return PageResult::page_timed_out;
    return prescan == 4 ? PageResult::page_partial : PageResult::page_ok;
}

}  // namespace pdfimport
