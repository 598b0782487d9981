/*
 * Prints the host's rich document as an A4 PDF and records the places of its headings and named
 * anchors. rich_write rebuilds a QTextDocument, makes its link targets ASCII, prints it and gives
 * the bytes with the recorded marks to write_outline, falling back to the plain print when that
 * yields nothing. The marks come from a second layout of a clone, so its margins, page size and
 * paint device must match those of the print, or the marks point to wrong places.
 */
#include "PdfExport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>

#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "PdfOutline.h"
#include "common/PluginBoundary.h"
#include "common/RichDocumentBridge.h"

// The resolution QTextDocument::print sizes its 2 cm margins with (exported by Qt Gui).
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace pdftext {

namespace {

constexpr int kPrintDpi = 300;

bool has_non_ascii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return true;
    return false;
}

// Only the bytes at or above 0x80 of the UTF-8 form are encoded, so an ASCII name stays as typed.
QString percent_encode_non_ascii(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : text.toUtf8()) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass as ASCII. "é" is C3
        // A9 in UTF-8 and becomes %C3%A9; a percent sign already in the text is ASCII and stays as
        // it is.
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out += QChar(b);
        } else {
            out += QChar('%');
            out += QChar(kHex[b >> 4]);
            out += QChar(kHex[b & 0xF]);
        }
    }
    return out;
}

QString heading_title(const QTextBlock& block) {
    QString text = block.text();
    // U+FFFC stands in the text for an inline object such as an image, and U+00AD is a soft
    // hyphen; neither belongs in a title. A heading that holds only an image thus ends up empty
    // and gets no mark.
    text.remove(QChar(0xFFFC));
    text.remove(QChar(0x00AD));
    for (QChar& c : text)
        if (c == QChar(0x2028) || c == QChar(0x2029) || c == QChar('\n')) c = QChar(' ');
    return text.simplified();
}

// Converts a layout position (device pixels, whole document) into a page and PDF points.
struct PageMapping {
    double page_height = 0;  // device pixels
    int page_count = 0;
    QRectF paint;  // points
    double full_height = 0;
    double dpi_x = 72;
    double dpi_y = 72;

    // False when `top` lies outside the layout's pages.
    bool map(double left, double top, int& page, double& x, double& y) const {
        // With pages of 3000 pixels at 300 dpi, a top of 6500 is page 2, counted from 0, and 500
        // pixels down it, which is 120 points.
        const double index = std::floor(top / page_height);
        // Written as a negation so that NaN is refused as well as a negative index.
        if (!(index >= 0) || index >= page_count) return false;
        page = int(index);
        x = paint.left() + 72.0 / dpi_x * left;
        // PDF measures y upwards from the bottom edge, so the distance from the top is taken from
        // the full page height: 120 points down a page 842 high, with no top margin in `paint`,
        // gives 722.
        y = full_height - (paint.top() + 72.0 / dpi_y * (top - page_height * page));
        return true;
    }
};

}  // namespace

// Works in two passes: the first collects the fragments whose target has non-ASCII characters, the
// second applies the new formats. Formatting leaves the text length alone, so the collected
// positions stay valid throughout.
void encode_link_targets(QTextDocument& document) {
    struct Change {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QTextCharFormat format = fragment.charFormat();
            const QString href = format.anchorHref();
            if (!has_non_ascii(href)) continue;
            QString encoded;
            if (href.startsWith(QChar('#'))) {
                // The link rewrite decodes these again and compares them with the anchor names.
                encoded = QChar('#') + percent_encode_non_ascii(href.mid(1));
            } else {
                // A whole address goes through QUrl because its parts need different treatment: a
                // non-ASCII host name takes its ASCII-compatible form, while path and query take
                // percent codes.
                encoded = QString::fromLatin1(
                    QUrl(href, QUrl::TolerantMode).toEncoded(QUrl::FullyEncoded));
            }
            format.setAnchorHref(encoded);
            changes.push_back(
                {fragment.position(), fragment.position() + fragment.length(), std::move(format)});
        }
    }
    // Setting a format while walking would split the fragments under the iterator.
    for (const Change& change : changes) {
        QTextCursor cursor(&document);
        cursor.setPosition(change.start);
        cursor.setPosition(change.end, QTextCursor::KeepAnchor);
        // This replaces the complete format, which is why each change carries the fragment's own
        // format with just the target altered.
        cursor.setCharFormat(change.format);
    }
}

