/*
 * Turns a stream into one handler call per operator, each with the operands read since the
 * operator before. interpret_stream decodes the whole stream before the first token is read; input
 * that is no stream or cannot be decoded makes no calls at all.
 */
#include "PDFInterpreter.h"

#include "ContentReader.h"
#include "PDFParser.h"

namespace pdfimport {

void PDFInterpreter::interpret_stream(PDFParser& parser, QPDFObjectHandle stream,
                                      IPDFInterpreterHandler& handler) {
    if (!stream.isStream()) return;
    ChunkedBytes bytes;
    if (!parser.ReadDecodedBytes(stream, 0, bytes)) return;
    interpret(std::make_unique<ContentReader>(std::move(bytes)), handler);
}

void PDFInterpreter::interpret(std::unique_ptr<ContentReader> object_parser,
                               IPDFInterpreterHandler& handler) {
    if (!object_parser) return;
    ContentReader& reader = *object_parser;
    for (;;) {
        const ContentReader::Step step = reader.next();
        if (step == ContentReader::Step::end || step == ContentReader::Step::too_many) return;
        if (step == ContentReader::Step::operand) {
            // Operands that no operator claims would otherwise pile up: 196608 are still accepted,
            // one more ends the walk.
            if (reader.operands().size() > kMaxPendingOperands) return;
            continue;
        }
        const bool go_on = handler.on_operation(reader.op(), reader.operands());
        reader.clear_operands();
        if (!go_on) return;
    }
}

}  // namespace pdfimport
