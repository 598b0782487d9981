/*
 * Extends Qt's PDF view with links, search highlights, panning by drag and zooming by Ctrl and
 * wheel. The page geometry is computed again here, since hit tests and overlays need to know where
 * the base class draws a page. For a load announced by prepare_load, one page is shown first while
 * the page sizes are read, partly on a worker thread; sizes_read then switches to the full layout.
 * Links to named places are resolved by searching the page texts in short timer slices. Starting
 * or ending a load must stop the worker, as it uses the document.
 */
#include "app/viewers/LinkedPdfView.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfPageNavigator>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "app/frame/ExternalLinks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qel_app {

namespace {

// Qt 6.4's QPdfView never frees its page renderer's thread nor its scroller's gesture recognizer,
// even when the view is deleted; with frame-pointer-less Qt libraries the leak checker cannot
// tell those allocations from ours by their stacks, so they are left out where they are made.
QWidget* pause_leak_checks(QWidget* parent) {
#if defined(__SANITIZE_ADDRESS__)
    // Called while the base constructor's argument is evaluated, so the pause covers that
    // constructor; the derived constructor's first statement ends it.
    __lsan_disable();
#endif
    return parent;
}

void resume_leak_checks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

}  // namespace

LinkedPdfView::LinkedPdfView(QWidget* parent) : QPdfView(pause_leak_checks(parent)) {
    resume_leak_checks();
    // A PDF point is 1/72 inch, so this is pixels per point at zoom 1: 96 dpi gives about 1.33.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resolution_ = screen->logicalDotsPerInch() / 72.0;
    setZoomMode(QPdfView::ZoomMode::Custom);
    setAttribute(Qt::WA_MouseTracking);
    viewport()->setAttribute(Qt::WA_MouseTracking);
    viewport()->setCursor(Qt::OpenHandCursor);
    QScrollBar* h = horizontalScrollBar();
    // The range changes with zoom, window size and layout. Until the user moves sideways the view
    // returns to the middle: a range of 0 to 300 sets 150.
    connect(h, &QScrollBar::rangeChanged, this, [this, h](int min, int max) {
        if (auto_centre_) h->setValue(min + (max - min) / 2);
    });
    // This signal comes from user actions on the bar and not from setValue, so the centring above
    // does not switch itself off.
    connect(h, &QScrollBar::actionTriggered, this, [this] { auto_centre_ = false; });
    anchor_timer_.setSingleShot(true);
    // With a zero interval a slice runs on the next turn of the event loop, which lets input and
    // painting in between slices.
    anchor_timer_.setInterval(0);
    connect(&anchor_timer_, &QTimer::timeout, this, &LinkedPdfView::anchor_slice);
}

LinkedPdfView::~LinkedPdfView() {
    // The worker holds this view and its document, and destroying a std::thread that is still
    // joinable ends the program, so it is joined first.
    stop_reading_sizes();
}

