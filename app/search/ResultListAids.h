#pragma once

// What the Search page keeps over its result view: the pinned file header, re-evaluated on every
// scroll, viewport resize, model reset and (once per event-loop pass) row change; and the scroll
// tip that tells, while the scroll bar's handle is held, which match the list has reached.

#include <QLabel>
#include <QObject>
#include <QPointer>

class QAbstractItemView;

namespace qel_app {

class SearchResultDelegate;
class SearchResultModel;
class StickyFileHeader;

class ResultListAids : public QObject {
  public:
    ResultListAids(QAbstractItemView* view, SearchResultModel* model,
                   SearchResultDelegate* delegate);
    ~ResultListAids() override;

    void update_sticky_header();
    void update_scroll_tip();
    // The tip ends in an ellipsis while a search runs.
    void set_running(bool running) { running_ = running; }

    StickyFileHeader* sticky_header() const { return header_; }
    QLabel* scroll_tip() const { return tip_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void defer_sticky_update();

    QAbstractItemView* view_;
    // The viewport watched: compared as it is, since the view may be mid-destruction when its
    // viewport's last events arrive.
    QObject* viewport_;
    SearchResultModel* model_;
    StickyFileHeader* header_;
    QLabel* tip_;
    bool dragging_ = false;
    bool running_ = false;
    bool update_pending_ = false;
};

}  // namespace qel_app
