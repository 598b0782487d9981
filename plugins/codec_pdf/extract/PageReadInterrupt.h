#pragma once

#include "IReadInterrupt.h"

namespace pdfimport {

// The read interrupt the parser's capped streams poll: it asks the page being read, and says
// "go on" outside a page.
class PageReadInterrupt : public IReadInterrupt {
  public:
    void bind(IReadInterrupt* page) { page_ = page; }
    bool ShouldInterrupt() override { return page_ != nullptr && page_->ShouldInterrupt(); }

  private:
    IReadInterrupt* page_ = nullptr;
};

}  // namespace pdfimport