void LinkedPdfView::set_search_model(PdfSearchModel* model) {
    // Drops the old model's connections to this view, or its changes would go on causing repaints.
    // A null model just detaches.
    if (search_model_) disconnect(search_model_, nullptr, this, nullptr);
    search_model_ = model;
    if (!model) return;
    auto repaint = [this] { viewport()->update(); };
    connect(model, &QAbstractItemModel::dataChanged, this, repaint);
    connect(model, &QAbstractItemModel::modelReset, this, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(model, &QAbstractItemModel::layoutChanged, this, repaint);
}

void LinkedPdfView::set_pan_mode(bool pan) {
    pan_mode_ = pan;
    viewport()->setCursor(pan ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void LinkedPdfView::set_current_result(int index) {
    // The index is not checked here; paintEvent draws no outline for one outside the present
    // results.
    current_result_ = index;
    viewport()->update();
}

void LinkedPdfView::centre_horizontally() {
    QScrollBar* h = horizontalScrollBar();
    h->setValue(h->minimum() + (h->maximum() - h->minimum()) / 2);
}

// Resets what belongs to one document. Cached sizes go at each status change; the anchor search,
// the waiting fragment and the centring are reset once the new document is ready.
void LinkedPdfView::on_status_changed(QPdfDocument::Status status) {
    page_sizes_.clear();
    if (status != QPdfDocument::Status::Ready) {
        // Qt PDF frees the document after this signal: its reader stops first.
        stop_reading_sizes();
        // No sizes will come after a failed load, so the wait ends here and the single-page mode
        // set by prepare_load is undone.
        if (status == QPdfDocument::Status::Error && sizes_pending_) {
            sizes_pending_ = false;
            setPageMode(PageMode::MultiPage);
        }
        return;
    }
    auto_centre_ = true;
    centre_horizontally();
    anchors_.clear();
    anchors_built_ = false;
    anchor_timer_.stop();
    anchor_page_ = -1;
    anchor_targets_.clear();
    slowest_page_ns_ = 0;
    pending_fragment_.clear();
    // True after prepare_load. Without it the page mode is left alone, and compute_layout reads
    // the sizes when it needs them.
    if (sizes_pending_) read_sizes();
}

// To be called before the document starts loading. The worker is stopped while its document is
// still there, and single-page mode means that one page size is enough for the first picture.
void LinkedPdfView::prepare_load() {
    stop_reading_sizes();
    sizes_pending_ = true;
    page_sizes_.clear();
    setPageMode(PageMode::SinglePage);
}

void LinkedPdfView::stop_reading_sizes() {
    // A size list already on its way belongs to the document being left.
    ++size_generation_;
    // The flag has to be set before the join, or the join would wait for the whole list. It is
    // cleared afterwards, as the next worker tests the same flag.
    stop_sizes_ = true;
    if (size_reader_.joinable()) size_reader_.join();
    stop_sizes_ = false;
}

void LinkedPdfView::read_sizes() {
    stop_reading_sizes();
    QPdfDocument* doc = document();
    const int count = doc ? doc->pageCount() : 0;
    QList<QSizeF> sizes;
    sizes.reserve(count);
    QElapsedTimer slice;
    slice.start();
    // The first sizes are read on the GUI thread within a time limit, so a short document is laid
    // out at once without a thread.
    while (sizes.size() < count && slice.nsecsElapsed() < inline_sizes_ns)
        sizes.append(doc->pagePointSize(static_cast<int>(sizes.size())));
    // Taken after the stop above has raised the counter, so this number marks the list read now
    // and no earlier one.
    const int generation = ++size_generation_;
    if (sizes.size() == count) {
        sizes_read(generation, std::move(sizes));
        return;
    }
    // Qt PDF serialises its calls on a lock of its own, as its renderer's thread relies on; once
    // read, a size comes from its cache at once, so the view's own layout is quick afterwards.
    size_reader_ = std::thread([this, doc, count, generation, sizes = std::move(sizes)]() mutable {
        // The worker appends to a list of its own and leaves the view's cache alone. A relaxed
        // read is enough, because the flag guards no other data.
        while (sizes.size() < count && !stop_sizes_.load(std::memory_order_relaxed)) {
            sizes.append(doc->pagePointSize(static_cast<int>(sizes.size())));
            // The lock is not fair: without a pause between two calls the renderer and the GUI
            // thread would wait for the whole list.
            std::this_thread::sleep_for(kSizePause);
        }
        // A stopped reader may hold an incomplete list, so it is dropped here.
        if (stop_sizes_.load()) return;
        // Queued to the view's own thread, because the cached sizes, the page mode and the scroll
        // bars are used there without a lock.
        QMetaObject::invokeMethod(
            this,
            [this, generation, sizes = std::move(sizes)]() mutable {
                sizes_read(generation, std::move(sizes));
            },
            Qt::QueuedConnection);
    });
}

void LinkedPdfView::sizes_read(int generation, QList<QSizeF> sizes) {
    // Drops a list that was overtaken while queued: if it carries 4 and a stop has raised the
    // counter to 5, it belongs to an abandoned read.
    if (generation != size_generation_ || !sizes_pending_) return;
    // The worker has already posted its list, so this waits just for it to return. When read_sizes
    // calls directly there is nothing to join.
    if (size_reader_.joinable()) size_reader_.join();
    QPdfDocument* doc = document();
    if (!doc || doc->status() != QPdfDocument::Status::Ready || sizes.size() != doc->pageCount())
        return;
    sizes_pending_ = false;
    // What the current page shows stays in view when the other pages join it.
    const int page = pageNavigator()->currentPage();
    // Measured while the page still stands alone: how far the top of the viewport lies below the
    // top of the page.
    const QHash<int, PageGeometry> before = compute_layout();
    const int into = verticalScrollBar()->value() - before.value(page).rect.top();
    // The cache is filled before the mode changes, so that the layout below need not ask the
    // document for the sizes again.
    page_sizes_ = std::move(sizes);
    setPageMode(PageMode::MultiPage);
    const QHash<int, PageGeometry> after = compute_layout();
    // The same distance is applied at the page's new place: with 30 pixels into a page whose top
    // is now 8000, the bar goes to 8030.
    if (after.contains(page))
        verticalScrollBar()->setValue(std::max(0, after.value(page).rect.top() + into));
    emit pagesLaidOut();
}

// Turns a page size in points into pixels for the present zoom mode. The result has to agree with
// the base class's own layout, or highlights and link areas would lie beside the drawn page.
LinkedPdfView::PageGeometry LinkedPdfView::sized_page(QSizeF pt, const QMargins& margins,
                                                     QSize view) const {
    QSize size;
    double scale = zoomFactor();
    switch (zoomMode()) {
        case ZoomMode::FitToWidth: {
            // Rounded to whole pixels before the factor is taken. A page 612 points wide at 96 dpi
            // is 816 pixels; in a view of 1000 with margins of 6 the factor is 988 / 816, about
            // 1.21.
            const QSize s0 = (pt * resolution_).toSize();
            const double f =
                double(view.width() - margins.left() - margins.right()) / double(s0.width());
            size = (QSizeF(s0) * f).toSize();
            scale = f;
            break;
        }
        case ZoomMode::FitInView: {
            // The side margins come off the width, but the page spacing comes off the height.
            const QSize available = view + QSize(-(margins.left() + margins.right()), -pageSpacing());
            const QSize s0 = (pt * resolution_).toSize();
            size = s0.scaled(available, Qt::KeepAspectRatio);
            scale = double(size.width()) / double(s0.width());
            break;
        }
        case ZoomMode::Custom:
            size = (pt * resolution_ * zoomFactor()).toSize();
            break;
    }
    // The stored scale is pixels per point, zoom included: zoom 1.5 at 96 dpi gives 2.0. The
    // rectangle is still at the origin; compute_layout moves it.
    return PageGeometry{QRect(QPoint(0, 0), size), scale * resolution_};
}

// Gives size and scale for one page, with its top left at the origin. An index out of range gives
// an empty geometry.
LinkedPdfView::PageGeometry LinkedPdfView::page_geometry(int page) const {
    QPdfDocument* doc = document();
    if (!doc || page < 0 || page >= doc->pageCount()) return {};
    // The cache counts as usable when it has one size per page; otherwise this page's size is
    // asked of the document.
    const QSizeF pt =
        page_sizes_.size() == doc->pageCount() ? page_sizes_.at(page) : doc->pagePointSize(page);
    return sized_page(pt, documentMargins(), viewport()->size());
}

// Places the pages in document coordinates, before scrolling. It takes two passes, because
// centring a page needs the width of the widest one.
QHash<int, LinkedPdfView::PageGeometry> LinkedPdfView::compute_layout() const {
    QHash<int, PageGeometry> layout;
    QPdfDocument* doc = document();
    if (!doc) return layout;
    const int count = doc->pageCount();
    int first = 0;
    int end = count;
    if (pageMode() == PageMode::SinglePage) {
        first = pageNavigator()->currentPage();
        end = first + 1;
        if (first < 0 || first >= count) return layout;
    } else if (page_sizes_.size() != count) {
        // The whole list is read here when several pages are shown and no complete cache exists,
        // for example after a load without prepare_load. Later calls reuse it.
        page_sizes_.clear();
        page_sizes_.reserve(count);
        for (int i = 0; i < count; ++i) page_sizes_.append(doc->pagePointSize(i));
    }
    // One page alone, while the sizes are read, is asked of the document.
    const bool cached = page_sizes_.size() == count;
    const QMargins margins = documentMargins();
    const QSize view = viewport()->size();
    int widest = 0;
    for (int page = first; page < end; ++page) {
        const PageGeometry g =
            sized_page(cached ? page_sizes_.at(page) : doc->pagePointSize(page), margins, view);
        widest = std::max(widest, g.rect.width());
        layout.insert(page, g);
    }
    // The content is at least as wide as the view. With a widest page of 800, margins of 6 and a
    // view of 600 the total is 812, so a page of 600 starts at (812 - 600) / 2 = 106.
    const int total = std::max(widest + margins.left() + margins.right(), view.width());
    int y = margins.top();
    for (int page = first; page < end; ++page) {
        PageGeometry& g = layout[page];
        g.rect.moveTopLeft(QPoint((total - g.rect.width()) / 2, y));
        // With a top margin of 6, a first page 1000 high and a spacing of 3, the second page
        // starts at 1009.
        y += g.rect.height() + pageSpacing();
    }
    return layout;
}

// Goes from viewport to document coordinates by adding the scroll position, finds the page there,
// and then goes to points within that page, the unit of the link rectangles.
PdfLinkTarget LinkedPdfView::link_at(QPoint viewport_pos) const {
    if (!document()) return {};
    const QPoint p =
        viewport_pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QHash<int, PageGeometry> layout = compute_layout();
    for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
        const PageGeometry& g = it.value();
        // The scale is tested because the next step divides by it.
        if (!g.rect.contains(p) || g.scale <= 0) continue;
        // At a scale of 2, a spot 200 pixels right of the page's edge is 100 points into the page.
        const QPointF q = QPointF(p - g.rect.topLeft()) / g.scale;
        for (const PdfLinkTarget& link : links_.links_on_page(it.key()))
            for (const QRectF& r : link.rects)
                if (r.contains(q)) return link;
        // Laid-out pages do not overlap, so once the page is found there is no need to look at
        // others.
        return {};
    }
    return {};
}

void LinkedPdfView::mousePressEvent(QMouseEvent* event) {
    // Notes where the drag starts, both pointer and scroll bars. Links are left for the release,
    // when it is known whether the pointer moved.
    if (pan_mode_ && event->button() == Qt::LeftButton) {
        press_pos_ = event->position().toPoint();
        press_h_ = horizontalScrollBar()->value();
        press_v_ = verticalScrollBar()->value();
        dragging_ = true;
        moved_ = false;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void LinkedPdfView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint d = event->position().toPoint() - press_pos_;
        // Once the horizontal and vertical distances add up to more than the tolerance this stays
        // set until release, so coming back to the start does not turn the drag into a click.
        if (std::abs(d.x()) + std::abs(d.y()) > kClickTolerance) moved_ = true;
        QScrollBar* h = horizontalScrollBar();
        const int before = h->value();
        // Computed from the values at the press and not from the last move, so nothing adds up
        // when a bar stops at its end.
        h->setValue(press_h_ - d.x());
        // Centring ends if the bar really moved. A sideways drag of a page that fits the width
        // changes nothing and keeps it on.
        if (moved_ && h->value() != before) auto_centre_ = false;
        verticalScrollBar()->setValue(press_v_ - d.y());
        event->accept();
        return;
    }
    if (pan_mode_) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        // Outside pan mode the pointer shape shows whether a link lies below.
        const PdfLinkTarget link = link_at(event->position().toPoint());
        viewport()->setCursor(link.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    QPdfView::mouseMoveEvent(event);
}

void LinkedPdfView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        dragging_ = false;
        if (pan_mode_) viewport()->setCursor(Qt::OpenHandCursor);
        // A real drag ends here, so letting go over a link does not follow it. A press within the
        // tolerance goes on as a click.
        if (moved_) {
            moved_ = false;
            event->accept();
            return;
        }
    }
    const PdfLinkTarget link = link_at(event->position().toPoint());
    if (link.empty()) {
        QPdfView::mouseReleaseEvent(event);
        return;
    }
    follow(link);
    event->accept();
}

// Tries the link's targets in order: a page number, then a fragment within the document, then an
// outside address.
void LinkedPdfView::follow(const PdfLinkTarget& link) {
    // A newer click supersedes one still waiting for its anchor.
    pending_fragment_.clear();
    if (link.page >= 0) {
        pageNavigator()->jump(link.page, link.location, link.zoom);
        return;
    }
    if (!link.url.isValid() || link.url.isEmpty()) return;
    const QString fragment = fragment_of(link.url);
    if (fragment.isEmpty()) {
        // Only web and mail addresses leave the program; a relative one has no scheme.
        if (is_external_link(link.url)) QDesktopServices::openUrl(link.url);
        return;
    }
    // The page texts are searched from the first fragment click on. While that runs the wanted
    // fragment is kept, and finish_anchor_map jumps to it.
    if (!anchors_built_) build_anchor_map();
    if (anchors_building()) {
        pending_fragment_ = fragment;
        return;
    }
    jump_to_fragment(fragment);
}

void LinkedPdfView::jump_to_fragment(const QString& fragment) {
    // A fragment that was not found gives -1, and the view stays where it is.
    const int page = anchors_.value(fragment, -1);
    if (page >= 0) pageNavigator()->jump(page, QPointF(0, 0), 0);
}

void LinkedPdfView::build_anchor_map() {
    if (anchors_built_) return;
    // Set before the early returns, so a document with nothing to look for is not examined again
    // until the next Ready status resets the flag.
    anchors_built_ = true;
    anchors_.clear();
    anchor_targets_.clear();
    anchor_page_ = -1;
    QPdfDocument* doc = document();
    if (!doc || doc->status() != QPdfDocument::Status::Ready) return;
    for (const std::vector<PdfLinkTarget>& page : links_.links().pages)
        for (const PdfLinkTarget& link : page) {
            // Links that already name a page need no search; the rest contribute their fragment if
            // they have one.
            if (link.page >= 0) continue;
            const QString f = fragment_of(link.url);
            if (!f.isEmpty()) anchor_targets_.insert(f);
        }
    if (anchor_targets_.isEmpty() || doc->pageCount() <= 0) return;
    // A page that matches this many targets is passed over, which keeps a table of contents from
    // being taken as the destination of its own entries. For 12 targets the limit is 5, for 40 it
    // is 10.
    anchor_threshold_ = std::max<int>(5, static_cast<int>(anchor_targets_.size() / 4));
    anchor_page_ = 0;
    anchor_timer_.start();
}

void LinkedPdfView::anchor_slice() {
    QPdfDocument* doc = document();
    // The document may have gone or started to reload since the timer was set; the negative page
    // marks the search as stopped.
    if (anchor_page_ < 0 || !doc || doc->status() != QPdfDocument::Status::Ready) {
        anchor_page_ = -1;
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const int count = doc->pageCount();
    for (int read = 0; anchor_page_ < count; ++read) {
        // Stop before a page that would likely end past the slice, with room for a page slower
        // than any so far, but read one at least.
        if (read > 0 && slice.nsecsElapsed() + slowest_page_ns_ * 3 / 2 > kAnchorSliceNs) break;
        QElapsedTimer page_time;
        page_time.start();
        // The added hyphens make a target match whole words: "-intro-" is found in
        // "-1-intro-text-" but not in "-introduction-".
        const QString s = QStringLiteral("-") + page_slug(doc->getAllText(anchor_page_).text()) +
                          QStringLiteral("-");
        int hits = 0;
        QList<QString> found;
        for (const QString& t : std::as_const(anchor_targets_))
            if (s.contains(QLatin1Char('-') + t + QLatin1Char('-'))) {
                ++hits;
                found.append(t);
            }
        // Pages are read in ascending order and a known target is not overwritten, so the first
        // page with the text wins.
        if (hits < anchor_threshold_)
            for (const QString& t : std::as_const(found))
                if (!anchors_.contains(t)) anchors_.insert(t, anchor_page_);
        ++anchor_page_;
        slowest_page_ns_ = std::max<int64_t>(slowest_page_ns_, page_time.nsecsElapsed());
        if (slice.nsecsElapsed() >= kAnchorSliceNs) break;
    }
    longest_slice_ns_ = std::max<int64_t>(longest_slice_ns_, slice.nsecsElapsed());
    if (anchor_page_ < count) {
        // The timer is single-shot, so it has to be started again for the remaining pages.
        anchor_timer_.start();
        return;
    }
    finish_anchor_map();
}

void LinkedPdfView::finish_anchor_map() {
    anchor_page_ = -1;
    anchor_targets_.clear();
    // Copied before the member is cleared, so the jump happens once for a click that waited.
    const QString fragment = pending_fragment_;
    pending_fragment_.clear();
    if (!fragment.isEmpty()) jump_to_fragment(fragment);
}

void LinkedPdfView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QPdfView::wheelEvent(event);
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy != 0 && zoom_steps) {
        int steps = dy / 120;
        // A notch is 120 units, so 240 gives 2 steps. Finer devices send less: -50 divides to 0
        // and is raised to one step in its direction.
        if (steps == 0) steps = dy > 0 ? 1 : -1;
        zoom_steps(steps);
    }
    // Accepted even without a zoom callback, so Ctrl and wheel does not scroll the pages.
    event->accept();
}

