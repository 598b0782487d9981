#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace qel_app {

// The thin painted notice above a large file opened in a heavy mode, with a "Learn more" link and
// a close mark. Its message wraps to as many lines as the width needs.
class BigFileBanner : public QWidget {
    Q_OBJECT

  public:
    explicit BigFileBanner(QWidget* parent);
    ~BigFileBanner() override;

    void set_message(const QString& name, const QString& size_text, const QString& mode,
                     const QStringList& paused_features);
    void clear();

    const QString& message() const { return message_; }
    QFont banner_font() const;
    QRect close_mark_rect() const;
    // Empty when there is no room left for the link.
    QRect link_rect() const;
    // Empty when the message does not fit at all.
    QRect message_rect() const;

    QSize sizeHint() const override;
    // The message wraps, so a narrow banner grows by its extra lines.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  signals:
    void dismissedByUser();
    void learnMoreRequested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The link's left and right edges at a width; no link when left >= right.
    std::pair<int, int> link_span(int width) const;
    // Never below 0.
    int message_width(int width) const;

    QString message_;
};

}  // namespace qel_app
