/*
 * Reads the outline tree and the URI links of a page, turning PDF destinations and rectangles into
 * page indexes and model positions. read_outline walks the items; for each one resolve_destination
 * follows an explicit or named target, loading the name tree when it is first needed, and
 * destination_position maps the result to a page and a top. Limits on items, names and depth bound
 * the work, as do tests for cancel and deadline, and what was read before a stop is kept. The
 * outline functions share their state through OutlineReader, while read_links gets its own
 * LinkStopTest.
 */
#include "OutlineReader.h"

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "PDFParser.h"
#include "PageGeometry.h"
#include "PdfExtractor.h"

namespace pdfimport {

namespace {

// Caps the entries looked at, whereas kMaxLinksPerPage caps the links accepted.
constexpr size_t kMaxAnnotations = 10000;
constexpr size_t kMaxLinksPerPage = 1000;
constexpr size_t kMaxUriBytes = 4096;

QPDFObjectHandle none() {
    return QPDFObjectHandle::newNull();
}

// A dictionary from an object: an indirect reference at most once, a direct dictionary as is.
// The identity is taken before any type test, since a test resolves the handle.
QPDFObjectHandle resolve_dictionary(QPDFObjectHandle object, std::set<QPDFObjGen>& visited) {
    if (object.isIndirect()) {
        // A second visit yields null, which ends loops in the /Next, /First and /Kids chains.
        if (!visited.insert(object.getObjGen()).second) return none();
        return object.isDictionary() ? object : none();
    }
    return object.isDictionary() ? object : none();
}

// An array element, as stored, as a number.
std::optional<double> array_number(QPDFObjectHandle array, int index) {
    if (index < 0 || index >= array.getArrayNItems()) return std::nullopt;
    QPDFObjectHandle item = array.getArrayItem(index);
    if (item.isIndirect()) return std::nullopt;
    if (!item.isInteger() && !item.isReal()) return std::nullopt;
    return item.getNumericValue();
}

// The top of a point in model coordinates, in double precision.
double point_top(double px, double py, const PageBox& box) {
    // The rotation decides which box edge is the top. In a box 0 0 612 792 the point (100, 700)
    // has top 792 - 700 = 92 when unrotated, and 100 at 90 degrees.
    switch (box.rotation) {
        case 90:
            return px - box.x0;
        case 180:
            return py - box.y0;
        case 270:
            return box.x1 - px;
        default:
            return box.y1 - py;
    }
}

// Turns an explicit destination array into a page index and a top. Page -1 means that the page
// could not be determined; a known page without a usable position gets top 0.
std::pair<int32_t, float> destination_position(OutlineReader& reader, QPDFObjectHandle array) {
    const int n = array.getArrayNItems();
    if (n < 2) return {-1, 0.0f};
    const int32_t page_count = static_cast<int32_t>(reader.page_boxes.size());
    int32_t page = -1;
    QPDFObjectHandle target = array.getArrayItem(0);
    // A reference is matched by its object number; a plain integer is taken as a zero-based page
    // index and must be in range.
    if (target.isIndirect()) {
        auto it = reader.page_index.find(target.getObjGen().getObj());
        if (it != reader.page_index.end()) page = it->second;
    } else if (target.isInteger()) {
        const long long v = target.getIntValue();
        if (v >= 0 && v < page_count) page = static_cast<int32_t>(v);
    }
    if (page < 0) return {-1, 0.0f};

    const std::string kind = object_text(array.getArrayItem(1));
    std::optional<double> x, y;
    if (kind == "XYZ") {
        x = array_number(array, 2);
        y = array_number(array, 3);
    } else if (kind == "FitH" || kind == "FitBH") {
        y = array_number(array, 2);
    } else if (kind == "FitV" || kind == "FitBV") {
        x = array_number(array, 2);
    } else if (kind == "FitR") {
        // FitR lists left, bottom, right, top, so index 5 is the top edge.
        x = array_number(array, 2);
        y = array_number(array, 5);
    }
    const PageBox& box = reader.page_boxes[static_cast<size_t>(page)];
    const bool rotated = box.rotation == 90 || box.rotation == 270;
    // On a page turned by 90 or 270 degrees x determines the top, otherwise y; only that
    // coordinate is required.
    if (!(rotated ? x : y)) return {page, 0.0f};
    // Only the coordinate that point_top ignores can be missing here, so its default does not
    // affect the result.
    const double px = x.value_or(box.x0);
    const double py = y.value_or(box.y1);
    const double extent = rotated ? box.x1 - box.x0 : box.y1 - box.y0;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A y of 900 on an unrotated page from 0 to 792 gives -108 and is raised to 0.
    const double t = std::clamp(point_top(px, py, box), 0.0, std::max(extent, 0.0));
    const float top = to_model_float(t);
    return {page, std::isfinite(top) ? top : 0.0f};
}

// Gathers the pairs of a node before descending into its kids. The name limit and the stop test
// are checked on entry and again for each pair, so a huge leaf cannot run on unchecked.
void walk_name_tree(OutlineReader& reader, QPDFObjectHandle node, int depth,
                    std::set<QPDFObjGen>& visited) {
    if (depth > OutlineReader::kMaxNameTreeDepth ||
        reader.named_destinations.size() >= OutlineReader::kMaxNames || reader.should_stop()) {
        return;
    }
    node = resolve_dictionary(node, visited);
    if (node.isNull()) return;
    QPDFObjectHandle names = node.getKey("/Names");
    if (names.isArray() && names.getArrayNItems() > 1) {
        const int n = names.getArrayNItems();
        // Keys and values alternate. With 5 elements the pairs (0, 1) and (2, 3) are read, and the
        // last key without a value is ignored.
        for (int k = 0; 2 * k + 1 < n; ++k) {
            if (reader.named_destinations.size() >= OutlineReader::kMaxNames || reader.stopped)
                return;
            if (reader.step_stops()) return;
            QPDFObjectHandle key = names.getArrayItem(2 * k);
            QPDFObjectHandle value = names.getArrayItem(2 * k + 1);
            // A reference counts as a value whatever it points to; only a direct null is left out.
            const bool value_exists = value.isIndirect() || !value.isNull();
            if (value_exists && key.isString()) {
                // emplace keeps the first value when a name occurs twice.
                reader.named_destinations.emplace(key.getStringValue(), value);
            }
        }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    const int n = kids.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        walk_name_tree(reader, kids.getArrayItem(i), depth + 1, visited);
        if (reader.stopped) return;
    }
}

void load_named_destinations(OutlineReader& reader) {
    // Set before any early return, so a missing tree or one cut short is not walked again for the
    // next name.
    reader.names_loaded = true;
    if (!reader.catalog.isDictionary()) return;
    QPDFObjectHandle names = reader.catalog.getKey("/Names");
    if (!names.isDictionary() || !names.hasKey("/Dests")) return;
    std::set<QPDFObjGen> visited;
    walk_name_tree(reader, names.getKey("/Dests"), 0, visited);
}

// The catalog's /Dests dictionary is asked first and needs no loading; the tree under /Names is
// the fallback. Returns null when neither has the name.
QPDFObjectHandle find_named_destination(OutlineReader& reader, const std::string& name) {
    if (reader.catalog.isDictionary()) {
        QPDFObjectHandle dests = reader.catalog.getKey("/Dests");
        const std::string key = "/" + name;
        if (dests.isDictionary() && dests.hasKey(key)) {
            QPDFObjectHandle value = dests.getKey(key);
            if (!value.isNull()) return value;
        }
    }
    if (!reader.names_loaded) load_named_destinations(reader);
    auto it = reader.named_destinations.find(name);
    return it == reader.named_destinations.end() ? none() : it->second;
}

// Siblings are followed in a loop and only children recurse, so a long list does not deepen the
// stack. All levels share one visited set, so an indirect item reached twice appears only where it
// was met first.
void read_outline_items(OutlineReader& reader, QPDFObjectHandle first, int depth,
                        std::vector<OutlineItem>& out) {
    QPDFObjectHandle current = resolve_dictionary(first, reader.visited);
    while (!current.isNull()) {
        if (reader.item_count >= OutlineReader::kMaxItems || reader.stopped) return;
        if (reader.step_stops()) return;
        ++reader.item_count;
        OutlineItem item;
        QPDFObjectHandle title = current.getKey("/Title");
        if (title.isString()) item.title = decode_text_string(title.getStringValue());
        std::tie(item.page, item.top) = resolve_destination(reader, current);
        // Items at kMaxDepth are kept, but their children are not read.
        if (current.hasKey("/First") && depth < OutlineReader::kMaxDepth) {
            read_outline_items(reader, current.getKey("/First"), depth + 1, item.children);
        }
        // Reached even when reading the children was cut short, so a partial branch is kept; the
        // checks at the head of the loop then decide whether to go on.
        out.push_back(std::move(item));
        current = resolve_dictionary(current.getKey("/Next"), reader.visited);
    }
}

// An empty result means either an unusable rectangle or a stop; the caller tells them apart by the
// state of stop.
std::optional<PageRect> read_link_rect(QPDFObjectHandle annotation, const PageBox& box,
                                       LinkStopTest& stop) {
    if (stop()) return std::nullopt;
    QPDFObjectHandle rect = annotation.getKey("/Rect");
    if (!rect.isArray() || rect.getArrayNItems() != 4) return std::nullopt;
    double r[4];
    for (int i = 0; i < 4; ++i) {
        if (stop()) return std::nullopt;
        QPDFObjectHandle v = rect.getArrayItem(i);
        if (!v.isInteger() && !v.isReal()) return std::nullopt;
        r[i] = v.getNumericValue();
        if (!std::isfinite(r[i])) return std::nullopt;
    }
    PdfBox clipped;
    // The corners may come in any order: [200 700 100 650] becomes x 100 to 200 and y 650 to 700,
    // then is cut to the page box.
    clipped.x0 = std::max(box.x0, std::min(r[0], r[2]));
    clipped.y0 = std::max(box.y0, std::min(r[1], r[3]));
    clipped.x1 = std::min(box.x1, std::max(r[0], r[2]));
    clipped.y1 = std::min(box.y1, std::max(r[1], r[3]));
    // Nothing is left of a rectangle that lies outside the page or has no area.
    if (clipped.x0 >= clipped.x1 || clipped.y0 >= clipped.y1) return std::nullopt;
    return to_page_rect(clipped, box);
}

}  // namespace

std::unordered_map<int32_t, int32_t> page_index_map(const PDFParser& parser, int32_t page_count) {
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t i = 0; i < page_count; ++i) {
        const int32_t number = parser.GetPageObjectNumber(i);
        // A page object listed more than once keeps its first index.
        if (number > 0) map.emplace(number, i);
    }
    return map;
}

