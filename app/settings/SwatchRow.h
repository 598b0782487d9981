#pragma once

// One of a row of colour discs (the accent colour), painted by hand: the selected disc carries a
// ring and a check mark. A press on another disc emits `changed`; the setters never emit.

#include <QStringList>
#include <QWidget>

namespace qel_app {

class SwatchRow : public QWidget {
    Q_OBJECT

  public:
    explicit SwatchRow(QWidget* parent = nullptr);

    // Anything QColor reads from a string; selects swatch 0 when the current index is past the
    // list.
    void set_colors(const QStringList& colors);
    // Ignored outside [0, count) and when unchanged.
    void set_current(int index);

    const QStringList& colors() const { return colors_; }
    int current() const { return current_; }

    QSize sizeHint() const override;

  signals:
    void changed(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QStringList colors_;
    int current_ = 0;
};

}  // namespace qel_app
