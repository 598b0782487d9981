/*
 * Lets the user pick one image by browsing or dropping, and holds its bytes and type until the
 * caller reads them. Files from both routes pass through load_file(), while dropped pixel data is
 * encoded as PNG in dropEvent(). The bytes, the type, the description in the file field and the
 * state of the Insert button change together, so a new route must update all four.
 */
#include "app/rich/ImageDialog.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/frame/ThemeManager.h"
#include "app/rich/ImageDropZone.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/RichGlyphs.h"
#include "app/rich/RichImages.h"
#include "app/rich/RichPrompts.h"

namespace qel_app {

namespace {

constexpr int kImageGlyph = 11;

bool is_image_file_url(const QUrl& url) {
    return url.isLocalFile() && is_image_path(url.toLocalFile());
}

}  // namespace

// 1536 bytes give k = 1.5 and "1.5 KB"; 20480 give "20 KB", without a decimal from 10 up; 1572864
// give k = 1536, which is past 1024, so "1.5 MB".
QString size_label(qint64 bytes) {
    const double k = double(bytes) / 1024;
    if (k < 1024) return QObject::tr("%1 KB").arg(QString::number(k, 'f', k < 10 ? 1 : 0));
    return QObject::tr("%1 MB").arg(QString::number(k / 1024, 'f', 1));
}

ImageDialog::ImageDialog(QWidget* parent, RichPrompts* prompts)
    : RichDialogCard(kCardWidth, parent),
      prompts_(prompts != nullptr ? prompts : &RichPrompts::standard()) {
    setAcceptDrops(true);
    set_header(rich_icon(kImageGlyph, ThemeManager::instance().accent, 15), tr("Insert image"),
               QString());
    drop_zone_ = new ImageDropZone(card());
    drop_zone_->on_browse = [this] { browse(); };
    add_body_widget(drop_zone_);
    file_field_ = add_field(tr("File"), true, QString());
    // The field shows a description of the image, not a path, so typing into it would have no
    // effect on the bytes.
    file_field_->setReadOnly(true);
    file_field_->setPlaceholderText(tr("no file selected"));
    caption_field_ = add_field(tr("Caption / alt"), false,
                               tr("shown under the figure and goes into the format's markup"));
    set_footer(tr("Esc — cancel · Enter — insert"), tr("Insert"));
    primary_button()->setEnabled(false);
}

ImageDialog::~ImageDialog() = default;

QString ImageDialog::caption() const {
    return caption_field_->text().trimmed();
}

void ImageDialog::browse() {
    const QString path = prompts_->image_file(this, tr("Choose image"),
                                              tr("Images (*.png *.jpg *.jpeg *.webp *.svg *.gif)"));
    // An empty path means that nothing was chosen; the image picked before stays.
    if (!path.isEmpty()) load_file(path);
}

void ImageDialog::load_file(const QString& path) {
    if (!is_image_path(path)) return;
    const std::optional<QByteArray> read = read_image_file(path);
    if (!read) {
        show_load_failure();
        return;
    }
    const QString mime = image_mime_for_path(path);
    // Decoded only to prove that the bytes are an image and to learn its size; the bytes as read
    // are what is kept.
    const QImage image = image_from_bytes(*read, mime);
    if (image.isNull()) {
        show_load_failure();
        return;
    }
    // Set only after reading and decoding both succeeded, so bytes and type belong to the same
    // image.
    bytes_ = *read;
    mime_ = mime;
    // One pass, so that a "%1" in the file name stays as it is.
    file_field_->setText(QStringLiteral("%1 · %2 · %3×%4")
                             .arg(QFileInfo(path).fileName(), size_label(bytes_.size()),
                                  QString::number(image.width()), QString::number(image.height())));
    primary_button()->setEnabled(!bytes_.isEmpty());
}

// Drops the earlier image too, so that Insert cannot use it while the field reports a failure.
void ImageDialog::show_load_failure() {
    bytes_.clear();
    mime_.clear();
    file_field_->setText(tr("⚠ failed to load image"));
    primary_button()->setEnabled(false);
}

// Without acceptance here Qt delivers no drop. Image data or a single usable file among several is
// enough.
void ImageDialog::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    bool usable = data->hasImage();
    for (const QUrl& url : data->urls()) usable = usable || is_image_file_url(url);
    if (usable) event->acceptProposedAction();
}

void ImageDialog::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // The first local image file wins and the rest are ignored. The drop counts as handled even if
    // that file fails to load, and image data is then not tried.
    for (const QUrl& url : data->urls()) {
        if (!is_image_file_url(url)) continue;
        load_file(url.toLocalFile());
        event->acceptProposedAction();
        return;
    }
    if (!data->hasImage()) return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    // Encoded into a local array first, so a failed save leaves the earlier image untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return;
    file_field_->setText(QStringLiteral("%1 · %2×%3")
                             .arg(size_label(png.size()), QString::number(image.width()),
                                  QString::number(image.height())));
    bytes_ = png;
    mime_ = QStringLiteral("image/png");
    primary_button()->setEnabled(true);
    event->acceptProposedAction();
}

}  // namespace qel_app
