/*
 * Turns a structured document into one HTML string by appending to a single output buffer.
 * write_html estimates the size, then walks the blocks in order and hands each to the writer for
 * its kind. Paragraphs, headings and list items share the inline writer, which escapes text and
 * link targets. Nested lists are tracked on a stack, and each open list keeps its last item open
 * until a sibling or the end of the list closes it. Nothing is put between elements, not even a
 * line break, because the exact bytes matter to the reader.
 */
#include "HtmlWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/MarkupEscape.h"

namespace pdfimport {
namespace {

// What the next item at this depth is compared with, to decide whether it continues the list or
// starts another.
struct OpenList {
    uint32_t list_kind = 0;
    int32_t number_style = 0;
};

// Closes the last item together with its list, since an open list has an open item by the time
// this runs. The stack must not be empty.
void close_list(std::string& out, std::vector<OpenList>& stack) {
    out += stack.back().list_kind == 1 ? "</li></ol>" : "</li></ul>";
    stack.pop_back();
}

void write_list_open_html(std::string& out, const StructuredListItem& item,
                          std::vector<OpenList>& stack) {
    // Kind 1 is a numbered list and any other kind gets bullets. Number styles outside 1 to 4 fall
    // back to digits.
    if (item.list_kind == 1) {
        const char* type = "1";
        switch (item.number_style) {
            case 1:
                type = "a";
                break;
            case 2:
                type = "A";
                break;
            case 3:
                type = "i";
                break;
            case 4:
                type = "I";
                break;
            default:
                break;
        }
        out += "<ol start=\"";
        out += std::to_string(item.start);
        out += "\" type=\"";
        out += type;
        out += "\">";
    } else {
        out += "<ul>";
    }
    // The caller must write an item right after this, because close_list ends one for every list
    // on the stack.
    stack.push_back({item.list_kind, item.number_style});
}

// Pixels of a placed side: points at 96 dpi; not a finite number gives the smallest image.
double pixels_of(float points) {
    // 72 points give 96 pixels. An infinite or NaN side gives 1, so no such value reaches the
    // rounding and its cast to an integer.
    const double d = static_cast<double>(points);
    return std::isfinite(d) ? d * 4.0 / 3.0 : 1.0;
}

long long rounded_side(double pixels) {
    // Zero, negative and tiny sides all become 1: 0.4 rounds to 0 and is raised to 1.
    const double r = std::round(pixels);
    return r < 1.0 ? 1 : static_cast<long long>(r);
}

}  // namespace

void escape_html(std::string& out, std::string_view text) {
    editor::append_escaped(out, text, editor::kEscapeDoubleQuote);
}

void write_inline_html(std::string& out, const std::vector<InlineRun>& runs) {
    // The closing table is the exact reverse of this one, so the tags nest properly. A bold italic
    // run opens bold then italic, and closes italic then bold. A new style must be added to both
    // tables at mirrored places.
    static constexpr std::pair<uint8_t, const char*> kOpen[] = {{kInlineBold, "<b>"},
                                                                {kInlineItalic, "<i>"},
                                                                {kInlineUnderline, "<u>"},
                                                                {kInlineStrike, "<s>"}};
    static constexpr std::pair<uint8_t, const char*> kClose[] = {{kInlineStrike, "</s>"},
                                                                 {kInlineUnderline, "</u>"},
                                                                 {kInlineItalic, "</i>"},
                                                                 {kInlineBold, "</b>"}};
    for (const InlineRun& run : runs) {
        // The link wraps the style tags of its run, so its end is written after theirs. Adjacent
        // runs with the same target still get a link each.
        if (!run.href.empty()) {
            out += "<a href=\"";
            escape_html(out, run.href);
            out += "\">";
        }
        for (const auto& [bit, tag] : kOpen)
            if (run.flags & bit) out += tag;
        escape_html(out, run.text);
        for (const auto& [bit, tag] : kClose)
            if (run.flags & bit) out += tag;
        if (!run.href.empty()) out += "</a>";
    }
}

// Keeps the stack depth equal to the item's depth: deeper lists are closed first, then the list at
// that depth is continued or replaced, then a missing one is opened.
void write_list_item_html(std::string& out, const std::vector<StructuredListItem>& items) {
    std::vector<OpenList> stack;
    for (const StructuredListItem& item : items) {
        // The depth is at least 1 and at most one more than what is open, so a list cannot open
        // without a parent item. After an item at level 1, one at level 3 is written at depth 2.
        const size_t target =
            std::min(static_cast<size_t>(std::max(1, item.level)), stack.size() + 1);
        while (stack.size() > target) close_list(out, stack);
        if (stack.size() == target) {
            // Same kind and style continue the list, so only the previous item is closed and this
            // item's start number is not used. A change of either ends the list and opens a new
            // one at the same depth.
            if (stack.back().list_kind == item.list_kind &&
                stack.back().number_style == item.number_style) {
                out += "</li>";
            } else {
                close_list(out, stack);
                write_list_open_html(out, item, stack);
            }
        }
        while (stack.size() < target) write_list_open_html(out, item, stack);
        // The item is left open so that a deeper list can be written inside it.
        out += "<li>";
        write_inline_html(out, item.runs);
    }
    while (!stack.empty()) close_list(out, stack);
}

void write_image_html(std::string& out, const StructuredBlock& block, const PdfModel& model,
                      std::span<const std::string> image_names) {
    const int32_t i = block.image_index;
    // The index must be valid in both the names and the model's images, as the two are read in
    // parallel. An empty name means there is nothing to refer to, and then no element is written
    // at all.
    if (i < 0 || static_cast<size_t>(i) >= image_names.size() ||
        static_cast<size_t>(i) >= model.images.size() ||
        image_names[static_cast<size_t>(i)].empty())
        return;
    const ImagePlacement& placement = model.images[static_cast<size_t>(i)];
    double w = pixels_of(placement.right - placement.left);
    double h = pixels_of(placement.bottom - placement.top);
    const double larger = std::max(w, h);
    // Both sides shrink by the same factor, which keeps the proportions: 32768 by 1000 becomes
    // 16384 by 500.
    if (larger > 16384.0) {
        w *= 16384.0 / larger;
        h *= 16384.0 / larger;
    }
    out += "<p><img src=\"pdf:";
    // The name stands inside a quoted attribute, so it is escaped like a link target.
    escape_html(out, image_names[static_cast<size_t>(i)]);
    out += "\" width=\"";
    out += std::to_string(rounded_side(w));
    out += "\" height=\"";
    out += std::to_string(rounded_side(h));
    out += "\"></p>";
}

std::string write_html(const StructuredDocument& document, const PdfModel& model,
                       std::span<const std::string> image_names) {
    // Room for the text and its tags at once, so that the output is not copied as it grows.
    size_t estimate = 0;
    // Escaping can make text longer than counted here. A low estimate costs a reallocation but
    // does not change the output.
    const auto add_runs = [&](const std::vector<InlineRun>& runs) {
        for (const InlineRun& run : runs) estimate += run.text.size() + run.href.size() + 24;
    };
    for (const StructuredBlock& block : document.blocks) {
        estimate += 48;
        add_runs(block.runs);
        for (const StructuredListItem& item : block.items) {
            estimate += 48;
            add_runs(item.runs);
        }
    }
    std::string out;
    out.reserve(estimate + estimate / 8);
    for (const StructuredBlock& block : document.blocks) {
        switch (block.kind) {
            case BlockKind::paragraph:
                out += "<p";
                // Other alignments write no attribute, which leaves the reader's default.
                if (block.alignment == BlockAlignment::center) out += " align=\"center\"";
                if (block.alignment == BlockAlignment::right) out += " align=\"right\"";
                if (block.alignment == BlockAlignment::justify) out += " align=\"justify\"";
                out += ">";
                write_inline_html(out, block.runs);
                out += "</p>";
                break;
            case BlockKind::heading: {
                // HTML has six heading levels, so 0 becomes 1 and 9 becomes 6.
                const std::string level = std::to_string(std::clamp(block.heading_level, 1, 6));
                out += "<h" + level + ">";
                write_inline_html(out, block.runs);
                out += "</h" + level + ">";
                break;
            }
            case BlockKind::list:
                write_list_item_html(out, block.items);
                break;
            case BlockKind::image:
                write_image_html(out, block, model, image_names);
                break;
            // Unlike a paragraph, a plain block ignores its alignment.
            case BlockKind::plain:
                out += "<p>";
                write_inline_html(out, block.runs);
                out += "</p>";
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace pdfimport