OutlineReader::OutlineReader(PDFParser& p, std::vector<PageBox> boxes, int64_t deadline,
                             std::function<bool()> cancel_fn, MonotonicClock clock_fn)
    : parser(p),
      page_boxes(std::move(boxes)),
      deadline_ns(deadline),
      cancel(std::move(cancel_fn)),
      clock(std::move(clock_fn)) {
    QPDFObjectHandle root = parser.GetTrailer();
    if (root.isDictionary()) root = root.getKey("/Root");
    if (root.isDictionary()) catalog = root;
    // The count comes from the member, since boxes has been moved from. It also keeps each mapped
    // index within page_boxes, which destination_position relies on.
    page_index = page_index_map(parser, static_cast<int32_t>(page_boxes.size()));
}

// Counts one unit of work. cancel is asked on every 64th step only; the deadline is tested on each
// step that cancel did not stop.
bool OutlineReader::step_stops() {
    ++poll_counter;
    if (poll_counter % 64 == 0 && cancel) {
        stopped = cancel();
        if (stopped) return true;
    }
    return deadline_passed();
}

bool OutlineReader::should_stop() {
    if (stopped) return true;
    return step_stops();
}

std::vector<OutlineItem> read_outline(OutlineReader& reader) {
    std::vector<OutlineItem> result;
    if (!reader.catalog.isDictionary()) return result;
    QPDFObjectHandle outlines = reader.catalog.getKey("/Outlines");
    if (!outlines.isDictionary()) return result;
    read_outline_items(reader, outlines.getKey("/First"), 1, result);
    return result;
}

