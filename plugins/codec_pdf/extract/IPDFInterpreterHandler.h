#pragma once

#include <string>
#include <vector>

#include "ContentObject.h"

namespace pdfimport {

// Receives a flat walk (a CMap): operators with their operands; false ends the walk.
class IPDFInterpreterHandler {
  public:
    virtual bool on_operation(const std::string& op,
                              const std::vector<ContentObject>& operands) = 0;

  protected:
    ~IPDFInterpreterHandler() = default;
};

}  // namespace pdfimport
