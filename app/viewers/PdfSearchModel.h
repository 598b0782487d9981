#pragma once

// The search of the PDF tab. Qt 6.4's search model searches one page per tick of a timer on the
// GUI thread, and a long page takes it tens of milliseconds; here Qt PDF's own page search runs on
// a thread of the model's, page after page over the same document, and the results join this
// model in page order on the GUI thread, one batch per tick of the model's timer. The model answers
// as Qt's does: rows in page order, results by index and by page.

#include <QHash>
#include <QList>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QPointer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

class QPdfDocument;
class QThread;

namespace qel_app {

class PdfSearchModel : public QPdfSearchModel {
    Q_OBJECT

  public:
    // How often found results are taken into the model; an end is told one tick after the last
    // results, so that the status with "…" shows for a moment.
    static constexpr int kTickMs = 16;
    // The worker's pause after each page.
    static constexpr std::chrono::microseconds kPagePause{200};

    explicit PdfSearchModel(QObject* parent = nullptr);
    ~PdfSearchModel() override;

    // Starts a search of the document for the text (nothing when the text is the current one);
    // an empty text ends the search and clears the results.
    void search(const QString& text);
    // The same as search; Qt's own, which is not virtual, would search on the GUI thread.
    void setSearchString(const QString& text) { search(text); }
    QString searchString() const { return text_; }
    QList<QPdfLink> resultsOnPage(int page) const;
    QPdfLink resultAtIndex(int index) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Pages still to search, or results still to take in, for the current text.
    bool running() const { return timer_ != 0; }
    // Whether the end of the current search will be told (by `finished`).
    bool end_known() const { return end_known_; }
    // Pages searched for the current text so far.
    int pages_searched() const { return pages_searched_; }
    // Ends the search where it is and waits for the page being searched: the document may then
    // change or go.
    void stop();

  signals:
    void finished();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    struct Found {
        int generation = 0;
        int page = -1;  // -1: the end of the search
        QList<QPdfLink> links;
    };

    void watch_document();
    void kill_walks();
    void take_found();
    void run_worker();

    QString text_;
    QList<QPdfLink> results_;
    // First row and number of results by page.
    QHash<int, std::pair<int, int>> pages_;
    int timer_ = 0;
    bool end_known_ = false;
    bool end_waiting_ = false;
    bool stale_ = false;
    int pages_searched_ = 0;
    QPointer<QPdfDocument> watched_;

    // Shared with the worker, under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    int generation_ = 0;
    QString job_text_;
    QPdfDocument* job_document_ = nullptr;
    bool job_waiting_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::deque<Found> found_;
    QThread* worker_ = nullptr;
};

}  // namespace qel_app
