/*
 * Turns the operators of one page into text, path and image records for a handler. interpret_page
 * sets up one base graphics state and passes this object to a recursive walker, which calls back
 * for resources, operators, forms and images. Operators change the state on top of the stacks or
 * add to the current path and the pending text, and each record carries a copy of the state it was
 * drawn with. Names in operands are looked up in the newest resource frame, so a stream's
 * resources have to be read before its operators run. The form callbacks save the stack depths on
 * entry and use them on exit to drop the form's frames and the marked content it left open.
 */
#include "GraphicContentInterpreter.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "IInterpreterContext.h"
#include "PDFParser.h"
#include "PDFRecursiveInterpreter.h"

namespace pdfimport {

namespace {

// One value per operator that changes state kept here. The rest map to other and have no effect.
enum class Op {
    other,
    q,
    Q,
    cm,
    w,
    gs,
    Tc,
    Tw,
    Tz,
    TL,
    Ts,
    Tr,
    Tf,
    Td,
    TD,
    Tstar,
    Tm,
    BT,
    ET,
    Tj,
    TJ,
    quote,
    dquote,
    g,
    rg,
    k,
    cs,
    sc,
    BMC,
    BDC,
    EMC,
    BI,
    m,
    l,
    c,
    v,
    y,
    re,
    h,
    S,
    s,
    f,
    fstar,
    B,
    Bstar,
    b,
    bstar,
    n,
};

// The table is built once, on the first call. Two pairs of spellings share a value: scn is handled
// as sc, and F as f.
Op op_of(const std::string& name) {
    static const std::unordered_map<std::string, Op> table = {
        {"q", Op::q},     {"Q", Op::Q},       {"cm", Op::cm},    {"w", Op::w},
        {"gs", Op::gs},   {"Tc", Op::Tc},     {"Tw", Op::Tw},    {"Tz", Op::Tz},
        {"TL", Op::TL},   {"Ts", Op::Ts},     {"Tr", Op::Tr},    {"Tf", Op::Tf},
        {"Td", Op::Td},   {"TD", Op::TD},     {"T*", Op::Tstar}, {"Tm", Op::Tm},
        {"BT", Op::BT},   {"ET", Op::ET},     {"Tj", Op::Tj},    {"TJ", Op::TJ},
        {"'", Op::quote}, {"\"", Op::dquote}, {"g", Op::g},      {"rg", Op::rg},
        {"k", Op::k},     {"cs", Op::cs},     {"sc", Op::sc},    {"scn", Op::sc},
        {"BMC", Op::BMC}, {"BDC", Op::BDC},   {"EMC", Op::EMC},  {"BI", Op::BI},
        {"m", Op::m},     {"l", Op::l},       {"c", Op::c},      {"v", Op::v},
        {"y", Op::y},     {"re", Op::re},     {"h", Op::h},      {"S", Op::S},
        {"s", Op::s},     {"f", Op::f},       {"F", Op::f},      {"f*", Op::fstar},
        {"B", Op::B},     {"B*", Op::Bstar},  {"b", Op::b},      {"b*", Op::bstar},
        {"n", Op::n},
    };
    auto it = table.find(name);
    return it == table.end() ? Op::other : it->second;
}

constexpr int64_t kMaxId = 2147483647;

// Saturates instead of casting out of range, which would be undefined. The first test is negated
// so that NaN enters that branch too and becomes 0. In range, the fraction is cut off: 2.7 gives
// 2, and 3e9 gives 2147483647.
int32_t to_int32(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// A resolved integer MCID in range, or -1.
int32_t mcid_of(QPDFObjectHandle value) {
    // The range is checked on the 64-bit value before narrowing, so a huge number cannot wrap
    // round to a valid id.
    if (!value.isInteger()) return -1;
    const long long id = value.getIntValue();
    return id >= 0 && id <= kMaxId ? static_cast<int32_t>(id) : -1;
}

double number_of(QPDFObjectHandle value) {
    return value.isNumber() ? value.getNumericValue() : 0.0;
}

}  // namespace

// Inside a text object the live text state is the top of text_states_, outside it is the one in
// the graphics state. Text operators go through here, so a font set before BT and one set after it
// each land in the right place. The reference is only good until a push, a pop or a clear of the
// stacks.
TextState& GraphicContentInterpreter::text_state() {
    return in_text_ && !text_states_.empty() ? text_states_.back() : top().text;
}

// The marked-content fields are filled in on the copy alone, since that nesting is independent of
// q and Q. Within a text object the text member of the copy can lag behind the live text state,
// which is why record_text stores that one separately.
GraphicsState GraphicContentInterpreter::snapshot() const {
    GraphicsState state = states_.back();
    if (!marked_.empty()) {
        state.marked_content_id = marked_.back().id;
        state.artifact = marked_.back().artifact;
    }
    return state;
}

// Within a text object both stacks grow together, so a Q there restores the text state as well as
// the graphics state.
void GraphicContentInterpreter::push_state() {
    states_.push_back(states_.back());
    if (in_text_ && !text_states_.empty()) text_states_.push_back(text_states_.back());
}

// The bottom entry of each stack stays, so surplus Q operators do nothing and top() still has an
// element to return.
void GraphicContentInterpreter::pop_state() {
    if (states_.size() > 1) states_.pop_back();
    if (in_text_ && text_states_.size() > 1) text_states_.pop_back();
}

// Queues one show operation. Nothing reaches the handler until ET delivers the whole text object.
void GraphicContentInterpreter::record_text(std::vector<TextItem> items) {
    TextElement element;
    element.items = std::move(items);
    element.state = snapshot();
    TextState& text = text_state();
    // The copy is taken before position_reset is cleared below. The element thus tells whether the
    // position was set since the previous show, and the next show without a move sees false.
    element.text = text;
    pending_.push_back(std::move(element));
    text.position_reset = false;
}

// Moves the start of the line, not the current point: the offset is combined with line_matrix, and
// text_matrix is then set to the result. Td, TD, T* and both quote operators go through here.
void GraphicContentInterpreter::set_line_matrix(double tx, double ty) {
    TextState& text = text_state();
    PdfMatrix move;
    move.e = tx;
    move.f = ty;
    text.line_matrix = matrix_multiply(move, text.line_matrix);
    text.text_matrix = text.line_matrix;
    text.position_reset = true;
}

// Pushes an entry for every sequence, even one without an id, so that each EMC has something to
// pop. An id of -1 takes the enclosing id, and artifact is inherited: a Span without MCID inside a
// sequence with id 7 reports 7.
void GraphicContentInterpreter::open_marked_content(const std::string& tag, int32_t id) {
    MarkedContent entry;
    const MarkedContent outer = marked_.empty() ? MarkedContent{} : marked_.back();
    entry.id = id >= 0 ? id : outer.id;
    entry.artifact = tag == "Artifact" || outer.artifact;
    marked_.push_back(entry);
}

// Returns false and drops the segment when no subpath has been started, as there is no current
// point to draw from.
bool GraphicContentInterpreter::append_segment(const PathPoint& point) {
    if (path_.empty()) return false;
    // A closed subpath is not extended. Its last point, which equals its start, begins a new one:
    // after a rectangle at (0, 0), a line to (20, 20) becomes a separate subpath from (0, 0) to
    // (20, 20).
    if (path_.back().closed) {
        Subpath next;
        PathPoint start;
        start.x = path_.back().points.back().x;
        start.y = path_.back().points.back().y;
        next.points.push_back(start);
        path_.push_back(std::move(next));
    }
    path_.back().points.push_back(point);
    return true;
}

// Closes the newest subpath by repeating its first point as a straight segment. The closed flag
// keeps a second call from adding that point again.
void GraphicContentInterpreter::close_last() {
    if (path_.empty()) return;
    Subpath& last = path_.back();
    if (last.closed || last.points.empty()) return;
    PathPoint first;
    first.x = last.points.front().x;
    first.y = last.points.front().y;
    last.points.push_back(first);
    last.closed = true;
}

// The same closing step for every open subpath, used by the nonzero fills, which may hold several
// subpaths made by repeated m operators.
void GraphicContentInterpreter::close_all() {
    for (Subpath& sub : path_) {
        if (sub.closed || sub.points.empty()) continue;
        PathPoint first;
        first.x = sub.points.front().x;
        first.y = sub.points.front().y;
        sub.points.push_back(first);
        sub.closed = true;
    }
}

// Hands the path over and leaves path_ empty before the handler runs, so the next path starts
// afresh whatever the handler answers. With no path there is no report and the result is true.
bool GraphicContentInterpreter::paint(bool stroke, bool fill, bool even_odd) {
    if (path_.empty() || path_.back().points.empty()) return true;
    PaintedPath painted;
    painted.subpaths = std::move(path_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    path_.clear();
    painted.state = snapshot();
    painted.stroke = stroke;
    painted.fill = fill;
    painted.even_odd = even_odd;
    return handler_ ? handler_->on_path(painted) : true;
}

// Applies one operator. An operator with too few operands is skipped or applied in part, and the
// result is true unless the handler, called at ET or by a painting operator, returns false.
bool GraphicContentInterpreter::on_operation(const std::string& op,
                                             const std::vector<ContentObject>& operands,
                                             IInterpreterContext&) {
    // top() reads the back of states_, which is empty outside interpret_page.
    if (states_.empty()) return true;
    const size_t count = operands.size();
    // The n operands nearest the operator, and the n at the start.
    auto last = [&](size_t n, size_t i) -> const ContentObject& { return operands[count - n + i]; };
    // Both accessors index without a check, so each case tests count first; with fewer than n
    // operands, count - n would wrap round. For "1 2 3 Td", num(2, 0) is 2 and num(2, 1) is 3,
    // whereas first(0) would be 1.
    auto num = [&](size_t n, size_t i) { return last(n, i).number(); };
    auto first = [&](size_t i) { return operands[i].number(); };
    switch (op_of(op)) {
        case Op::q:
            push_state();
            break;
        case Op::Q:
            pop_state();
            break;
        case Op::cm:
            if (count >= 6) {
                const PdfMatrix m{first(0), first(1), first(2), first(3), first(4), first(5)};
                // The new matrix is the first factor, so it applies before the transformation
                // already in force. The form matrix is combined in the same order.
                top().matrix = matrix_multiply(m, top().matrix);
            }
            break;
        case Op::w:
            if (count >= 1) top().line_width = num(1, 0);
            break;
        case Op::gs: {
            // The name is looked up in the frame of the stream being read, not in those of its
            // callers. An unknown name leaves the state as it is.
            if (count < 1 || !last(1, 0).is_name() || frames_.empty()) break;
            const auto& states = frames_.back().graphics_states;
            auto it = states.find(last(1, 0).bytes);
            if (it == states.end()) break;
            // Only the entries present in the dictionary are applied, so one that has just a line
            // width keeps the current font.
            if (it->second.has_font) {
                text_state().font = it->second.font;
                text_state().font_size = it->second.font_size;
            }
            if (it->second.has_line_width) top().line_width = it->second.line_width;
            break;
        }
        case Op::Tc:
            if (count >= 1) text_state().char_spacing = num(1, 0);
            break;
        case Op::Tw:
            if (count >= 1) text_state().word_spacing = num(1, 0);
            break;
        case Op::Tz:
            if (count >= 1) text_state().horizontal_scaling = num(1, 0);
            break;
        case Op::TL:
            if (count >= 1) text_state().leading = num(1, 0);
            break;
        case Op::Ts:
            if (count >= 1) text_state().rise = num(1, 0);
            break;
        case Op::Tr:
            if (count >= 1) text_state().render_mode = to_int32(num(1, 0));
            break;
        case Op::Tf:
            if (count >= 1) {
                TextState& text = text_state();
                // The size is taken even when the name is missing or unknown; the previous font
                // then stays in place with the new size.
                text.font_size = num(1, 0);
                if (count >= 2 && last(2, 0).is_name() && !frames_.empty()) {
                    const auto& fonts = frames_.back().fonts;
                    auto it = fonts.find(last(2, 0).bytes);
                    if (it != fonts.end()) text.font = it->second;
                }
            }
            break;
        case Op::Td:
            if (count >= 2) set_line_matrix(num(2, 0), num(2, 1));
            break;
        case Op::TD:
            if (count >= 2) {
                // The leading is the negated vertical offset: "0 -12 TD" sets it to 12, and a
                // following T* moves by -12 again.
                text_state().leading = -num(2, 1);
                set_line_matrix(num(2, 0), num(2, 1));
            }
            break;
        case Op::Tstar:
            set_line_matrix(0, -text_state().leading);
            break;
        case Op::Tm:
            if (count >= 6) {
                TextState& text = text_state();
                // Tm replaces both matrices outright instead of combining with the old ones.
                text.text_matrix = {first(0), first(1), first(2), first(3), first(4), first(5)};
                text.line_matrix = text.text_matrix;
                text.position_reset = true;
            }
            break;
        case Op::BT:
            in_text_ = true;
            pending_.clear();
            text_states_.clear();
            // The text object works on its own copy, so fonts and spacing set earlier carry over
            // into it.
            text_states_.push_back(top().text);
            break;
        case Op::ET: {
            // An ET without an open text object delivers nothing.
            if (!in_text_) break;
            in_text_ = false;
            if (!text_states_.empty()) {
                const TextState& from = text_states_.back();
                TextState& to = top().text;
                // The parameters outlive the text object, so they go back to the graphics state.
                // The two matrices and position_reset are left out, which keeps this object's
                // position from leaking into the next.
                to.char_spacing = from.char_spacing;
                to.word_spacing = from.word_spacing;
                to.horizontal_scaling = from.horizontal_scaling;
                to.leading = from.leading;
                to.rise = from.rise;
                to.font = from.font;
                to.font_size = from.font_size;
                to.render_mode = from.render_mode;
            }
            // The elements are moved out and the members cleared before the handler is called, so
            // no text is left over. The handler is called even for a text object that showed
            // nothing.
            std::vector<TextElement> elements = std::move(pending_);
            pending_.clear();
            text_states_.clear();
            return handler_ ? handler_->on_text_elements(elements) : true;
        }
        case Op::Tj:
            if (count >= 1) {
                TextItem item;
                // An operand that is not a string still makes an element, with one empty item.
                item.bytes = last(1, 0).is_string() ? last(1, 0).bytes : std::string();
                record_text({std::move(item)});
            }
            break;
        case Op::TJ: {
            if (count < 1 || last(1, 0).kind != ContentObject::array) break;
            std::vector<TextItem> items;
            items.reserve(last(1, 0).items.size());
            // The array stays one element, with strings and adjustments in their order: [(A) -120
            // (B)] gives three items, the middle one of kind 0 with number -120.
            for (const ContentObject& element : last(1, 0).items) {
                TextItem item;
                if (element.is_string()) {
                    item.bytes = element.bytes;
                } else {
                    item.kind = 0;
                    item.number = element.number();
                }
                items.push_back(std::move(item));
            }
            record_text(std::move(items));
            break;
        }
        case Op::quote:
        case Op::dquote: {
            // The single quote takes just the string; the double quote takes word spacing,
            // character spacing and string. In "1 2 (a)" the word spacing is 1 and the character
            // spacing 2.
            const size_t need = op == "'" ? 1 : 3;
            if (count < need) break;
            if (need == 3) {
                text_state().word_spacing = num(3, 0);
                text_state().char_spacing = num(3, 1);
            }
            // Spacing is set and the line moved before the text is recorded, since the element
            // copies the text state at that moment.
            set_line_matrix(0, -text_state().leading);
            TextItem item;
            item.bytes = last(1, 0).is_string() ? last(1, 0).bytes : std::string();
            record_text({std::move(item)});
            break;
        }
        case Op::g:
        case Op::rg:
        case Op::k: {
            // The kind is also the number of components: 1 for gray, 3 for RGB, 4 for CMYK. Unused
            // slots are zeroed, so "0.5 g" stores 0.5, 0, 0, 0.
            const int32_t kind = op == "g" ? 1 : op == "rg" ? 3 : 4;
            if (count < static_cast<size_t>(kind)) break;
            top().fill_kind = kind;
            for (int32_t i = 0; i < 4; ++i) {
                top().fill[i] =
                    i < kind ? num(static_cast<size_t>(kind), static_cast<size_t>(i)) : 0;
            }
            break;
        }
        case Op::cs: {
            if (count < 1) break;
            const std::string space = last(1, 0).is_name() ? last(1, 0).bytes : std::string();
            GraphicsState& state = top();
            for (double& part : state.fill) part = 0;
            if (space == "DeviceGray") {
                state.fill_kind = 1;
            } else if (space == "DeviceRGB") {
                state.fill_kind = 3;
            } else if (space == "DeviceCMYK") {
                state.fill_kind = 4;
                // The initial CMYK colour is black, which is full K; all zeros would be white. For
                // gray and RGB zeros are already black.
                state.fill[3] = 1.0;
            } else {
                // Any other space, named resources included, gets kind 0, and sc then leaves the
                // colour alone.
                state.fill_kind = 0;
            }
            break;
        }
        case Op::sc: {
            GraphicsState& state = top();
            // The operand count has to match the current space exactly. Three numbers after
            // "DeviceCMYK cs" change nothing.
            if (state.fill_kind == 0 || count != static_cast<size_t>(state.fill_kind)) break;
            for (size_t i = 0; i < count; ++i) state.fill[i] = operands[i].number();
            break;
        }
        case Op::BMC:
            open_marked_content(count >= 1 && last(1, 0).is_name() ? last(1, 0).bytes : "", -1);
            break;
        case Op::BDC: {
            if (count < 2) {
                open_marked_content(count == 1 && last(1, 0).is_name() ? last(1, 0).bytes : "", -1);
                break;
            }
            const ContentObject& tag = last(2, 0);
            const ContentObject& properties = last(2, 1);
            int32_t id = -1;
            // The property list is either written in place or named. A named one was reduced to
            // its id by on_resources; when no valid id is found, -1 makes the sequence inherit the
            // enclosing one.
            if (properties.kind == ContentObject::dictionary) {
                const ContentObject* mcid = properties.find("MCID");
                if (mcid && mcid->kind == ContentObject::integer && mcid->int_value >= 0 &&
                    mcid->int_value <= kMaxId) {
                    id = static_cast<int32_t>(mcid->int_value);
                }
            } else if (properties.is_name() && !frames_.empty()) {
                const auto& known = frames_.back().marked_content;
                auto it = known.find(properties.bytes);
                if (it != known.end()) id = it->second;
            }
            open_marked_content(tag.is_name() ? tag.bytes : "", id);
            break;
        }
        case Op::EMC: {
            // A form may only close sequences it opened itself. If two were open when it started,
            // EMC inside it stops at depth 2.
            const size_t floor = forms_.empty() ? 0 : forms_.back().marked_depth;
            if (marked_.size() > floor) marked_.pop_back();
            break;
        }
        case Op::BI:
            ++inline_images_;
            break;
        case Op::m:
            if (count >= 2) {
                Subpath sub;
                PathPoint start;
                start.x = num(2, 0);
                start.y = num(2, 1);
                sub.points.push_back(start);
                path_.push_back(std::move(sub));
            }
            break;
        case Op::l:
            if (count >= 2) {
                PathPoint point;
                point.x = num(2, 0);
                point.y = num(2, 1);
                append_segment(point);
            }
            break;
        case Op::c:
            if (count >= 6) {
                PathPoint point;
                point.kind = 1;
                point.x1 = first(0);
                point.y1 = first(1);
                point.x2 = first(2);
                point.y2 = first(3);
                point.x = first(4);
                point.y = first(5);
                append_segment(point);
            }
            break;
        case Op::v:
            if (count >= 4 && !path_.empty() && !path_.back().points.empty()) {
                PathPoint point;
                point.kind = 1;
                // v has no first control point of its own: the current point serves. It has to be
                // read before append_segment, which may start a new subpath from that same point.
                point.x1 = path_.back().points.back().x;
                point.y1 = path_.back().points.back().y;
                point.x2 = first(0);
                point.y2 = first(1);
                point.x = first(2);
                point.y = first(3);
                append_segment(point);
            }
            break;
        case Op::y:
            if (count >= 4) {
                PathPoint point;
                point.kind = 1;
                point.x1 = first(0);
                point.y1 = first(1);
                // y gives the end point once, and it doubles as the second control point.
                point.x2 = point.x = first(2);
                point.y2 = point.y = first(3);
                append_segment(point);
            }
            break;
        case Op::re:
            if (count >= 4) {
                const double x = first(0), y = first(1), w = first(2), h = first(3);
                Subpath sub;
                // The fifth point repeats the first, and closed is set, so later closing steps add
                // nothing. "10 20 30 40 re" gives (10, 20), (40, 20), (40, 60), (10, 60), (10,
                // 20).
                const double xs[5] = {x, x + w, x + w, x, x};
                const double ys[5] = {y, y, y + h, y + h, y};
                for (int i = 0; i < 5; ++i) {
                    PathPoint point;
                    point.x = xs[i];
                    point.y = ys[i];
                    sub.points.push_back(point);
                }
                sub.closed = true;
                path_.push_back(std::move(sub));
            }
            break;
        case Op::h:
            close_last();
            break;
        case Op::S:
            return paint(true, false, false);
        case Op::s:
            close_last();
            return paint(true, false, false);
        case Op::f:
            // A fill treats open subpaths as closed, so the closing segments are made explicit
            // before the path is reported.
            close_all();
            return paint(false, true, false);
        case Op::fstar:
            return paint(false, true, true);
        case Op::B:
            close_all();
            return paint(true, true, false);
        case Op::Bstar:
            return paint(true, true, true);
        case Op::b:
            close_last();
            close_all();
            return paint(true, true, false);
        case Op::bstar:
            close_last();
            return paint(true, true, true);
        case Op::n:
            // The path is dropped without a report, so it cannot join the next one painted.
            path_.clear();
            break;
        case Op::other:
            break;
    }
    return true;
}

// Opens a form: saves the state, notes the stack depths and applies the form's matrix to the saved
// copy, so on_xobject_end can undo it all. current_form_ is left for the on_resources call of the
// form's own stream.
bool GraphicContentInterpreter::on_xobject_start(const std::string&, int32_t object_number,
                                                 QPDFObjectHandle stream, PDFParser&) {
    if (states_.empty()) return true;
    current_form_ = object_number;
    push_state();
    // The depths are taken before the form's resource frame is pushed, so that frame counts as the
    // form's own.
    forms_.push_back(FormEntry{object_number, frames_.size(), marked_.size()});
    if (stream.isStream()) {
        QPDFObjectHandle matrix = stream.getDict().getKey("/Matrix");
        // A missing or short matrix leaves the current one unchanged. Entries that are not numbers
        // count as 0.
        if (matrix.isArray() && matrix.getArrayNItems() >= 6) {
            double v[6];
            for (int i = 0; i < 6; ++i) v[i] = number_of(matrix.getArrayItem(i));
            const PdfMatrix m{v[0], v[1], v[2], v[3], v[4], v[5]};
            top().matrix = matrix_multiply(m, top().matrix);
        }
    }
    return true;
}

void GraphicContentInterpreter::on_xobject_end(const std::string&, int32_t object_number,
                                               QPDFObjectHandle, PDFParser&) {
    // An end is accepted only for the innermost open form. Otherwise popping would take away state
    // that belongs to the caller.
    if (states_.empty() || forms_.empty() || forms_.back().object_number != object_number) return;
    const FormEntry entry = forms_.back();
    forms_.pop_back();
    // The form's own frame, when its stream was entered.
    while (frames_.size() > entry.frames) frames_.pop_back();
    pop_state();
    // Sequences the form left open close with it.
    if (marked_.size() > entry.marked_depth) marked_.resize(entry.marked_depth);
    // Needed when the form's stream was never entered and on_resources did not consume the number.
    current_form_ = 0;
}

// The image is reported without touching the stacks. Its placement is in the matrix of the copied
// state.
bool GraphicContentInterpreter::on_image_xobject(const std::string&, int32_t object_number,
                                                 QPDFObjectHandle stream, PDFParser&) {
    if (!handler_ || states_.empty()) return true;
    ImageDraw image;
    image.object_number = object_number;
    image.stream = stream;
    image.state = snapshot();
    return handler_->on_image(image);
}

bool GraphicContentInterpreter::on_resources(IInterpreterContext& context) {
    // The first frame is the page's and has form number 0. The number is cleared right after
    // reading, so it serves one frame only.
    const int32_t form = frames_.empty() ? 0 : current_form_;
    current_form_ = 0;
    frames_.emplace_back();
    ResourceFrame& frame = frames_.back();

    QPDFObjectHandle states = context.resource_category("ExtGState");
    if (states.isDictionary()) {
        for (auto& [key, value] : states.ditems()) {
            if (!value.isDictionary()) continue;
            ExtGStateEntry entry;
            QPDFObjectHandle font = value.getKey("/Font");
            if (font.isArray() && font.getArrayNItems() >= 2) {
                entry.has_font = true;
                // The font handle is kept as stored, with its size, and takes effect when gs names
                // this entry.
                entry.font = font.getArrayItem(0);
                entry.font_size = number_of(font.getArrayItem(1));
            }
            QPDFObjectHandle width = value.getKey("/LW");
            if (width.isNumber()) {
                entry.has_line_width = true;
                entry.line_width = width.getNumericValue();
            }
            if (entry.has_font || entry.has_line_width) {
                // Resource keys start with a slash and operand names do not, so it is cut off here
                // and in the other two tables.
                frame.graphics_states[key.substr(1)] = std::move(entry);
            }
        }
    }

    QPDFObjectHandle fonts = context.resource_category("Font");
    if (fonts.isDictionary()) {
        for (auto& [key, stored] : fonts.ditems()) {
            QPDFObjectHandle value = stored;
            const std::string name = key.substr(1);
            // As stored: test for a reference before any type test resolves the handle.
            if (form != 0 && !value.isIndirect() && value.isDictionary()) {
                // The first handle seen for this form and name wins. If form 12 has a direct font
                // F1 and is drawn twice, the second frame receives the handle from the first
                // drawing. References are stored as they are.
                auto [it, fresh] = font_cache_.try_emplace({form, name}, value);
                if (!fresh) value = it->second;
            }
            frame.fonts[name] = value;
        }
    }

    QPDFObjectHandle properties = context.resource_category("Properties");
    if (properties.isDictionary()) {
        for (auto& [key, value] : properties.ditems()) {
            if (!value.isDictionary()) continue;
            const int32_t id = mcid_of(value.getKey("/MCID"));
            // Property lists without a usable id are left out, so BDC treats them like unknown
            // names.
            if (id >= 0) frame.marked_content[key.substr(1)] = id;
        }
    }
    return handler_ ? handler_->on_resources_read(frame, context) : true;
}

// Empties the page state but leaves inline_images_ alone, so the count can still be read after the
// page. With states_ empty, the operator, form and image callbacks return at once.
void GraphicContentInterpreter::reset() {
    handler_ = nullptr;
    path_.clear();
    frames_.clear();
    states_.clear();
    text_states_.clear();
    pending_.clear();
    marked_.clear();
    forms_.clear();
    font_cache_.clear();
    in_text_ = false;
    current_form_ = 0;
}

bool GraphicContentInterpreter::interpret_page(PDFParser& parser, QPDFObjectHandle page,
                                               IGraphicContentInterpreterHandler* handler) {
    if (!handler) return true;
    // reset clears handler_ as well, so it has to run before the handler is stored.
    reset();
    handler_ = handler;
    // The base state that top() relies on; pop_state never removes it.
    states_.emplace_back();
    inline_images_ = 0;
    // Whatever ends the walk, nothing of this page is left to the next.
    struct Reset {
        GraphicContentInterpreter& self;
        // A destructor runs on a normal return and while an exception unwinds, so the borrowed
        // handler pointer is dropped in both cases.
        ~Reset() { self.reset(); }
    } guard{*this};
    PDFRecursiveInterpreter walker;
    return walker.interpret_page(parser, page, *this);
}

}  // namespace pdfimport
