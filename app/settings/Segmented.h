#pragma once

// One of a few labelled segments side by side, painted by hand from the theme; each segment is as
// wide as its text, and the selected one is tinted with the accent. Only a press on another
// segment emits `changed`; the setters never do. While disabled it is faded and ignores presses.

#include <QStringList>
#include <QWidget>

namespace qel_app {

class Segmented : public QWidget {
    Q_OBJECT

  public:
    explicit Segmented(QWidget* parent = nullptr);

    // Selects segment 0 when the current index is past the new list.
    void set_items(const QStringList& items);
    // Ignored outside [0, count) and when unchanged.
    void set_current(int index);
    void set_disabled(bool disabled);

    const QStringList& items() const { return items_; }
    int current() const { return current_; }
    bool is_disabled() const { return disabled_; }

    QSize sizeHint() const override;

  signals:
    void changed(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // Measured at the normal weight also for the selected segment, so nothing shifts on a change.
    int segment_width(int index) const;

    QStringList items_;
    int current_ = 0;
    bool disabled_ = false;
};

}  // namespace qel_app