bool print_to_pdf(const QTextDocument& document, ExportedPdf& out) {
    out = ExportedPdf{};
    QBuffer buffer(&out.bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Qt lays the printed document out in the writer's device pixels with 26.6 fixed-point
    // positions, which end at 2^25: at the default 1200 dpi a book past about 2,390 pages came out
    // empty. At 300 dpi that is about 9,560 pages, and the positions still have 1/19200 inch.
    writer.setResolution(kPrintDpi);
    const QString title = document.metaInformation(QTextDocument::DocumentTitle);
    if (!title.isEmpty()) writer.setTitle(title);
    // The painter lives inside this call, so the PDF is complete when it returns and the buffer
    // can be closed.
    document.print(&writer);
    buffer.close();
    // print reports no result, so the signature at the start of the bytes is the test for success.
    if (!out.bytes.startsWith("%PDF")) return false;
    // From here the writer only supplies metrics for the second layout; nothing more is drawn on
    // it.
    record_heading_positions(document, writer, out);
    return true;
}

void record_heading_positions(const QTextDocument& document, QPdfWriter& writer, ExportedPdf& out) {
    // A paginated document is printed on its own pages, which this layout does not reproduce.
    const QSizeF own = document.pageSize();
    // Leaving here keeps the page count at 0 and the lists empty, and the export goes on without
    // marks. A height of INT_MAX means that a width was set but no page breaks.
    if (own.isValid() && !own.isNull() && own.height() != INT_MAX) return;

    // The margins and page size set below would alter the caller's document, so a clone takes
    // them.
    const std::unique_ptr<QTextDocument> clone(document.clone());
    QAbstractTextDocumentLayout* layout = clone->documentLayout();
    // Set before the layout runs, so that text is measured at the writer's resolution and not the
    // screen's.
    layout->setPaintDevice(&writer);
    QTextFrameFormat frame = clone->rootFrame()->frameFormat();
    // In default-resolution pixels, cut to a whole number: at 96 dpi, 2 cm is 75.59 and becomes
    // 75.
    const int horizontal = int(qt_defaultDpiX() * 2 / 2.54);
    const int vertical = int(qt_defaultDpiY() * 2 / 2.54);
    frame.setLeftMargin(horizontal);
    frame.setRightMargin(horizontal);
    frame.setTopMargin(vertical);
    frame.setBottomMargin(vertical);
    clone->rootFrame()->setFrameFormat(frame);
    clone->setPageSize(QSizeF(writer.width(), writer.height()));
    // Asking for the count completes the layout, so the block positions read below are final.
    out.page_count = clone->pageCount();

    const QPageLayout page_layout = writer.pageLayout();
    PageMapping mapping;
    mapping.page_height = writer.height();
    mapping.page_count = out.page_count;
    mapping.paint = page_layout.paintRect(QPageLayout::Point);
    mapping.full_height = page_layout.fullRect(QPageLayout::Point).height();
    mapping.dpi_x = writer.logicalDpiX();
    mapping.dpi_y = writer.logicalDpiY();
    // PageMapping::map divides by this height.
    if (mapping.page_height <= 0) return;

    for (QTextBlock block = clone->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (lines == nullptr || lines->lineCount() == 0) continue;
        const QRectF rect = layout->blockBoundingRect(block);

        const int level = block.blockFormat().headingLevel();
        if (level >= 1 && level <= 6) {
            HeadingMark mark;
            mark.level = level;
            mark.title = heading_title(block);
            // A line's y is relative to its block, so the block's top is added to get the position
            // in the whole document.
            const double top = lines->lineAt(0).y() + rect.top();
            if (!mark.title.isEmpty() && mapping.map(rect.left(), top, mark.page, mark.x, mark.y))
                out.headings.append(std::move(mark));
        }

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QStringList names = fragment.charFormat().anchorNames();
            if (names.isEmpty()) continue;
            // The line lookup counts from the start of the block, while fragment positions count
            // from the start of the document. Using the line puts an anchor deep in a long
            // paragraph on the page its line is on, not the one where the paragraph begins.
            const QTextLine line =
                lines->lineForTextPosition(fragment.position() - block.position());
            if (!line.isValid()) continue;
            AnchorMark anchor;
            if (!mapping.map(rect.left(), line.y() + rect.top(), anchor.page, anchor.x, anchor.y))
                continue;
            // One fragment can carry several names; each gets its own mark at the same place.
            for (const QString& name : names) {
                if (name.isEmpty()) continue;
                anchor.name = name;
                out.anchors.append(anchor);
            }
        }
    }
}

}  // namespace pdftext

namespace richtext {

namespace {

// What the bridge reads whole: beyond 32 bits it leaves the document empty.
bool bridge_can_read(const EditorRichSource& source) {
    // The limit itself is excluded, so the largest size that passes is 2,147,483,647, the top of a
    // signed 32-bit integer.
    constexpr uint64_t kLimit = uint64_t(1) << 31;
    return source.html_size < kLimit && source.metadata_size < kLimit &&
           source.package_size < kLimit;
}

}  // namespace

int32_t rich_write(const EditorRichSource* source, EditorBuffer* out) noexcept {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    // Checked up front, because the empty document left by an oversized source would otherwise
    // print as a valid but blank PDF.
    if (!bridge_can_read(*source)) return EDITOR_ERR_INVALID;
    return editor::guard_entry(
        [&]() -> int32_t {
            QByteArray bytes;
            {
                // The inner scope ends the document and the print result before the C buffer is
                // filled, so they do not add to the memory held during that copy.
                QTextDocument document;
                qel_app::rich_source_to_document(*source, document);
                pdftext::encode_link_targets(document);
                pdftext::ExportedPdf exported;
                if (!pdftext::print_to_pdf(document, exported) || exported.bytes.isEmpty())
                    return EDITOR_ERR_INVALID;
                std::optional<QByteArray> processed = pdftext::write_outline(exported);
                // `exported` is still whole when no outline came back, so the print without
                // bookmarks is delivered instead of an error.
                bytes = processed ? std::move(*processed) : std::move(exported.bytes);
            }
            if (!qel_app::fill_c_buffer(out, bytes)) {
                *out = EditorBuffer{};
                return EDITOR_ERR_NO_MEMORY;
            }
            // Set only once the buffer is filled; the failure path above returns a cleared struct
            // with no release function.
            out->release = free_export_buffer;
            return EDITOR_OK;
        },
        [&] {
            // Release comes before the reset, which would otherwise lose the pointer to the
            // memory.
            qel_app::release_c_buffer(out);
            *out = EditorBuffer{};
        });
}

void free_export_buffer(EditorBuffer* buffer) noexcept {
    qel_app::release_c_buffer(buffer);
}

}  // namespace richtext
