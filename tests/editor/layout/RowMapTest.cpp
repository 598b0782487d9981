#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/Document.h"
#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowBreaking.h"
#include "editor/layout/RowMap.h"
#include "tests/editor/TempDir.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace editor::layout {
namespace {

using test::TestSegmenter;

// Monospace advances of 10 px per column, with a font key the test can bump.
class KeyedMeasurer : public IWidthMeasurer {
  public:
    float space_advance() const override { return space; }
    float measure(std::string_view cluster) const override {
        return static_cast<float>(cluster_columns(cluster)) * 10;
    }
    std::uint64_t metrics_key() const override { return key; }
    float space = 10;
    std::uint64_t key = 1;
};

LineWords count_words(std::string_view line, const IGraphemeSegmenter& segmenter,
                      std::int32_t tab_width) {
    return measure_line(line, segmenter, tab_width);
}

struct Fixture {
    explicit Fixture(std::string text, std::int32_t tab = 4) {
        doc.set_text(std::move(text), encoding::TextEncoding::Utf8);
        map = std::make_unique<RowMap>(&doc, &measurer, &segmenter, tab);
        sub = doc.add_listener([this](const Document::Change& c) { map->on_change(c); });
    }
    // Rows of a line as the whole-line breaker counts them at the map's current width.
    std::uint32_t exact_rows(std::uint32_t line) {
        return count_rows(map->line_text(line), map->wrap_width(), measurer, segmenter, 4,
                          WrapIndent::None, false);
    }
    Document doc;
    KeyedMeasurer measurer;
    TestSegmenter segmenter;
    std::unique_ptr<RowMap> map;
    Document::Subscription sub;
};

// Lines of 0 to 96 letters without break opportunities, so that an estimate from the length
// is exact at any width.
std::string letters_text(std::uint32_t lines) {
    std::string text;
    text.reserve(lines * 50ull);
    for (std::uint32_t i = 0; i < lines; ++i) {
        text.append((i * 37u) % 97u, static_cast<char>('a' + i % 26));
        if (i + 1 < lines) text.push_back('\n');
    }
    return text;
}

TEST(RowMap, EmptyDocumentAndSettings) {
    Fixture f("");
    EXPECT_EQ(1u, f.map->rows().line_count());
    EXPECT_EQ(1, f.map->rows().total);
    EXPECT_EQ(1e9f, f.map->wrap_width());
    EXPECT_EQ(100'000'000u, f.map->columns_per_row());

    const auto layout_gen = f.map->layout_generation();
    f.map->set_tab_width(0);
    EXPECT_EQ(4u, f.map->tab_width());
    f.map->set_tab_width(-3);
    EXPECT_EQ(layout_gen, f.map->layout_generation());
    f.map->set_tab_width(8);
    EXPECT_EQ(layout_gen + 1, f.map->layout_generation());

    f.measurer.space = 0;
    EXPECT_EQ(1u, f.map->columns_per_row());
    f.measurer.space = 10;

    const auto indent_gen = f.map->indent_generation();
    f.map->set_wrap_indent(1);
    f.map->set_wrap_indent(1);
    EXPECT_EQ(indent_gen + 1, f.map->indent_generation());

    // Reindexing and encoding changes leave every stamp alone.
    const auto text_gen = f.map->text_generation();
    f.map->on_change({Document::Change::Reindexed, 0, {}});
    f.map->on_change({Document::Change::EncodingChanged, 0, {}});
    EXPECT_EQ(text_gen, f.map->text_generation());
    EXPECT_EQ(layout_gen + 2, f.map->layout_generation());
}

TEST(RowMap, MillionLinesWithWrapFoldsAndBatches) {
    const std::uint32_t n = 1'000'000;
    Fixture f(letters_text(n));
    ASSERT_EQ(n, f.doc.table().line_count());
    EXPECT_EQ(n, f.map->rows().total);  // wrap off: a row per line
    EXPECT_TRUE(f.map->rows().uniform());

    f.map->set_wrap(true);
    f.map->set_wrap_width(200);  // 20 columns
    EXPECT_EQ(20u, f.map->columns_per_row());
    std::int64_t expected = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        expected += std::max<std::uint32_t>(1, ((i * 37u) % 97u + 19) / 20);
    EXPECT_EQ(expected, f.map->rows().total);
    EXPECT_FALSE(f.map->rows().uniform());

    // Folds: collapsing lines 10..20 hides 11..20.
    ASSERT_TRUE(f.map->set_folds(FoldSet({{10, 20}}, n)));
    EXPECT_FALSE(f.map->set_folds(FoldSet({{10, 20}}, n)));
    for (std::uint32_t l = 11; l <= 20; ++l) EXPECT_EQ(0u, f.map->rows().rows_of_line(l));
    EXPECT_EQ(f.map->first_row_of_line(10), f.map->first_row_of_line(15));
    EXPECT_EQ(f.map->first_row_of_line(10), f.map->row_of(15, 3));

    // A row-count batch refines lines and stores 0 for hidden ones.
    const std::uint64_t gen = f.map->text_generation();
    const std::vector<std::uint32_t> counts(30, 7);
    EXPECT_EQ(30u, f.map->apply_row_counts(5, counts, gen, f.map->wrap_width(), 1,
                                           f.map->indent_generation()));
    EXPECT_EQ(7u, f.map->rows().rows_of_line(5));
    EXPECT_EQ(0u, f.map->rows().rows_of_line(15));
    // Beyond the end of the document the batch is cut.
    EXPECT_EQ(2u, f.map->apply_row_counts(n - 2, counts, gen, f.map->wrap_width(), 1,
                                          f.map->indent_generation()));

    // Stale batches change nothing.
    const std::int64_t total = f.map->rows().total;
    const float w = f.map->wrap_width();
    const std::uint64_t ig = f.map->indent_generation();
    EXPECT_EQ(0u, f.map->apply_row_counts(100, counts, gen - 1, w, 1, ig));
    EXPECT_EQ(0u, f.map->apply_row_counts(100, counts, gen, std::nextafter(w, 1e9f), 1, ig));
    EXPECT_EQ(0u, f.map->apply_row_counts(100, counts, gen, w, 2, ig));
    EXPECT_EQ(0u, f.map->apply_row_counts(100, counts, gen, w, 1, ig + 1));
    LineLayout stale = break_rows("x", w, f.measurer, f.segmenter, 4, WrapIndent::None, false);
    EXPECT_FALSE(f.map->apply_layout(100, stale, gen - 1, w, 1, ig));
    EXPECT_FALSE(f.map->apply_layout(100, stale, gen, w + 0.001f, 1, ig));
    EXPECT_FALSE(f.map->apply_layout(n, stale, gen, w, 1, ig));
    EXPECT_EQ(total, f.map->rows().total);

    // A fresh layout batch is taken and sets the line's count.
    LineLayout three =
        break_rows(std::string(50, 'q'), w, f.measurer, f.segmenter, 4, WrapIndent::None, false);
    ASSERT_EQ(3u, three.rows.size());
    EXPECT_TRUE(f.map->apply_layout(100, three, gen, w, 1, ig));
    EXPECT_EQ(3, f.map->cached_rows(100));
    EXPECT_EQ(3u, f.map->rows().rows_of_line(100));

    // A font change makes the cached layout stale and refuses batches of the old key.
    f.measurer.key = 2;
    EXPECT_EQ(-1, f.map->cached_rows(100));
    EXPECT_EQ(0u, f.map->apply_row_counts(100, counts, gen, w, 1, ig));
    EXPECT_EQ(30u, f.map->apply_row_counts(100, counts, gen, w, 2, ig));

    // Wrap off again: one row per visible line.
    f.map->set_wrap(false);
    EXPECT_EQ(n - 10, f.map->rows().total);
    EXPECT_TRUE(f.map->rows().uniform());
    EXPECT_EQ(999'989, f.map->first_row_of_line(n - 1));
    const RowPosition last = f.map->row_position(1'000'000'000);
    EXPECT_EQ(n - 1, last.line);
}

// Without wrapping, rows follow the visible lines with no count per line, through folds and edits
// of any size, and row-count batches are refused.
TEST(RowMap, RowsFollowLinesWithoutCountsWhileNothingWraps) {
    Fixture f(letters_text(200));
    ASSERT_TRUE(f.map->set_folds(FoldSet({{10, 20}, {100, 104}}, 200)));
    EXPECT_TRUE(f.map->rows().uniform());
    EXPECT_EQ(200 - 10 - 4, f.map->rows().total);
    f.doc.insert(0, "a\nb\nc\n");  // three lines above the folds; the view moves them next
    f.doc.insert(f.doc.table().line_start(50), "xyz");
    f.doc.erase(f.doc.table().line_start(150),
                f.doc.table().line_start(160) - f.doc.table().line_start(150));
    EXPECT_TRUE(f.map->rows().uniform());
    EXPECT_EQ(193u, f.map->rows().line_count());
    EXPECT_EQ(0u, f.map->rows().rows_of_line(23));
    EXPECT_EQ(1u, f.map->rows().rows_of_line(24));
    EXPECT_EQ(0u, f.map->rows().rows_of_line(104));
    EXPECT_EQ(193 - 14, f.map->rows().total);
    // Counts of one row or none keep the runs; more turn them into per-line counts.
    const std::vector<std::uint32_t> ones(5, 1);
    EXPECT_EQ(5u, f.map->apply_row_counts(0, ones, f.map->text_generation(), f.map->wrap_width(), 1,
                                          f.map->indent_generation()));
    EXPECT_TRUE(f.map->rows().uniform());
}

// A mapped file whose newlines are still being found counts a row per line even with wrapping.
TEST(RowMap, HugeModeRowsFollowLines) {
    editor::test::TempDir dir;
    std::string text;
    for (int i = 0; i < 400; ++i) text += std::string(100, 'w') + "\n";
    DocumentOpenLimits limits;
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 512;
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("huge.txt", text), std::nullopt, limits));
    ASSERT_TRUE(doc.table().huge_mode());
    KeyedMeasurer measurer;
    TestSegmenter segmenter;
    RowMap map(&doc, &measurer, &segmenter, 4);
    map.set_wrap(true);
    map.set_wrap_width(200);
    EXPECT_TRUE(map.rows().uniform());
    EXPECT_EQ(doc.table().line_count(), map.rows().total);
}

// A mapped file counts rows from its average line length without reading lines: one estimate
// for every line but the measured, the laid-out and the hidden ones, which keep their own.
TEST(RowMap, MappedRecountKeepsMeasuredLaidOutAndHiddenLines) {
    editor::test::TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::string(i % 7 == 0 ? 250 : 30, 'w') + "\n";
    DocumentOpenLimits limits;
    limits.map_bytes = 64;
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("mapped.txt", text), std::nullopt, limits));
    ASSERT_TRUE(doc.table().mapped());
    ASSERT_FALSE(doc.table().huge_mode());
    KeyedMeasurer measurer;
    TestSegmenter segmenter;
    RowMap map(&doc, &measurer, &segmenter, 4);
    map.set_wrap(true);
    map.set_wrap_width(600);  // 60 columns
    map.set_row_counter(&count_words);
    const std::uint32_t n = doc.table().line_count();
    const std::uint64_t average = doc.table().size() / n;
    const std::uint32_t guess = static_cast<std::uint32_t>((average + 59) / 60);
    EXPECT_EQ(std::vector<std::uint32_t>(n, guess), map.rows().per_line());

    std::vector<LineWords> batch;
    for (std::uint32_t i = 0; i < 100; ++i)
        batch.push_back(measure_line(std::string(130 + i, 'z'), segmenter, 4));
    ASSERT_EQ(100u, map.apply_word_batch(1000, batch, map.text_generation(), 4));
    const std::uint32_t laid_out = map.line_layout(7).rows.size();  // 250 letters: 5 rows
    ASSERT_EQ(5u, laid_out);
    map.set_folds(FoldSet({{2000, 2100}, {1050, 1060}}, n));
    std::vector<std::uint32_t> want(n, guess);
    for (std::uint32_t i = 0; i < 100; ++i) want[1000 + i] = (130 + i + 59) / 60;
    want[7] = laid_out;
    for (std::uint32_t l = 1051; l <= 1060; ++l) want[l] = 0;
    for (std::uint32_t l = 2001; l <= 2100; ++l) want[l] = 0;
    EXPECT_EQ(want, map.rows().per_line());
    std::int64_t total = 0;
    for (std::uint32_t c : want) total += c;
    EXPECT_EQ(total, map.rows().total);
    // An edit after it splices into the flat counts like into any others.
    const auto sub = doc.add_listener([&](const Document::Change& c) { map.on_change(c); });
    doc.insert(doc.table().line_start(1500), "x\ny\n");
    ASSERT_EQ(n + 2, map.rows().line_count());
    EXPECT_EQ(1u, map.rows().rows_of_line(1500));  // "x", measured by the edit
    EXPECT_EQ(1u, map.rows().rows_of_line(1502));  // the old line 1500, measured again
    EXPECT_EQ(want[1001], map.rows().rows_of_line(1001));
    EXPECT_EQ(want[7], map.rows().rows_of_line(7));
    EXPECT_EQ(guess, map.rows().rows_of_line(1600));
}

