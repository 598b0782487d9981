#pragma once

// Cuts the host's HTML of a rich document into slices that Qt parses one at a time, so that a
// writer never holds the parse of a whole large book (Qt's parser keeps a node of some hundred
// bytes per element, several times the HTML itself, and the document besides).
//
// A cut falls only between two top-level blocks of the body where Qt's importer keeps no state
// from one block to the next: after a paragraph or heading that holds text and nothing but
// inline markup, and the white space after it, before the next block. Each slice is parsed as a
// document of its own: the original head and body tag, then, from the second slice on, one
// lead-in paragraph that puts the importer where the previous block left it, the slice's part of
// the body and, but for the last slice, one empty paragraph before the body's end that makes the
// parser treat the white space before it as before the next block. Blocks of the slices, lead-in
// and trailing paragraph left out, are the blocks of the whole. Markup the scan does not follow
// (comments or style sheets in the way, unknown empty elements, tags that do not match) ends the
// cutting there: the rest is one slice.

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace qel_app {

class HtmlSlicer {
  public:
    // `html` is UTF-8 and outlives the slicer; slices hold at least `slice_bytes` of the body
    // each (the last one what is left), fewer where no cut is allowed.
    HtmlSlicer(QByteArrayView html, qsizetype slice_bytes);

    size_t count() const { return cuts_.size() + 1; }
    // Slice i as an HTML document of its own.
    QString html(size_t i) const;
    // Blocks at the start and at the end of slice i's document that are not the whole's.
    int lead_blocks(size_t i) const { return i == 0 ? 0 : 1; }
    int trail_blocks(size_t i) const { return i + 1 < count() ? 1 : 0; }

  private:
    void scan(qsizetype slice_bytes);

    QByteArrayView html_;
    qsizetype body_start_ = -1;    // just past the body's start tag; -1 when the HTML is not cut
    std::vector<qsizetype> cuts_;  // where slices after the first start: at a "<" of html_
};

}  // namespace qel_app
