#include "app/viewers/PdfSearchModel.h"

#include <QAbstractEventDispatcher>
#include <QTimerEvent>

namespace qel_app {

PdfSearchModel::PdfSearchModel(QObject* parent) : QPdfSearchModel(parent) {}

PdfSearchModel::~PdfSearchModel() = default;

QSet<int> PdfSearchModel::registered() const {
    QSet<int> ids;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        for (const QAbstractEventDispatcher::TimerInfo& t :
             dispatcher->registeredTimers(const_cast<PdfSearchModel*>(this)))
            ids.insert(t.timerId);
    return ids;
}

void PdfSearchModel::search(const QString& text) {
    if (text == searchString()) return;
    // A search started while another still runs leaves that one's timer ticking: only a timer
    // that is new now belongs to this search.
    const QSet<int> before = registered();
    setSearchString(text);
    const QSet<int> after = registered();
    walk_timers_ = after - before;
    // Qt 6.4 starts the new walk's timer without killing the one it replaces, which then ticks
    // for nothing as long as the model lives: a new walk has begun, so the old ones go.
    if (!walk_timers_.isEmpty())
        for (int id : before& after) killTimer(id);
    pages_searched_ = 0;
    end_known_ = text.isEmpty() || !walk_timers_.isEmpty();
}

void PdfSearchModel::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    QPdfSearchModel::timerEvent(event);
    if (!walk_timers_.contains(id)) return;
    if (registered().contains(id)) {
        ++pages_searched_;
        return;
    }
    walk_timers_.remove(id);
    if (walk_timers_.isEmpty()) emit finished();
}

}  // namespace qel_app
