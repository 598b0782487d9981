/*
 * Checks the page's stop state around the base interpreter's callbacks and refuses work once it
 * has left running. The clock is polled less often than truncation, on each 1024th operator.
 */
#include "CountingInterpreter.h"

namespace pdfimport {

bool CountingInterpreter::on_operation(const std::string& op,
                                       const std::vector<ContentObject>& operands,
                                       IInterpreterContext& context) {
    stop_.check_truncation();
    // This comes before the count, so a refused operator does not make operator_count() nonzero.
    if (stop_.state() != PageStop::running) return false;
    ++operators_;
    if (operators_ % kPollEvery == 0) {
        stop_.check_page_deadline();
        if (stop_.state() != PageStop::running) return false;
    }
    // Operator 2,000,001 is recorded as a deadline, so extract_page reports the page as timed out.
    if (operators_ > kMaxOperators) {
        stop_.mark_deadline();
        return false;
    }
    return GraphicContentInterpreter::on_operation(op, operands, context);
}

bool CountingInterpreter::on_xobject_start(const std::string& name, int32_t object_number,
                                           QPDFObjectHandle stream, PDFParser& parser) {
    const bool base = GraphicContentInterpreter::on_xobject_start(name, object_number, stream,
                                                                  parser);
    // Checked after the base call, so that a truncation it caused is seen at once.
    stop_.check_truncation();
    stop_.check_page_deadline();
    return base && stop_.state() == PageStop::running;
}

bool CountingInterpreter::on_resources(IInterpreterContext& context) {
    stop_.check_truncation();
    stop_.check_page_deadline();
    return GraphicContentInterpreter::on_resources(context);
}

}  // namespace pdfimport
