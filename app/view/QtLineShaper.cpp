#include "app/view/QtLineShaper.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/view/QtGraphemeSegmenter.h"

namespace qel_app {

namespace {

constexpr double kCellTolerance = 0.01;
// Room left over by a line counted as fitting in cells, against rounding in the layout.
constexpr double kCellMargin = 1.0;

// Grapheme boundaries of `text` (0 and its length included) and the byte offset of each UTF-16
// index: a cluster's inner indices map to the cluster's start.
struct ClusterMap {
    std::vector<qsizetype> bounds;
    std::vector<std::uint64_t> offsets;
};

ClusterMap map_clusters(const DecodedLine& line) {
    ClusterMap map;
    const qsizetype size = line.text.size();
    map.offsets.resize(static_cast<std::size_t>(size) + 1);
    map.bounds.push_back(0);
    // Below U+0300 only CR LF joins: every other character is a cluster of its own.
    const bool simple = std::all_of(line.text.begin(), line.text.end(), [](QChar c) {
        return c.unicode() < 0x300 && c.unicode() != '\r';
    });
    if (simple) {
        for (qsizetype i = 0; i < size; ++i) {
            map.offsets[static_cast<std::size_t>(i)] = line.starts[static_cast<std::size_t>(i)];
            map.bounds.push_back(i + 1);
        }
        map.offsets[static_cast<std::size_t>(size)] = line.starts.back();
        return map;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.text);
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start || end > size) end = size;
        const std::uint64_t at = line.starts[static_cast<std::size_t>(start)];
        for (qsizetype i = start; i < end; ++i) map.offsets[static_cast<std::size_t>(i)] = at;
        map.bounds.push_back(end);
        start = end;
    }
    map.offsets[static_cast<std::size_t>(size)] = line.starts.back();
    return map;
}

}  // namespace

double wrap_indent(std::string_view line, double wrap_width, double space_advance,
                   std::int32_t tab_width, std::int32_t mode) {
    if (mode != 1 && mode != 2) return 0;
    const double stop = tab_width * space_advance;
    double x = 0;
    for (const char ch : line) {
        if (ch == ' ') {
            x += space_advance;
        } else if (ch == '\t') {
            x = stop > 0 ? (std::floor(x / stop) + 1) * stop : x + space_advance;
        } else {
            break;
        }
    }
    if (mode == 2) x += stop;
    return std::clamp(x, 0.0, std::max(0.0, wrap_width * 0.5));
}

QtLineShaper::QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid)
    : font_(font), tab_width_(tab_width) {
    space_ = QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
    cell_ = cell_grid && is_monospace(font_) ? space_ : 0;
    if (cell_ > 0) {
        const QFontMetricsF metrics(font_);
        ascii_in_cells_ = true;
        for (char16_t c = 0x20; c < 0x7F && ascii_in_cells_; ++c)
            ascii_in_cells_ =
                std::abs(metrics.horizontalAdvance(QChar(c)) - cell_) < kCellTolerance;
    }
}

bool QtLineShaper::fits_in_cells(std::string_view line, float wrap_width) const {
    if (!ascii_in_cells_) return false;
    // Spaces at the end hang past the wrap width instead of starting a row.
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    std::uint64_t column = 0;
    for (const char ch : line.substr(0, end)) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\t' && tab_width_ > 0) {
            const auto t = static_cast<std::uint64_t>(tab_width_);
            column += t - column % t;
        } else if (b >= 0x20 && b < 0x7F) {
            ++column;
        } else {
            return false;
        }
    }
    return static_cast<double>(column) * cell_ + kCellMargin <= wrap_width;
}

namespace {

// Lays the text out in rows: the first `wrap_width` wide at 0, the others narrower at `indent`.
void run_layout(QTextLayout& layout, float wrap_width, double indent) {
    layout.beginLayout();
    double y = 0;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (n == 0) {
            line.setLineWidth(wrap_width);
            line.setPosition(QPointF(0, y));
        } else {
            line.setLineWidth(wrap_width - indent);
            line.setPosition(QPointF(indent, y));
        }
        y += line.height();
    }
    layout.endLayout();
}

}  // namespace

void QtLineShaper::prepare(QTextLayout& layout, const QString& text) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The direction the layout would detect, found once: left automatic, every x query of the
    // layout scans the text for it again.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setTabStopDistance(tab_width_ * space_);
    layout.setTextOption(option);
    if (cell_ > 0) layout.setFormats(cell_grid_formats(fit_cache_, text, font_, cell_));
}

editor::layout::LineLayout QtLineShaper::layout_line(std::string_view line, float wrap_width,
                                                     std::int32_t wrap_indent_mode) {
    editor::layout::LineLayout out;
    const DecodedLine decoded = decode_line(line);
    const ClusterMap map = map_clusters(decoded);
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    out.width = wrap_width;
    out.indent = static_cast<float>(indent);
    out.window_start = 0;
    out.window_end = line.size();

    QTextLayout layout(decoded.text, font_);
    // Keeps the shaped glyphs after endLayout; otherwise every cursorToX below shapes again.
    layout.setCacheEnabled(true);
    prepare(layout, decoded.text);
    run_layout(layout, wrap_width, indent);
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine text_line = layout.lineAt(n);
        const qsizetype from = text_line.textStart();
        const qsizetype to =
            std::min<qsizetype>(from + text_line.textLength(), decoded.text.size());
        editor::layout::LayoutRow row;
        row.start = map.offsets[static_cast<std::size_t>(from)];
        row.end = map.offsets[static_cast<std::size_t>(to)];
        row.indent = n == 0 ? 0.0f : out.indent;
        const double x0 = text_line.cursorToX(static_cast<int>(from));
        row.x_stops.push_back(0);
        row.offset_stops.push_back(row.start);
        auto b = std::upper_bound(map.bounds.begin(), map.bounds.end(), from);
        for (; b != map.bounds.end(); ++b) {
            const qsizetype at = std::min(*b, to);
            row.x_stops.push_back(
                static_cast<float>(text_line.cursorToX(static_cast<int>(at)) - x0));
            row.offset_stops.push_back(map.offsets[static_cast<std::size_t>(at)]);
            if (at >= to) break;
        }
        row.width = row.x_stops.back();
        out.rows.push_back(std::move(row));
    }
    if (out.rows.empty()) {
        editor::layout::LayoutRow row;
        row.x_stops.push_back(0);
        row.offset_stops.push_back(0);
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::uint32_t QtLineShaper::count_rows(std::string_view line, float wrap_width,
                                       std::int32_t wrap_indent_mode) {
    // Shaping a line that fits in one row only to find that out is most of a sweep's work.
    if (fits_in_cells(line, wrap_width)) return 1;
    const DecodedLine decoded = decode_line(line);
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    QTextLayout layout(decoded.text, font_);
    prepare(layout, decoded.text);
    std::uint32_t rows = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine text_line = layout.createLine();
        if (!text_line.isValid()) break;
        text_line.setLineWidth(rows == 0 ? wrap_width : wrap_width - indent);
        ++rows;
    }
    layout.endLayout();
    return std::max<std::uint32_t>(rows, 1);
}

}  // namespace qel_app
