/*
 * Collects the link annotations of a PDF into one list per page, each link with its area and
 * either a target page or an address. open starts a worker that loads the file and calls read,
 * which parses it, gathers the page dictionaries, works out their boxes and then resolves the
 * links page by page. The outcome returns as a queued call to finish, which stores it and
 * announces it. A generation number keeps a stale report from being stored, and a shared flag
 * stops the worker early. A file that cannot be read or is encrypted still reports, with no pages.
 */
#include "app/viewers/PdfLinkSource.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "app/frame/FsPath.h"
#include "editor/platform/FileSystem.h"
#include "extract/DecodeContext.h"
#include "extract/IReadInterrupt.h"
#include "extract/OutlineReader.h"
#include "extract/PDFParser.h"
#include "extract/PageGeometry.h"
#include "extract/PdfExtractor.h"

namespace qel_app {

namespace {

// Bounds on what one page may hand the view (hostile files).
constexpr int kMaxAnnotationsPerPage = 10000;
constexpr size_t kMaxLinksPerPage = 2000;
// A longer address is dropped, not cut, since a shortened one could lead elsewhere.
constexpr size_t kMaxUriBytes = 4096;

// Lets the parser poll the cancel flag while it works. Relaxed order is enough because the flag
// guards no other data. It is held by reference and must outlive this object.
class CancelInterrupt : public pdfimport::IReadInterrupt {
  public:
    explicit CancelInterrupt(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}
    bool ShouldInterrupt() override { return cancelled_.load(std::memory_order_relaxed); }

