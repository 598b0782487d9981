#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <string_view>

#include "app/view/CellFitCache.h"
#include "editor/layout/LineLayout.h"

namespace qel_app {

// x at which continuation rows start for a wrap-indent mode (0 none, 1 same, 2 deeper),
// clamped to [0, wrap_width / 2].
double wrap_indent(std::string_view line, double wrap_width, double space_advance,
                   std::int32_t tab_width, std::int32_t mode);

// Shapes lines of at most 8192 bytes with QTextLayout. One per background job; never shared
// between threads.
class QtLineShaper {
  public:
    static constexpr std::uint64_t kLongestShapedLine = 8192;

    QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid);

    editor::layout::LineLayout layout_line(std::string_view line, float wrap_width,
                                           std::int32_t wrap_indent_mode);
    // Rows layout_line would make, at least 1.
    std::uint32_t count_rows(std::string_view line, float wrap_width,
                             std::int32_t wrap_indent_mode);

    double space() const { return space_; }
    double cell() const { return cell_; }

  private:
    void prepare(QTextLayout& layout, const QString& text);
    bool fits_in_cells(std::string_view line, float wrap_width) const;

    QFont font_;
    std::int32_t tab_width_ = 4;
    double space_ = 0;
    double cell_ = 0;
    bool ascii_in_cells_ = false;  // every printable ASCII character advances by one cell
    CellFitCache fit_cache_;
};

}  // namespace qel_app
