#pragma once

#include "app/editing/IDocumentWriter.h"

namespace qel_app {

// Streams the document's spans, converting line endings piece by piece: memory stays bounded
// for any size.
class PlainTextWriter : public IDocumentWriter {
  public:
    bool accepts(int kind) const override { return kind != 1; }
    bool uses_text_encoding() const override { return true; }
    bool write(const SaveSource& source, const ByteSink& sink) override;
};

}  // namespace qel_app
