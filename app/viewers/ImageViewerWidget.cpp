/*
 * Shows a decoded picture in a graphics view over a checkerboard. load_file reads the bytes within
 * a size limit, lets the plug-in decode them, checks the result, copies it into memory of its own
 * and puts it into the scene as one pixmap item. A null item_ means there is no picture yet, and
 * the zoom methods and the event filter test it. fit_mode_ decides whether a resize fits the
 * picture again; actual size and wheel zoom turn it off.
 */
#include "app/viewers/ImageViewerWidget.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "app/frame/HelpContext.h"
#include "editor/PluginAPI.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/MappedPages.h"

namespace qel_app {

namespace {

constexpr int kTile = 12;
constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 32.0;
// The zoom factor for one unit of wheel angle. A usual notch of 120 units gives 1.0015^120, about
// 1.20, and a notch back divides by the same factor.
constexpr double kWheelBase = 1.0015;

// The pattern stays fixed to the viewport and keeps its 12-pixel squares at every zoom.
class CheckerView : public QGraphicsView {
  public:
    using QGraphicsView::QGraphicsView;

  protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override {
        const QColor base = palette().color(QPalette::Base);
        // The second colour moves away from the base in the direction that has room: darker on a
        // light palette, lighter on a dark one.
        const QColor second = base.lightness() >= 128 ? base.darker(112) : base.lighter(135);
        // The rectangle arrives in scene coordinates and is mapped to viewport pixels. Clipping it
        // to the viewport bounds the number of squares however large the scene is.
        const QRect area = mapFromScene(rect).boundingRect().intersected(viewport()->rect());
        if (area.isEmpty()) return;
        painter->save();
        // Dropping the view's transform makes the following calls draw in viewport pixels. The
        // restore at the end is needed because the scene's items are painted afterwards with that
        // transform.
        painter->resetTransform();
        painter->fillRect(area, base);
        // Whole squares that touch the area: from pixel 30 to 50 these are columns 2 to 4, which
        // cover 24 to 59. Counting from the viewport's corner keeps neighbouring partial repaints
        // in step.
        const int first_col = area.left() / kTile;
        const int first_row = area.top() / kTile;
        const int last_col = area.right() / kTile;
        const int last_row = area.bottom() / kTile;
        for (int row = first_row; row <= last_row; ++row)
            for (int col = first_col; col <= last_col; ++col)
                if ((row + col) % 2 == 0)
                    painter->fillRect(QRect(col * kTile, row * kTile, kTile, kTile), second);
        painter->restore();
    }
};

// The whole file when it is regular and at most `limit` bytes; the size is checked before reading.
std::optional<std::vector<uint8_t>> read_bounded(const std::wstring& path, uint64_t limit) {
    editor::platform::FileInfo info;
    const std::optional<editor::platform::ReadHandle> handle =
        editor::platform::open_regular_for_read(std::filesystem::path(path), info);
    if (!handle || !info.regular || info.size > limit) return std::nullopt;
    std::vector<uint8_t> bytes(size_t(info.size));
    // A file can shrink after its size was taken, so fewer bytes may arrive; the resize below
    // keeps just those that were read. A negative count is a failure.
    const int64_t got = editor::platform::read_at(*handle, 0, bytes.data(), info.size);
    if (got < 0) return std::nullopt;
    bytes.resize(size_t(got));
    return bytes;
}

// All in 64 bits: a stride below 4 × width would let QImage read past the plug-in's rows.
bool acceptable(int32_t status, const EditorImage& out, uint64_t max_pixels) {
    const uint64_t w = out.width;
    const uint64_t h = out.height;
    const uint64_t stride = out.stride;
    // A 100 × 50 picture needs a stride of at least 400 and, with that stride, at least 20000
    // bytes. Status and pointer are tested along with the sizes, so a result that fails one test
    // is refused as a whole.
    return status == EDITOR_OK && out.pixels != nullptr && w > 0 && h > 0 && w * h <= max_pixels &&
           stride >= 4 * w && out.size >= h * stride;
}

// Unmapping needs both the address and the byte count, but QImage hands its cleanup function one
// pointer, so the two travel together on the heap.
struct LargePageArea {
    void* data;
    uint64_t bytes;
};

// QImage calls this when the last image sharing the pixels is gone, which may be later than the
// tab's own copy.
void free_large_page_area(void* info) {
    auto* area = static_cast<LargePageArea*>(info);
    editor::platform::unmap_large_pages(area->data, area->bytes);
    delete area;
}

// The plug-in's rows copied once into an area of large pages (one fault per 2 MiB rather than
// per 4 KiB of a 96 MB frame), null when the memory cannot be had. The tab shows and copies this
// one frame: it is painted straight from its RGBA rows, with no premultiplied second frame.
QImage frame_on_large_pages(const EditorImage& out) {
    const uint64_t row = uint64_t(out.width) * 4;
    // Rounds up to a multiple of 4096: 20000 bytes become 24095 and, with the low twelve bits
    // cleared, 20480.
    const uint64_t bytes = (row * out.height + 4095) & ~uint64_t(4095);
    void* data = editor::platform::map_large_pages(bytes);
    if (data == nullptr) return {};
    // A failed allocation yields null here and does not throw, so the mapping can be given back
    // before returning.
    auto* area = new (std::nothrow) LargePageArea{data, bytes};
    if (area == nullptr) {
        editor::platform::unmap_large_pages(data, bytes);
        return {};
    }
    auto* to = static_cast<uchar*>(data);
    // Rows without padding go over in one copy. Otherwise each row is copied by itself and the
    // padding is left behind, since the new frame has a stride of exactly 4 × width.
    if (out.stride == row) {
        std::memcpy(to, out.pixels, size_t(row * out.height));
    } else {
        for (uint64_t y = 0; y < out.height; ++y)
            std::memcpy(to + y * row, out.pixels + y * uint64_t(out.stride), size_t(row));
    }
    // This constructor takes the buffer as it is, and from here the image's last copy frees the
    // area.
    return QImage(to, int(out.width), int(out.height), qsizetype(row), QImage::Format_RGBA8888,
                  &free_large_page_area, area);
}

}  // namespace

ImageViewerWidget::ImageViewerWidget(QWidget* parent) : DocumentTab(parent) {
    set_help_context(this, {QStringLiteral("60-formats/images"), QString()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new CheckerView(this);
    // setScene does not take ownership, so the scene is made a child of the view to be deleted
    // with it.
    view_->setScene(new QGraphicsScene(view_));
    view_->setDragMode(QGraphicsView::ScrollHandDrag);
    view_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view_->setFrameShape(QFrame::NoFrame);
    // The viewport, not the view, receives the mouse and wheel events, so the filter has to sit
    // there.
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_);
    setFocusProxy(view_);

    auto* actual = new QAction(this);
    actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    // The shortcut works while the focus is inside this tab, so several image tabs can use the
    // same keys without ambiguity.
    actual->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actual, &QAction::triggered, this, &ImageViewerWidget::show_actual_size);
    addAction(actual);
    auto* fit = new QAction(this);
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    fit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(fit, &QAction::triggered, this, &ImageViewerWidget::fit_to_view);
    addAction(fit);
}

ImageViewerWidget::~ImageViewerWidget() = default;

QGraphicsView* ImageViewerWidget::view() const {
    return view_;
}

bool ImageViewerWidget::load_file(const editor::PluginManager::LoadedPlugin* plugin,
                                  const std::wstring& path) {
    if (plugin == nullptr || plugin->info == nullptr || plugin->info->image_decode == nullptr)
        return false;
    const std::optional<std::vector<uint8_t>> bytes = read_bounded(path, kMaxFileBytes);
    if (!bytes) return false;

    const uint64_t max_pixels = kMaxPixels;
    // Zeroed first, so that the release pointer is null unless the decoder sets it.
    EditorImage out{};
    const int32_t status =
        plugin->info->image_decode(bytes->data(), bytes->size(), &max_pixels, &out);
    QImage decoded;
    QSize source;
    if (acceptable(status, out, kMaxPixels)) {
        decoded = frame_on_large_pages(out);
        source = QSize(out.source_width, out.source_height);
    }
    // The decoder's buffer is released after the copy and for refused results too. From here on
    // nothing may read out.pixels.
    if (out.release != nullptr) out.release(&out);
    if (decoded.isNull()) return false;

    // Fields change from here on, after the last failure return, so a failed load leaves the
    // previous picture in place.
    image_ = std::move(decoded);
    source_size_ = source;
    // clear() deletes the old item, so the pointer is reset first; events that arrive in between
    // then find no item.
    item_ = nullptr;
    view_->scene()->clear();
    // Shares image_'s rows: no conversion, no copy.
    const QPixmap pixmap = QPixmap::fromImage(image_, Qt::NoFormatConversion);
    item_ = view_->scene()->addPixmap(pixmap);
    // Fit and hit-test by the whole picture: the default mask shape is only its opaque pixels
    // (and is costly to build for a large picture).
    item_->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    // Set explicitly because a scene's automatic rectangle grows but does not shrink, and a small
    // picture after a large one would keep the old scroll range.
    view_->scene()->setSceneRect(item_->boundingRect());
    path_ = path;
    fit_to_view();
    // Sent last, so a listener already finds the new path and picture.
    emit pathChanged();
    return true;
}

void ImageViewerWidget::fit_to_view() {
    if (item_ == nullptr) return;
    // Stays set even when the scale falls back to 100 % below, so a later, smaller window still
    // shrinks the picture to fit.
    fit_mode_ = true;
    view_->fitInView(item_, Qt::KeepAspectRatio);
    // A small picture is shown at 100 %, never enlarged.
    if (current_scale() > 1.0) view_->resetTransform();
    update_smoothing();
}

void ImageViewerWidget::show_actual_size() {
    if (item_ == nullptr) return;
    fit_mode_ = false;
    view_->resetTransform();
    update_smoothing();
}

double ImageViewerWidget::current_scale() const {
    return view_ != nullptr ? view_->transform().m11() : 1.0;
}

void ImageViewerWidget::update_smoothing() {
    // Smoothing is for shrunken pictures; at 100 % and above the pixels keep hard edges.
    view_->setRenderHint(QPainter::SmoothPixmapTransform, current_scale() < 1.0);
}

void ImageViewerWidget::copy() {
    if (!image_.isNull()) QGuiApplication::clipboard()->setImage(image_);
}

bool ImageViewerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport() || item_ == nullptr)
        return DocumentTab::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Resize:
            // The event is not swallowed, so it still goes on to the viewport after the refit.
            if (fit_mode_) fit_to_view();
            break;
        case QEvent::MouseButtonDblClick:
            if (fit_mode_)
                show_actual_size();
            else
                fit_to_view();
            // Consumed, so the view does not take the second press as the start of a drag.
            return true;
        case QEvent::Wheel: {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // A purely horizontal wheel event is left to the view.
            if (delta == 0) break;
            fit_mode_ = false;
            const double s = current_scale();
            // A scale already outside the range never jumps back into it.
            const double wanted = s * std::pow(kWheelBase, double(delta));
            // The range is widened to include the present scale. A picture fitted at 0.01 stays at
            // 0.01 when zoomed out and goes to about 0.012 with a notch in, where a plain clamp
            // would jump to 0.02.
            const double next = std::clamp(wanted, std::min(s, kMinZoom), std::max(s, kMaxZoom));
            // scale() multiplies the present transform, so the ratio is passed; at a limit it is 1
            // and nothing changes.
            view_->scale(next / s, next / s);
            update_smoothing();
            return true;
        }
        default:
            break;
    }
    return DocumentTab::eventFilter(watched, event);
}

}  // namespace qel_app
