#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "MonotonicClock.h"
#include "PdfModel.h"

namespace pdfimport {

class PDFParser;

// The context of the tagged-structure reader, bounded in depth, size and steps like the outline.
struct StructTreeReader {
    static constexpr int kMaxDepth = 64;  // elements nest at most 63 levels below the root
    static constexpr size_t kMaxElements = 100000;
    static constexpr uint64_t kMaxSteps = 1000000;
    static constexpr int kMaxRoleSteps = 8;
    static constexpr int kMaxAttributes = 32;

    StructTreeReader(PDFParser& parser, int32_t page_count, int64_t deadline_ns,
                     std::function<bool()> cancel, MonotonicClock clock = steady_now_ns);

    PDFParser& parser;
    int64_t deadline_ns;
    std::function<bool()> cancel;
    MonotonicClock clock;
    std::unordered_map<int32_t, int32_t> page_index;
    QPDFObjectHandle role_map;
    std::set<QPDFObjGen> visited;
    std::vector<StructElement> elements;
    uint64_t poll_counter = 0;
    bool stopped = false;

    bool should_stop();
    bool deadline_passed() const { return clock() >= deadline_ns; }
};

// Whether the catalog's MarkInfo says Marked true.
bool read_mark_info(PDFParser& parser);
// The structure tree in pre-order, the root first; empty without a usable root.
std::vector<StructElement> read_struct_tree(StructTreeReader& reader);

}  // namespace pdfimport
