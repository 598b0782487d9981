#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace pdfimport {

class ContentReader;
class PDFParser;

// What a content stream being walked can see of its document: the parser, the resources that
// apply to it and the reader of its data.
class IInterpreterContext {
  public:
    virtual ~IInterpreterContext() = default;

    virtual PDFParser& parser() = 0;
    // The dictionary under a category (e.g. "Font", no slash) of the owner's Resources, resolved;
    // a null handle when there is none.
    virtual QPDFObjectHandle resource_category(const std::string& category) = 0;
    // The entry `name` (no slash) of a category exactly as stored: an indirect reference stays
    // one. A null handle when absent.
    virtual QPDFObjectHandle find_resource(const std::string& name,
                                           const std::string& category) = 0;
    // The reader of the stream being walked; null before its walk starts.
    virtual ContentReader* object_parser() = 0;
};

}  // namespace pdfimport