// A batch made before edits still lands on the lines it measured: the lines an edit touched
// drop out and later ones move with the edit; without the whole history it lands nowhere.
TEST(RowMap, BatchesFollowTheEditsSinceTheyWereMade) {
    Fixture f(letters_text(200));
    f.map->set_wrap(true);
    f.map->set_wrap_width(600);
    f.map->set_row_counter(&count_words);
    const std::uint64_t g0 = f.map->text_generation();
    const auto pieces = [&](std::uint64_t generation) {
        return f.map->batch_pieces(40, 20, generation);
    };
    using Pieces = std::vector<BatchPiece>;
    EXPECT_EQ(Pieces({{40, 0, 20}}), *pieces(g0));
    struct Step {
        const char* what;
        std::function<void()> edit;
        Pieces want;  // the batch [40, 60) of generation g0 afterwards
    };
    const Step steps[] = {
        {"two lines inserted at line 50",
         [&] { f.doc.insert(f.doc.table().line_start(50), "\n\n"); },
         {{40, 0, 10}, {53, 11, 9}}},
        {"lines 10 and 11 joined",
         [&] { f.doc.erase(f.doc.table().line_start(11) - 1, 1); },
         {{39, 0, 10}, {52, 11, 9}}},
        {"a letter typed on line 45",
         [&] { f.doc.insert(f.doc.table().line_start(45), "q"); },
         {{39, 0, 6}, {46, 7, 3}, {52, 11, 9}}},
        {"lines 0 to 58 joined into one",
         [&] { f.doc.erase(0, f.doc.table().line_start(58)); },
         {{1, 18, 2}}},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = f.map->text_generation();
        step.edit();
        EXPECT_EQ(before + 1, f.map->text_generation()) << step.what;
        EXPECT_EQ(step.want, *pieces(g0)) << step.what;
    }
    EXPECT_EQ(Pieces({{40, 0, 20}}), *pieces(f.map->text_generation()));
    EXPECT_EQ(std::nullopt, pieces(g0 - 1));
    EXPECT_EQ(std::nullopt, pieces(f.map->text_generation() + 1));
    // Pieces past the document's end (200 + 2 - 1 - 58 lines) are cut.
    ASSERT_EQ(143u, f.doc.table().line_count());
    EXPECT_EQ(Pieces({{135, 0, 8}}), *f.map->batch_pieces(135, 20, f.map->text_generation()));

    // Row counts and words of the first batch land where its lines are now.
    Fixture g(letters_text(200));
    g.map->set_wrap(true);
    g.map->set_wrap_width(600);
    g.map->set_row_counter(&count_words);
    const std::uint64_t h0 = g.map->text_generation();
    g.doc.insert(g.doc.table().line_start(50), "\n\n");
    std::vector<std::uint32_t> counts(20);
    for (std::uint32_t i = 0; i < 20; ++i) counts[i] = 100 + i;
    EXPECT_EQ(19u, g.map->apply_row_counts(40, counts, h0, g.map->wrap_width(), 1,
                                           g.map->indent_generation()));
    EXPECT_EQ(100u, g.map->rows().rows_of_line(40));
    EXPECT_EQ(109u, g.map->rows().rows_of_line(49));
    EXPECT_NE(110u, g.map->rows().rows_of_line(50));
    EXPECT_EQ(111u, g.map->rows().rows_of_line(53));
    EXPECT_EQ(119u, g.map->rows().rows_of_line(61));
    std::vector<LineWords> words;
    for (std::uint32_t i = 0; i < 20; ++i)
        words.push_back(measure_line(std::string(70 + i, 'z'), g.segmenter, 4));
    EXPECT_EQ(19u, g.map->apply_word_batch(40, words, h0, 4));
    EXPECT_EQ(to_stored(words[11]), *g.map->words().entry(53));
    EXPECT_EQ(to_stored(words[9]), *g.map->words().entry(49));
    // A text replaced between, or a reset, leaves older batches nowhere.
    const std::uint64_t h1 = g.map->text_generation();
    g.map->reset();
    EXPECT_EQ(std::nullopt, g.map->batch_pieces(40, 20, h1));
    EXPECT_EQ(0u, g.map->apply_row_counts(40, counts, h1, g.map->wrap_width(), 1,
                                          g.map->indent_generation()));
    const std::uint64_t h2 = g.map->text_generation();
    g.doc.set_text("a\nb\n", encoding::TextEncoding::Utf8);
    EXPECT_EQ(std::nullopt, g.map->batch_pieces(0, 2, h2));
    // Only the last kEditLog edits are kept.
    const std::uint64_t h3 = g.map->text_generation();
    for (std::size_t i = 0; i <= RowMap::kEditLog; ++i) g.doc.insert(0, "x");
    EXPECT_EQ(std::nullopt, g.map->batch_pieces(0, 2, h3));
    EXPECT_TRUE(g.map->batch_pieces(0, 2, h3 + 1).has_value());
}

