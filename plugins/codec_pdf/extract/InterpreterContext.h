#pragma once

#include "IInterpreterContext.h"

namespace pdfimport {

// The context of one stream of a page walk: the page dictionary or a form's stream dictionary
// owns the resources. A form has no Parent, so one without Resources sees none.
class InterpreterContext : public IInterpreterContext {
  public:
    InterpreterContext(PDFParser& parser, QPDFObjectHandle owner)
        : parser_(parser), owner_(std::move(owner)) {}

    PDFParser& parser() override { return parser_; }
    QPDFObjectHandle resource_category(const std::string& category) override;
    QPDFObjectHandle find_resource(const std::string& name, const std::string& category) override;
    ContentReader* object_parser() override { return reader_; }

    void set_object_parser(ContentReader* reader) { reader_ = reader; }

  private:
    PDFParser& parser_;
    QPDFObjectHandle owner_;
    ContentReader* reader_ = nullptr;
};

}  // namespace pdfimport
