#include "PageTreeCheck.h"

#include <set>
#include <vector>

#include "DecodeContext.h"
#include "PdfExtractor.h"

namespace pdfimport {

namespace {

bool is_leaf(QPDFObjectHandle& node) {
    QPDFObjectHandle type = node.getKey("/Type");
    if (type.isName() && type.getName() == "/Page") return true;
    return !node.getKey("/Kids").isArray();
}

}  // namespace

PageTreeVerdict check_page_tree(const PDFParser& parser, const PageTreeLimits& limits) {
    if (parser.encryption() != PDFParser::Encryption::none) return PageTreeVerdict::encrypted;
    ScopedDecodeContext scope(parser.decode_context());
    try {
        QPDFObjectHandle root = parser.GetTrailer().getKey("/Root");
        if (!root.isDictionary()) return PageTreeVerdict::ok;
        QPDFObjectHandle top = root.getKey("/Pages");
        std::set<QPDFObjGen> visited;
        // As stored: a reference is entered in the visited set before it is resolved.
        if (top.isIndirect()) visited.insert(top.getObjGen());
        if (!top.isDictionary() || is_leaf(top)) return PageTreeVerdict::ok;
        struct Level {
            QPDFObjectHandle kids;
            int next;
            int count;
        };
        std::vector<Level> stack;
        QPDFObjectHandle kids = top.getKey("/Kids");
        stack.push_back(Level{kids, 0, kids.getArrayNItems()});
        int64_t nodes = 1;
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next >= level.count) {
                stack.pop_back();
                continue;
            }
            QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
            if (kid.isIndirect() && !visited.insert(kid.getObjGen()).second) {
                return PageTreeVerdict::repeated;
            }
            if (!kid.isDictionary()) continue;
            if (++nodes > limits.max_nodes) return PageTreeVerdict::too_large;
            // The kid lies stack.size() levels below the root.
            if (static_cast<int64_t>(stack.size()) > limits.max_depth) {
                return PageTreeVerdict::too_deep;
            }
            if (is_leaf(kid)) continue;
            QPDFObjectHandle grand = kid.getKey("/Kids");
            stack.push_back(Level{grand, 0, grand.getArrayNItems()});
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return PageTreeVerdict::unreadable;
    }
    return PageTreeVerdict::ok;
}

PageTreeVerdict check_page_tree(std::span<const uint8_t> bytes, const PageTreeLimits& limits) {
    PDFParser parser;
    PDFParser::ParsingOptions options;
    options.stream_cap = PdfExtractor::kDefaultStreamCap;
    // The walk below is the only one: the parser's own page list (which opens the document
    // afresh every so many pages) is not needed.
    options.read_page_list = false;
    if (parser.StartPDFParsing(bytes.data(), bytes.size(), options) != 0) {
        return PageTreeVerdict::unreadable;
    }
    return check_page_tree(parser, limits);
}

}  // namespace pdfimport
