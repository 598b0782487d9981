#pragma once

#include <cstdint>

#include "GraphicContentInterpreter.h"
#include "PageStop.h"

namespace pdfimport {

// The graphics interpreter of one page with an operator limit, the page deadline, cancellation
// and a stop on truncated streams, all through the page's stop state.
class CountingInterpreter : public GraphicContentInterpreter {
  public:
    static constexpr uint64_t kMaxOperators = 2000000;
    static constexpr uint64_t kPollEvery = 1024;

    explicit CountingInterpreter(PageStop& stop) : stop_(stop) {}

    bool on_operation(const std::string& op, const std::vector<ContentObject>& operands,
                      IInterpreterContext& context) override;
    bool on_xobject_start(const std::string& name, int32_t object_number, QPDFObjectHandle stream,
                          PDFParser& parser) override;
    bool on_resources(IInterpreterContext& context) override;

    uint64_t operator_count() const { return operators_; }

  private:
    PageStop& stop_;
    uint64_t operators_ = 0;
};

}  // namespace pdfimport