TEST(RowMap, WordBatchesRefineEstimates) {
    Fixture f(letters_text(2000));
    f.map->set_wrap(true);
    f.map->set_wrap_width(600);  // 60 columns: rows_from_words needs at least 40
    f.map->set_row_counter(&count_words);
    ASSERT_EQ(2000u, f.map->words().line_count());
    EXPECT_EQ(0u, f.map->first_unmeasured_line(0));

    // Words for lines 0..999 with twice the letters of the real lines: their counts follow the
    // words.
    std::vector<LineWords> batch;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        batch.push_back(measure_line(std::string(((i * 37u) % 97u) * 2, 'z'), f.segmenter, 4));
    }
    const std::uint64_t gen = f.map->text_generation();
    EXPECT_EQ(0u, f.map->apply_word_batch(0, batch, gen, 8));      // other tab width
    EXPECT_EQ(0u, f.map->apply_word_batch(0, batch, gen - 1, 4));  // older text
    EXPECT_EQ(1000u, f.map->apply_word_batch(0, batch, gen, 4));
    EXPECT_EQ(1000u, f.map->words().measured_lines());
    EXPECT_EQ(1000u, f.map->first_unmeasured_line(0));
    for (std::uint32_t i : {1u, 5u, 999u}) {
        EXPECT_EQ(std::max<std::uint32_t>(1, ((i * 37u) % 97u * 2 + 59) / 60),
                  f.map->rows().rows_of_line(i))
            << i;
    }
    // A batch after a gap does not move the measured prefix; filling the gap joins both.
    EXPECT_EQ(500u, f.map->apply_word_batch(
                        1500, std::vector<LineWords>(batch.begin(), batch.begin() + 500), gen, 4));
    EXPECT_EQ(1000u, f.map->words().measured_lines());
    EXPECT_EQ(500u, f.map->apply_word_batch(
                        1000, std::vector<LineWords>(batch.begin(), batch.begin() + 500), gen, 4));
    EXPECT_EQ(2000u, f.map->words().measured_lines());

    // The words survive a width change and give the counts of the new width.
    f.map->set_wrap_width(800);
    EXPECT_EQ(std::max<std::uint32_t>(1, (5 * 37 % 97 * 2 + 79) / 80),
              f.map->rows().rows_of_line(5));
    // A tab-width change empties them.
    f.map->set_tab_width(2);
    EXPECT_EQ(0u, f.map->words().measured_lines());
}

