#pragma once

#include <QTabWidget>

namespace qel_app {

// The document area of a window: its pages are document tabs on an EditorTabBar, and it tells its
// owner of every insertion and removal.
class EditorTabWidget : public QTabWidget {
    Q_OBJECT

  public:
    explicit EditorTabWidget(QWidget* parent = nullptr);
    ~EditorTabWidget() override;

  signals:
    void tabsChanged();

  protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
};

}  // namespace qel_app
