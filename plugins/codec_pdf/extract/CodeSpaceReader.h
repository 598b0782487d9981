#pragma once

#include <vector>

#include "CharacterMaps.h"
#include "IPDFInterpreterHandler.h"

namespace pdfimport {

// Collects the codespace ranges of a CMap into a list it does not own.
class CodeSpaceReader : public IPDFInterpreterHandler {
  public:
    explicit CodeSpaceReader(std::vector<CodespaceRange>& target) : target_(target) {}
    bool on_operation(const std::string& op, const std::vector<ContentObject>& operands) override;

  private:
    std::vector<CodespaceRange>& target_;
};

}  // namespace pdfimport