// A part of a batch, kept by the caller: its words are stored, and with counts just taken for
// its lines they give no line its rows.
TEST(RowMap, WordBatchPartWithoutEstimates) {
    Fixture f(letters_text(2000));
    f.map->set_wrap(true);
    f.map->set_wrap_width(600);
    f.map->set_row_counter(&count_words);
    std::vector<LineWords> batch;
    for (std::uint32_t i = 0; i < 300; ++i)
        batch.push_back(measure_line(std::string(200 + i, 'z'), f.segmenter, 4));
    const std::uint64_t gen = f.map->text_generation();
    const std::uint32_t before = f.map->rows().rows_of_line(150);
    EXPECT_EQ(100u, f.map->apply_word_batch(0, std::span<const LineWords>(batch).subspan(0, 100),
                                            gen, 4, false));
    EXPECT_EQ(100u, f.map->words().measured_lines());
    EXPECT_EQ(before, f.map->rows().rows_of_line(150));
    const auto words_rows = [&](std::uint32_t i) {
        return rows_from_words(batch[i], 60, WrapIndent::None, 4).value_or(0);
    };
    EXPECT_NE(words_rows(60), f.map->rows().rows_of_line(60));  // not the words' count
    EXPECT_EQ(200u, f.map->apply_word_batch(100, std::span<const LineWords>(batch).subspan(100),
                                            gen, 4));
    EXPECT_EQ(words_rows(250), f.map->rows().rows_of_line(250));  // with estimates
    EXPECT_EQ(300u, f.map->words().measured_lines());
}

