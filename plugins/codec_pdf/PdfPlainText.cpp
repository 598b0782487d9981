#include "PdfPlainText.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <span>

#include "extract/PageTreeCheck.h"

namespace richtext {

PlainTextResult extract_plain_text(const QByteArray& bytes, const PdfExtractControl& control) {
    PlainTextResult result;
    // Qt PDF walks the page tree on its own and cannot be stopped inside: only a tree our parser
    // has walked reaches it. An encrypted tree is walked once the empty user password has opened
    // it; one our parser cannot decrypt stays unchecked and is refused too, since Qt PDF opens
    // some encryption versions that our parser does not.
    const pdfimport::PageTreeVerdict verdict = pdfimport::check_page_tree(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
    result.page_tree = verdict;
    if (verdict != pdfimport::PageTreeVerdict::ok) return result;
    QByteArray view = bytes;  // shares the caller's memory when made with fromRawData
    QBuffer buffer(&view);
    if (!buffer.open(QIODevice::ReadOnly)) return result;
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready) return result;
    const int pages = document.pageCount();
    QStringList texts;
    for (int page = 0; page < pages; ++page) {
        if (control.is_cancelled && control.is_cancelled()) {
            result.cancelled = true;
            break;
        }
        const QString text = document.getAllText(page).text();
        if (!text.isEmpty()) texts.append(text);
        if (control.progress) control.progress(page + 1, pages);
    }
    result.text = texts.join(QStringLiteral("\n\n"));
    return result;
}

}  // namespace richtext
