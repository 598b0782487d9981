#pragma once

// A label that shows its whole text cut at the right to the width it is given, ending in an
// ellipsis, so long plug-in names and descriptions never widen the panel that holds them. It asks
// for the whole text's width but lets a layout shrink it to nothing. The text is fixed at
// construction; an owner that needs another text makes another label.

#include <QLabel>
#include <QString>

namespace qel_app {

class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    const QString& full_text() const { return full_text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();

    QString full_text_;
};

}  // namespace qel_app