TEST(RowMap, LayoutCacheShiftsWithEdits) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    Fixture f(text);
    f.map->set_wrap(true);
    f.map->set_wrap_width(1000);
    for (std::uint32_t l = 0; l < 30; ++l) f.map->line_layout(l);
    ASSERT_EQ(30u, f.map->layouts().size());

    // Two line breaks typed into line 5: only line 5 is dropped, later lines move by +2.
    f.doc.insert(f.doc.table().line_start(5) + 2, "a\nb\nc");
    EXPECT_EQ(29u, f.map->layouts().size());
    EXPECT_EQ(1, f.map->cached_rows(4));
    EXPECT_EQ(-1, f.map->cached_rows(5));
    EXPECT_EQ(-1, f.map->cached_rows(6));
    EXPECT_EQ(-1, f.map->cached_rows(7));
    EXPECT_EQ(1, f.map->cached_rows(8));
    EXPECT_EQ(1, f.map->cached_rows(31));
    EXPECT_EQ(33u, f.map->rows().line_count());
    EXPECT_EQ(33, f.map->rows().total);

    // Erasing two line breaks that start in line 5 drops lines 5..7 and moves later ones by -2.
    for (std::uint32_t l = 5; l < 8; ++l) f.map->line_layout(l);
    const std::uint64_t from = f.doc.table().line_start(5) + 1;
    f.doc.erase(from, f.doc.table().line_start(7) + 1 - from);
    EXPECT_EQ(29u, f.map->layouts().size());
    EXPECT_EQ(-1, f.map->cached_rows(5));
    EXPECT_EQ(1, f.map->cached_rows(6));
    EXPECT_EQ(1, f.map->cached_rows(29));
    EXPECT_EQ(31u, f.map->rows().line_count());

    // An edit inside one line lays out only that line again.
    const auto before = f.map->layout_generation();
    f.doc.insert(f.doc.table().line_start(3), std::string(250, 'w'));
    EXPECT_EQ(before, f.map->layout_generation());
    EXPECT_EQ(3, f.map->cached_rows(3));
    EXPECT_EQ(3u, f.map->rows().rows_of_line(3));
    EXPECT_EQ(33, f.map->rows().total);
}

