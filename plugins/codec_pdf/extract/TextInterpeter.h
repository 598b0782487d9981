#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GraphicFacts.h"
#include "PdfFont.h"
#include "PdfMatrix.h"
#include "ResourceFrame.h"

namespace pdfimport {

class IInterpreterContext;

// One shown string, measured.
struct TextPlacement {
    std::string text;
    PdfMatrix matrix;  // start text matrix × CTM: no font size, scaling or rise
    PdfBox local_box;  // text space, the string's start point as origin
    PdfBox box;        // default user space
    double space_width = 0;
    double space_extent[2] = {0, 0};
    bool space_width_known = false;
    TextState text_state;
    GraphicsState state;
};

class ITextInterpreterHandler {
  public:
    // False stops the measuring of the text object and the walk of the page.
    virtual bool on_text(const TextPlacement& placement) = 0;

  protected:
    ~ITextInterpreterHandler() = default;
};

// The text layer: loads the fonts of the resources entered, measures the strings of each closed
// text object glyph by glyph and reports one placement per string.
class TextInterpeter {
  public:
    // Loaded font data a document may hold (ours); past it a font is not kept and the page is
    // marked over the bound.
    static constexpr uint64_t kMaxFontBytes = 256ull * 1024 * 1024;
    // Character spacing above this share of the font's space, or of the size when the font has
    // no space glyph, parts every glyph of a string from the next (ours).
    static constexpr double kWordGapOfSpace = 0.4;
    static constexpr double kWordGapOfSize = 0.1;

    explicit TextInterpeter(ITextInterpreterHandler* handler) : handler_(handler) {}
    TextInterpeter(const TextInterpeter&) = delete;
    TextInterpeter& operator=(const TextInterpeter&) = delete;
    virtual ~TextInterpeter();

    bool load_fonts(const ResourceFrame& frame, IInterpreterContext& context);
    bool on_text_elements(std::vector<TextElement>& elements);
    const PdfFont* font_for(QPDFObjectHandle font) const;
    void forget_direct_fonts();
    void clear_fonts();

    // Asked before each font is read; true stops the loading (the page is ending).
    void set_poll(std::function<bool()> poll) { poll_ = std::move(poll); }
    // A font was refused for the bound since the flag was last cleared.
    bool over_font_bound() const { return over_bound_; }
    void clear_font_bound_flag() { over_bound_ = false; }
    uint64_t font_bytes() const { return bytes_; }
    // Tests lower the bound to reach it with small documents.
    void set_font_byte_bound(uint64_t bound) { bound_ = bound; }
    const std::map<uint32_t, std::unique_ptr<PdfFont>>& fonts_by_number() const {
        return fonts_by_number_;
    }

  private:
    bool keep(std::unique_ptr<PdfFont>& font);

    ITextInterpreterHandler* handler_;
    std::map<uint32_t, std::unique_ptr<PdfFont>> fonts_by_number_;
    // Direct dictionaries are few: a list compared by object identity.
    std::vector<std::pair<QPDFObjectHandle, std::unique_ptr<PdfFont>>> fonts_by_dictionary_;
    std::function<bool()> poll_;
    uint64_t bytes_ = 0;
    uint64_t bound_ = kMaxFontBytes;
    bool over_bound_ = false;
    std::vector<std::pair<uint32_t, double>> glyphs_;  // reused per string
};

}  // namespace pdfimport
