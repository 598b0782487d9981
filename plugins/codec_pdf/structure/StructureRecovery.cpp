/*
 * Turns the runs and images of a PdfModel into blocks in reading order. One survey of the runs
 * feeds the line builder; the structure tree is tried first when there is one, and if it is not
 * accepted the layout passes work in a fixed order on one shared vector of blocks. Cancelling and
 * running out of time differ: a cancel returns a document without blocks, while a passed deadline
 * only skips refining work and leaves a warning. The file also holds the word-gap histogram and
 * the body-size estimate, both of which pick the most frequent bucket.
 */
#include "StructureRecovery.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "Alignment.h"
#include "ContentsEntries.h"
#include "Figures.h"
#include "Footnotes.h"
#include "HeadingLevels.h"
#include "Headings.h"
#include "InlineStyle.h"
#include "LayoutBlock.h"
#include "LineBuilder.h"
#include "Lists.h"
#include "RunSurvey.h"
#include "TaggedBlocks.h"
#include "TextHelpers.h"

namespace pdfimport {

// Sizes the flat table for the ratios that add can accept. With the default options 0.1 / 0.02 and
// 0.65 / 0.02 floor to 5 and 32, which gives 28 slots. A range that is too wide, or limits that
// are not finite, leave flat_ false, and the samples then go to the map.
WordGapBins::WordGapBins(const StructureOptions& options) : options_(options) {
    measures_ = options.word_gap_bin_width > 0;
    if (!measures_) return;
    lowest_ = std::floor(static_cast<double>(options.space_width_min_ratio) /
                         static_cast<double>(options.word_gap_bin_width));
    const double highest = std::floor(static_cast<double>(options.space_width_max_ratio) /
                                      static_cast<double>(options.word_gap_bin_width));
    flat_ = highest >= lowest_ && highest - lowest_ < 65536 && lowest_ > -4.0e18 &&
            highest < 4.0e18;
    if (flat_) flat_bins_.assign(static_cast<size_t>(highest - lowest_) + 1, 0);
}

// Compares each non-artifact run with the one added just before it. The object keeps a pointer to
// that run, so the runs must stay in place between calls.
void WordGapBins::add(const TextRun& run) {
    if (!measures_ || run.artifact) return;
    const TextRun* prev = prev_;
    prev_ = &run;
    // The conditions are written as negated comparisons so that a NaN size or overlap is rejected
    // too.
    if (prev == nullptr || prev->page != run.page || !(prev->size > 0) ||
        !(vertical_overlap_ratio(*prev, run) >= options_.row_overlap_min))
        return;
    // For size 10 and a gap of 2.5 the ratio is 0.25, which falls into bin 12 at a width of 0.02.
    const float ratio = (run.left - prev->right) / prev->size;
    if (!(options_.space_width_min_ratio <= ratio && ratio <= options_.space_width_max_ratio))
        return;
    // A tiny bin width must not overflow the bin number. Within the range of a 64-bit
    // integer the floor is taken without a library call.
    const double q = static_cast<double>(ratio) / static_cast<double>(options_.word_gap_bin_width);
    double bin = 0;
    if (q > -4.0e18 && q < 4.0e18) {
        const auto i = static_cast<int64_t>(q);
        // The cast truncates toward zero, so negative fractions need one less: -2.5 becomes -2 and
        // then -3.
        bin = static_cast<double>(q < static_cast<double>(i) ? i - 1 : i);
    } else {
        bin = std::floor(q);
    }
    if (flat_ && bin >= lowest_ && bin - lowest_ < static_cast<double>(flat_bins_.size()))
        ++flat_bins_[static_cast<size_t>(bin - lowest_)];
    else
        ++bins_[static_cast<int64_t>(std::clamp(bin, -4.0e18, 4.0e18))];
    ++samples_;
}

float WordGapBins::result() const {
    if (!measures_ || samples_ < options_.word_gap_min_samples) return 0;
    std::map<int64_t, int64_t> bins = bins_;
    for (size_t b = 0; b < flat_bins_.size(); ++b)
        if (flat_bins_[b] > 0)
            bins[static_cast<int64_t>(lowest_) + static_cast<int64_t>(b)] += flat_bins_[b];
    // Reached without samples when the required minimum is 0 or less.
    if (bins.empty()) return 0;
    int64_t best = 0, best_count = 0;
    for (const auto& [bin, count] : bins)
        if (count > best_count) {
            best = bin;
            best_count = count;
        }
    return (static_cast<float>(best) + 0.5f) * options_.word_gap_bin_width;
}

float measure_word_gap(const PdfModel& model, const StructureOptions& options) {
    WordGapBins bins(options);
    for (const TextRun& run : model.runs) bins.add(run);
    return bins.result();
}

// Weighs each size by its characters, not by its runs, so many short runs do not outvote long
// text. Sizes are grouped by a tenth of a unit; on a tie the smaller one wins, and 0 means that no
// run had a positive size.
float estimate_body_font_size(const std::vector<LayoutLine>& lines, const PdfModel& model) {
    std::map<int64_t, size_t> totals;
    auto last = totals.end();  // runs come in long stretches of one size
    for (const LayoutLine& line : lines)
        for (int32_t r : line.runs) {
            const TextRun& run = model.runs[static_cast<size_t>(r)];
            if (!(run.size > 0)) continue;
            const int64_t key = round_key(static_cast<double>(run.size * 10.0f));
            // Inserting into a map leaves its iterators valid, so the remembered entry can be
            // reused until the size changes.
            if (last == totals.end() || last->first != key) last = totals.try_emplace(key, 0).first;
            last->second += count_utf8_chars(run.text);
        }
    int64_t best = 0;
    size_t best_total = 0;
    for (const auto& [key, total] : totals)
        if (total > best_total) {
            best = key;
            best_total = total;
        }
    return best_total > 0 ? static_cast<float>(best) / 10.0f : 0.0f;
}

StructuredDocument build_structure(const PdfModel& model, const StructureOptions& options) {
    return build_structure(model, options, steady_now_ns, kStructureTimeBudgetNs);
}

StructuredDocument build_structure(const PdfModel& model, const StructureOptions& options,
                                   const MonotonicClock& clock, int64_t time_budget_ns) {
    StructuredDocument document;
    StructureOptions run_options = options;
    // Latched: once the caller said cancel, it is never asked again.
    run_options.is_cancelled = [&document, caller = options.is_cancelled] {
        if (document.cancelled) return true;
        if (caller) document.cancelled = caller();
        return document.cancelled;
    };
    const auto poll = [&] { return run_options.is_cancelled(); };
    // Drops the blocks but keeps the cancelled flag and the warnings gathered so far.
    const auto cancelled_result = [&] {
        document.blocks.clear();
        return std::move(document);
    };
    const int64_t start = clock ? clock() : 0;
    // An empty clock means there is no deadline.
    const auto out_of_time = [&] { return clock && clock() - start >= time_budget_ns; };

    // One walk over the runs measures the word gap and the dominant size and lists each
    // page's runs, as measure_word_gap and build_lines would each on their own.
    const bool tagged_path = run_options.use_struct_tree && !model.struct_elements.empty();
    // Filled during the survey and finished inside build_from_struct_tree, so it has to live until
    // that call.
    std::optional<TaggedContentBuilder> contents;
    if (tagged_path) contents.emplace(model);
    RunSurvey survey = survey_runs(model, run_options, contents ? &*contents : nullptr);
    const float word_gap_ratio = survey.word_gap_ratio;
    LineBuildLimits limits;
    limits.may_cut = [&] { return !out_of_time(); };
    LineBuildStats stats;
    std::vector<LayoutLine> lines = build_lines(model, survey, run_options, limits, &stats);
    if (poll()) return cancelled_result();

    if (tagged_path) {
        // Past the deadline only the alignment of the tagged blocks is skipped.
        bool alignment_skipped = false;
        TaggedResult tagged = build_from_struct_tree(
            model, lines, word_gap_ratio, run_options, document.warnings, [&] {
                alignment_skipped = out_of_time();
                return !alignment_skipped;
            },
            &stats, &*contents);
        // Has to come before the look at accepted: a cancelled tree build also returns accepted as
        // false and would otherwise be taken for a rejected tree.
        if (poll()) return cancelled_result();
        if (tagged.accepted) {
            document.blocks = std::move(tagged.blocks);
            document.used_struct_tree = true;
            if (stats.pages_uncut_for_time > 0 || alignment_skipped)
                document.warnings.push_back("structure_timeout");
            return document;
        }
        document.warnings.push_back("struct_tree_rejected");
    }
    // Measured over all lines, before the footnotes are extracted.
    const float body_size = estimate_body_font_size(lines, model);
    InlineStyleContext context = index_page_decorations(model, word_gap_ratio, run_options);
    std::vector<StructuredBlock> notes =
        extract_footnotes(lines, model, body_size, context, run_options);
    if (poll()) return cancelled_result();
    std::vector<LayoutBlock> blocks = group_lines_into_blocks(lines, model, context, run_options);
    if (poll()) return cancelled_result();
    // Past the deadline the refining passes are skipped; notes, blocks and image placement
    // still run, so no text or image is lost for time. The passes join their slots as they land.
    bool refining_skipped = false;
    // Latched like the cancel flag: after the first refusal the later passes are refused as well,
    // and the flag leads to the timeout warning below.
    const auto may_refine = [&] {
        if (!refining_skipped && out_of_time()) refining_skipped = true;
        return !refining_skipped;
    };
    if (may_refine()) {
        split_caption_blocks(blocks, lines, model, context, run_options);
        detect_contents_entries(blocks, lines, model, context, run_options);
    }
    place_images(blocks, lines, model, body_size, run_options);
    if (poll()) return cancelled_result();
    // Headings first take tentative levels for numbered body-size lines; lists then take
    // what they prove to be items, and the levels are confirmed or resolved again.
    HeadingCandidates headings;
    // Decided once, because the tentative heading levels must still be resolved by
    // assign_heading_levels even if the time runs out before the lists.
    const bool refine_headings = may_refine();
    if (refine_headings)
        headings = detect_headings(blocks, lines, model, body_size, word_gap_ratio, run_options);
    if (poll()) return cancelled_result();
    if (refine_headings && may_refine()) detect_lists(blocks, lines, model, context, run_options);
    if (poll()) return cancelled_result();
    if (refine_headings) assign_heading_levels(blocks, headings, run_options);
    if (may_refine()) detect_alignment(blocks, lines, run_options);
    if (poll()) return cancelled_result();

    if (context.budget_exhausted) document.warnings.push_back("inline_budget_exhausted");
    if (stats.pages_uncut_for_time > 0 || refining_skipped)
        document.warnings.push_back("structure_timeout");
    for (LayoutBlock& block : blocks) {
        // Blocks left without text, items or an image are not written.
        if (block.runs.empty() && block.items.empty() && block.kind != BlockKind::image) continue;
        document.blocks.push_back(to_structured(block));
    }
    // Notes follow the whole body, whatever page they come from.
    for (StructuredBlock& note : notes) document.blocks.push_back(std::move(note));
    return document;
}

}  // namespace pdfimport
