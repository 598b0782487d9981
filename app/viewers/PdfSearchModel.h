#pragma once

// Qt PDF's search model, told when its walk through the pages has ended. Qt 6.4 searches one
// page per tick of a timer of its own and kills that timer after the last page, but says
// nothing: the model notes which timer a new search started and reports once it is gone. It also
// ends the timers of walks a new search has replaced, which Qt 6.4 leaves running.

#include <QPdfSearchModel>
#include <QSet>

namespace qel_app {

class PdfSearchModel : public QPdfSearchModel {
    Q_OBJECT

  public:
    explicit PdfSearchModel(QObject* parent = nullptr);
    ~PdfSearchModel() override;

    // Sets the search string (as setSearchString, which is not virtual) and notes its timer.
    void search(const QString& text);
    // Pages still to search for the current string.
    bool running() const { return !walk_timers_.isEmpty(); }
    // Whether the end of the current search is known: false when the model started no timer
    // that could be told from the ones running before.
    bool end_known() const { return end_known_; }
    // Pages searched for the current string so far.
    int pages_searched() const { return pages_searched_; }

  signals:
    void finished();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QSet<int> registered() const;

    QSet<int> walk_timers_;
    bool end_known_ = false;
    int pages_searched_ = 0;
};

}  // namespace qel_app
