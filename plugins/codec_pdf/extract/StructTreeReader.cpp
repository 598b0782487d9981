/*
 * Walks a PDF's tagged structure tree into a flat list in which elements refer to their children
 * by index. read_struct_tree starts at the catalog; from there read_struct_kids, read_struct_kid
 * and read_element call each other, passing the current element's index, depth and page down. The
 * reader holds what they share: the list, the references already followed and the limits. When a
 * limit is hit the walk unwinds and the elements gathered so far are kept. A reader serves one
 * read, because its followed references carry over.
 */
#include "StructTreeReader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "OutlineReader.h"
#include "PDFParser.h"
#include "PageGeometry.h"

namespace pdfimport {

namespace {

// An object as stored: an indirect reference is followed once in the whole tree, so an element
// listed under two parents is read under the first only.
QPDFObjectHandle follow(StructTreeReader& reader, QPDFObjectHandle object) {
    // This also ends reference cycles: a second visit yields null, which the callers skip. Direct
    // objects have no object number to record and pass through.
    if (object.isIndirect()) {
        if (!reader.visited.insert(object.getObjGen()).second) return QPDFObjectHandle::newNull();
    }
    return object;
}

int32_t page_of(const StructTreeReader& reader, QPDFObjectHandle object) {
    // Pages are found by object number, so a direct object cannot be matched. The -1 makes
    // add_content_kid drop the marked content that would have used this page.
    if (!object.isIndirect()) return -1;
    auto it = reader.page_index.find(object.getObjGen().getObj());
    return it == reader.page_index.end() ? -1 : it->second;
}

void add_content_kid(StructTreeReader& reader, size_t index, int32_t page, long long mcid) {
    // The id is checked as a long long before the cast, so an oversized one is dropped instead of
    // being narrowed to a different id.
    if (page < 0 || mcid < 0 || mcid > std::numeric_limits<int32_t>::max()) return;
    reader.elements[index].kids.push_back(StructKid{-1, page, static_cast<int32_t>(mcid)});
}

std::string list_numbering_of(QPDFObjectHandle attributes) {
    if (!attributes.isDictionary()) return {};
    QPDFObjectHandle numbering = attributes.getKey("/ListNumbering");
    if (!numbering.isName()) return {};
    return repair_utf8(numbering.getName().substr(1));
}

std::string read_list_numbering(StructTreeReader& reader, QPDFObjectHandle element) {
    QPDFObjectHandle a = element.getKey("/A");
    // The attributes may be one dictionary or an array of entries; in an array the first usable
    // numbering wins and the rest is not read.
    if (!a.isArray()) return list_numbering_of(a);
    const int n = std::min(a.getArrayNItems(), StructTreeReader::kMaxAttributes);
    for (int i = 0; i < n; ++i) {
        if (reader.deadline_passed()) break;
        std::string text = list_numbering_of(a.getArrayItem(i));
        if (!text.empty()) return text;
    }
    return {};
}

void read_struct_kids(StructTreeReader& reader, QPDFObjectHandle element, size_t index, int depth,
                      int32_t page);

void read_element(StructTreeReader& reader, QPDFObjectHandle element, size_t parent, int depth,
                  int32_t page) {
    QPDFObjectHandle s = element.getKey("/S");
    // These tests come before anything is added, so a refused element leaves no trace and its
    // children are not visited.
    if (!s.isName() || depth >= StructTreeReader::kMaxDepth ||
        reader.elements.size() >= StructTreeReader::kMaxElements) {
        return;
    }
    if (reader.deadline_passed()) return;
    std::string role = s.getName().substr(1);
    if (reader.role_map.isDictionary()) {
        // Follows chained mappings until a role has none. The step bound ends a circular map: with
        // A to B and B to A, the loop stops after 8 steps.
        for (int step = 0; step < StructTreeReader::kMaxRoleSteps; ++step) {
            if (reader.deadline_passed()) break;
            QPDFObjectHandle mapped = reader.role_map.getKey("/" + role);
            if (!mapped.isName()) break;
            role = mapped.getName().substr(1);
        }
    }
    StructElement added;
    added.type = repair_utf8(role);
    if (reader.deadline_passed()) return;
    if (added.type == "L") added.list_numbering = read_list_numbering(reader, element);
    if (reader.deadline_passed()) return;
    // The new element's index is taken before the push, and the parent is reached by index
    // afterwards, because push_back may reallocate the list and invalidate references into it.
    // Adding the element before reading its kids gives the pre-order.
    const size_t m = reader.elements.size();
    reader.elements.push_back(std::move(added));
    reader.elements[parent].kids.push_back(StructKid{static_cast<int32_t>(m), -1, -1});
    read_struct_kids(reader, element, m, depth + 1, page);
}

void read_struct_kid(StructTreeReader& reader, QPDFObjectHandle kid, size_t index, int depth,
                     int32_t page) {
    // A bare integer is a marked-content id on the page in force for the element.
    if (kid.isInteger()) {
        add_content_kid(reader, index, page, kid.getIntValue());
        return;
    }
    if (!kid.isDictionary()) return;
    const std::string type = entry_text(kid, "/Type");
    if (type == "OBJR") return;
    if (type == "MCR") {
        // With a Stm entry the id belongs to another content stream, not to the page's own, so it
        // would be wrong to file it under the page.
        if (kid.hasKey("/Stm")) return;
        // The page is a by-value parameter, so this override holds for this kid only and its
        // siblings keep the element's page.
        if (kid.hasKey("/Pg")) page = page_of(reader, kid.getKey("/Pg"));
        QPDFObjectHandle mcid = kid.getKey("/MCID");
        if (mcid.isInteger()) add_content_kid(reader, index, page, mcid.getIntValue());
        return;
    }
    read_element(reader, kid, index, depth, page);
}

void read_struct_kids(StructTreeReader& reader, QPDFObjectHandle element, size_t index, int depth,
                      int32_t page) {
    // An unresolvable page replaces the inherited one with -1, so ids are dropped rather than
    // credited to the parent's page.
    if (element.hasKey("/Pg")) page = page_of(reader, element.getKey("/Pg"));
    QPDFObjectHandle k = follow(reader, element.getKey("/K"));
    if (k.isNull()) return;
    if (k.isArray()) {
        const int n = k.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            if (reader.should_stop()) return;
            QPDFObjectHandle kid = follow(reader, k.getArrayItem(i));
            if (!kid.isNull()) read_struct_kid(reader, kid, index, depth, page);
        }
        return;
    }
    // A single kid was already followed as the value of K; following it again would find it
    // visited and lose it.
    if (!reader.should_stop()) read_struct_kid(reader, k, index, depth, page);
}

}  // namespace

