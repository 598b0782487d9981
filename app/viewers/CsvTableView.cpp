/*
 * Draws the model's rows as a scrolling grid and moves an active cell through it. Column widths
 * are summed into column starts, which the scroll range, the hit test and the painting all read,
 * so a change of widths must be followed by update_starts and update_scrollbars. The vertical
 * bar's value is the number of the first data row shown, while the horizontal bar counts pixels.
 * Keys and mouse both end in set_active_cell, which clamps, scrolls and emits the signal.
 */
#include "app/viewers/CsvTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <new>

#include "app/frame/DecimalDigits.h"
#include "app/frame/ThemeManager.h"
#include "app/viewers/CsvModel.h"
#include "editor/SingleByteDecoder.h"

namespace qel_app {

namespace {

// Column widths are bounded in characters, each as wide as the digit 0, and kCellPad pixels are
// added on top.
constexpr int kMinChars = 3;
constexpr int kMaxChars = 60;
constexpr int kCellPad = 20;
constexpr int kSampleRows = 200;

// A quoted field may hold line breaks, but a cell is one line high. Each break character becomes
// one space, so a CR LF pair gives two.
QString without_breaks(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

}  // namespace

CsvTableView::CsvTableView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font(QStringLiteral("Menlo"));
    // The match fails when the family is not installed. If the second family is missing too, the
    // style hint asks for some monospaced font instead.
    if (!font.exactMatch()) {
        font = QFont(QStringLiteral("Consolas"));
        if (!font.exactMatch()) font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    }
    font.setFixedPitch(true);
    font.setPointSize(11);
    setFont(font);
    viewport()->setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    // The row height comes partly from the theme, so a new theme needs the layout computed again
    // and not just a repaint.
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        update_layout();
        viewport()->update();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measure_columns(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
    // The range starts at 1 because row 0 is the fixed header and never scrolls.
    verticalScrollBar()->setRange(1, 1);
    update_layout();
}

QString CsvTableView::decode(const std::string& bytes) const {
    if (model_ != nullptr) {
        const editor::Document& doc = model_->document();
        // Kept bytes of a single-byte encoding: quote, delimiter and line feed are ASCII there,
        // so each cell decodes on its own.
        if (doc.keep_bytes() && editor::SingleByteDecoder::handles(doc.encoding())) {
            std::string utf8;
            editor::SingleByteDecoder decoder(doc.encoding(), true);
            decoder.feed(bytes, utf8);
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        }
    }
    // Bytes that are not valid UTF-8 become replacement characters here, which display_text relies
    // on to trim a split character.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString CsvTableView::display_text(const std::string& field, bool cut) const {
    QString text = without_breaks(decode(field));
    if (cut) {
        // A cut may split a character: drop what did not decode.
        while (!text.isEmpty() && text.back() == QChar(QChar::ReplacementCharacter)) text.chop(1);
        text += QChar(0x2026);
    }
    return text;
}

// The model is not owned: the caller keeps it alive until another one is set. The active cell
// starts on row 1, the first data row, or on row 0 when no data row is known.
void CsvTableView::set_model(const CsvModel* model) {
    model_ = model;
    active_row_ = (model_ != nullptr && model_->row_count() > 1) ? 1 : 0;
    active_column_ = 0;
    // If the bar moves, measure_columns runs at once with the new model and the old widths. It
    // stops at the shorter of the two, and update_layout then replaces those widths.
    verticalScrollBar()->setValue(1);
    horizontalScrollBar()->setValue(0);
    // The scroll ranges need the starts, gutter and row height set by update_layout, and measuring
    // needs the scroll position, so these calls keep this order.
    update_layout();
    update_scrollbars();
    measure_columns();
    viewport()->update();
}

// Keeps the widths already measured and the active cell, unlike set_model, so the grid stays where
// the user left it. Only an active row still on the header moves, to the first data row.
void CsvTableView::rows_grew() {
    if (model_ == nullptr) return;
    if (active_row_ == 0 && model_->row_count() > 1) active_row_ = 1;
    update_gutter();
    update_scrollbars();
    measure_columns();
    viewport()->update();
}

// Makes room for the highest row count known: four digits of 8 px give 4 × 8 + 24 = 56 px. The
// gutter can therefore widen as rows arrive, which is why rows_grew updates it before the scroll
// ranges.
void CsvTableView::update_gutter() {
    const int rows = model_ != nullptr ? model_->row_count() : 0;
    if (model_ != nullptr && model_->column_count() > 0)
        gutter_width_ =
            decimal_digits(static_cast<std::uint64_t>(std::max(rows, 1))) * digit_width_ + 24;
    else
        gutter_width_ = digit_width_ + 24;
}

// Holds one entry more than there are columns, the last being the total width: widths 50 and 80
// give 0, 50, 130. There is at least the leading 0, so back() is valid even without a model.
void CsvTableView::update_starts() {
    column_starts_.assign(1, 0);
    column_starts_.reserve(column_widths_.size() + 1);
    // 64-bit sums: thousands of wide columns must not wrap.
    long long sum = 0;
    for (int w : column_widths_) {
        // Stopping at half of INT_MAX leaves room for the int sums that add a gutter or cell width
        // to a start.
        sum = std::min<long long>(sum + w, INT_MAX / 2);
        column_starts_.push_back(static_cast<int>(sum));
    }
}

void CsvTableView::update_layout() {
    const QFontMetrics fm(font());
    // At least 1, because the width is used as a divisor below.
    digit_width_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    row_height_ = header_height_ = std::max(ThemeManager::instance().rowH, fm.height() + 4);
    column_widths_.clear();
    if (model_ != nullptr && model_->column_count() > 0) {
        const int columns = model_->column_count();
        std::vector<int> px(static_cast<size_t>(columns), 0);
        QFont bold = font();
        bold.setWeight(QFont::Weight(600));
        const QFontMetrics bfm(bold);
        const int cap = kMaxChars * digit_width_;
        auto widen = [&](const QFontMetrics& m, const std::vector<std::string>& fields) {
            const size_t n = std::min(fields.size(), px.size());
            for (size_t j = 0; j < n; ++j) {
                // Past the cap the exact width changes nothing.
                const QString text = without_breaks(decode(fields[j].substr(0, kMaxChars * 4)));
                px[j] = std::max(px[j], std::min(cap, m.horizontalAdvance(text)));
            }
        };
        // The header is measured in the bold font that paintEvent draws it with; the data rows use
        // the normal one.
        widen(bfm, model_->header_fields());
        const int last = std::min(model_->row_count(), kSampleRows + 1);
        for (int r = 1; r < last; ++r) widen(fm, model_->row_fields(r));
        column_widths_.resize(px.size());
        for (size_t j = 0; j < px.size(); ++j) {
            // Rounds the pixels up to whole characters, then bounds them. With 8 px digits, 85 px
            // gives (85 + 7) / 8 = 11 characters and a column of 20 + 88 = 108 px.
            const int chars =
                std::clamp((px[j] + digit_width_ - 1) / digit_width_, kMinChars, kMaxChars);
            column_widths_[j] = kCellPad + digit_width_ * chars;
        }
    }
    update_starts();
    update_gutter();
}

// Widens columns for the rows now in view, which may lie far past the sample update_layout took.
// Widths never shrink here, so scrolling back does not change them.
void CsvTableView::measure_columns() {
    if (model_ == nullptr || model_->column_count() == 0 || column_widths_.empty()) return;
    const QFontMetrics fm(font());
    const int cap = kMaxChars * digit_width_;
    const int rows = model_->row_count();
    const int wanted = visible_rows() + 2;
    bool grew = false;
    for (int r = verticalScrollBar()->value(), taken = 0; r < rows && taken < wanted;
         ++r, ++taken) {
        const std::vector<std::string> fields = model_->row_fields(r);
        const size_t n = std::min(fields.size(), column_widths_.size());
        for (size_t j = 0; j < n; ++j) {
            // UTF-8 uses at most 4 bytes for a character, so 60 × 4 = 240 bytes cover at least the
            // 60 characters that can affect the width.
            const QString text = without_breaks(decode(fields[j].substr(0, kMaxChars * 4)));
            const int w = std::min(cap, fm.horizontalAdvance(text)) + kCellPad;
            if (w > column_widths_[j]) {
                column_widths_[j] = w;
                grew = true;
            }
        }
    }
    if (grew) {
        update_starts();
        update_scrollbars();
        viewport()->update();
    }
}

// Counts whole rows below the header: 250 px with a 22 px header and 22 px rows gives 228 / 22 =
// 10. The result is at least 1, so page steps and page keys still move in a tiny window.
int CsvTableView::visible_rows() const {
    const int h = viewport()->height() - header_height_;
    return std::max(1, h / (row_height_ < 2 ? 1 : row_height_));
}

void CsvTableView::update_scrollbars() {
    const int rows = model_ != nullptr ? model_->row_count() : 0;
    const int data_rows = rows >= 2 ? rows - 1 : 0;
    const int visible = visible_rows();
    // The last value puts the last row at the bottom: with 100 data rows and 10 visible it is 91,
    // showing rows 91 to 100.
    verticalScrollBar()->setRange(1, std::max(1, data_rows - visible + 1));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    const int available = viewport()->width() - gutter_width_;
    horizontalScrollBar()->setRange(0, std::max(0, column_starts_.back() - available));
    horizontalScrollBar()->setPageStep(std::max(1, available));
    horizontalScrollBar()->setSingleStep(digit_width_);
}

// Callers may pass positions outside the table, which are clamped here. Row 0 can be active only
// when the header is the sole row.
void CsvTableView::set_active_cell(int row, int column) {
    if (model_ == nullptr || model_->row_count() == 0) return;
    const int rows = model_->row_count();
    const int columns = model_->column_count();
    row = std::clamp(row, rows < 2 ? 0 : 1, rows - 1);
    column = columns < 2 ? 0 : std::clamp(column, 0, columns - 1);
    // The signal is sent even when nothing moved, so that listeners are refreshed after a reload
    // that lands on the same cell.
    if (row == active_row_ && column == active_column_) {
        emit activeCellChanged(row, column);
        return;
    }
    active_row_ = row;
    active_column_ = column;
    QScrollBar* v = verticalScrollBar();
    // Scrolls only as far as needed: with first row 1 and 10 visible, moving to row 11 sets the
    // bar to 11 - 10 + 1 = 2.
    const int first = v->value();
    const int visible = visible_rows();
    if (row < first)
        v->setValue(row);
    else if (row >= first + visible)
        v->setValue(row - visible + 1);
    if (column + 1 < static_cast<int>(column_starts_.size())) {
        QScrollBar* h = horizontalScrollBar();
        const int x = column_starts_[static_cast<size_t>(column)];
        const int w = column_widths_[static_cast<size_t>(column)];
        // A column hidden on the left is aligned to the gutter, one hidden on the right to the
        // viewport's right edge. For x 300, width 108, gutter 56 and a 400 px viewport, the bar
        // goes to 300 + 56 + 108 - 400 = 64.
        if (x < h->value())
            h->setValue(x);
        else if (viewport()->width() + h->value() - gutter_width_ < x + w)
            h->setValue(x + gutter_width_ + w - viewport()->width());
    }
    emit activeCellChanged(row, column);
    viewport()->update();
}

// The clipboard gets the whole decoded field with its line breaks, not the shortened display text.
// On failure the clipboard keeps what it had.
void CsvTableView::copy_cell() {
    if (model_ == nullptr) return;
    bool too_long = false;
    const std::optional<std::string> field =
        model_->copy_field(active_row_, active_column_, &too_long);
    if (too_long) {
        qWarning("CsvTableView::copy_cell: the row is longer than %llu bytes; nothing copied",
                 static_cast<unsigned long long>(CsvModel::kCopyBytes));
        return;
    }
    if (!field) return;
    QApplication::clipboard()->setText(decode(*field));
}

void CsvTableView::keyPressEvent(QKeyEvent* event) {
    if (model_ == nullptr || model_->column_count() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy_cell();
        return;
    }
    // The moves below do no range checks of their own: Left in column 0 asks for column -1, and
    // set_active_cell clamps it back to 0.
    const int row = active_row_;
    const int column = active_column_;
    switch (event->key()) {
        case Qt::Key_Home:
            set_active_cell(row, 0);
            return;
        case Qt::Key_End:
            set_active_cell(row, model_->column_count() - 1);
            return;
        case Qt::Key_Left:
            set_active_cell(row, column - 1);
            return;
        case Qt::Key_Right:
            set_active_cell(row, column + 1);
            return;
        case Qt::Key_Up:
            set_active_cell(row - 1, column);
            return;
        case Qt::Key_Down:
            set_active_cell(row + 1, column);
            return;
        case Qt::Key_PageUp:
            set_active_cell(row - visible_rows(), column);
            return;
        case Qt::Key_PageDown:
            set_active_cell(row + visible_rows(), column);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

// Takes x in content pixels, with the gutter taken off and the scroll offset added. With starts 0,
// 50, 130, an x of 50 finds 130 as the first greater start, at index 2, and so gives column 1.
// Outside the columns the result is -1.
int CsvTableView::column_at(int x) const {
    if (column_starts_.size() < 2 || x < 0 || x >= column_starts_.back()) return -1;
    const auto it = std::upper_bound(column_starts_.begin(), column_starts_.end(), x);
    return static_cast<int>(it - column_starts_.begin()) - 1;
}

// The result may lie past the last row, since the row count is not known here. A click below the
// rows thus selects the last row, through the clamp in set_active_cell.
int CsvTableView::row_at(int y, int header_height, int row_height, int first_row) const {
    if (y < header_height || row_height <= 0) return -1;
    return first_row + (y - header_height) / row_height;
}

void CsvTableView::mousePressEvent(QMouseEvent* event) {
    if (model_ == nullptr) return;
    const QPoint p = event->position().toPoint();
    const int row = row_at(p.y(), header_height_, row_height_, verticalScrollBar()->value());
    const int column = column_at(p.x() + horizontalScrollBar()->value() - gutter_width_);
    if (row > 0 && column >= 0) set_active_cell(row, column);
}

// A larger viewport changes both scroll ranges and may bring in rows that were not measured yet.
void CsvTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scrollbars();
    measure_columns();
}

// The row is read and split once, and its cells are then painted from `first_column` until one
// starts beyond the right edge. A row with fewer fields than the header still gets its empty cells
// and lines.
void CsvTableView::paint_cells(QPainter& p, int row, int y, int height, int first_column,
                               const std::function<CellLook(int column)>& look) const {
    const int vw = viewport()->width();
    const int h = horizontalScrollBar()->value();
    const int columns = model_->column_count();
    bool cut = false;
    const std::vector<std::string> fields = model_->row_fields(row, &cut);
    for (int j = first_column; j < columns; ++j) {
        const int x = gutter_width_ - h + column_starts_[static_cast<size_t>(j)];
        const int w = column_widths_[static_cast<size_t>(j)];
        if (x > vw) break;
        if (x + w < gutter_width_) continue;
        const bool has = static_cast<size_t>(j) < fields.size();
        // Only the last field of a cut row was cut.
        const bool cell_cut = cut && has && static_cast<size_t>(j) + 1 == fields.size();
        const QRect cell(x + 10, y, w - 20, height);
        const CellLook style = look(j);
        // The clip must end with the cell, or the line drawn after it at x + w would be cut away.
        p.save();
        p.setClipRect(cell);
        p.setPen(style.pen);
        p.drawText(cell, int(style.align | Qt::AlignVCenter | Qt::TextSingleLine),
                   has ? display_text(fields[static_cast<size_t>(j)], cell_cut) : QString());
        p.restore();
        if (j != columns - 1) {
            p.setPen(ThemeManager::instance().border);
            p.drawLine(x + w, y, x + w, y + height - 1);
        }
    }
}

void CsvTableView::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(viewport());
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    p.fillRect(0, 0, vw, vh, theme.bg);
    if (model_ == nullptr || model_->column_count() == 0) return;
    // Reading rows allocates memory, and Qt does not support exceptions leaving an event handler.
    // A failure therefore ends this paint early and is logged.
    try {
        const int columns = model_->column_count();
        const int rows = model_->row_count();
        const int h = horizontalScrollBar()->value();
        const int first = verticalScrollBar()->value();
        // One more than the whole rows, to fill the partly visible row at the bottom.
        const int count = visible_rows() + 1;
        // Columns left of the view are skipped by a search, not a walk over all of them.
        const int first_column = std::max(0, column_at(h));
        for (int r = first; r < rows && r < first + count; ++r) {
            const int y = header_height_ + row_height_ * (r - first);
            if (r == active_row_) p.fillRect(0, y, vw, row_height_, theme.activeLine);
            paint_cells(p, r, y, row_height_, first_column, [&](int j) {
                const Qt::Alignment align =
                    model_->is_numeric_column(j) ? Qt::AlignRight : Qt::AlignLeft;
                return CellLook{theme.rainbow[static_cast<size_t>(j % UiTheme::kRainbowSize)],
                                align};
            });
            if (r == active_row_ && active_column_ < columns) {
                p.fillRect(gutter_width_ - h + column_starts_[static_cast<size_t>(active_column_)],
                           y + 3, 2, row_height_ - 6, theme.accent);
            }
        }
        // The gutter.
        p.fillRect(0, header_height_, gutter_width_, vh, theme.bg);
        // The gutter comes after the cells, because a column scrolled partly to the left is
        // painted beneath it and must be covered. The active row's background is drawn again for
        // the same reason.
        for (int r = first; r < rows && r < first + count; ++r) {
            const int y = header_height_ + row_height_ * (r - first);
            if (r == active_row_) p.fillRect(0, y, gutter_width_, row_height_, theme.activeLine);
            p.setPen(r == active_row_ ? theme.text : theme.gutter);
            p.drawText(QRect(0, y, gutter_width_ - 14, row_height_),
                       int(Qt::AlignRight | Qt::AlignVCenter), QString::number(r));
        }
        p.setPen(theme.border);
        p.drawLine(gutter_width_ - 1, 0, gutter_width_ - 1, vh);
        // The header band.
        p.fillRect(0, 0, vw, header_height_, theme.chrome2);
        QFont bold = font();
        bold.setWeight(QFont::Weight(600));
        p.setFont(bold);
        paint_cells(p, 0, 0, header_height_, first_column, [&](int) {
            return CellLook{theme.textDim, Qt::AlignLeft};
        });
        // Header cells may also reach into the gutter, so the corner is covered last and its lines
        // are drawn on top.
        p.fillRect(0, 0, gutter_width_, header_height_, theme.chrome2);
        p.setPen(theme.borderStrong);
        p.drawLine(0, header_height_ - 1, vw, header_height_ - 1);
        p.setPen(theme.border);
        p.drawLine(gutter_width_ - 1, 0, gutter_width_ - 1, header_height_);
    } catch (const std::bad_alloc&) {
        qWarning("CsvTableView::paintEvent failed: out of memory");
    }
}

}  // namespace qel_app
