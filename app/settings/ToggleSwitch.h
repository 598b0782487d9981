#pragma once

// The on/off switch of the boolean settings and of each plug-in row: a checkable button painted
// by hand as a pill with a round knob in the current theme's colours. It takes no keyboard focus,
// so only a click flips it, and reports through the signals of QAbstractButton.

#include <QAbstractButton>

namespace qel_app {

struct UiTheme;

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paint_switch(QPaintDevice& device, bool on, const UiTheme& theme) const;
};

}  // namespace qel_app
