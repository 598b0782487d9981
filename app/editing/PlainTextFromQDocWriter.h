#pragma once

#include "app/editing/IDocumentWriter.h"

namespace qel_app {

// A rich document written as its plain text in UTF-8, without a mark.
class PlainTextFromQDocWriter : public IDocumentWriter {
  public:
    bool accepts(int kind) const override { return kind == 1; }
    bool uses_text_encoding() const override { return false; }
    bool write(const SaveSource& source, const ByteSink& sink) override;
};

}  // namespace qel_app