// /Dest goes before an action, and of the actions only GoTo is followed. A name or string is
// looked up first, and the value found may be an array or a dictionary holding the array under /D.
// For example, (ch1) may lead to a dictionary whose /D is [5 0 R /XYZ 0 700 0], which
// destination_position then reads.
std::pair<int32_t, float> resolve_destination(OutlineReader& reader, QPDFObjectHandle entry) {
    QPDFObjectHandle d = entry.getKey("/Dest");
    if (d.isNull()) {
        QPDFObjectHandle action = entry.getKey("/A");
        if (action.isDictionary() && entry_text(action, "/S") == "GoTo") d = action.getKey("/D");
    }
    if (d.isNull()) return {-1, 0.0f};
    if (d.isName() || d.isString()) d = find_named_destination(reader, object_text(d));
    if (d.isDictionary()) d = d.getKey("/D");
    if (d.isArray()) return destination_position(reader, d);
    return {-1, 0.0f};
}

// State 0 means go on, 1 deadline passed, 2 cancelled; once it is not 0, further calls leave it
// alone. Cancellation is asked on every 8th call and before the clock, so it wins when both apply.
bool LinkStopTest::operator()() {
    if (state_ != 0) return true;
    if (calls_++ % 8 == 7 && ask_cancelled(options_.is_cancelled, slot_)) state_ = 2;
    if (state_ == 0 && clock_() >= deadline_ns_) state_ = 1;
    return state_ != 0;
}

