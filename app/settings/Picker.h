#pragma once

// A value chosen from a drop-down menu of texts, painted by hand from the theme: a framed field
// with the value and a chevron. A press opens the menu under it, which scrolls when it would be
// taller than the screen. Only a choice the user makes emits `changed`; the setters never do, so
// stored settings load without being written back.

#include <QString>
#include <QStringList>
#include <QWidget>

namespace qel_app {

class Picker : public QWidget {
    Q_OBJECT

  public:
    explicit Picker(QWidget* parent = nullptr);

    // A list that lacks the shown value shows its first item; an empty list keeps the value.
    void set_items(const QStringList& items);
    // Need not be one of the items.
    void set_value(const QString& value);

    const QStringList& items() const { return items_; }
    const QString& value() const { return value_; }

    QSize sizeHint() const override;

  signals:
    void changed(QString value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QStringList items_;
    QString value_;
};

}  // namespace qel_app
