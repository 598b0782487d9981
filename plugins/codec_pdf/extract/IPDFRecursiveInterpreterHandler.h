#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "ContentObject.h"

namespace pdfimport {

class IInterpreterContext;
class PDFParser;

// Receives a page walk: every operator with its operands, the XObjects that Do draws and the
// resources of every stream entered.
class IPDFRecursiveInterpreterHandler {
  public:
    // One operator; false ends the walk.
    virtual bool on_operation(const std::string& op, const std::vector<ContentObject>& operands,
                              IInterpreterContext& context) = 0;
    // A form is about to be drawn; true lets the walker interpret it.
    virtual bool on_xobject_start(const std::string& name, int32_t object_number,
                                  QPDFObjectHandle stream, PDFParser& parser) = 0;
    // The form of the matching start is done, whatever the start answered.
    virtual void on_xobject_end(const std::string& name, int32_t object_number,
                                QPDFObjectHandle stream, PDFParser& parser) = 0;
    // An image XObject is drawn; false ends the walk.
    virtual bool on_image_xobject(const std::string& name, int32_t object_number,
                                  QPDFObjectHandle stream, PDFParser& parser) = 0;
    // A stream (the page's, or a form's) is about to be read; the answer is not used.
    virtual bool on_resources(IInterpreterContext& context) = 0;
    // Asked at every ID: true steps over the inline image's data.
    virtual bool skip_inline_image() = 0;
    virtual ~IPDFRecursiveInterpreterHandler() = default;
};

}  // namespace pdfimport
