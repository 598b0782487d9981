/*
 * Gathers the tunable limits and switches of structure recovery in one plain aggregate, with the
 * cancel callback beside them. build_structure copies it once, replaces the callback in the copy
 * and hands that copy to its passes, so the caller's object stays unchanged.
 */
#pragma once

#include <cstdint>
#include <functional>

namespace pdfimport {

// Every threshold of structure recovery; passes read them from here, never from constants.
struct StructureOptions {
    bool use_struct_tree = true;
    bool use_outline_for_headings = true;
    float header_footer_band = 0.08f;
    float header_footer_page_share = 0.5f;
    int32_t header_footer_min_repeats = 2;
    // Two runs count as neighbours for the word-gap histogram only if their vertical overlap ratio
    // is at least this.
    float row_overlap_min = 0.5f;
    float row_split_gap_factor = 2.0f;
    float space_gap_factor = 0.5f;
    float default_word_gap_ratio = 0.25f;
    // Gaps outside this minimum and the maximum below, both as shares of the font size, are not
    // sampled as word gaps.
    float space_width_min_ratio = 0.1f;
    float space_width_max_ratio = 0.65f;
    // Zero or less turns the measurement off, and its result is then 0.
    float word_gap_bin_width = 0.02f;
    // With fewer samples than this the measured word gap is 0.
    int32_t word_gap_min_samples = 20;
    float line_gap_factor = 0.4f;
    float max_pitch_factor = 3.0f;
    float column_gap_factor = 1.0f;
    float column_max_crossing_share = 0.2f;
    int32_t column_min_rows = 3;
    int32_t max_column_cuts = 64;
    float position_tolerance = 3.0f;
    float max_indent_factor = 4.0f;
    float duplicate_tolerance = 0.1f;
    float size_tolerance = 0.05f;
    float heading_size_factor = 1.05f;
    float numbered_heading_min_size_factor = 0.85f;
    int32_t numbered_heading_min_letters = 2;
    int32_t heading_max_lines = 2;
    int32_t heading_min_chars = 5;
    int32_t heading_level_min_count = 2;
    int32_t heading_score_min_count = 2;
    // Tagged lists treat a value below 1 as 1.
    int32_t max_level = 6;
    float drawn_mark_max_distance_factor = 3.0f;
    float drawn_mark_max_size = 8.0f;
    float outline_min_similarity = 0.8f;
    float outline_max_distance_factor = 2.0f;
    int32_t outline_match_budget = 100000000;
    float underline_min_depth = 0.7f;
    float decoration_max_depth = 1.1f;
    float decoration_min_depth = 0.45f;
    float align_line_share = 0.8f;
    float margin_quantile = 0.9f;
    int32_t margin_min_samples = 3;
    float center_tolerance = 8.0f;
    float justify_share = 0.5f;
    float decoration_min_coverage = 0.5f;
    float filled_rule_max_thickness = 3.0f;
    int32_t inline_budget = 100000000;
    float note_size_ratio = 0.9f;
    float caption_distance_factor = 2.0f;
    int32_t toc_min_leaders = 3;
    float toc_gap_factor = 4.0f;
    float toc_right_reach_factor = 1.0f;
    float struct_min_tagged_share = 0.8f;
    float struct_min_order_share = 0.75f;
    int32_t struct_min_depth = 3;
    std::function<bool()> is_cancelled;  // empty: never cancelled
};

}  // namespace pdfimport
