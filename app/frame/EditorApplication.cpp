/*
 * Gathers the paths of the system's file-open events and emits them together. Until mark_ready
 * they only pile up; afterwards the first path of a burst starts a zero timer that delivers the
 * list.
 */
#include "app/frame/EditorApplication.h"

#include <QFileOpenEvent>
#include <QTimer>
#include <QUrl>

namespace qel_app {

EditorApplication::EditorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool EditorApplication::event(QEvent* event) {
    if (event->type() != QEvent::FileOpen) return QApplication::event(event);
    auto* open = static_cast<QFileOpenEvent*>(event);
    QString path = open->file();
    if (path.isEmpty()) path = open->url().toLocalFile();
    if (path.isEmpty()) return true;
    const bool first_of_burst = pending_.isEmpty();
    pending_.append(path);
    // One timer per burst: events that arrive before it runs leave in the same signal.
    if (ready_ && first_of_burst) QTimer::singleShot(0, this, &EditorApplication::deliver_pending);
    return true;
}

void EditorApplication::mark_ready() {
    ready_ = true;
    deliver_pending();
}

void EditorApplication::deliver_pending() {
    // The list is emptied before the signal goes out, so an event that arrives while a slot runs
    // starts a new burst.
    const QStringList paths = std::exchange(pending_, {});
    if (!paths.isEmpty()) emit filesOpenRequested(paths);
}

}  // namespace qel_app
