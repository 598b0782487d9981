#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MonotonicClock.h"
#include "PdfModel.h"

namespace pdfimport {

class PDFParser;
struct ExtractOptions;

// Page object number -> 0-based page index over the extracted pages; the first page wins.
std::unordered_map<int32_t, int32_t> page_index_map(const PDFParser& parser, int32_t page_count);

// The context of the outline and destination readers; every limit here bounds hostile files.
struct OutlineReader {
    static constexpr uint64_t kMaxItems = 10000;
    static constexpr int kMaxDepth = 16;
    static constexpr size_t kMaxNames = 100000;
    static constexpr int kMaxNameTreeDepth = 32;

    OutlineReader(PDFParser& parser, std::vector<PageBox> boxes, int64_t deadline_ns,
                  std::function<bool()> cancel, MonotonicClock clock = steady_now_ns);

    PDFParser& parser;
    std::vector<PageBox> page_boxes;
    int64_t deadline_ns;
    std::function<bool()> cancel;
    MonotonicClock clock;
    QPDFObjectHandle catalog;  // null when the trailer's Root is no dictionary
    std::unordered_map<int32_t, int32_t> page_index;
    std::set<QPDFObjGen> visited;
    std::map<std::string, QPDFObjectHandle> named_destinations;
    bool names_loaded = false;
    uint64_t item_count = 0;
    uint64_t poll_counter = 0;
    bool stopped = false;

    bool should_stop();
    // One step of a loop: the cancel function on every 64th call, then the deadline.
    bool step_stops();
    bool deadline_passed() const { return clock() >= deadline_ns; }
};

std::vector<OutlineItem> read_outline(OutlineReader& reader);
std::pair<int32_t, float> resolve_destination(OutlineReader& reader, QPDFObjectHandle entry);

// The stop test of a page's link reading: the page deadline, and the cancel function on every
// eighth call (an exception it throws is kept in the slot and counts as cancel). Sticky.
class LinkStopTest {
  public:
    LinkStopTest(const ExtractOptions& options, int64_t deadline_ns, const MonotonicClock& clock,
                 std::exception_ptr& slot)
        : options_(options), deadline_ns_(deadline_ns), clock_(clock), slot_(slot) {}
    bool operator()();
    int32_t state() const { return state_; }  // 0 running, 1 deadline, 2 cancelled

  private:
    const ExtractOptions& options_;
    int64_t deadline_ns_;
    const MonotonicClock& clock_;
    std::exception_ptr& slot_;
    uint64_t calls_ = 0;
    int32_t state_ = 0;
};

// Appends the web and mail links of one page dictionary; returns the stop state.
int32_t read_links(PDFParser& parser, QPDFObjectHandle page, const PageBox& box,
                   int32_t page_index, LinkStopTest& stop_test, std::vector<LinkArea>& out);

// An entry as text: a name without its slash, a string's bytes, a number in decimal, a boolean,
// or the type name of anything else; empty when absent.
std::string entry_text(QPDFObjectHandle dictionary, const std::string& key);
std::string object_text(QPDFObjectHandle object);
// A PDF text string as valid UTF-8 (byte order marks, UTF-16BE, PDFDocEncoding).
std::string decode_text_string(const std::string& bytes);

}  // namespace pdfimport
