/*
 * Parses a printed PDF with qpdf, adds navigation to its catalog and pages, and writes the whole
 * file again in memory. The work runs in a fixed order: outline, named destinations, then links,
 * because a link becomes a jump only when its name is already found in the catalog. Outline and
 * destinations come from positions measured on a separate layout, so both are skipped when the
 * page counts differ. Each step reports whether it changed something, and a file left unchanged
 * yields nothing rather than a copy.
 */
#include "PdfOutline.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace pdftext {

namespace {

using Handle = QPDFObjectHandle;

// The pages of the parsed print in order; the print writes one flat /Pages node, but a deeper
// tree is walked too, with every node visited once.
std::vector<Handle> page_objects(QPDF& pdf) {
    std::vector<Handle> pages;
    // A depth-first walk with its own stack, so a deep tree cannot exhaust the call stack.
    std::vector<Handle> stack{pdf.getRoot().getKey("/Pages")};
    std::set<QPDFObjGen> seen;
    while (!stack.empty()) {
        Handle node = stack.back();
        stack.pop_back();
        if (!node.isDictionary()) continue;
        // Only indirect nodes have an object id to remember. A /Kids loop or a page listed twice
        // ends here; without this the walk might not finish.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        Handle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            if (node.isIndirect()) pages.push_back(node);
            continue;
        }
        // Pushed last to first, so that the first kid is popped first: kids [A, B], with A holding
        // [A1, A2], come out as A1, A2, B.
        for (int i = kids.getArrayNItems(); i-- > 0;) stack.push_back(kids.getArrayItem(i));
    }
    return pages;
}

// The page must be an indirect object, so that the array holds a reference to it. The coordinates
// are rounded to two decimals, and the closing null is the zoom, which tells the reader to keep
// its current one.
Handle xyz_destination(const Handle& page, double x, double y) {
    Handle dest = Handle::newArray();
    dest.appendItem(page);
    dest.appendItem(Handle::newName("/XYZ"));
    dest.appendItem(Handle::newReal(x, 2));
    dest.appendItem(Handle::newReal(y, 2));
    dest.appendItem(Handle::newNull());
    return dest;
}

// The outline items and their root, made indirect; false when a heading's page is missing.
bool write_outline_items(QPDF& pdf, const std::vector<Handle>& pages,
                         const QList<HeadingMark>& headings, Handle& root) {
    // All pages are checked before the first object is made, so a false return leaves the PDF as
    // it was.
    for (const HeadingMark& heading : headings)
        if (heading.page < 0 || size_t(heading.page) >= pages.size()) return false;
    const QList<OutlineNode> nodes = build_outline_tree(headings);
    std::vector<Handle> objects;
    objects.reserve(size_t(nodes.size()));
    // Every dictionary exists before any is filled, because /Next, /First and /Last point forward
    // to items not yet reached.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        objects.push_back(pdf.makeIndirectObject(Handle::newDictionary()));
    auto link = [&](Handle& object, const char* key, int index) {
        // An index of -1 leaves the key out, as an outline item without that neighbour has no such
        // key.
        if (index >= 0) object.replaceKey(key, objects[size_t(index)]);
    };
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const OutlineNode& node = nodes[i];
        Handle& object = objects[size_t(i)];
        // Node i belongs to heading i; the extra last node is the root, which has no title and no
        // destination.
        const bool is_root = i == nodes.size() - 1;
        if (is_root)
            object.replaceKey("/Type", Handle::newName("/Outlines"));
        else
            object.replaceKey("/Title", Handle::newString(utf16be_text_string(headings[i].title)));
        link(object, "/Parent", node.parent);
        link(object, "/Prev", node.prev);
        link(object, "/Next", node.next);
        link(object, "/First", node.first);
        link(object, "/Last", node.last);
        // A positive /Count shows the item expanded and gives the number of visible items below
        // it. Since every item is written expanded, that equals all its descendants. Items without
        // children leave the key out.
        if (is_root || node.count > 0) object.replaceKey("/Count", Handle::newInteger(node.count));
        if (!is_root) {
            const HeadingMark& heading = headings[i];
            object.replaceKey("/Dest",
                              xyz_destination(pages[size_t(heading.page)], heading.x, heading.y));
        }
    }
    root = objects.back();
    return true;
}

