#pragma once

#include <vector>

#include "GraphicFacts.h"
#include "ResourceFrame.h"

namespace pdfimport {

class IInterpreterContext;

// Receives the finished facts of a page; false from the first three stops the walk.
class IGraphicContentInterpreterHandler {
  public:
    virtual ~IGraphicContentInterpreterHandler() = default;
    virtual bool on_text_elements(std::vector<TextElement>& elements) = 0;
    virtual bool on_path(PaintedPath& path) = 0;
    virtual bool on_image(ImageDraw& image) = 0;
    // The frame stays valid until its stream ends; the answer is not used by the walker.
    virtual bool on_resources_read(const ResourceFrame& frame, IInterpreterContext& context) = 0;
};

}  // namespace pdfimport