QColor LinkedPdfView::overlay_colour() {
    // The first two hex digits are the alpha value, 0x80, so the text shows through at about half
    // strength.
    static const QColor colour(QStringLiteral("#80B0C4DE"));
    return colour;
}

// The base class paints the pages first and the highlights go on top. The painter is opened
// afterwards, since two painters may not be active on one widget at once.
void LinkedPdfView::paintEvent(QPaintEvent* event) {
    QPdfView::paintEvent(event);
    QPdfDocument* doc = document();
    if (!search_model_ || search_model_->searchString().isEmpty() || !doc ||
        doc->status() != QPdfDocument::Status::Ready)
        return;
    const QHash<int, PageGeometry> layout = compute_layout();
    const int hv = horizontalScrollBar()->value();
    const int vv = verticalScrollBar()->value();
    const QRect visible(QPoint(hv, vv), viewport()->size());
    QPdfLink current;
    const int rows = search_model_->rowCount({});
    // The chosen index may be older than the present results, so it is checked against the row
    // count before use.
    if (current_result_ >= 0 && current_result_ < rows)
        current = search_model_->resultAtIndex(current_result_);
    QPainter painter(viewport());
    // Shifted by the scroll position, so the layout's document coordinates can be used directly
    // for drawing.
    painter.translate(-hv, -vv);
    auto screen_rect = [](const QRectF& r, const PageGeometry& g) {
        // Grown by one point before scaling. At scale 2 on a page at (6, 6), a rectangle at (10,
        // 20) of size 30 × 8 becomes one at (24, 44) of size 64 × 20.
        const QRectF grown = r.adjusted(-1, -1, 1, 1);
        return QRectF(grown.topLeft() * g.scale, grown.size() * g.scale)
            .translated(g.rect.topLeft());
    };
    for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
        const PageGeometry& g = it.value();
        // Pages out of sight are skipped before their results are fetched.
        if (!g.rect.intersects(visible)) continue;
        const QList<QPdfLink> hits = search_model_->resultsOnPage(it.key());
        // The colour is translucent, so overlapping pieces of one line would show darker patches;
        // merging them first paints the line once.
        for (const QPdfLink& hit : hits)
            for (const QRectF& r : merge_line_rects(hit.rectangles()))
                painter.fillRect(screen_rect(r, g), overlay_colour());
        if (current.isValid() && current.page() == it.key()) {
            painter.setPen(QPen(QBrush(Qt::cyan), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::NoBrush);
            for (const QRectF& r : merge_line_rects(current.rectangles()))
                painter.drawRect(screen_rect(r, g));
        }
    }
}

