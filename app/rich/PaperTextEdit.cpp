#include "app/rich/PaperTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/frame/ThemeManager.h"
#include "app/rich/RichImages.h"

namespace qel_app {

namespace {

QImage resource_image(QTextDocument* doc, const QString& name) {
    const QVariant value = doc->resource(QTextDocument::ImageResource, QUrl(name));
    if (value.typeId() == QMetaType::QImage) return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap) return value.value<QPixmap>().toImage();
    if (value.typeId() == QMetaType::QByteArray) {
        // Decoded once, then kept as an image: adding a resource does not touch the text.
        QImage image = QImage::fromData(value.toByteArray());
        if (!image.isNull()) doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
        return image;
    }
    return {};
}

// Whether the text holds a character of right-to-left direction: none lies below the Hebrew block.
bool has_right_to_left(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x0590) continue;
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(u, text[++i].unicode());
        const QChar::Direction d = QChar::direction(c);
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return false;
}

bool range_has_right_to_left(const QTextDocument* doc, int from, int length) {
    const int end = from + length;
    for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
        const int at = block.position();
        if (at >= end) break;
        const QString text = block.text();
        const int start = std::max(0, from - at);
        const int stop = std::min(int(text.size()), end - at);
        if (stop > start && has_right_to_left(QStringView(text).mid(start, stop - start)))
            return true;
    }
    return false;
}

bool is_image_url(const QUrl& url) {
    return url.isLocalFile() && is_image_path(url.toLocalFile());
}

}  // namespace

// Sizes and draws images at layout, so zooming never rewrites their formats.
class PageImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    explicit PageImageHandler(QObject* parent) : QObject(parent) {}

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override {
        const QTextImageFormat image_format = format.toImageFormat();
        const QImage image = resource_image(doc, image_format.name());
        const QSizeF given(image_format.width(), image_format.height());
        if (image.isNull())
            return QSizeF(std::max(0.0, given.width()), std::max(0.0, given.height()));
        return PaperTextEdit::shown_image_size(given, image.size(), limit);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override {
        const QImage image = resource_image(doc, format.toImageFormat().name());
        if (image.isNull()) return;
        // Scaled while painted: a zoomed book holds no scaled copies.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(rect, image);
        painter->restore();
    }

    int limit = PaperTextEdit::image_limit(100);
};

QSizeF PaperTextEdit::shown_image_size(const QSizeF& format_size, const QSize& pixels, int limit) {
    double w = format_size.width() > 0 ? format_size.width() : 0;
    double h = format_size.height() > 0 ? format_size.height() : 0;
    const double iw = pixels.width(), ih = pixels.height();
    if (w <= 0 && h > 0 && ih > 0) w = h * iw / ih;
    if (h <= 0 && w > 0 && iw > 0) h = w * ih / iw;
    if (w <= 0) {
        w = iw;
        h = ih;
    }
    if (w <= 0) return QSizeF(0, std::max(0.0, format_size.height()));
    const double shown = std::min(double(limit), w);
    return QSizeF(shown, h > 0 ? shown / w * h : std::max(0.0, format_size.height()));
}

PaperTextEdit::PaperTextEdit(QWidget* parent)
    : QTextEdit(parent), images_(new PageImageHandler(this)) {
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(true);
    viewport()->setAutoFillBackground(false);
    const double size = document()->defaultFont().pointSizeF();
    base_point_size_ = size > 0 ? size : 12;
    register_handler();
    apply_palette();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &PaperTextEdit::apply_palette);
    apply_page_margins();
}

PaperTextEdit::~PaperTextEdit() = default;

bool PaperTextEdit::register_handler() {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (layout->handlerForObject(QTextFormat::ImageObject) == images_) return false;
    layout->registerHandler(QTextFormat::ImageObject, images_);
    connect(document(), &QTextDocument::contentsChange, this, &PaperTextEdit::follow_direction,
            Qt::UniqueConnection);
    follow_direction(0, 0, document()->characterCount());
    // A document given a new layout needs the handler again, and a pass that asks it.
    connect(document(), &QTextDocument::documentLayoutChanged, this,
            &PaperTextEdit::on_layout_replaced, Qt::UniqueConnection);
    return true;
}

