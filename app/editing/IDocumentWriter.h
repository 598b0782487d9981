#pragma once

#include "app/editing/SaveSource.h"

namespace qel_app {

// Produces the bytes of one save; one instance per save.
class IDocumentWriter {
  public:
    virtual ~IDocumentWriter() = default;
    virtual bool accepts(int kind) const = 0;
    // True when the output is UTF-8 text that the save brings into the source's encoding.
    virtual bool uses_text_encoding() const = 0;
    virtual bool write(const SaveSource& source, const ByteSink& sink) = 0;
};

}  // namespace qel_app
