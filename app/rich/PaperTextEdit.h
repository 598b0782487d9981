#pragma once

// The rich editor's page: a QTextEdit showing its document as a sheet of fixed width centred on
// a canvas, text and images scaled by the zoom. Zoom and resize never write into the document:
// the sheet is centred by the viewport margins, the zoom is the default font, and images get
// their shown size from the page's layout handler, so the undo history, the modified flag and
// the saved HTML stay as they were.

#include <QByteArray>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTextEdit>

class QTextDocument;
class QUrl;

namespace qel_app {

class PageImageHandler;

class PaperTextEdit : public QTextEdit {
    Q_OBJECT

  public:
    static constexpr double kPageWidth = 680;
    static constexpr double kPageHeight = 961.52;  // 680 × 1.414, for the whole-page fit
    static constexpr int kSideInset = 56;
    static constexpr int kTopInset = 40;
    // Pasted or dropped files above this size are skipped as unreadable.
    static constexpr qint64 kMaxPastedFileBytes = qint64(64) << 20;

    // The page's width at a zoom, truncated in exactly this order: 115 gives 781.
    static int page_width(int zoom) { return int(zoom / 100.0 * kPageWidth); }
    // The widest an image is shown: the page less both side insets.
    static int image_limit(int zoom) { return qMax(1, page_width(zoom) - 2 * kSideInset); }
    // The size an image is laid out at: its natural size from the format (a given width or
    // height, the other side by the pixels' aspect) or its pixels, never wider than `limit`.
    static QSizeF shown_image_size(const QSizeF& format_size, const QSize& pixels, int limit);

    explicit PaperTextEdit(QWidget* parent);
    ~PaperTextEdit() override;

    int zoom() const { return zoom_; }
    void set_zoom(int percent);
    // The viewport margins for the zoom and width, and the root frame's insets when content was
    // replaced; a resize that keeps the column changes nothing.
    void apply_page_margins();
    // Lays the images out again when the layout lacked the page's sizes; the document is not
    // changed.
    void fit_images();
    int fit_width_zoom() const;
    int whole_page_zoom() const;
    void apply_palette();

    // The viewport with its margins: where the page's geometry is measured.
    int page_area_width() const;

  signals:
    void ctrlWheelZoomed(int notches);
    void viewportResized();
    void zoomChanged(int percent);
    void linkActivated(const QString& href);
    void imageInsertRequested(const QByteArray& bytes, const QString& mime);

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // True when the current layout had to be given the handler.
    bool register_handler();
    void on_layout_replaced();
    void follow_direction(int from, int removed, int added);
    void set_root_insets();
    void relayout();
    void paint_canvas_margins();

    int zoom_ = 100;
    double base_point_size_ = 12;
    PageImageHandler* images_ = nullptr;
    bool sideways_hidden_ = false;  // the page turned its horizontal scroll bar off
    QPointer<QTextDocument> directed_;  // the document the page made left to right
};

bool is_image_path(const QString& path);
QString image_mime_for_path(const QString& path);

}  // namespace qel_app