// The catalog's /Names /Dests from the measured anchors, names sorted by their bytes as a name
// tree requires; the first anchor of a name wins. False when none lands on a page.
bool write_named_destinations(const std::vector<Handle>& pages, const QList<AnchorMark>& anchors,
                              Handle catalog) {
    // The map compares the encoded bytes as unsigned values, which is the order a name tree is
    // searched in. The values point into anchors, which must outlive the map. emplace leaves an
    // existing entry alone, hence the first anchor wins.
    std::map<std::string, const AnchorMark*> sorted;
    for (const AnchorMark& anchor : anchors)
        if (anchor.page >= 0 && size_t(anchor.page) < pages.size())
            sorted.emplace(utf16be_text_string(anchor.name), &anchor);
    // Nothing in the catalog has been touched yet at this point.
    if (sorted.empty()) return false;
    Handle array = Handle::newArray();
    for (const auto& [name, anchor] : sorted) {
        array.appendItem(Handle::newString(name));
        array.appendItem(xyz_destination(pages[size_t(anchor->page)], anchor->x, anchor->y));
    }
    // An existing /Names dictionary is kept and only its /Dests is set, so entries of other kinds
    // stay.
    Handle names = catalog.getKey("/Names");
    if (!names.isDictionary()) {
        names = Handle::newDictionary();
        catalog.replaceKey("/Names", names);
    }
    // A single node holding the pairs directly, without /Kids: the one shape
    // collect_named_destinations reads.
    Handle dests = Handle::newDictionary();
    dests.replaceKey("/Names", array);
    names.replaceKey("/Dests", dests);
    return true;
}

// Any /Dests entry counts, whatever its shape. One split into /Kids is therefore kept rather than
// replaced, and its links stay unconverted.
bool has_named_destinations(Handle catalog) {
    Handle names = catalog.getKey("/Names");
    return names.isDictionary() && names.hasKey("/Dests");
}

// Internal link annotations become jumps to their named destinations; every other key stays.
bool rewrite_link_annotations(const std::vector<Handle>& pages, Handle catalog) {
    // Read back from the catalog, so that destinations written a moment ago and those already in
    // the file are treated alike.
    const std::set<std::string> names = collect_named_destinations(catalog);
    if (names.empty()) return false;
    bool changed = false;
    for (Handle page : pages) {
        Handle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (int i = 0, n = annots.getArrayNItems(); i < n; ++i) {
            Handle annotation = annots.getArrayItem(i);
            if (!annotation.isIndirect() || !annotation.isDictionary()) continue;
            const std::string name = convert_link_annotation(annotation, names);
            // Empty for external links and for names without a destination; these keep their
            // action.
            if (name.empty()) continue;
            // An annotation may not hold both an action and a destination, so /A goes when /Dest
            // comes.
            annotation.removeKey("/A");
            annotation.replaceKey("/Dest", Handle::newString(name));
            changed = true;
        }
    }
    return changed;
}

std::optional<QByteArray> process(const ExportedPdf& exported, const OutlineWriteOptions& options) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so the exported bytes must stay unchanged
    // until the writer is done.
    pdf.processMemoryFile("export", exported.bytes.constData(), size_t(exported.bytes.size()));
    Handle catalog = pdf.getTrailer().getKey("/Root");
    if (!catalog.isDictionary()) return std::nullopt;
    const std::vector<Handle> pages = page_objects(pdf);
    // Outline and destinations both come from the measuring layout: a layout that paginates
    // differently from the print would point them at the wrong places.
    const bool layout_matches = exported.page_count == int(pages.size());

    bool changed = false;
    Handle root;
    if (!exported.headings.isEmpty() && layout_matches && !catalog.hasKey("/Outlines")) {
        // A heading outside the pages gives up the whole rewrite, destinations and links included,
        // whereas an anchor outside them is only left out.
        if (!write_outline_items(pdf, pages, exported.headings, root)) return std::nullopt;
        catalog.replaceKey("/Outlines", root);
        changed = true;
    }
    // The call stands left of the || on purpose: with changed first, an outline already added
    // would short-circuit it and no destinations would be written.
    if (!exported.anchors.isEmpty() && layout_matches && !has_named_destinations(catalog))
        changed = write_named_destinations(pages, exported.anchors, catalog) || changed;
    changed = rewrite_link_annotations(pages, catalog) || changed;
    if (!changed) return std::nullopt;

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Content streams are copied as they are, compressed or not.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    // Fixes the file's /ID, which otherwise differs from one write to the next.
    if (options.static_id) writer.setStaticID(true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                      qsizetype(buffer->getSize()));
}

}  // namespace

