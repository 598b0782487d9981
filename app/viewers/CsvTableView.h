#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace qel_app {

class CsvModel;

// The read-only grid of a table tab: a fixed header row (row 0), a gutter of row numbers and
// the data rows, painted by hand from the rows in view only. An active cell moves with the keys
// and the mouse; column widths come from a sample of the first rows and grow as rows scroll in.
class CsvTableView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit CsvTableView(QWidget* parent = nullptr);

    void set_model(const CsvModel* model);
    const CsvModel* model() const { return model_; }
    void set_active_cell(int row, int column);
    void copy_cell();
    int visible_rows() const;
    // The model has more rows than when it was attached (its index is still being built).
    void rows_grew();

    int active_row() const { return active_row_; }
    int active_column() const { return active_column_; }
    int gutter_width() const { return gutter_width_; }
    int row_height() const { return row_height_; }
    int header_height() const { return header_height_; }
    int digit_width() const { return digit_width_; }
    const std::vector<int>& column_widths() const { return column_widths_; }
    const std::vector<int>& column_starts() const { return column_starts_; }
    int column_at(int x) const;
    int row_at(int y, int header_height, int row_height, int first_row) const;
    // A cell's text as the grid shows it: decoded, line breaks as spaces, a cut cell ending in "…".
    QString display_text(const std::string& field, bool cut) const;

  signals:
    void activeCellChanged(int row, int col);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct CellLook {
        QColor pen;
        Qt::Alignment align;
    };
    // Paints the cells of `row` in view at `y`: each text clipped 10 px in from the cell's sides,
    // with the pen and alignment `look` gives its column, and the line after every cell but the
    // last. The body rows and the header band both go through here.
    void paint_cells(QPainter& p, int row, int y, int height, int first_column,
                     const std::function<CellLook(int column)>& look) const;
    void update_layout();
    void update_scrollbars();
    void measure_columns();
    void update_starts();
    void update_gutter();
    QString decode(const std::string& bytes) const;

    const CsvModel* model_ = nullptr;
    std::vector<int> column_widths_;
    std::vector<int> column_starts_{0};
    int gutter_width_ = 32;
    int row_height_ = 22;
    int header_height_ = 22;
    int digit_width_ = 8;
    int active_row_ = 0;
    int active_column_ = 0;
};

}  // namespace qel_app
