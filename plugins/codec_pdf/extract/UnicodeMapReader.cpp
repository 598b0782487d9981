/*
 * Fills the target map from the operands gathered when a bfchar or bfrange section closes; other
 * operators are ignored. read_to_unicode runs the content interpreter over the stream with this
 * reader as handler. Later sections override earlier ones through the map's setters.
 */
#include "UnicodeMapReader.h"

#include "CharacterMaps.h"
#include "PDFInterpreter.h"

namespace pdfimport {

namespace {

// A string operand's bytes; anything else gives none.
std::string_view bytes_of(const ContentObject& object) {
    return object.is_string() ? std::string_view(object.bytes) : std::string_view();
}

}  // namespace

bool UnicodeMapReader::on_operation(const std::string& op,
                                    const std::vector<ContentObject>& operands) {
    if (op == "endbfchar") {
        for (size_t i = 0; i + 1 < operands.size(); i += 2) {
            // Checked before each entry, so one last range can carry the total past the limit by
            // up to 65535 codes.
            if (target_.covered() >= kMaxCovered) break;
            target_.set_code(bytes_to_code(bytes_of(operands[i])),
                             utf16be_to_code_points(bytes_of(operands[i + 1])));
        }
    } else if (op == "endbfrange") {
        for (size_t i = 0; i + 2 < operands.size(); i += 3) {
            if (target_.covered() >= kMaxCovered) break;
            const uint32_t first = bytes_to_code(bytes_of(operands[i]));
            const uint32_t last = bytes_to_code(bytes_of(operands[i + 1]));
            // Skips reversed ranges, which would break the map's count, and over-long ones.
            if (last < first || last - first > kMaxRangeSpan) continue;
            const ContentObject& destination = operands[i + 2];
            if (destination.kind == ContentObject::array) {
                const std::vector<ContentObject>& items = destination.items;
                // Each array item defines one code; surplus items are ignored, and codes without
                // an item keep their earlier mapping.
                for (uint32_t j = 0; j < items.size() && j <= last - first; ++j) {
                    target_.set_code(first + j, utf16be_to_code_points(bytes_of(items[j])));
                }
            } else {
                std::vector<uint32_t> points = utf16be_to_code_points(bytes_of(destination));
                // An empty destination leaves earlier mappings of these codes in place.
                if (!points.empty()) target_.set_range(first, last, std::move(points));
            }
        }
    }
    return true;
}

void read_to_unicode(UnicodeMap& map, PDFParser& parser, QPDFObjectHandle stream) {
    UnicodeMapReader reader(map);
    PDFInterpreter().interpret_stream(parser, stream, reader);
}

}  // namespace pdfimport
