#pragma once

// Fills a QTextDocument from a rich reader's result: the HTML body, and every resource as an
// image under the result's scheme. This one builds the document whole; the rich editor's chunked
// builder takes its place under the same names.

#include <QTextDocument>

#include "editor/RichPluginCalls.h"

namespace qel_app {

// Builds the whole document at once and marks it as not modified.
void build_rich_document(const editor::RichContent& content, QTextDocument* document);

class RichDocumentBuilder {
  public:
    // Copies what it needs from `content`.
    RichDocumentBuilder(const editor::RichContent& content, QTextDocument* document);

    // Builds the document; true once done.
    bool build_all();
    QTextDocument* document() const { return document_; }

  private:
    editor::RichContent content_;
    QTextDocument* document_;
    bool done_ = false;
};

}  // namespace qel_app
