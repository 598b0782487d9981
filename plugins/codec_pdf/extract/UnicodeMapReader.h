#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include "IPDFInterpreterHandler.h"
#include "UnicodeMap.h"

namespace pdfimport {

class PDFParser;

// Fills a Unicode map it does not own from the bfchar and bfrange sections of a ToUnicode CMap.
class UnicodeMapReader : public IPDFInterpreterHandler {
  public:
    // A map stops growing once it covers this many codes.
    static constexpr uint64_t kMaxCovered = 131072;
    static constexpr uint32_t kMaxRangeSpan = 65535;

    explicit UnicodeMapReader(UnicodeMap& target) : target_(target) {}
    bool on_operation(const std::string& op, const std::vector<ContentObject>& operands) override;

  private:
    UnicodeMap& target_;
};

// Reads a ToUnicode stream into `map`.
void read_to_unicode(UnicodeMap& map, PDFParser& parser, QPDFObjectHandle stream);

}  // namespace pdfimport
