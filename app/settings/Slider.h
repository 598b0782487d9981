#pragma once

// An integer on a horizontal track, painted by hand from the theme, with a read-out of the value
// and its unit at the right. A press or a drag with the left button takes the value under the
// pointer and emits `changed` on every change; the setters never emit.

#include <QString>
#include <QWidget>

namespace qel_app {

class Slider : public QWidget {
    Q_OBJECT

  public:
    explicit Slider(QWidget* parent = nullptr);

    // The range is never empty: a maximum not above the minimum becomes minimum + 1.
    void set_range(int min, int max, const QString& unit);
    // Clamped into the range.
    void set_value(int value);

    int min() const { return min_; }
    int max() const { return max_; }
    int value() const { return value_; }
    const QString& unit() const { return unit_; }
    // What the read-out area shows: the value followed by the unit.
    QString readout() const;

    QSize sizeHint() const override;

  signals:
    void changed(int value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QRect track() const;
    void take_pointer(qreal x);

    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    QString unit_;
};

}  // namespace qel_app