TEST(RowMap, EditsKeepCountsEqualToAFreshCount) {
    Fixture f(letters_text(3000));
    f.map->set_wrap(true);
    f.map->set_wrap_width(130);
    std::mt19937 rng(7);
    for (int step = 0; step < 300; ++step) {
        const std::uint64_t size = f.doc.table().size();
        const std::uint64_t at = size == 0 ? 0 : rng() % size;
        switch (rng() % 4) {
            case 0:
                f.doc.insert(at, "\n");
                break;
            case 1:
                f.doc.insert(
                    at, std::string(rng() % 30, 'k') + "\n" + std::string(rng() % 30, 'k') + "\n");
                break;
            case 2:
                f.doc.insert(at, std::string(rng() % 40 + 1, 'm'));
                break;
            default:
                f.doc.erase(at, rng() % 120 + 1);
                break;
        }
        RowMap fresh(&f.doc, &f.measurer, &f.segmenter, 4);
        fresh.set_wrap(true);
        fresh.set_wrap_width(130);
        ASSERT_EQ(fresh.rows().per_line(), f.map->rows().per_line()) << "step " << step;
        ASSERT_EQ(fresh.rows().total, f.map->rows().total);
        const std::uint32_t probe = static_cast<std::uint32_t>(rng() % f.doc.table().line_count());
        ASSERT_EQ(fresh.rows().rows_before(probe), f.map->rows().rows_before(probe));
        ASSERT_EQ(fresh.rows().line_of_row(probe), f.map->rows().line_of_row(probe));
    }
    const std::uint32_t line = f.doc.table().line_count() / 2;
    EXPECT_EQ(f.exact_rows(line), f.map->rows().rows_of_line(line));
}

