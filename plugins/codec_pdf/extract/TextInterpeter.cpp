/*
 * Loads fonts within a byte budget and turns the strings of a text object into measured
 * placements. load_fonts must have seen a font before on_text_elements meets it, since font_for
 * only looks fonts up and strings without a loaded font are skipped. Indirect fonts are kept by
 * object number and direct ones by identity, and both count towards the same total. While
 * measuring, a running matrix carries the pen position from string to string, and each placement
 * goes to the handler, which can end the work.
 */
#include "TextInterpeter.h"

#include <algorithm>
#include <cmath>

#include "IInterpreterContext.h"

namespace pdfimport {

TextInterpeter::~TextInterpeter() {
    clear_fonts();
}

bool TextInterpeter::keep(std::unique_ptr<PdfFont>& font) {
    const uint64_t size = font->memory_bytes();
    // The font is already built when its size is known, so a refused one is freed here. Its number
    // is not stored, so a later load_fonts call builds it again.
    if (bytes_ + size > bound_) {
        over_bound_ = true;
        font.reset();
        return false;
    }
    bytes_ += size;
    return true;
}

bool TextInterpeter::load_fonts(const ResourceFrame& frame, IInterpreterContext& context) {
    for (const auto& [name, stored] : frame.fonts) {
        QPDFObjectHandle object = stored;
        if (!object.isInitialized()) continue;
        if (object.isIndirect()) {
            const uint32_t number = static_cast<uint32_t>(object.getObjectID());
            // The lookup comes before the poll, so fonts already loaded cost neither a poll nor a
            // rebuild.
            if (fonts_by_number_.count(number)) continue;
            if (poll_ && poll_()) return true;
            if (!object.isDictionary()) continue;
            auto font = std::make_unique<PdfFont>(context.parser(), object);
            if (keep(font)) fonts_by_number_.emplace(number, std::move(font));
        } else if (object.isDictionary()) {
            if (font_for(object)) continue;
            if (poll_ && poll_()) return true;
            auto font = std::make_unique<PdfFont>(context.parser(), object);
            if (keep(font)) fonts_by_dictionary_.emplace_back(object, std::move(font));
        }
    }
    return true;
}

const PdfFont* TextInterpeter::font_for(QPDFObjectHandle font) const {
    if (!font.isInitialized()) return nullptr;
    if (font.isIndirect()) {
        auto it = fonts_by_number_.find(static_cast<uint32_t>(font.getObjectID()));
        return it == fonts_by_number_.end() ? nullptr : it->second.get();
    }
    for (const auto& [dictionary, loaded] : fonts_by_dictionary_) {
        if (dictionary.isSameObjectAs(font)) return loaded.get();
    }
    return nullptr;
}

void TextInterpeter::forget_direct_fonts() {
    for (const auto& entry : fonts_by_dictionary_) {
        // The subtraction is capped at the current total, so the unsigned counter cannot wrap
        // below zero.
        bytes_ -= std::min(bytes_, entry.second->memory_bytes());
    }
    fonts_by_dictionary_.clear();
}

void TextInterpeter::clear_fonts() {
    fonts_by_dictionary_.clear();
    fonts_by_number_.clear();
    bytes_ = 0;
}

bool TextInterpeter::on_text_elements(std::vector<TextElement>& elements) {
    PdfMatrix running;
    bool measured = false;
    for (const TextElement& element : elements) {
        const TextState& text = element.text;
        // A string without a position reset goes on where the last measured one ended. The first
        // measured string has nothing to follow and uses its own text matrix.
        const PdfMatrix start = text.position_reset || !measured ? text.text_matrix : running;
        const PdfFont* font = font_for(text.font);
        if (!font) continue;
        running = start;
        measured = true;
        const double size = text.font_size;
        const double tc = text.char_spacing;
        const double tw = text.word_spacing;
        const double scale = text.horizontal_scaling / 100;
        const double rise = text.rise;
        // Character spacing wider than a word gap (a fraction of the space, or of the size when
        // the font has no space glyph) stands for spaces the producer did not draw: every glyph
        // of the string is a word of its own, as pdftotext reads it.
        const double word_gap = font->space_width_known
                                    ? kWordGapOfSpace * font->space_width * std::fabs(size)
                                    : kWordGapOfSize * std::fabs(size);
        // With a known space of 0.25, size 10 gives a gap of 0.4 * 0.25 * 10 = 1, so a character
        // spacing of 1.5 parts the glyphs. A gap of 0 never does.
        const bool spaced = tc > word_gap && word_gap > 0;
        for (const TextItem& item : element.items) {
            if (item.kind == 0) {
                // Positive numbers move the pen back: -200 at size 10 and full scale moves it 2
                // units forward. The move runs along the matrix's x axis, so rotated text shifts
                // in both e and f.
                const double move = -item.number / 1000 * size * scale;
                running.e += move * running.a;
                running.f += move * running.b;
                continue;
            }
            TextPlacement placement;
            placement.text = spaced ? font->decode_text_spaced(item.bytes) : font->decode_text(item.bytes);
            font->glyph_codes(item.bytes, glyphs_);
            // Kept before the glyph loop moves the pen, since the placement is anchored at the
            // string's start.
            const PdfMatrix origin = running;
            double x = 0, minimum = 0, maximum = 0;
            for (const auto& [code, width] : glyphs_) {
                // A width of 0.5 at size 10 with character spacing 1 advances 6 units; code 32
                // with word spacing 2 advances 8. Scaling applies to the spacings too.
                const double advance = (width * size + tc + (code == 32 ? tw : 0)) * scale;
                running.e += advance * running.a;
                running.f += advance * running.b;
                x += advance;
                // Negative sizes or spacings can move the pen left of the start, so both extremes
                // are tracked rather than taking the final x as the width.
                minimum = std::min(minimum, x);
                maximum = std::max(maximum, x);
            }
            placement.local_box = PdfBox{minimum, rise + font->descent * size / 1000, maximum,
                                         rise + font->ascent * size / 1000};
            placement.matrix = matrix_multiply(origin, element.state.matrix);
            placement.box = transform_box(placement.local_box, placement.matrix);
            placement.space_width = (size * font->space_width + tc + tw) * scale;
            // Subtracting the transformed origin removes the translation and leaves the space's
            // extent along each page axis.
            const PdfPoint zero = transform_point({0, 0}, placement.matrix);
            const PdfPoint space = transform_point({placement.space_width, 0}, placement.matrix);
            placement.space_extent[0] = std::fabs(space.x - zero.x);
            placement.space_extent[1] = std::fabs(space.y - zero.y);
            placement.space_width_known = font->space_width_known;
            placement.text_state = text;
            placement.state = element.state;
            if (handler_ && !handler_->on_text(placement)) return false;
        }
    }
    return true;
}

}  // namespace pdfimport
