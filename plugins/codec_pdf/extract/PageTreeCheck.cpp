#include "PageTreeCheck.h"

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "DecodeContext.h"
#include "PdfExtractor.h"

namespace pdfimport {

namespace {

// A node of the tree as the walk needs it: whether it is a dictionary, whether it is a leaf, and
// its kids, each either a reference or a direct object.
struct Node {
    bool dictionary = false;
    bool leaf = true;
    struct Kid {
        QPDFObjGen id;  // 0: direct
        QPDFObjectHandle direct;
    };
    std::vector<Kid> kids;
};

Node node_of(QPDFObjectHandle handle) {
    Node node;
    if (!handle.isDictionary()) return node;
    node.dictionary = true;
    QPDFObjectHandle type = handle.getKey("/Type");
    if (type.isName() && type.getName() == "/Page") return node;
    QPDFObjectHandle kids = handle.getKey("/Kids");
    if (!kids.isArray()) return node;
    node.leaf = false;
    const int n = kids.getArrayNItems();
    node.kids.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle kid = kids.getArrayItem(i);
        if (kid.isIndirect())
            node.kids.push_back(Node::Kid{kid.getObjGen(), {}});
        else
            node.kids.push_back(Node::Kid{QPDFObjGen(), kid});
    }
    return node;
}

bool is_space(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Reads the /Type and /Kids of a dictionary in the text of an object. Anything it does not
// handle plainly (escaped names, repeated keys, a /Type that is no name, /Kids that is no array of
// references) makes it give up, and qpdf reads the object instead.
class DictionaryScan {
  public:
    DictionaryScan(std::string_view text) : s_(text) {}

    bool run(Node& node) {
        skip_space();
        if (!take("<<")) return false;
        bool type_seen = false;
        bool kids_seen = false;
        bool page = false;
        std::vector<Node::Kid> kids;
        for (;;) {
            skip_space();
            if (at_end()) return false;
            if (take(">>")) break;
            if (s_[i_] != '/') return false;
            const std::string_view key = name();
            if (key.find('#') != std::string_view::npos) return false;
            skip_space();
            if (key == "/Type") {
                if (type_seen || at_end() || s_[i_] != '/') return false;
                type_seen = true;
                const std::string_view value = name();
                if (value.find('#') != std::string_view::npos) return false;
                page = value == "/Page";
            } else if (key == "/Kids") {
                if (kids_seen || !reference_array(kids)) return false;
                kids_seen = true;
            } else if (!skip_value()) {
                return false;
            }
        }
        node.dictionary = true;
        node.leaf = page || !kids_seen;
        if (!node.leaf) node.kids = std::move(kids);
        return true;
    }

  private:
    bool at_end() const { return i_ >= s_.size(); }

    bool take(std::string_view token) {
        if (s_.substr(i_, token.size()) != token) return false;
        i_ += token.size();
        return true;
    }

    void skip_space() {
        while (!at_end()) {
            if (is_space(s_[i_])) {
                ++i_;
            } else if (s_[i_] == '%') {
                while (!at_end() && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }

    // A name from its "/" on.
    std::string_view name() {
        const size_t from = i_++;
        while (!at_end() && !is_space(s_[i_]) && !is_delimiter(s_[i_])) ++i_;
        return s_.substr(from, i_ - from);
    }

    std::string_view word() {
        const size_t from = i_;
        while (!at_end() && !is_space(s_[i_]) && !is_delimiter(s_[i_])) ++i_;
        return s_.substr(from, i_ - from);
    }

    static bool number(std::string_view w, int& out) {
        if (w.empty() || w.size() > 9) return false;
        int v = 0;
        for (char c : w) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    }

    // "[n g R ...]": every item a reference.
    bool reference_array(std::vector<Node::Kid>& kids) {
        if (!take("[")) return false;
        for (;;) {
            skip_space();
            if (take("]")) return true;
            int number_ = 0;
            int generation = 0;
            if (!number(word(), number_)) return false;
            skip_space();
            if (!number(word(), generation)) return false;
            skip_space();
            if (word() != "R") return false;
            kids.push_back(Node::Kid{QPDFObjGen(number_, generation), {}});
        }
    }

    bool skip_string() {
        int depth = 0;
        while (!at_end()) {
            const char c = s_[i_++];
            if (c == '\\') {
                ++i_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    // One value: a string, a name, an array or dictionary with what it holds, or a word (a
    // number, a keyword, the parts of a reference, which the key loop then reads as words too).
    bool skip_value() {
        if (at_end()) return false;
        const char c = s_[i_];
        if (c == '(') return skip_string();
        if (c == '/') {
            name();
            return true;
        }
        if (c == '<' && !take("<<")) {
            // A hex string; anything but hex digits and spaces in it qpdf would refuse.
            ++i_;
            while (!at_end() && s_[i_] != '>') {
                const char h = s_[i_++];
                if (!is_space(h) && !std::isxdigit(static_cast<unsigned char>(h))) return false;
            }
            return take(">");
        }
        if (c == '<' || c == '[') {
            if (c == '[') ++i_;
            const std::string_view close = c == '<' ? ">>" : "]";
            for (;;) {
                skip_space();
                if (at_end()) return false;
                if (take(close)) return true;
                if (!skip_value()) return false;
            }
        }
        if (is_delimiter(c)) return false;
        // A number, maybe the first of "n g R".
        word();
        const size_t back = i_;
        skip_space();
        int ignored = 0;
        if (number(word(), ignored)) {
            skip_space();
            if (word() == "R") return true;
        }
        i_ = back;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// The tree's nodes, read without qpdf's resolving of object streams: qpdf parses every object of
// a stream to reach one, and the nodes of a long document are spread over most of its streams, so
// a walk through qpdf parses nearly the whole file. Here a node in an object stream is read from
// the stream's decoded bytes alone; nodes elsewhere, and whatever the scan does not take, qpdf
// reads.
class NodeReader {
  public:
    explicit NodeReader(QPDF& qpdf) : qpdf_(qpdf), xref_(qpdf.getXRefTable()) {}

    Node read(QPDFObjGen id) {
        const auto it = xref_.find(id);
        if (it != xref_.end() && it->second.getType() == 2) {
            Node node;
            if (from_stream(it->second.getObjStreamNumber(), it->second.getObjStreamIndex(),
                            id.getObj(), node))
                return node;
        }
        return node_of(qpdf_.getObject(id));
    }

  private:
    struct Stream {
        bool ok = false;
        std::shared_ptr<Buffer> data;
        size_t first = 0;
        std::vector<std::pair<int, size_t>> entries;  // object number, offset after /First
    };

    Stream& stream(int number) {
        auto [it, fresh] = streams_.try_emplace(number);
        Stream& s = it->second;
        if (!fresh) return s;
        try {
            QPDFObjectHandle handle = qpdf_.getObject(number, 0);
            if (!handle.isStream()) return s;
            QPDFObjectHandle dict = handle.getDict();
            QPDFObjectHandle type = dict.getKey("/Type");
            QPDFObjectHandle n = dict.getKey("/N");
            QPDFObjectHandle first = dict.getKey("/First");
            if (!type.isName() || type.getName() != "/ObjStm" || !n.isInteger() ||
                !first.isInteger() || n.getIntValue() < 0 || first.getIntValue() < 0)
                return s;
            s.data = handle.getStreamData(qpdf_dl_specialized);
            const std::string_view bytes(reinterpret_cast<const char*>(s.data->getBuffer()),
                                         s.data->getSize());
            if (static_cast<uint64_t>(first.getIntValue()) > bytes.size()) return s;
            s.first = static_cast<size_t>(first.getIntValue());
            const std::string_view head = bytes.substr(0, s.first);
            const long long count = n.getIntValue();
            // Two numbers an entry at least two bytes each: more entries than that is damage.
            if (static_cast<uint64_t>(count) > head.size() / 2 + 1) return s;
            s.entries.reserve(static_cast<size_t>(count));
            size_t i = 0;
            auto next_number = [&](uint64_t& out) {
                while (i < head.size() && is_space(head[i])) ++i;
                const size_t from = i;
                uint64_t v = 0;
                while (i < head.size() && head[i] >= '0' && head[i] <= '9' && i - from < 18)
                    v = v * 10 + uint64_t(head[i++] - '0');
                out = v;
                return i > from && (i == head.size() || is_space(head[i]));
            };
            for (long long k = 0; k < count; ++k) {
                uint64_t object = 0;
                uint64_t offset = 0;
                if (!next_number(object) || !next_number(offset) || object > 0x7FFFFFFF ||
                    offset > bytes.size() - s.first)
                    return s;
                s.entries.emplace_back(static_cast<int>(object), static_cast<size_t>(offset));
            }
            s.ok = true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            s.ok = false;
        }
        return s;
    }

    bool from_stream(int number, int index, int object, Node& node) {
        Stream& s = stream(number);
        if (!s.ok || index < 0 || static_cast<size_t>(index) >= s.entries.size() ||
            s.entries[static_cast<size_t>(index)].first != object)
            return false;
        const std::string_view bytes(reinterpret_cast<const char*>(s.data->getBuffer()),
                                     s.data->getSize());
        return DictionaryScan(bytes.substr(s.first + s.entries[static_cast<size_t>(index)].second))
            .run(node);
    }

    QPDF& qpdf_;
    std::map<QPDFObjGen, QPDFXRefEntry> xref_;
    std::map<int, Stream> streams_;
};

}  // namespace

PageTreeVerdict check_page_tree(const PDFParser& parser, const PageTreeLimits& limits) {
    if (parser.encryption() != PDFParser::Encryption::none) return PageTreeVerdict::encrypted;
    if (parser.qpdf() == nullptr) return PageTreeVerdict::unreadable;
    ScopedDecodeContext scope(parser.decode_context());
    try {
        QPDFObjectHandle root = parser.GetTrailer().getKey("/Root");
        if (!root.isDictionary()) return PageTreeVerdict::ok;
        QPDFObjectHandle top = root.getKey("/Pages");
        NodeReader reader(*parser.qpdf());
        std::set<QPDFObjGen> visited;
        // As stored: a reference is entered in the visited set before it is resolved.
        if (top.isIndirect()) visited.insert(top.getObjGen());
        const Node first = top.isIndirect() ? reader.read(top.getObjGen()) : node_of(top);
        if (!first.dictionary || first.leaf) return PageTreeVerdict::ok;
        struct Level {
            std::vector<Node::Kid> kids;
            size_t next;
        };
        std::vector<Level> stack;
        stack.push_back(Level{first.kids, 0});
        int64_t nodes = 1;
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next >= level.kids.size()) {
                stack.pop_back();
                continue;
            }
            const Node::Kid kid = level.kids[level.next++];
            if (kid.id.getObj() != 0 && !visited.insert(kid.id).second) {
                return PageTreeVerdict::repeated;
            }
            Node node = kid.id.getObj() != 0 ? reader.read(kid.id) : node_of(kid.direct);
            if (!node.dictionary) continue;
            if (++nodes > limits.max_nodes) return PageTreeVerdict::too_large;
            // The kid lies stack.size() levels below the root.
            if (static_cast<int64_t>(stack.size()) > limits.max_depth) {
                return PageTreeVerdict::too_deep;
            }
            if (node.leaf) continue;
            stack.push_back(Level{std::move(node.kids), 0});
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
