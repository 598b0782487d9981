#pragma once

// The card in which an image is chosen for a rich document: dropped as a file or as image data,
// or browsed for through the drop zone. It keeps the file's bytes exactly as read (PNG bytes for
// dropped image data), their type by the file's suffix, and an optional caption; "Insert" is
// enabled exactly while there are bytes.

#include <QByteArray>
#include <QString>

#include "app/rich/RichDialogCard.h"

class QLineEdit;

namespace qel_app {

class ImageDropZone;
class RichPrompts;

// "0.5 KB", "10 KB", "1.0 MB": the size text of the image descriptions.
QString size_label(qint64 bytes);

class ImageDialog : public RichDialogCard {
    Q_OBJECT

  public:
    static constexpr int kCardWidth = 460;

    // The file chooser is asked through `prompts` (the standard one when null).
    explicit ImageDialog(QWidget* parent, RichPrompts* prompts = nullptr);
    ~ImageDialog() override;

    // The one way a file becomes the dialog's image: browse and drop both come here. A path
    // without an image suffix is ignored; a file that cannot be read or decoded gives up the
    // image chosen before.
    void load_file(const QString& path);

    const QByteArray& bytes() const { return bytes_; }
    const QString& mime() const { return mime_; }
    // Without surrounding white space.
    QString caption() const;

    ImageDropZone* drop_zone() const { return drop_zone_; }
    QLineEdit* file_field() const { return file_field_; }
    QLineEdit* caption_field() const { return caption_field_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void browse();
    void show_load_failure();

    RichPrompts* prompts_;
    ImageDropZone* drop_zone_ = nullptr;
    QLineEdit* file_field_ = nullptr;
    QLineEdit* caption_field_ = nullptr;
    QByteArray bytes_;
    QString mime_;
};

}  // namespace qel_app