// Gives the fragment of an address that points into this same document. "#intro" and
// "about:blank#intro" both give "intro"; a web address with a fragment gives an empty string, and
// follow then treats it as an outside link.
QString LinkedPdfView::fragment_of(const QUrl& url) {
    // Encoding fully and then decoding brings the address into one form, whichever way it was
    // written: "#a%20b" gives "a b".
    const QString s = QString::fromUtf8(QByteArray::fromPercentEncoding(url.toEncoded(QUrl::FullyEncoded)));
    const qsizetype hash = s.indexOf(QLatin1Char('#'));
    if (hash < 0) return {};
    const QString before = s.left(hash);
    const QString f = s.mid(hash + 1);
    if (f.isEmpty()) return {};
    if (before.isEmpty() || before == QLatin1String("about:blank") ||
        url.scheme() == QLatin1String("about"))
        return f;
    return {};
}

// Reduces page text to the hyphenated form that targets are compared with. "Getting  Started!"
// gives "getting-started". Punctuation vanishes without a gap, so "2.1 Intro" gives "21-intro".
QString LinkedPdfView::page_slug(const QString& text) {
    QString slug;
    slug.reserve(text.size());
    bool pending = false;
    for (QChar c : text) {
        // U+0138 is replaced by the Cyrillic letter U+043A, so a text gives the same slug with
        // either character.
        if (c.unicode() == 0x0138) c = QChar(0x043A);
        c = c.toLower();
        if (c.isLetterOrNumber() || c == QLatin1Char('-')) {
            // The hyphen is written when the next kept character comes, so a run of spaces gives
            // one and the ends get none. A hyphen in the text is kept besides: "a - b" gives
            // "a---b".
            if (pending && !slug.isEmpty()) slug.append(QLatin1Char('-'));
            slug.append(c);
            pending = false;
        } else if (c.isSpace()) {
            pending = true;
        }
    }
    return slug;
}