// Keeps a stack of open headings whose levels strictly rise; a new heading closes those of its own
// level or deeper and hangs under what remains. Levels 1, 2, 2, 1 make items 1 and 2 children of
// item 0, put item 3 beside item 0, and give counts of 2 for item 0 and 4 for the root. A skipped
// level, such as 1 then 3, nests directly. No headings gives the root alone.
QList<OutlineNode> build_outline_tree(const QList<HeadingMark>& headings) {
    const int root = int(headings.size());
    QList<OutlineNode> nodes(root + 1);
    std::vector<int> open;
    for (int i = 0; i < root; ++i) {
        while (!open.empty() && headings[open.back()].level >= headings[i].level) open.pop_back();
        const int parent = open.empty() ? root : open.back();
        OutlineNode& node = nodes[i];
        OutlineNode& up = nodes[parent];
        node.parent = parent;
        // No child yet, so this one is the first; otherwise it is chained behind the parent's last
        // child.
        if (up.first < 0) {
            up.first = i;
        } else {
            nodes[up.last].next = i;
            node.prev = up.last;
        }
        up.last = i;
        ++nodes[root].count;
        // The stack now holds exactly the ancestors of this item. The root is never on it and is
        // counted separately above.
        for (const int index : open) ++nodes[index].count;
        open.push_back(i);
    }
    return nodes;
}

// "A" gives FE FF 00 41, and empty text gives the two mark bytes alone. Destination names and link
// targets are matched byte for byte, so both must be encoded here. Characters outside the basic
// plane come through as their surrogate pairs.
std::string utf16be_text_string(const QString& text) {
    std::string out("\xFE\xFF", 2);
    out.reserve(2 + 2 * size_t(text.size()));
    for (const QChar c : text) {
        out.push_back(char(c.unicode() >> 8));
        out.push_back(char(c.unicode() & 0xFF));
    }
    return out;
}

std::set<std::string> collect_named_destinations(QPDFObjectHandle catalog) {
    std::set<std::string> names;
    if (!catalog.isDictionary()) return names;
    Handle tree = catalog.getKey("/Names");
    if (!tree.isDictionary()) return names;
    Handle dests = tree.getKey("/Dests");
    if (!dests.isDictionary()) return names;
    Handle array = dests.getKey("/Names");
    if (!array.isArray()) return names;
    // The array alternates name and destination; a last name without a destination is ignored.
    for (int i = 0, n = array.getArrayNItems(); i + 1 < n; i += 2) {
        Handle item = array.getArrayItem(i);
        names.insert(item.isString() ? item.getStringValue() : std::string());
    }
    return names;
}

// "#sec%201" loses its "#", is decoded to "sec 1" and encoded as UTF-16, and that byte string is
// returned if names holds it.
std::string convert_link_annotation(QPDFObjectHandle annotation,
                                    const std::set<std::string>& names) {
    if (!annotation.isDictionary()) return {};
    if (!annotation.getKey("/Subtype").isNameAndEquals("/Link")) return {};
    Handle action = annotation.getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/URI")) return {};
    Handle uri = action.getKey("/URI");
    const std::string text = uri.isString() ? uri.getStringValue() : std::string();
    // Only "#name" is internal: a relative target such as "chapter2" stays a link to a file.
    if (text.empty() || text[0] != '#') return {};
    const QByteArray rest = QByteArray::fromStdString(text.substr(1));
    // A bare "#" names nothing. The colon is looked for before decoding, so an escaped %3A does
    // not count as one.
    if (rest.isEmpty() || rest.contains(':')) return {};
    const std::string name =
        utf16be_text_string(QString::fromUtf8(QByteArray::fromPercentEncoding(rest)));
    return names.count(name) != 0 ? name : std::string();
}

std::optional<QByteArray> write_outline(const ExportedPdf& exported,
                                        const OutlineWriteOptions& options) {
    if (exported.bytes.isEmpty()) return std::nullopt;
    // Avoids parsing when there is nothing to add; a file that already holds destinations may
    // still have links to convert.
    if (exported.headings.isEmpty() && exported.anchors.isEmpty() &&
        !exported.bytes.contains("/Dests"))
        return std::nullopt;
    try {
        return process(exported, options);
    } catch (const std::bad_alloc&) {
        throw;  // the entry reports memory exhaustion
    } catch (const std::exception&) {
        // Any failure leaves the printed file as it is.
        return std::nullopt;
    }
}

}  // namespace pdftext