StructTreeReader::StructTreeReader(PDFParser& p, int32_t page_count, int64_t deadline,
                                   std::function<bool()> cancel_fn, MonotonicClock clock_fn)
    : parser(p),
      deadline_ns(deadline),
      cancel(std::move(cancel_fn)),
      clock(std::move(clock_fn)),
      page_index(page_index_map(p, page_count)) {}

bool StructTreeReader::should_stop() {
    if (stopped) return true;
    ++poll_counter;
    // The cancel callback runs only on every 1024th call, and its answer is latched. The step
    // counter never goes back, so the step limit also stays in force once passed.
    if (poll_counter % 1024 == 0 && cancel) {
        stopped = cancel();
        if (stopped) return true;
    }
    if (poll_counter > kMaxSteps) return true;
    return deadline_passed();
}

bool read_mark_info(PDFParser& parser) {
    QPDFObjectHandle root = parser.GetTrailer();
    if (!root.isDictionary()) return false;
    root = root.getKey("/Root");
    if (!root.isDictionary()) return false;
    QPDFObjectHandle info = root.getKey("/MarkInfo");
    if (!info.isDictionary()) return false;
    QPDFObjectHandle marked = info.getKey("/Marked");
    return marked.isBool() && marked.getBoolValue();
}

std::vector<StructElement> read_struct_tree(StructTreeReader& reader) {
    reader.elements.clear();
    QPDFObjectHandle root = reader.parser.GetTrailer();
    if (!root.isDictionary()) return {};
    root = root.getKey("/Root");
    if (!root.isDictionary()) return {};
    QPDFObjectHandle tree = follow(reader, root.getKey("/StructTreeRoot"));
    if (!tree.isDictionary()) return {};
    QPDFObjectHandle role_map = tree.getKey("/RoleMap");
    if (role_map.isDictionary()) reader.role_map = role_map;
    reader.elements.push_back(StructElement{"StructTreeRoot", {}, {}});
    // The root sits at index 0 and has no page to hand down, so content needs a page from an
    // element or a marked-content reference.
    read_struct_kids(reader, tree, 0, 1, -1);
    return std::move(reader.elements);
}

}  // namespace pdfimport