TEST(RowMap, RowQueries) {
    Fixture f("abcdefghij klmnopqrst\nxy\n");
    f.map->set_wrap(true);
    f.map->set_wrap_width(110);  // 11 columns: "abcdefghij " | "klmnopqrst"
    const LineLayout& layout = f.map->line_layout(0);
    ASSERT_EQ(2u, layout.rows.size());
    EXPECT_EQ(11u, layout.rows[0].end);
    EXPECT_EQ(11u, layout.rows[1].start);
    f.map->apply_row_counts(0, std::vector<std::uint32_t>{2}, f.map->text_generation(),
                            f.map->wrap_width(), 1, f.map->indent_generation());

    EXPECT_EQ(0, f.map->row_of(0, 11));  // a boundary belongs to the earlier row
    EXPECT_EQ(1, f.map->row_of(0, 12));
    EXPECT_EQ(2, f.map->row_of(1, 1));

    const RowPosition p = f.map->row_position(1);
    EXPECT_EQ(0u, p.line);
    EXPECT_FALSE(p.first_row);
    EXPECT_EQ(1u, p.key.row);
    EXPECT_EQ(11u, p.start);
    EXPECT_EQ(21u, p.end);

    EXPECT_EQ(110.0f, f.map->x_of(0, 0, 11));
    EXPECT_EQ(30.0f, f.map->x_of(0, 1, 14));
    EXPECT_EQ(0.0f, f.map->x_of(0, 5, 3));
    EXPECT_EQ(14u, f.map->offset_at_x(0, 1, 31));
    EXPECT_EQ(0u, f.map->offset_at_x(0, 9, 31));

    const RowTarget span = f.map->row_span(0, 7, true);
    EXPECT_EQ(1u, span.row);
    EXPECT_EQ(21u, span.offset);

    const RowTarget down = f.map->move_rows(0, 1, 1, 10);
    EXPECT_EQ(1u, down.line);
    EXPECT_EQ(0u, down.row);
    EXPECT_EQ(1u, down.offset);
    const RowTarget past = f.map->move_rows(0, 0, 100, 0);
    EXPECT_EQ(2u, past.line);
    const RowTarget before = f.map->move_rows(1, 0, -100, 0);
    EXPECT_EQ(0u, before.line);

    // With every count 0 there are no rows.
    Fixture empty("");
    empty.map->apply_row_counts(0, std::vector<std::uint32_t>{0}, empty.map->text_generation(),
                                empty.map->wrap_width(), 1, empty.map->indent_generation());
    EXPECT_EQ(0, empty.map->rows().total);
    const RowTarget none = empty.map->move_rows(0, 0, 3, 50);
    EXPECT_EQ(0u, none.line);
    EXPECT_EQ(0u, none.row);
    EXPECT_TRUE(empty.map->row_position(0).first_row);
}

