#pragma once

#include <qpdf/QPDFTokenizer.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChunkedBytes.h"
#include "ContentObject.h"
#include "ContentSource.h"

namespace pdfimport {

// Reads the decoded bytes of a content stream (or a CMap) as operands and operators: qpdf's
// tokenizer splits the bytes, arrays and dictionaries are built here. Damaged data ends the
// stream quietly at the first object that cannot be read. Every object built while operands are
// pending counts, nested ones included, so one array cannot hold millions of them.
class ContentReader {
  public:
    static constexpr uint64_t kMaxPendingObjects = 1048576;
    static constexpr size_t kMaxNesting = 64;

    enum class Step {
        end,       // no more data, or data that cannot be read
        operand,   // one more operand in operands()
        op,        // an operator, named by op()
        too_many,  // past the pending-object or nesting limit
    };

    explicit ContentReader(ChunkedBytes bytes);

    Step next();
    const std::string& op() const { return op_; }
    const std::vector<ContentObject>& operands() const { return operands_; }
    void clear_operands();

    // Steps over an inline image's data right after its ID operator: up to the first white
    // space, E, I followed by white space, a delimiter (left to start the next token) or the end.
    void skip_inline_image_data();

    uint64_t size() const { return source_->size(); }
    uint64_t position() { return static_cast<uint64_t>(source_->tell()); }

  private:
    bool count_object();

    std::shared_ptr<ContentSource> source_;
    QPDFTokenizer tokenizer_;
    std::vector<ContentObject> operands_;
    std::vector<ContentObject> open_;  // arrays and dictionaries being built, innermost last
    std::string op_;
    uint64_t pending_ = 0;
    bool ended_ = false;
};

}  // namespace pdfimport