// Two rectangles share a line when they overlap vertically by more than half the smaller height.
// 10 to 20 and 14 to 22 overlap by 6, more than half of 8. Rectangles that are apart give a
// negative overlap.
bool LinkedPdfView::same_line(const QRectF& a, const QRectF& b) {
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) >
           0.5 * std::min(a.height(), b.height());
}

QList<QRectF> LinkedPdfView::merge_line_rects(const QList<QRectF>& rects) {
    QList<QRectF> out;
    for (const QRectF& r : rects) {
        // A rectangle joins the first line it fits, and the union also covers any horizontal gap
        // between the two.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const QRectF& o) { return same_line(o, r); });
        if (it != out.end())
            *it = it->united(r);
        else
            out.append(r);
    }
    // A union can be taller than its parts and so meet a line that was separate before. The search
    // repeats until no pair is left; it ends because each merge removes one entry.
    for (bool merged = true; merged;) {
        merged = false;
        for (qsizetype j = 0; j < out.size() && !merged; ++j)
            for (qsizetype k = j + 1; k < out.size(); ++k)
                if (same_line(out[j], out[k])) {
                    out[j] = out[j].united(out[k]);
                    out.removeAt(k);
                    merged = true;
                    // The removal has shifted the indexes and changed a rectangle, so the scan
                    // starts again from the beginning.
                    break;
                }
    }
    // Merging follows the input order, so the lines are put from top to bottom at the end; equal
    // tops keep their order.
    std::stable_sort(out.begin(), out.end(),
                     [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return out;
}

}  // namespace qel_app
