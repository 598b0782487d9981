#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

namespace qel_app {

// One icon of the rail: a side page or a window function.
struct ActivityItem {
    QString id;
    QByteArray path_data;  // SVG path data on a 24 by 24 grid, one path per line
    bool available = true;
    bool bottom = false;
};

// The narrow rail of icons at the window's left edge. It draws, hit-tests and reports clicks; what
// an id shows and which items are available is the window's business.
class ActivityBar : public QWidget {
    Q_OBJECT

  public:
    explicit ActivityBar(QWidget* parent);
    ~ActivityBar() override;

    void set_active(const QString& id);
    void set_item_available(const QString& id, bool available);

    const QString& active() const { return active_; }
    const QList<ActivityItem>& items() const { return items_; }
    // The cell of item `index` in the current width and height.
    QRect cell(int index) const;

    static QByteArray render_icon(const QByteArray& path_data, const QColor& color);

    QSize sizeHint() const override;

  signals:
    void activated(QString id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void apply_metrics();

    QList<ActivityItem> items_;
    QString active_ = QStringLiteral("files");
};

}  // namespace qel_app