TEST(RowMap, LongLineIsLaidOutFromItsFirstWindowOnly) {
    Fixture f(std::string(3 * kLineWindowBytes, 'x') + "\nend");
    const LineLayout& layout = f.map->line_layout(0);
    EXPECT_EQ(0u, layout.window_start);
    EXPECT_EQ(kLineWindowBytes, layout.window_end);
    ASSERT_EQ(1u, layout.rows.size());
    EXPECT_EQ(kLineWindowBytes, layout.rows[0].end);
    EXPECT_EQ(3 * kLineWindowBytes, f.map->line_text(0).size());
}

// A line of many windows is laid out a window at a time, wherever a query lands, last window
// first: its rows are numbered and its x placed as in the whole line, also after an edit there.
TEST(RowMap, LineOfManyWindowsIsLaidOutWhereAQueryLands) {
    constexpr std::uint64_t kWindow = 64;
    std::string line;
    for (int i = 0; i < 40; ++i) line += "abc de fghij ";
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrap on" : "wrap off");
        Fixture f(line + "\nend");
        f.map->set_window_bytes(kWindow);
        f.map->set_wrap(wrap);
        f.map->set_wrap_width(70);
        const BreakMetrics m{f.measurer, f.segmenter, 4, WrapIndent::None, false, kWindow};
        const auto check = [&](const std::string& text, std::uint64_t at) {
            SCOPED_TRACE(at);
            const float width = f.map->wrap_width();
            const LineLayout whole = break_rows_at(text, at, width, m);
            std::size_t local = whole.rows.size() - 1;
            for (std::size_t i = whole.rows.size(); i-- > 0;)
                if (whole.rows[i].start <= at && at <= whole.rows[i].end) local = i;
            const std::int64_t row =
                wrap ? static_cast<std::int64_t>(rows_before_window(text, at, width, m) + local)
                     : 0;
            ASSERT_EQ(row, f.map->row_of(0, at));
            const RowPosition rp = f.map->row_position(row);
            const LayoutRow& expected = whole.rows[local];
            const std::uint64_t from = wrap ? expected.start : 0;
            EXPECT_EQ(from, rp.start);
            EXPECT_EQ(wrap ? expected.end : text.size(), rp.end);
            EXPECT_EQ(double(at - from) * 10, f.map->x_of(0, rp.key.row, at));
            EXPECT_EQ(at, f.map->offset_at_x(0, rp.key.row, double(at - from) * 10));
        };
        for (const std::uint64_t at :
             {std::uint64_t{line.size()}, std::uint64_t{70}, std::uint64_t{0},
              std::uint64_t{line.size() - 200}, std::uint64_t{300}})
            check(line, at);
        if (wrap) {
            EXPECT_EQ(count_rows(line, 70, m), f.map->rows().rows_of_line(0));
        }
        // Typing at the end keeps the measures of the windows before it.
        f.doc.insert(line.size(), "xy fghij");
        const std::string typed = line + "xy fghij";
        for (const std::uint64_t at :
             {std::uint64_t{typed.size()}, std::uint64_t{typed.size() - 70}, std::uint64_t{5}})
            check(typed, at);
        if (wrap) {
            EXPECT_EQ(count_rows(typed, 70, m), f.map->rows().rows_of_line(0));
        }
        // Columns drawn between two x positions cross a window's end.
        if (!wrap) {
            const auto [a, b] = f.map->columns_between(0, 0, 625, 715);
            EXPECT_EQ(61u, a);
            EXPECT_EQ(72u, b);
        }
    }
}

}  // namespace
}  // namespace editor::layout
