#pragma once

// An integer changed by minus and plus buttons at its ends, painted by hand from the theme, with
// the number and its unit centred between them. A press moves the value by one step within the
// bounds and emits `changed` when it moved; the setters never emit. While disabled it is faded and
// ignores presses.

#include <QString>
#include <QWidget>

namespace qel_app {

class Stepper : public QWidget {
    Q_OBJECT

  public:
    explicit Stepper(QWidget* parent = nullptr);

    // The bounds are kept as given; a step below 1 is stored as 1.
    void set_range(int min, int max, int step, const QString& unit);
    // Clamped to the bounds; not rounded to the step.
    void set_value(int value);
    void set_disabled(bool disabled);

    int min() const { return min_; }
    int max() const { return max_; }
    int step() const { return step_; }
    int value() const { return value_; }
    const QString& unit() const { return unit_; }
    bool is_disabled() const { return disabled_; }

    QSize sizeHint() const override;

  signals:
    void changed(int value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The upper bound first, so bounds given in the wrong order still give one answer.
    int clamped(qint64 value) const;

    int min_ = 0;
    int max_ = 100;
    int step_ = 1;
    int value_ = 0;
    QString unit_;
    bool disabled_ = false;
};

}  // namespace qel_app