// Every edit makes Qt's layout walk all later paragraphs, and for each one left to find its
// direction it looks through the text for the first strong letter. Without a right-to-left letter
// in the document every paragraph comes out left to right anyway: the document says so at once,
// until right-to-left text arrives.
void PaperTextEdit::follow_direction(int from, int, int added) {
    QTextDocument* doc = qobject_cast<QTextDocument*>(sender());
    if (doc == nullptr) doc = document();
    if (doc != document()) return;
    QTextOption option = doc->defaultTextOption();
    if (directed_ == doc) {
        if (added <= 0 || !range_has_right_to_left(doc, from, added)) return;
        directed_ = nullptr;
        option.setTextDirection(Qt::LayoutDirectionAuto);
        doc->setDefaultTextOption(option);
        return;
    }
    // Otherwise only a document filled anew is looked at again, and one whose owner chose its
    // direction is left alone.
    const int count = doc->characterCount();
    if (option.textDirection() != Qt::LayoutDirectionAuto || from != 0 || added < count - 1 ||
        range_has_right_to_left(doc, 0, count))
        return;
    directed_ = doc;
    option.setTextDirection(Qt::LeftToRight);
    doc->setDefaultTextOption(option);
}

void PaperTextEdit::on_layout_replaced() {
    if (register_handler()) relayout();
}

int PaperTextEdit::page_area_width() const {
    // Measured from the widget rather than the viewport, which lags behind during a resize.
    int width = contentsRect().width();
    const QWidget* bar = verticalScrollBar()->parentWidget();
    if (bar != nullptr && bar != this && bar->isVisibleTo(this) &&
        !verticalScrollBar()->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr,
                                                 verticalScrollBar()))
        width -= bar->width();
    return std::max(0, width);
}

void PaperTextEdit::set_root_insets() {
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    if (format.leftMargin() == kSideInset && format.rightMargin() == kSideInset &&
        format.topMargin() == kTopInset)
        return;
    format.setLeftMargin(kSideInset);
    format.setRightMargin(kSideInset);
    format.setTopMargin(kTopInset);
    const bool modified = document()->isModified();
    // Only new content lacks the insets. With no history yet, setting them leaves none;
    // otherwise this is one step, and the tab clears the stacks after replacing content.
    if (!document()->isUndoAvailable() && !document()->isRedoAvailable() &&
        document()->isUndoRedoEnabled()) {
        document()->setUndoRedoEnabled(false);
        root->setFrameFormat(format);
        document()->setUndoRedoEnabled(true);
    } else {
        root->setFrameFormat(format);
    }
    document()->setModified(modified);
}

void PaperTextEdit::apply_page_margins() {
    if (register_handler()) relayout();
    set_root_insets();
    const int area = page_area_width();
    const int w = page_width(zoom_);
    const int left = std::max(0, (area - w) / 2);
    const int right = left > 0 ? area - w - left : 0;
    // A sheet that fits never scrolls sideways: a line of code wider than it (kept unbroken by
    // its format) ends at the sheet's edge. A page wider than the view still scrolls to its side.
    // A policy the owner chose stays.
    if (area >= w && horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        sideways_hidden_ = true;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else if (area < w && sideways_hidden_) {
        sideways_hidden_ = false;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    const QMargins margins(left, 0, right, 0);
    if (viewportMargins() != margins) {
        setViewportMargins(margins);
        update();
    }
}

void PaperTextEdit::relayout() {
    // A default font set again lays the document out anew, lazily, without touching its text.
    document()->setDefaultFont(document()->defaultFont());
}

void PaperTextEdit::fit_images() {
    // The layout asks the handler for every image it lays out, new ones included, and a zoom
    // lays the whole document out again: only a layout that lacked the handler needs a pass.
    const int limit = image_limit(zoom_);
    if (!register_handler() && images_->limit == limit) return;
    images_->limit = limit;
    relayout();
    viewport()->update();
}

void PaperTextEdit::set_zoom(int percent) {
    const int p = std::clamp(percent, 50, 400);
    if (p == zoom_) return;
    zoom_ = p;
    images_->limit = image_limit(zoom_);
    apply_page_margins();
    QFont font = document()->defaultFont();
    font.setPointSizeF(zoom_ / 100.0 * base_point_size_);
    document()->setDefaultFont(font);
    viewport()->update();
    emit zoomChanged(zoom_);
}

int PaperTextEdit::fit_width_zoom() const {
    const int width = page_area_width();
    if (width <= 0) return zoom_;
    return std::clamp(int(std::lround(width * 100.0 / kPageWidth)), 50, 400);
}

int PaperTextEdit::whole_page_zoom() const {
    const int width = page_area_width();
    const int height = viewport()->height();
    if (width <= 0 || height <= 0) return zoom_;
    const double z = std::min(height * 100.0 / kPageHeight, width * 100.0 / kPageWidth);
    return std::clamp(int(std::lround(z)), 50, 400);
}

void PaperTextEdit::apply_palette() {
    const ThemeManager& theme = ThemeManager::instance();
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, Qt::transparent);
        palette.setBrush(group, QPalette::Text, theme.sheetInk);
    }
    setPalette(palette);
    update();
    viewport()->update();
}

