#pragma once

// The plain-text mode: the words of each page as Qt PDF extracts them, pages joined by a blank
// line. Safe on any thread; a page cannot be stopped once Qt PDF is reading it, so the page tree
// is checked with our own parser first.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

#include "extract/PageTreeCheck.h"

namespace richtext {

// The host's callbacks as callables; empty when the host gave none.
struct PdfExtractControl {
    std::function<bool()> is_cancelled;
    std::function<void(int32_t, int32_t)> progress;  // pages done, page count
};

struct PlainTextResult {
    QString text;
    bool cancelled = false;
    // What the check before Qt PDF found; any verdict but ok gives no text.
    pdfimport::PageTreeVerdict page_tree = pdfimport::PageTreeVerdict::ok;
};

PlainTextResult extract_plain_text(const QByteArray& bytes, const PdfExtractControl& control);

}  // namespace richtext
