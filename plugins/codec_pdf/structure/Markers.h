#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// What starts a line: a bullet, an enumerator or a drawn mark, and where the item text begins.
struct LineMarker {
    int32_t kind = 0;  // 0 bullet, 1 number, 2 Latin letter, 3 Cyrillic letter, 4 Roman
    uint32_t bullet = 0;
    int32_t value = 0;
    uint32_t letter = 0;
    bool upper = false;
    float marker_x = 0;
    float text_x = 0;
    uint64_t text_run = 0;
    uint64_t text_offset = 0;
    bool found = false;
};

namespace marker_kind {
inline constexpr int32_t bullet = 0;
inline constexpr int32_t number = 1;
inline constexpr int32_t latin = 2;
inline constexpr int32_t cyrillic = 3;
inline constexpr int32_t roman = 4;
}  // namespace marker_kind

struct ItemNumbering {
    int32_t list_kind = 0;  // 1 numbered, 0 bulleted
    int32_t number_style = 0;
    int32_t start = 1;
};

struct NumberingState {
    int32_t list_kind = 0;
    int32_t number_style = 0;
    int32_t start = 0;
    int32_t last = 0;
    bool set = false;
};

struct LineMarkerNumbering {
    ItemNumbering numbering;
    uint64_t text_run = 0;
    uint64_t text_offset = 0;
    bool found = false;
};

// Small drawn marks per page, sorted by y0; they point into the model's decorations.
using PageMarks = std::vector<std::vector<const PageDecoration*>>;

// An enumerator at the start of a text: kind, value, letter, upper and the byte after it.
struct Enumeration {
    int32_t kind = 0;
    int32_t value = 0;
    uint32_t letter = 0;
    bool upper = false;
    size_t end = 0;
    bool found = false;
};

PageMarks collect_page_marks(const PdfModel& model, const StructureOptions& options);
LineMarker analyze_line_marker(const LayoutLine& line, const PdfModel& model,
                               const PageMarks& marks, float word_gap,
                               const StructureOptions& options);
bool starts_with_bullet(const LayoutLine& line, const PdfModel& model, const PageMarks& marks,
                        float word_gap, const StructureOptions& options);
int32_t marker_value(const LineMarker& marker);
ItemNumbering item_numbering(const LineMarker& marker, const NumberingState& state);
LineMarkerNumbering line_marker_numbering(const LayoutLine& line, const PdfModel& model,
                                          const PageMarks& marks, const NumberingState& state,
                                          float word_gap, const StructureOptions& options);
ItemNumbering label_numbering(std::string_view text, const NumberingState& state);

Enumeration match_enumeration(std::string_view text, size_t position);
float x_at_offset(const TextRun& run, size_t offset);
bool is_dash_bullet(uint32_t cp);

}  // namespace pdfimport