  private:
    const std::atomic<bool>& cancelled_;
};

// Reads four finite numbers in the order stored, which need not be lower left before upper right;
// callers sort the corners themselves.
bool read_box(QPDFObjectHandle value, std::array<double, 4>& box) {
    if (!value.isArray() || value.getArrayNItems() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = value.getArrayItem(i);
        if (!item.isNumber()) return false;
        const double v = item.getNumericValue();
        if (!std::isfinite(v)) return false;
        box[static_cast<size_t>(i)] = v;
    }
    return true;
}

// The displayed page as the renderer shows it: the crop box (else the media box, else A4) and a
// rotation that is a multiple of 90.
pdfimport::PageBox page_box(pdfimport::PDFParser& parser, QPDFObjectHandle page) {
    std::array<double, 4> media{0, 0, 595, 842};
    read_box(parser.QueryInheritedDictionaryEntry(page, "/MediaBox"), media);
    std::array<double, 4> crop = media;
    // A failed read may already have overwritten some of the four values, so the crop box is set
    // back to the media box.
    if (!read_box(parser.QueryInheritedDictionaryEntry(page, "/CropBox"), crop)) crop = media;
    int64_t rotation = 0;
    QPDFObjectHandle rotate = parser.QueryInheritedDictionaryEntry(page, "/Rotate");
    if (rotate.isInteger()) rotation = rotate.getIntValue();
    // 450 becomes 90 and -90 becomes 270, while 45 is ignored and becomes 0. The remainder of a
    // negative number is negative in C++, hence the added 360.
    if (rotation % 90 != 0) rotation = 0;
    rotation %= 360;
    if (rotation < 0) rotation += 360;
    pdfimport::PageBox box;
    // A PDF box may name any two opposite corners, so they are sorted.
    box.x0 = std::min(crop[0], crop[2]);
    box.x1 = std::max(crop[0], crop[2]);
    box.y0 = std::min(crop[1], crop[3]);
    box.y1 = std::max(crop[1], crop[3]);
    box.rotation = static_cast<int32_t>(rotation);
    return box;
}

// Maps the annotation's rectangle to the displayed page. A missing, damaged or empty rectangle
// gives nothing, and the caller then skips the link because there would be no area to click.
std::optional<QRectF> link_rect(QPDFObjectHandle annotation, const pdfimport::PageBox& box) {
    QPDFObjectHandle rect = annotation.getKey("/Rect");
    std::array<double, 4> r{};
    if (!read_box(rect, r)) return std::nullopt;
    pdfimport::PdfBox b;
    b.x0 = std::min(r[0], r[2]);
    b.y0 = std::min(r[1], r[3]);
    b.x1 = std::max(r[0], r[2]);
    b.y1 = std::max(r[1], r[3]);
    const pdfimport::PageRect p = pdfimport::to_page_rect(b, box);
    if (!std::isfinite(p.left) || !std::isfinite(p.top) || !std::isfinite(p.right) ||
        !std::isfinite(p.bottom) || p.right <= p.left || p.bottom <= p.top)
        return std::nullopt;
    return QRectF(QPointF(p.left, p.top), QPointF(p.right, p.bottom));
}

// The destination entry of a link as stored: /Dest, or /D of a GoTo action.
QPDFObjectHandle destination_entry(QPDFObjectHandle annotation) {
    // A missing key reads as a null object, so /Dest wins whenever it is there and the action is
    // only a fallback.
    QPDFObjectHandle d = annotation.getKey("/Dest");
    if (d.isNull()) {
        QPDFObjectHandle action = annotation.getKey("/A");
        if (action.isDictionary() && pdfimport::entry_text(action, "/S") == "GoTo")
            d = action.getKey("/D");
    }
    return d;
}

// The left edge and zoom of an /XYZ destination, once its page is known; named destinations are
// looked up where the outline reader has gathered them.
void xyz_details(pdfimport::OutlineReader& reader, QPDFObjectHandle d,
                 const pdfimport::PageBox& box, PdfLinkTarget& target) {
    if (d.isName() || d.isString()) {
        // The name is looked up in the catalog's /Dests dictionary first, whose keys need the
        // slash put back, and then among the reader's named destinations. An unknown name leaves d
        // null, and the array check below ends the work.
        const std::string name = pdfimport::object_text(d);
        d = QPDFObjectHandle::newNull();
        if (reader.catalog.isDictionary()) {
            QPDFObjectHandle dests = reader.catalog.getKey("/Dests");
            if (dests.isDictionary() && dests.hasKey("/" + name)) d = dests.getKey("/" + name);
        }
        if (d.isNull()) {
            auto it = reader.named_destinations.find(name);
            if (it != reader.named_destinations.end()) d = it->second;
        }
    }
    // A named destination may be a dictionary that wraps the real array in /D.
    if (d.isDictionary()) d = d.getKey("/D");
    // The five entries are page, /XYZ, left, top and zoom, as in [page /XYZ 100 700 1.5]. With any
    // other form the target keeps x 0 and zoom 0.
    if (!d.isArray() || d.getArrayNItems() < 5) return;
    if (pdfimport::object_text(d.getArrayItem(1)) != "XYZ") return;
    QPDFObjectHandle left = d.getArrayItem(2);
    QPDFObjectHandle top = d.getArrayItem(3);
    QPDFObjectHandle zoom = d.getArrayItem(4);
    if (left.isNumber() && std::isfinite(left.getNumericValue())) {
        const double x = left.getNumericValue();
        // Only the left edge is kept, but on a page turned by 90 degrees the displayed x comes
        // from the stored y, so some top is needed. The box's upper edge stands in for a missing
        // one.
        const double y = top.isNumber() && std::isfinite(top.getNumericValue())
                             ? top.getNumericValue()
                             : box.y1;
        const pdfimport::PageRect p = pdfimport::to_page_rect(pdfimport::PdfBox{x, y, x, y}, box);
        // A point left of the displayed box is moved to its edge.
        if (std::isfinite(p.left)) target.location.setX(std::max(0.0, double(p.left)));
    }
    if (zoom.isNumber()) {
        const double z = zoom.getNumericValue();
        // A zoom of 0, or one outside the range, leaves target.zoom at 0, which means unchanged.
        if (std::isfinite(z) && z > 0 && z < 1000) target.zoom = z;
    }
}

// The page dictionaries in order, walked without recursion and without the parser's own list,
// which opens the document afresh every few pages to bound what it holds: here every page is
// needed again for its links, so the objects are kept. Cycles and shared nodes are walked once;
// the walk stops at the parser's page limit and does not descend past kMaxTreeDepth levels.
constexpr size_t kMaxTreeDepth = 1000;

std::vector<QPDFObjectHandle> page_list(pdfimport::PDFParser& parser,
                                        const std::atomic<bool>& cancelled) {
    std::vector<QPDFObjectHandle> pages;
    QPDFObjectHandle root = parser.GetTrailer();
    if (root.isDictionary()) root = root.getKey("/Root");
    if (!root.isDictionary()) return pages;
    QPDFObjectHandle top = root.getKey("/Pages");
    // One open node of the page tree: its children, the next one to visit and their number.
    // Keeping a cursor instead of pushing all children at once makes the pages come out in
    // document order.
    struct Level {
        QPDFObjectHandle kids;
        int next;
        int count;
    };
    std::set<QPDFObjGen> visited;
    std::vector<Level> stack;
    auto visit = [&](QPDFObjectHandle node) {
        // Only indirect objects have a number of their own. Direct ones all share the same empty
        // id, so recording them would drop every one after the first.
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
        if (!node.isDictionary()) return;
        QPDFObjectHandle type = node.getKey("/Type");
        QPDFObjectHandle kids = node.getKey("/Kids");
        // A node without a /Kids array is taken as a page even when its type is missing, and /Type
        // /Page wins over any /Kids.
        if ((type.isName() && type.getName() == "/Page") || !kids.isArray()) {
            pages.push_back(node);
            return;
        }
        // A node below the depth limit is dropped together with its whole subtree.
        if (stack.size() < kMaxTreeDepth) stack.push_back(Level{kids, 0, kids.getArrayNItems()});
    };
    visit(top);
    while (!stack.empty() && pages.size() < size_t(pdfimport::PDFParser::kMaxPageLeaves)) {
        // The pages gathered so far are returned; the caller tests the same flag and stops.
        if (cancelled.load(std::memory_order_relaxed)) break;
        Level& level = stack.back();
        if (level.next >= level.count) {
            stack.pop_back();
            continue;
        }
        // next is advanced before visit runs. That order matters because visit may grow the stack
        // and move its elements, after which level must not be touched in this round.
        visit(level.kids.getArrayItem(level.next++));
    }
    return pages;
}

// Appends straight to the page's list, so links found before an exception are kept. boxes must
// cover all pages, since a link may point to any of them.
void read_page_links(pdfimport::OutlineReader& reader, QPDFObjectHandle page, int index,
                     const std::vector<pdfimport::PageBox>& boxes,
                     const std::atomic<bool>& cancelled, std::vector<PdfLinkTarget>& out) {
    if (!page.isDictionary() || !page.hasKey("/Annots")) return;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    const pdfimport::PageBox& box = boxes[static_cast<size_t>(index)];
    const int n = std::min(annots.getArrayNItems(), kMaxAnnotationsPerPage);
    // Two limits apply: how many annotations are looked at, and how many links are kept from them.
    for (int i = 0; i < n && out.size() < kMaxLinksPerPage; ++i) {
        if (cancelled.load(std::memory_order_relaxed)) return;
        QPDFObjectHandle annotation = annots.getArrayItem(i);
        if (!annotation.isDictionary()) continue;
        if (pdfimport::entry_text(annotation, "/Subtype") != "Link") continue;
        const std::optional<QRectF> rect = link_rect(annotation, box);
        if (!rect) continue;
        PdfLinkTarget target;
        QPDFObjectHandle action = annotation.getKey("/A");
        const std::string kind =
            action.isDictionary() ? pdfimport::entry_text(action, "/S") : std::string();
        // An annotation with /Dest is a link within the document even if it also has a URI action.
        if (annotation.hasKey("/Dest") || kind == "GoTo") {
            const auto [page_index, top] =
                pdfimport::resolve_destination(reader, annotation);
            if (page_index < 0 || page_index >= static_cast<int>(boxes.size())) continue;
            target.page = page_index;
            // The resolver supplies the top; the step after this one adds only the x position and
            // the zoom.
            target.location = QPointF(0, std::isfinite(top) ? double(top) : 0.0);
            // The box is that of the target page, not of the page that holds the link, because the
            // position lies on the target.
            xyz_details(reader, destination_entry(annotation),
                        boxes[static_cast<size_t>(page_index)], target);
        } else if (kind == "URI") {
            QPDFObjectHandle uri = action.getKey("/URI");
            if (!uri.isString()) continue;
            const std::string text = uri.getStringValue();
            if (text.empty() || text.size() > kMaxUriBytes) continue;
            target.url = QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            if (!target.url.isValid() || target.url.isEmpty()) continue;
        } else {
            // Other documents (/GoToR), programs (/Launch) and the rest are never followed.
            continue;
        }
        target.rects.push_back(*rect);
        out.push_back(std::move(target));
    }
}

}  // namespace

PdfLinkSource::PdfLinkSource(QObject* parent) : QObject(parent) {}

PdfLinkSource::~PdfLinkSource() {
    close();
}

void PdfLinkSource::open(const std::wstring& path, const QString& password) {
    // The old worker has to be joined first: assigning to a std::thread that is still joinable
    // ends the program.
    close();
    // close raises the number as well. From 0, a first open ends at 2 and a second at 4, so a
    // report still carrying 2 is ignored.
    const uint64_t generation = ++generation_;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    const std::string pass = password.toStdString();
    const std::filesystem::path file = fs_path(QString::fromStdWString(path));
    // The worker owns copies of the path, password and flag, and uses this only to post its
    // report. close joins it before the object goes away.
    worker_ = std::thread([this, generation, cancel, pass, file] {
        auto result = std::make_shared<PdfLinkSet>();
        editor::platform::FileInfo info;
        std::optional<editor::platform::ReadHandle> handle =
            editor::platform::open_regular_for_read(file, info);
        if (handle && info.size > 0 && info.size <= pdfimport::PdfExtractor::kMaxInput) {
            std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
            const int64_t got = editor::platform::read_at(*handle, 0, bytes.data(), bytes.size());
            // A short read, for instance of a file that shrank meanwhile, leaves the set empty and
            // not complete, but it is still reported.
            if (got == static_cast<int64_t>(bytes.size()) && !cancel->load())
                *result = read(bytes, pass, *cancel);
        }
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            this, [this, generation, result] { finish(generation, result); },
            Qt::QueuedConnection);
    });
}

