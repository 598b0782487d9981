/*
 * Watches the operations of a CMap for the end of a codespace block, then takes its operands in
 * pairs, start and end, and appends each usable pair to the caller's list.
 */
#include "CodeSpaceReader.h"

namespace pdfimport {

bool CodeSpaceReader::on_operation(const std::string& op,
                                   const std::vector<ContentObject>& operands) {
    if (op != "endcodespacerange") return true;
    for (size_t i = 0; i + 1 < operands.size(); i += 2) {
        const ContentObject& start = operands[i];
        const ContentObject& end = operands[i + 1];
        if (!start.is_string() || !end.is_string()) continue;
        const size_t length = start.bytes.size();
        // Both ends need the same length, at most the four bytes a range can hold: <8140> and
        // <9FFC> give length 2, low 81 40 and high 9F FC.
        if (length < 1 || length > 4 || end.bytes.size() != length) continue;
        CodespaceRange range;
        range.length = length;
        for (size_t k = 0; k < length; ++k) {
            range.low[k] = static_cast<uint8_t>(start.bytes[k]);
            range.high[k] = static_cast<uint8_t>(end.bytes[k]);
        }
        target_.push_back(range);
    }
    return true;
}

}  // namespace pdfimport
