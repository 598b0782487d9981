#pragma once

// The striped area with a dashed outline at the top of the image dialog: it invites a drop and
// opens the file chooser on any click. It shows no preview of the image.

#include <QWidget>

#include <functional>

class QLabel;

namespace qel_app {

class ImageDropZone : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 108;
    static constexpr int kStripe = 10;

    explicit ImageDropZone(QWidget* parent);
    ~ImageDropZone() override;

    // Set by the dialog; a press with none set does nothing.
    std::function<void()> on_browse;

    QLabel* text_label() const { return text_label_; }
    QLabel* formats_label() const { return formats_label_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void restyle();

    QLabel* icon_label_ = nullptr;
    QLabel* text_label_ = nullptr;
    QLabel* formats_label_ = nullptr;
};

}  // namespace qel_app
