/*
 * Keeps two overlays in step with a scrolling result list: a pinned header for the file at the top
 * of the viewport, and a position tip beside the scroll bar. Scroll, reset and resize events
 * update the header at once, while row changes go through a deferred update. The tip is shown only
 * between the slider's press and release.
 */
#include "app/search/ResultListAids.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "app/search/StickyFileHeader.h"

namespace qel_app {

ResultListAids::ResultListAids(QAbstractItemView* view, SearchResultModel* model,
                               SearchResultDelegate* delegate)
    : QObject(view), view_(view), viewport_(view->viewport()), model_(model) {
    header_ = new StickyFileHeader(view->viewport(), delegate);
    tip_ = new QLabel(view);
    tip_->setObjectName(QStringLiteral("scrollTip"));
    // The tip lies over the list and must not take mouse events meant for what is beneath it.
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip_->hide();

    QScrollBar* bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        update_sticky_header();
        update_scroll_tip();
    });
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        dragging_ = true;
        update_scroll_tip();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        dragging_ = false;
        tip_->hide();
    });
    connect(model, &QAbstractItemModel::modelReset, this, &ResultListAids::update_sticky_header);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultListAids::defer_sticky_update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ResultListAids::defer_sticky_update);
    view->viewport()->installEventFilter(this);
}

ResultListAids::~ResultListAids() = default;

bool ResultListAids::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) update_sticky_header();
    return QObject::eventFilter(watched, event);
}

void ResultListAids::defer_sticky_update() {
    // Rows stream in bursts: one update per event-loop pass.
    if (update_pending_) return;
    update_pending_ = true;
    // Running from the event loop means that the other receivers of the row signal, the view among
    // them, have finished before indexAt is asked.
    QTimer::singleShot(0, this, [this] {
        update_pending_ = false;
        update_sticky_header();
    });
}

void ResultListAids::update_sticky_header() {
    const QModelIndex top = view_->indexAt(QPoint(0, 0));
    const int file = top.isValid() ? model_->file_of_row(top.row()) : -1;
    // Nothing is pinned over an empty list or when the top row itself is of kind 0.
    if (file < 0 || top.data(SearchResultModel::RowKindRole).toInt() == 0) {
        header_->hide();
        return;
    }
    const QModelIndex header = model_->index(model_->header_row(file), 0);
    // A persistent index follows its row when rows are inserted or removed above it.
    header_->set_index(QPersistentModelIndex(header));
    header_->setProperty("filePath", header.data(SearchResultModel::PathRole));
    header_->update();
    const int h = header_->row_height();
    header_->setGeometry(0, 0, view_->viewport()->width(), h + StickyFileHeader::kShadowHeight);
    header_->show();
    header_->raise();
}

void ResultListAids::update_scroll_tip() {
    if (!dragging_) return;
    const QScrollBar* bar = view_->verticalScrollBar();
    const int value = bar->value();
    // The bar's value is used as a row number, which holds only while the view scrolls item by
    // item.
    const qint64 before = model_->matches_before_row(value);
    const qint64 total = model_->match_count() + model_->pending_match_count();
    const QLocale locale;
    // With 41 matches before the top row the tip starts at 42; the total includes matches still
    // pending in the model.
    const QString text = (running_ ? QStringLiteral("%1 of %2\u2026") : QStringLiteral("%1 of %2"))
                             .arg(locale.toString(before + 1), locale.toString(total));
    tip_->setText(text);
    tip_->resize(tip_->sizeHint());
    const QPoint corner = bar->mapTo(view_, QPoint(0, 0));
    // At least 1, since a list that fits the view has equal minimum and maximum and would divide
    // by zero.
    const int span = std::max(1, bar->maximum() - bar->minimum());
    const qint64 travel = std::max(0, bar->height() - tip_->height());
    // Maps the value to the tip's free travel: value 50 of 0 to 200, a bar 400 high and a tip 20
    // high give 50 * 380 / 200 = 95. The product is 64-bit so that long lists do not overflow it.
    const int y = corner.y() + int(qint64(value - bar->minimum()) * travel / span);
    tip_->move(corner.x() - tip_->width() - 6, y);
    tip_->show();
    tip_->raise();
}

}  // namespace qel_app
