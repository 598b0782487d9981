#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/view/CellFitCache.h"
#include "editor/layout/LineLayout.h"

namespace qel_app {

// x at which continuation rows start for a wrap-indent mode (0 none, 1 same, 2 deeper),
// clamped to [0, wrap_width / 2].
double wrap_indent(std::string_view line, double wrap_width, double space_advance,
                   std::int32_t tab_width, std::int32_t mode);

// Advances of printable ASCII in one font as Qt shapes them, kept for the whole process.
struct AsciiAdvances;
// Words of one font shaped alone, kept per thread across lines and jobs.
struct WordShapes;

// Shapes lines of at most 8192 bytes with QTextLayout. A line of printable ASCII and tabs is
// broken from the font's shaped advances instead, by the same rules, with the same results:
// advances of character pairs, or for a font with ligatures those of each word shaped alone.
// One per background job; never shared between threads.
class QtLineShaper {
  public:
    static constexpr std::uint64_t kLongestShapedLine = 8192;

    QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid);

    editor::layout::LineLayout layout_line(std::string_view line, float wrap_width,
                                           std::int32_t wrap_indent_mode);
    // Rows layout_line would make, at least 1.
    std::uint32_t count_rows(std::string_view line, float wrap_width,
                             std::int32_t wrap_indent_mode);

    // The same, every line through QTextLayout.
    editor::layout::LineLayout layout_line_shaped(std::string_view line, float wrap_width,
                                                  std::int32_t wrap_indent_mode);
    std::uint32_t count_rows_shaped(std::string_view line, float wrap_width,
                                    std::int32_t wrap_indent_mode);

    double space() const { return space_; }
    double cell() const { return cell_; }
    // False when the font's ASCII cannot be laid out from its advances (shaping beyond pairs).
    bool breaks_ascii() const;

  private:
    struct Row {
        std::uint32_t length = 0;     // text length with the trailing spaces
        std::int32_t text_width = 0;  // 1/64 px, as the layout measures it for wrapping
    };

    QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid,
                 std::shared_ptr<const AsciiAdvances> advances);
    static std::shared_ptr<const AsciiAdvances> advances_for(const QFont& font);
    static bool reproduces_layout(const QFont& font,
                                  const std::shared_ptr<const AsciiAdvances>& advances);

    void prepare(QTextLayout& layout, const QString& text);
    bool fits_in_cells(std::string_view line, float wrap_width) const;
    // Fills the per-character advances and break opportunities; false for a line to shape.
    bool read_ascii(std::string_view line);
    // The advances, bearings and clusters of the line's words from the word cache.
    bool read_words(std::string_view line);
    // Marks the break opportunities of `text` (a stretch of the line at `at`) as found alone.
    void mark_breaks(std::string_view text, std::size_t at);
    std::int32_t tab_advance(std::int32_t x) const;
    // How far from the row's start QTextLayout places the tabs of a row that starts at `from`:
    // it steps back from the end of the row's first run by one glyph per character before the
    // row, which past a ligature is not the row's start. False when it would step past the run.
    bool tab_shift(std::string_view line, std::size_t from, std::int32_t& shift);
    Row ascii_row(std::string_view line, std::size_t from, std::int32_t width, bool anywhere) const;
    template <typename Visit>
    void ascii_rows(std::string_view line, float wrap_width, double indent, Visit&& visit) const;

    QFont font_;
    std::int32_t tab_width_ = 4;
    double space_ = 0;
    double cell_ = 0;
    bool ascii_in_cells_ = false;  // every printable ASCII character advances by one cell
    CellFitCache fit_cache_;
    std::shared_ptr<const AsciiAdvances> advances_;
    std::int32_t tab_stop_ = 0;  // 1/64 px
    bool latin_ = false;         // the line read has a letter: Qt shapes it as Latin
    std::vector<std::int32_t> advance_;
    std::vector<std::uint8_t> breaks_;
    // Lines read from words: each character's glyph bearing, and 1 where the glyph of the
    // character also holds the next one (a ligature), which no row break may split.
    std::vector<std::int32_t> bearing_;
    std::vector<std::uint8_t> joined_;
    std::vector<std::int32_t> run_glyphs_;
    std::vector<std::string_view> missing_;                     // new words of the line read
    std::vector<std::pair<std::size_t, std::size_t>> pending_;  // where they stand in it
    std::shared_ptr<WordShapes> words_;
};

}  // namespace qel_app
