#pragma once

// Paints the text view's rows: a frame gathers once what every row needs (the rows in the
// exposed area, the ranges and carets near them, settings read once), then each visible row is
// painted alone: range fills, bracket boxes, its text from the shaped-line cache or drawn
// plainly from the row map, whitespace and line-break marks. Carets, squiggles, fold marks and
// the gutter follow over the whole frame. What a frame needs again the next time (its vectors,
// pens, the gutter's shaped line numbers) is kept, so a repaint after a keystroke allocates
// almost nothing.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/view/ShapedLineCache.h"
#include "app/view/ViewTypes.h"
#include "editor/layout/RowMap.h"

namespace qel_app {

class TextView;

class TextRowRenderer {
  public:
    struct Frame {
        QPainter* painter = nullptr;
        QRect area;
        std::int64_t first = 0;  // the row at the top of the viewport
        std::int64_t end = 0;    // past the last row that may show
        int hv = 0;
        int vw = 0;
        int vh = 0;
        int text_width = 0;
        std::uint32_t lines = 0;
        std::uint32_t caret_line = 0;
        bool current_line = false;
        bool eol_markers = false;
        int whitespace_mode = 0;
        bool whitespace = false;
        int space = 0;     // the measurer's space advance
        qreal height = 0;  // the font's height
        QColor whitespace_color;
        qreal pen_width = 0;
        QPen whitespace_pen;
        int widest_before = 0;
        // The rows in the exposed area and the document stretch they show.
        std::vector<std::pair<std::int64_t, editor::layout::RowPosition>> rows;
        std::vector<std::size_t> occurrence_ids;
        std::vector<std::size_t> match_ids;
        std::vector<TextRange> selected;
        std::optional<std::pair<std::int64_t, int>> primary;
        std::uint64_t primary_caret = 0;
        int preedit_width = 0;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> brackets;
        ShapedLineCache::Shaping shaping;
        // The line of the row painted last: its start, end and line-break bytes.
        std::uint32_t cached_line = 0xFFFFFFFFu;
        std::uint64_t line_begin = 0;
        std::uint64_t content = 0;
        int break_bytes = 0;

        int top_of(std::int64_t row, int line_height) const {
            return static_cast<int>((row - first) * line_height);
        }
    };

    explicit TextRowRenderer(TextView& view) : view_(view) {}

    // Needs a document, a row map and a positive line height. The frame is the renderer's own,
    // valid until the next call.
    Frame& begin_frame(QPainter& painter, const QRect& area);
    // The marked line and the caret lines' bands, under the rows.
    void paint_line_bands(Frame& frame);
    void paint_row(Frame& frame, std::int64_t row, const editor::layout::RowPosition& rp);
    void paint_carets(Frame& frame);
    void paint_diagnostics(Frame& frame);
    void paint_fold_marks(Frame& frame);
    void paint_gutter(Frame& frame);

  private:
    bool meets(const Frame& frame, int top) const;
    int x_at(const Frame& frame, const editor::layout::RowPosition& rp, std::uint64_t column) const;
    void load_line(Frame& frame, std::uint32_t line);
    void paint_fills(Frame& frame, const editor::layout::RowPosition& rp, int top);
    void paint_brackets(Frame& frame, const editor::layout::RowPosition& rp, int top);
    void paint_text(Frame& frame, const editor::layout::RowPosition& rp, int top, bool preedit_row);
    void paint_whitespace(Frame& frame, const editor::layout::RowPosition& rp, int top,
                          bool preedit_row);
    void paint_eol(Frame& frame, const editor::layout::RowPosition& rp, int top, bool preedit_row);
    struct GutterPass;
    void paint_gutter_row(Frame& frame, std::int64_t row, const editor::layout::RowPosition& rp,
                          const GutterPass& pass);
    void draw_row_plain(QPainter& painter, const editor::layout::RowPosition& row,
                        const std::vector<SyntaxSpan>* spans, int x_origin, int top);
    void draw_segment(QPainter& painter, const editor::layout::RowPosition& row, std::uint64_t a,
                      std::uint64_t b, std::int32_t syntax_class, int x_origin, int top);
    void draw_preedit(QPainter& painter, int x, int y);
    int preedit_x(int n) const;
    QColor match_color(bool current) const;

    // A pen of one colour, made again only when the colour changes: QPainter::setPen(QColor)
    // makes a new pen each call.
    static const QPen& pen_of(QPen& pen, const QColor& color);
    // The shaped number of a line (1-based) and its advance; shaped once while it stays near
    // the painted lines in the same font.
    struct GutterNumber {
        std::unique_ptr<QTextLayout> layout;
        qreal advance = 0;
    };
    const GutterNumber& gutter_number(std::uint32_t number, const QFontMetricsF& metrics);
    void keep_gutter_numbers_near(std::uint32_t low, std::uint32_t high);

    TextView& view_;
    Frame frame_;
    QPen text_pen_;
    QPen gutter_pen_;
    QPen caret_line_pen_;
    QPen accent_pen_;
    QFont gutter_font_;
    std::unordered_map<std::uint32_t, GutterNumber> gutter_numbers_;
    // Plain row drawing: the visible window of the row being drawn and the last class drawn.
    struct PlainRowState {
        std::uint64_t line_start = 0;
        std::uint64_t window_begin = 0;
        std::string bytes;
        std::int32_t last_class = -1;
        bool monospace = false;
    };
    PlainRowState plain_;
};

}  // namespace qel_app
