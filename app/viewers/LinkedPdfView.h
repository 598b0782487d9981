#pragma once

// The page view of the PDF tab: Qt's multi-page view plus what it lacks here: links (pages of the
// document, fragment anchors found in the page texts, outside addresses), the hand tool, narrow
// documents kept centred, Ctrl+wheel zoom steps and the search hits painted over the pages.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPdfDocument>
#include <QPdfView>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/viewers/PdfLinkSource.h"
#include "app/viewers/PdfSearchModel.h"


namespace qel_app {

class LinkedPdfView : public QPdfView {
    Q_OBJECT

  public:
    // A laid-out page: where it lies in document pixels (from the scrolled area's top left) and
    // how many pixels one page point takes.
    struct PageGeometry {
        QRect rect;
        double scale = 0;
    };

    // A press and release that moved this far (|dx| + |dy|) or less is a click.
    static constexpr int kClickTolerance = 4;
    // The anchor map reads page texts in slices this long at most, between which the window
    // stays responsive.
    static constexpr int64_t kAnchorSliceNs = 8'000'000;
    // Page sizes read at once when a document becomes ready; the rest are read on a thread of
    // their own while the current page is shown alone.
    static constexpr int64_t kInlineSizesNs = 4'000'000;
    // The reader's pause after each size, which lets the others waiting for Qt PDF's lock in.
    static constexpr std::chrono::microseconds kSizePause{50};

    explicit LinkedPdfView(QWidget* parent = nullptr);
    ~LinkedPdfView() override;

    void set_search_model(PdfSearchModel* model);
    void set_pan_mode(bool pan);
    bool pan_mode() const { return pan_mode_; }
    void on_status_changed(QPdfDocument::Status status);
    // Called before the document loads: the view then lays out the current page alone until
    // every page's size is known, which Qt PDF reads slowly the first time (a page tree of
    // thousands of pages takes seconds).
    void prepare_load();
    // The page sizes are still being read: only the current page is laid out.
    bool sizes_pending() const { return sizes_pending_; }
    // Stops the reading of page sizes and waits for its thread.
    void stop_reading_sizes();
    // How long the sizes are read at once before a thread takes over (tests lower it).
    int64_t inline_sizes_ns = kInlineSizesNs;

    // The link under a viewport point; an empty target when there is none.
    PdfLinkTarget link_at(QPoint viewport_pos) const;
    QHash<int, PageGeometry> compute_layout() const;
    // One page's size and scale as compute_layout gives them (placed at 0, 0); the others do not
    // change them.
    PageGeometry page_geometry(int page) const;
    // Device-independent pixels per page point at zoom 1.
    double resolution() const { return resolution_; }

    // The search result outlined as the current one (-1: none); kept here for the search.
    int current_result() const { return current_result_; }
    void set_current_result(int index);

    PdfLinkSource& link_source() { return links_; }
    const PdfLinkSource& link_source() const { return links_; }

    // The fragment anchors (name -> 0-based page) and whether the map is complete for the
    // current document.
    const QHash<QString, int>& anchors() const { return anchors_; }
    bool anchors_built() const { return anchors_built_; }
    bool anchors_building() const { return anchor_page_ >= 0; }
    // The longest slice of the anchor map so far, in nanoseconds.
    int64_t longest_anchor_slice_ns() const { return longest_slice_ns_; }
    // The slowest single page text read by the map, which no slice can split.
    int64_t slowest_anchor_page_ns() const { return slowest_page_ns_; }
    // Starts the map when it is not built; it completes in slices on the event loop.
    void build_anchor_map();
    // Follows a link as a click on it does.
    void follow(const PdfLinkTarget& link);

    // Called with Ctrl+wheel steps (the tab sets it to the zoom model's wheel).
    std::function<void(int)> zoom_steps;

    static QString fragment_of(const QUrl& url);
    // A page text as a slug: words lower-cased and joined by "-".
    static QString page_slug(const QString& text);
    static bool same_line(const QRectF& a, const QRectF& b);
    // A hit's rectangles joined into one per text line, top to bottom.
    static QList<QRectF> merge_line_rects(const QList<QRectF>& rects);
    // The fill of the search hits.
    static QColor overlay_colour();

  signals:
    // Every page's size is known and the pages are laid out in one column.
    void pagesLaidOut();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    PageGeometry sized_page(QSizeF pt, const QMargins& margins, QSize view) const;
    void centre_horizontally();
    void read_sizes();
    void sizes_read(int generation, QList<QSizeF> sizes);
    void anchor_slice();
    void finish_anchor_map();
    void jump_to_fragment(const QString& fragment);

    double resolution_ = 1.0;
    QPointer<PdfSearchModel> search_model_;
    mutable QList<QSizeF> page_sizes_;
    PdfLinkSource links_;
    QHash<QString, int> anchors_;
    bool anchors_built_ = false;
    bool pan_mode_ = true;
    bool dragging_ = false;
    bool moved_ = false;
    bool auto_centre_ = true;
    QPoint press_pos_;
    int press_h_ = 0;
    int press_v_ = 0;
    int current_result_ = -1;

    // The anchor map in progress: its targets, the next page to read (-1: none running), the
    // threshold, the slowest page so far and the fragment a click waits for.
    QSet<QString> anchor_targets_;
    int anchor_page_ = -1;
    int anchor_threshold_ = 0;
    int64_t slowest_page_ns_ = 0;
    int64_t longest_slice_ns_ = 0;
    QString pending_fragment_;
    QTimer anchor_timer_;

    // The page sizes being read, and the mode to lay the pages out in once they are known.
    bool sizes_pending_ = false;
    int size_generation_ = 0;
    std::atomic<bool> stop_sizes_{false};
    std::thread size_reader_;
};

}  // namespace qel_app