bool PaperTextEdit::event(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // Margins first, so that a resize keeping the column never resizes the viewport.
        apply_page_margins();
    }
    if (event->type() == QEvent::Wheel) {
        // Over the canvas beside the sheet, which the scroll area would pass to its parent.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    const bool result = QTextEdit::event(event);
    if (event->type() == QEvent::Paint) paint_canvas_margins();
    return result;
}

void PaperTextEdit::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // The base class has just set the widget's font as the document's: keep the zoom on it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        QFont font = document()->defaultFont();
        if (font.pointSizeF() > 0) base_point_size_ = font.pointSizeF();
        font.setPointSizeF(zoom_ / 100.0 * base_point_size_);
        document()->setDefaultFont(font);
    }
}

void PaperTextEdit::paint_canvas_margins() {
    const QMargins m = viewportMargins();
    if (m.left() <= 0 && m.right() <= 0) return;
    QPainter painter(this);
    const QRect view = viewport()->geometry();
    const QColor canvas = ThemeManager::instance().sheetCanvas;
    painter.fillRect(QRect(view.left() - m.left(), view.top(), m.left(), view.height()), canvas);
    painter.fillRect(QRect(view.right() + 1, view.top(), m.right(), view.height()), canvas);
}

void PaperTextEdit::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        const QRect view = viewport()->rect();
        const ThemeManager& theme = ThemeManager::instance();
        painter.fillRect(view, theme.sheetCanvas);
        const int w = page_width(zoom_);
        const int x = std::max(0, (view.width() - w) / 2);
        painter.fillRect(QRect(x, 0, std::min(view.width(), w), view.height()), theme.sheet);
    }
    QTextEdit::paintEvent(event);
}

void PaperTextEdit::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    apply_page_margins();
    emit viewportResized();
}

void PaperTextEdit::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QTextEdit::wheelEvent(event);
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy != 0) {
        int notches = dy / 120;
        if (notches == 0) notches = dy > 0 ? 1 : -1;
        emit ctrlWheelZoomed(notches);
    }
    event->accept();
}

void PaperTextEdit::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    const bool link = (event->modifiers() & Qt::ControlModifier) &&
                      !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void PaperTextEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            emit linkActivated(href);
            viewport()->setCursor(Qt::IBeamCursor);
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void PaperTextEdit::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) viewport()->setCursor(Qt::IBeamCursor);
    QTextEdit::keyReleaseEvent(event);
}

bool PaperTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (source->hasImage()) return true;
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), is_image_url);
    }
    return QTextEdit::canInsertFromMimeData(source);
}

void PaperTextEdit::insertFromMimeData(const QMimeData* source) {
    // Qt's paste reaches here also on a read-only page.
    if (isReadOnly()) return;
    if (source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            if (!is_image_url(url)) continue;
            const QString path = url.toLocalFile();
            if (const auto bytes = read_image_file(path, kMaxPastedFileBytes))
                emit imageInsertRequested(*bytes, image_mime_for_path(path));
        }
        return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (image.isNull()) return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG")) emit imageInsertRequested(png, QStringLiteral("image/png"));
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

bool is_image_path(const QString& path) {
    static const QStringList suffixes = {"png", "jpg", "jpeg", "webp", "svg", "gif"};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

QString image_mime_for_path(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (suffix == QLatin1String("svg")) return QStringLiteral("image/svg+xml");
    if (suffix == QLatin1String("gif")) return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

}  // namespace qel_app

#include "PaperTextEdit.moc"