void PdfLinkSource::close() {
    // The flag must be set before the join, or closing would wait for the whole read.
    if (cancel_) cancel_->store(true);
    if (worker_.joinable()) worker_.join();
    cancel_.reset();
    // The worker may have queued its report just before it was joined; the new number makes finish
    // ignore it.
    ++generation_;
    links_ = PdfLinkSet{};
    // ready_changed is not emitted on closing; ready() just turns false.
    ready_ = false;
}

void PdfLinkSource::wait() {
    // Returns at once when nothing was started or when finish has already joined the worker.
    if (!worker_.joinable()) return;
    worker_.join();
    // The worker's report is queued; deliver it now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PdfLinkSource::finish(uint64_t generation, std::shared_ptr<PdfLinkSet> result) {
    if (generation != generation_ || !result) return;
    // Posting is the worker's last step, so this join is short. After wait the thread is already
    // joined, hence the test.
    if (worker_.joinable()) worker_.join();
    links_ = std::move(*result);
    ready_ = true;
    emit ready_changed();
}

// The reference stays good only until the next finish, close or open, which replace the lists. Any
// page number may be passed; one outside the document gives the shared empty list.
const std::vector<PdfLinkTarget>& PdfLinkSource::links_on_page(int page) const {
    static const std::vector<PdfLinkTarget> none;
    if (!ready_ || page < 0 || page >= static_cast<int>(links_.pages.size())) return none;
    return links_.pages[static_cast<size_t>(page)];
}

