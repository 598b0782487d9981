/*
 * Binds a document view's zoom shortcuts to its ZoomModel. Each key set becomes a named QAction
 * that belongs to the owner widget, and triggering it calls the model directly.
 */
#include "app/rich/ZoomKeys.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include "app/rich/ZoomModel.h"

namespace qel_app {

namespace {

template <typename Slot>
void add_action(QWidget* owner, const QString& name, const QList<QKeySequence>& keys, Slot slot) {
    // Platform bindings may already hold a key the caller adds, so repeats and empty sequences are
    // dropped: Ctrl++, Ctrl+= and Ctrl+= become two shortcuts.
    QList<QKeySequence> distinct;
    for (const QKeySequence& key : keys)
        if (!key.isEmpty() && !distinct.contains(key)) distinct.append(key);
    auto* action = new QAction(owner);
    action->setObjectName(name);
    action->setShortcuts(distinct);
    // Limiting the keys to the owner and its children lets several views in one window use the
    // same ones without ambiguity.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, owner, slot);
    owner->addAction(action);
}

}  // namespace

// The actions keep the bare model pointer, so the model must stay alive as long as they can be
// triggered.
void add_zoom_keys(QWidget* owner, ZoomModel* model, QLatin1String prefix) {
    const QString p(prefix);
    add_action(owner, p + QLatin1String("ActualSize"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
               [model] { model->actual_size(); });
    add_action(owner, p + QLatin1String("FitWidth"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
               [model] { model->set_fit(ZoomModel::FitMode::Width); });
    add_action(owner, p + QLatin1String("FitPage"), {QKeySequence(Qt::CTRL | Qt::Key_2)},
               [model] { model->set_fit(ZoomModel::FitMode::Page); });
    // Ctrl+= beside the platform's keys: the plus sign needs Shift on most layouts.
    add_action(owner, p + QLatin1String("ZoomIn"),
               QKeySequence::keyBindings(QKeySequence::ZoomIn) +
                   QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Equal)},
               [model] { model->step_up(); });
    add_action(owner, p + QLatin1String("ZoomOut"),
               QKeySequence::keyBindings(QKeySequence::ZoomOut) +
                   QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Minus)},
               [model] { model->step_down(); });
}

}  // namespace qel_app
