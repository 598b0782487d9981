/*
 * Runs the operators of a page's content and of the forms it draws, handing each one to a handler.
 * interpret_page sets up the Walk and interpret_stream loops over one reader; a Do goes through
 * draw_xobject, where a form gets a nested interpreter on the same Walk and so comes back to
 * interpret_stream. False from the handler or a limit travels up through these calls and ends the
 * page, while content that can't be opened or drawn counts as true and is passed over.
 */
#include "PDFRecursiveInterpreter.h"

#include <algorithm>

#include "ContentReader.h"
#include "InterpreterContext.h"
#include "PDFParser.h"

namespace pdfimport {

namespace {

const std::vector<ContentObject> kNoOperands;

}  // namespace

std::string PDFRecursiveInterpreter::stream_subtype(QPDFObjectHandle stream) {
    if (!stream.isStream()) return {};
    QPDFObjectHandle subtype = stream.getDict().getKey("/Subtype");
    return subtype.isName() ? subtype.getName().substr(1) : std::string();
}

void PDFRecursiveInterpreter::skip_inline_image_data(ContentReader& object_parser) {
    object_parser.skip_inline_image_data();
}

std::unique_ptr<ContentReader> PDFRecursiveInterpreter::open_stream(PDFParser& parser,
                                                                    QPDFObjectHandle contents) {
    // The open streams share one budget: with a budget of 200 and 150 held, this one may decode
    // 50. Once nothing is left the limit is 1, because 0 is what goes out when there is no bound.
    uint64_t limit = 0;
    if (walk_ && walk_->budget != 0) {
        // Past the budget the stream is cut like one over the cap, and counted so.
        limit = walk_->budget > walk_->held ? walk_->budget - walk_->held : 1;
    }
    ChunkedBytes bytes;
    if (!parser.ReadDecodedBytes(contents, limit, bytes)) return nullptr;
    return std::make_unique<ContentReader>(std::move(bytes));
}

bool PDFRecursiveInterpreter::interpret_page(PDFParser& parser, QPDFObjectHandle page,
                                             IPDFRecursiveInterpreterHandler& handler) {
    if (!page.isDictionary()) return true;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isNull()) return true;
    InterpreterContext context(parser, page);
    handler.on_resources(context);
    Walk walk;
    walk.budget = 2 * parser.decode_context().cap;
    walk_ = &walk;
    bool result = true;
    try {
        if (contents.isArray() || contents.isStream()) {
            result = interpret_stream(parser, open_stream(parser, contents), context, handler);
        }
    } catch (...) {
        // walk_ points at a local of this call, so it must be cleared on the throwing path too.
        walk_ = nullptr;
        throw;
    }
    walk_ = nullptr;
    return result;
}

bool PDFRecursiveInterpreter::interpret_form(PDFParser& parser, QPDFObjectHandle form,
                                             IPDFRecursiveInterpreterHandler& handler) {
    if (!form.isStream()) return true;
    InterpreterContext context(parser, form.getDict());
    handler.on_resources(context);
    return interpret_stream(parser, open_stream(parser, form), context, handler);
}

bool PDFRecursiveInterpreter::draw_xobject(PDFParser& parser, InterpreterContext& context,
                                           const std::string& name,
                                           IPDFRecursiveInterpreterHandler& handler) {
    QPDFObjectHandle entry = context.find_resource(name, "XObject");
    // Only an indirect reference can be drawn; its number guards against cycles.
    if (!entry.isIndirect()) return true;
    const auto number = static_cast<uint32_t>(entry.getObjectID());
    // A form interpreted outside interpret_page has no guard, so its Do operators draw nothing.
    if (!walk_) return true;
    std::vector<uint32_t>& guard = walk_->guard;
    // The guard is the chain of XObjects now open, not all those seen: a form may be drawn twice
    // in a row, but one that draws itself is skipped the second time and the walk goes on.
    if (guard.size() >= kMaxFormDepth ||
        std::find(guard.begin(), guard.end(), number) != guard.end()) {
        return true;
    }
    guard.push_back(number);
    bool result = true;
    const std::string subtype = stream_subtype(entry);
    const auto id = static_cast<int32_t>(number);
    if (subtype == "Form") {
        // False from on_xobject_start skips the form's content only; on_xobject_end still follows
        // and the walk goes on.
        if (handler.on_xobject_start(name, id, entry, parser)) {
            PDFRecursiveInterpreter nested;
            nested.walk_ = walk_;
            try {
                result = nested.interpret_form(parser, entry, handler);
            } catch (...) {
                guard.pop_back();
                handler.on_xobject_end(name, id, entry, parser);
                throw;
            }
        }
        handler.on_xobject_end(name, id, entry, parser);
    } else if (subtype == "Image") {
        result = handler.on_image_xobject(name, id, entry, parser);
    }
    guard.pop_back();
    return result;
}

bool PDFRecursiveInterpreter::interpret_stream(PDFParser& parser,
                                               std::unique_ptr<ContentReader> object_parser,
                                               InterpreterContext& context,
                                               IPDFRecursiveInterpreterHandler& handler) {
    if (!object_parser) return true;
    ContentReader& reader = *object_parser;
    context.set_object_parser(&reader);
    const uint64_t held = reader.size();
    // Counted until this stream ends, so forms drawn from it get a smaller limit; both exits below
    // take the same amount off again.
    if (walk_) walk_->held += held;
    bool result = true;
    std::string xobject;
    try {
        for (;;) {
            const ContentReader::Step step = reader.next();
            if (step == ContentReader::Step::end) break;
            if (step == ContentReader::Step::too_many) {
                result = false;
                break;
            }
            if (step == ContentReader::Step::operand) {
                // Operands pile up until an operator comes; the 1025th in a row stops the walk
                // with false.
                if (reader.operands().size() > kMaxPendingOperands) {
                    result = false;
                    break;
                }
                continue;
            }
            const std::string& op = reader.op();
            result = handler.on_operation(op, reader.operands(), context);
            const bool draw =
                op == "Do" && reader.operands().size() == 1 && reader.operands()[0].is_name();
            // Copied because the operands are cleared before the draw.
            if (draw) xobject = reader.operands()[0].bytes;
            const bool image_data = op == "ID" && handler.skip_inline_image();
            reader.clear_operands();
            if (!result) break;
            if (draw) {
                result = draw_xobject(parser, context, xobject, handler);
            } else if (image_data) {
                skip_inline_image_data(reader);
                // The handler gets its EI from here, without operands, once the data is skipped.
                result = handler.on_operation("EI", kNoOperands, context);
            }
            if (!result) break;
        }
    } catch (...) {
        if (walk_) walk_->held -= held;
        context.set_object_parser(nullptr);
        throw;
    }
    if (walk_) walk_->held -= held;
    // The reader dies with this call but the context belongs to the caller, so its pointer is
    // reset.
    context.set_object_parser(nullptr);
    return result;
}

}  // namespace pdfimport