namespace {

// Every handle taken from the parser is gone when this returns.
PdfLinkSet read_links(pdfimport::PDFParser& parser, const std::vector<uint8_t>& bytes,
                      const std::string& password, const std::atomic<bool>& cancelled) {
    PdfLinkSet set;
    CancelInterrupt interrupt(cancelled);
    pdfimport::PDFParser::ParsingOptions options;
    options.password = password;
    options.stream_cap = pdfimport::PdfExtractor::kDefaultStreamCap;
    options.read_interrupt = &interrupt;
    options.read_page_list = false;
    try {
        if (parser.StartPDFParsing(bytes.data(), bytes.size(), options) != 0) return set;
        // An encrypted document gives no links, even when the password opened it.
        if (parser.encryption() != pdfimport::PDFParser::Encryption::none) return set;
        // Object streams decode whenever an object in one is first touched: keep the cap and the
        // interrupt in force for the whole read.
        pdfimport::ScopedDecodeContext scope(parser.decode_context());
        const std::vector<QPDFObjectHandle> pages = page_list(parser, cancelled);
        const int n = static_cast<int>(pages.size());
        // All boxes are worked out before any link is read, because a link on the first page may
        // lead to the last.
        std::vector<pdfimport::PageBox> boxes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (cancelled.load(std::memory_order_relaxed)) return set;
            boxes[static_cast<size_t>(i)] = page_box(parser, pages[static_cast<size_t>(i)]);
        }
        pdfimport::OutlineReader reader(parser, boxes, std::numeric_limits<int64_t>::max(),
                                        [&cancelled] { return cancelled.load(); });
        // The reader maps destinations by page object; the parser kept no page list.
        for (int i = n - 1; i >= 0; --i)
            if (pages[static_cast<size_t>(i)].isIndirect())
                reader.page_index[pages[static_cast<size_t>(i)].getObjGen().getObj()] = i;
        // Each page gets an entry up front, so the index is the page number even if the read stops
        // halfway.
        set.pages.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (cancelled.load(std::memory_order_relaxed)) return set;
            try {
                read_page_links(reader, pages[static_cast<size_t>(i)], i, boxes, cancelled,
                                set.pages[static_cast<size_t>(i)]);
            } catch (const std::bad_alloc&) {
                // Running out of memory is no fault of one page, so it goes to the outer handler
                // and ends the read as not complete.
                throw;
            } catch (const std::exception&) {
                // A damaged page keeps what it gave; the next pages still count.
            }
            set.links += static_cast<int64_t>(set.pages[static_cast<size_t>(i)].size());
            parser.drain_warnings();
        }
        // complete means that the walk reached the last page uncancelled; pages skipped as damaged
        // do not clear it.
        set.complete = !cancelled.load();
    } catch (const std::exception&) {
        set.complete = false;
    }
    return set;
}

}  // namespace

PdfLinkSet PdfLinkSource::read(const std::vector<uint8_t>& bytes, const std::string& password,
                               const std::atomic<bool>& cancelled) {
    pdfimport::PDFParser parser;
    // The page handles and the outline reader are locals of read_links, so this thread holds none
    // of them when the parser frees its objects on another thread.
    PdfLinkSet set = read_links(parser, bytes, password, cancelled);
    // A long document's objects take a good part of a second to free: the links need not wait.
    parser.FreeInBackground();
    return set;
}

}  // namespace qel_app
