#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace qel_app {

// The thin painted notice above a large file opened in a heavy mode, with a "Learn more" link and
// a close mark.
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

  signals:
    void dismissedByUser();
    void learnMoreRequested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString message_;
};

}  // namespace qel_app
