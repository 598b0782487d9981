/*
 * Lets a test state text, rules, links and images by coordinates instead of parsing a PDF.
 * ModelBuilder owns one PdfModel and appends to its vectors; each adding method returns a
 * reference to the new entry so that the caller can set further fields. Such a reference holds
 * only until the next entry of the same kind is added, since the vector may then move. The dump
 * functions turn results into strings that a test can compare whole.
 */
#pragma once

// Builds extraction models for structure tests, and dumps lines and documents as text.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "extract/PdfModel.h"
#include "structure/LayoutLine.h"
#include "structure/StructuredDocument.h"

namespace structuretest {

using namespace pdfimport;

class ModelBuilder {
  public:
    explicit ModelBuilder(int32_t pages = 1, float width = 612, float height = 792) {
        for (int32_t i = 0; i < pages; ++i) model_.pages.push_back({width, height, 0, 0});
    }

    // The size is separate from the box: nothing derives one from the other, so a caller using
    // another size must pass both.
    TextRun& run(int32_t page, std::string text, float left, float top, float right, float bottom,
                 float size = 10) {
        TextRun r;
        r.text = std::move(text);
        r.left = left;
        r.top = top;
        r.right = right;
        r.bottom = bottom;
        r.size = size;
        r.font_name = "Serif";
        r.page = page;
        model_.runs.push_back(std::move(r));
        return model_.runs.back();
    }

    // A word whose glyphs are half the size wide and whose box is the size high.
    TextRun& word(int32_t page, std::string text, float left, float top, float size = 10) {
        // Worked out before the text is moved away. "Body" at 72 in size 10 ends at 72 + 4 * 5 =
        // 92; the length is in bytes.
        const float right = left + static_cast<float>(text.size()) * size * 0.5f;
        return run(page, std::move(text), left, top, right, top + size, size);
    }

    // Words of one text line, a quarter of the size apart; returns the right edge.
    float line(int32_t page, const std::string& words, float left, float top, float size = 10,
               const std::string& font = "Serif") {
        std::istringstream in(words);
        std::string w;
        float x = left;
        // Splits at white space, so several blanks between words count as one and none reaches a
        // run.
        while (in >> w) {
            TextRun& r = word(page, w, x, top, size);
            // Set after word(), which always starts from "Serif", and before the next word can
            // move the run.
            r.font_name = font;
            x = r.right + size * 0.25f;
        }
        // Takes back the gap added after the last word: "Body text" from 72 in size 10 has words
        // at 72 and 94.5 and returns 114.5.
        return x - size * 0.25f;
    }

    PageDecoration& rule(int32_t page, float y, float x0, float x1, float thickness = 0.5f,
                         bool filled = false) {
        PageDecoration d;
        d.page = page;
        d.x0 = x0;
        d.x1 = x1;
        // The rule is level, so both ends share one y; its height lies in the thickness alone.
        d.y0 = d.y1 = y;
        d.thickness = thickness;
        d.filled = filled;
        model_.decorations.push_back(d);
        return model_.decorations.back();
    }

    LinkArea& link(int32_t page, float left, float top, float right, float bottom,
                   std::string target) {
        // Filled by position, with the page last although it is the first parameter here.
        model_.links.push_back({left, top, right, bottom, std::move(target), page});
        return model_.links.back();
    }

    ImagePlacement& image(int32_t page, float left, float top, float right, float bottom) {
        ImagePlacement p;
        p.page = page;
        p.left = left;
        p.top = top;
        p.right = right;
        p.bottom = bottom;
        model_.images.push_back(p);
        return model_.images.back();
    }

    PdfModel& model() { return model_; }
    const PdfModel& model() const { return model_; }

  private:
    PdfModel model_;
};

// One line a row: "p<page> r<region> <run texts joined by '|'>".
inline std::string dump_lines(const std::vector<LayoutLine>& lines, const PdfModel& model) {
    std::string out;
    for (const LayoutLine& line : lines) {
        out += "p" + std::to_string(line.page) + " r" + std::to_string(line.region) + " ";
        for (size_t k = 0; k < line.runs.size(); ++k) {
            if (k) out += "|";
            // Lines hold run indexes, so the model must be the one they were built from.
            out += model.runs[static_cast<size_t>(line.runs[k])].text;
        }
        out += "\n";
    }
    return out;
}

// Inline runs as text with the style bits as letters and links in angle brackets.
inline std::string dump_runs(const std::vector<InlineRun>& runs) {
    std::string out;
    for (const InlineRun& run : runs) {
        out += "[";
        // Letters come in the fixed order b, i, u, s; a plain run still prints its empty brackets,
        // as in "[]text".
        if (run.flags & kInlineBold) out += "b";
        if (run.flags & kInlineItalic) out += "i";
        if (run.flags & kInlineUnderline) out += "u";
        if (run.flags & kInlineStrike) out += "s";
        if (!run.href.empty()) out += "<" + run.href + ">";
        out += "]" + run.text;
    }
    return out;
}

// Prints the block kind as its number and just the block's own runs, so the text of list items
// does not show.
inline std::string dump_document(const StructuredDocument& document) {
    std::string out;
    for (const StructuredBlock& block : document.blocks)
        out += "k" + std::to_string(static_cast<int>(block.kind)) + " p" +
               std::to_string(block.page) + " " + dump_runs(block.runs) + "\n";
    return out;
}

}  // namespace structuretest
