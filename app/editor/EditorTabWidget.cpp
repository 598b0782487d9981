/*
 * Installs the custom tab bar and turns Qt's insertion and removal hooks into one signal.
 */
#include "app/editor/EditorTabWidget.h"

#include "app/editor/EditorTabBar.h"

namespace qel_app {

EditorTabWidget::EditorTabWidget(QWidget* parent) : QTabWidget(parent) {
    auto* bar = new EditorTabBar(this);
    setTabBar(bar);
    setDocumentMode(true);
    setTabsClosable(false);
    // Connected by hand because Qt's own close buttons are off and the bar emits this for its
    // painted cross.
    connect(bar, &QTabBar::tabCloseRequested, this, &QTabWidget::tabCloseRequested);
}

EditorTabWidget::~EditorTabWidget() = default;

void EditorTabWidget::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    emit tabsChanged();
}

void EditorTabWidget::tabRemoved(int index) {
    QTabWidget::tabRemoved(index);
    emit tabsChanged();
}

}  // namespace qel_app
