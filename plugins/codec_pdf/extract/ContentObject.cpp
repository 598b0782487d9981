#include "ContentObject.h"

namespace pdfimport {

const ContentObject* ContentObject::find(const std::string& key) const {
    if (kind != dictionary) return nullptr;
    // The last of repeated keys counts, as when qpdf reads a dictionary.
    const ContentObject* found = nullptr;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].kind == name && items[i].bytes == key) found = &items[i + 1];
    }
    return found;
}

}  // namespace pdfimport
