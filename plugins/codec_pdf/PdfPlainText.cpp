#include "PdfPlainText.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

namespace richtext {

PlainTextResult extract_plain_text(const QByteArray& bytes, const PdfExtractControl& control) {
    PlainTextResult result;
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
