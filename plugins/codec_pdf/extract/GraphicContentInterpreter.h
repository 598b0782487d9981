#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GraphicFacts.h"
#include "IGraphicContentInterpreterHandler.h"
#include "IPDFRecursiveInterpreterHandler.h"
#include "ResourceFrame.h"

namespace pdfimport {

class PDFParser;

// The graphics layer of a page walk: keeps the graphics, text and marked-content state, the
// current path and one resource frame per stream, and reports closed text objects, painted
// paths, drawn images and read resources to its handler. Everything but the inline image count
// is emptied when a page ends, however it ended.
class GraphicContentInterpreter : public IPDFRecursiveInterpreterHandler {
  public:
    GraphicContentInterpreter() = default;
    GraphicContentInterpreter(const GraphicContentInterpreter&) = delete;
    GraphicContentInterpreter& operator=(const GraphicContentInterpreter&) = delete;

    bool on_operation(const std::string& op, const std::vector<ContentObject>& operands,
                      IInterpreterContext& context) override;
    bool on_xobject_start(const std::string& name, int32_t object_number, QPDFObjectHandle stream,
                          PDFParser& parser) override;
    void on_xobject_end(const std::string& name, int32_t object_number, QPDFObjectHandle stream,
                        PDFParser& parser) override;
    bool on_image_xobject(const std::string& name, int32_t object_number, QPDFObjectHandle stream,
                          PDFParser& parser) override;
    bool on_resources(IInterpreterContext& context) override;
    bool skip_inline_image() override { return true; }
    ~GraphicContentInterpreter() override = default;

    // True when the handler is null (nothing is done then), else the walker's result.
    bool interpret_page(PDFParser& parser, QPDFObjectHandle page,
                        IGraphicContentInterpreterHandler* handler);
    // BI operators since the current page started.
    int32_t inline_image_count() const { return inline_images_; }

  private:
    struct MarkedContent {
        int32_t id = -1;
        bool artifact = false;
    };

    void reset();
    GraphicsState& top() { return states_.back(); }
    TextState& text_state();
    GraphicsState snapshot() const;
    void push_state();
    void pop_state();
    void record_text(std::vector<TextItem> items);
    void set_line_matrix(double tx, double ty);
    void open_marked_content(const std::string& tag, int32_t id);
    bool append_segment(const PathPoint& point);
    void close_last();
    void close_all();
    bool paint(bool stroke, bool fill, bool even_odd);

    std::deque<ResourceFrame> frames_;  // handed out by reference: never moved
    std::vector<GraphicsState> states_;
    std::vector<TextState> text_states_;
    std::vector<Subpath> path_;
    std::vector<MarkedContent> marked_;
    // One per form being drawn: its number, the frames and the marked-content depth before it.
    // An end without its start (a start refused before it reached this class) finds no entry.
    struct FormEntry {
        int32_t object_number = 0;
        size_t frames = 0;
        size_t marked_depth = 0;
    };
    std::vector<FormEntry> forms_;
    bool in_text_ = false;
    std::vector<TextElement> pending_;
    // Direct font dictionaries of forms, by (form object number, resource name), so a form drawn
    // twice hands out the same font object.
    std::map<std::pair<int32_t, std::string>, QPDFObjectHandle> font_cache_;
    int32_t current_form_ = 0;
    int32_t inline_images_ = 0;
    IGraphicContentInterpreterHandler* handler_ = nullptr;
};

}  // namespace pdfimport