// Appends the page's URI links to out and returns the stop state, 0 when the page was read without
// a stop. Links appended before a stop remain in out, so the caller must check the result to know
// whether they are complete.
int32_t read_links(PDFParser&, QPDFObjectHandle page, const PageBox& box, int32_t page_index,
                   LinkStopTest& stop, std::vector<LinkArea>& out) {
    if (!page.hasKey("/Annots")) return 0;
    if (stop()) return stop.state();
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(annots.getArrayNItems()), kMaxAnnotations);
    size_t taken = 0;
    for (size_t i = 0; i < n && taken < kMaxLinksPerPage; ++i) {
        if (stop()) break;
        QPDFObjectHandle annotation = annots.getArrayItem(static_cast<int>(i));
        // An annotation with its own /Dest is passed over, even if it also has an action.
        if (!annotation.isDictionary() || annotation.hasKey("/Dest")) continue;
        if (stop()) break;
        if (entry_text(annotation, "/Subtype") != "Link") continue;
        if (stop()) break;
        QPDFObjectHandle action = annotation.getKey("/A");
        if (!action.isDictionary() || entry_text(action, "/S") != "URI") continue;
        if (stop()) break;
        QPDFObjectHandle uri = action.getKey("/URI");
        if (!uri.isString()) continue;
        std::string target = uri.getStringValue();
        // A target that repair_utf8 would change is dropped, because an altered address could lead
        // elsewhere.
        if (target.empty() || target.size() > kMaxUriBytes || repair_utf8(target) != target) {
            continue;
        }
        const std::optional<PageRect> rect = read_link_rect(annotation, box, stop);
        if (!rect) {
            // Separates a stop during the rectangle from a rectangle that is merely unusable,
            // which skips this annotation only.
            if (stop.state() != 0) break;
            continue;
        }
        LinkArea area;
        area.left = rect->left;
        area.top = rect->top;
        area.right = rect->right;
        area.bottom = rect->bottom;
        area.target = std::move(target);
        area.page = page_index;
        out.push_back(std::move(area));
        ++taken;
    }
    return stop.state();
}

// Names lose their slash and strings stay raw bytes, so /ch1 and (ch1) give the same key for
// find_named_destination. Null gives an empty text, and a type without a case here gives its type
// name.
std::string object_text(QPDFObjectHandle object) {
    if (object.isNull()) return {};
    if (object.isName()) return object.getName().substr(1);
    if (object.isString()) return object.getStringValue();
    if (object.isInteger()) return std::to_string(object.getIntValue());
    if (object.isReal()) return object.getRealValue();
    if (object.isBool()) return object.getBoolValue() ? "true" : "false";
    return object.getTypeName();
}

std::string entry_text(QPDFObjectHandle dictionary, const std::string& key) {
    if (!dictionary.isDictionary() || !dictionary.hasKey(key)) return {};
    return object_text(dictionary.getKey(key));
}

// The first bytes choose the encoding: EF BB BF means UTF-8, FE FF means UTF-16, anything else is
// read as PDFDocEncoding. The bytes FE FF 00 41 become "A".
std::string decode_text_string(const std::string& bytes) {
    if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return repair_utf8(std::string_view(bytes).substr(3));
    }
    // A byte order mark with nothing after it is an empty text.
    if (bytes == "\xFE\xFF") return {};
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        return repair_utf8(QUtil::utf16_to_utf8(bytes));
    }
    return repair_utf8(QUtil::pdf_doc_to_utf8(bytes));
}

}  // namespace pdfimport
