#include "app/viewers/PdfSearchModel.h"

#include <QAbstractEventDispatcher>
#include <QPdfDocument>
#include <QThread>
#include <QTimerEvent>

#include <thread>
#include <utility>

namespace qel_app {

PdfSearchModel::PdfSearchModel(QObject* parent) : QPdfSearchModel(parent) {
    connect(this, &QPdfSearchModel::documentChanged, this, &PdfSearchModel::watch_document);
}

PdfSearchModel::~PdfSearchModel() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        ++generation_;
    }
    wake_.notify_all();
    if (worker_ != nullptr) {
        worker_->wait();
        delete worker_;
    }
}

void PdfSearchModel::watch_document() {
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    stop();
    kill_walks();
    watched_ = document();
    if (!watched_) return;
    // Qt PDF frees a document after telling it is unloading: the search stops first.
    connect(watched_, &QPdfDocument::statusChanged, this, [this](QPdfDocument::Status status) {
        if (status != QPdfDocument::Status::Ready) stop();
        kill_walks();
    });
}

// Qt 6.4's model starts its walk, a timer of 100 ms, when it gets a document or the document
// changes, and never ends it even without a text to search: that walk is not this model's.
void PdfSearchModel::kill_walks() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (dispatcher == nullptr) return;
    for (const QAbstractEventDispatcher::TimerInfo& t : dispatcher->registeredTimers(this))
        if (t.timerId != timer_) killTimer(t.timerId);
}

void PdfSearchModel::search(const QString& text) {
    if (text == text_ && !stale_) return;
    text_ = text;
    stale_ = false;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        found_.clear();
        job_waiting_ = false;
    }
    if (timer_ != 0) killTimer(timer_);
    timer_ = 0;
    kill_walks();
    pages_searched_ = 0;
    end_waiting_ = false;
    end_known_ = true;
    beginResetModel();
    results_.clear();
    pages_.clear();
    endResetModel();
    emit searchStringChanged();
    // A handler of the signals above may have started another search already.
    if (text_ != text || text.isEmpty() || timer_ != 0) return;

    // Qt's model keeps a plain pointer to a document that is gone; the watched one is null then.
    QPdfDocument* doc = watched_.data();
    const bool readable =
        doc != nullptr && doc->status() == QPdfDocument::Status::Ready && doc->pageCount() > 0;
    {
        std::lock_guard lock(mutex_);
        if (readable) {
            job_text_ = text;
            job_document_ = doc;
            job_waiting_ = true;
        } else {
            found_.push_back(Found{generation_, -1, {}});
        }
    }
    if (readable) {
        if (worker_ == nullptr) {
            worker_ = QThread::create([this] { run_worker(); });
            worker_->setObjectName(QStringLiteral("PDF search"));
            worker_->start();
        }
        wake_.notify_one();
    }
    timer_ = startTimer(kTickMs);
}

void PdfSearchModel::stop() {
    {
        std::unique_lock lock(mutex_);
        ++generation_;
        job_waiting_ = false;
        found_.clear();
        idle_.wait(lock, [this] { return !busy_; });
    }
    if (timer_ != 0) killTimer(timer_);
    timer_ = 0;
    end_waiting_ = false;
    // The results stay as they were; the same text searches again.
    stale_ = true;
}

void PdfSearchModel::run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || job_waiting_; });
        if (quit_) return;
        job_waiting_ = false;
        const int generation = generation_;
        const QString text = job_text_;
        QPdfDocument* document = job_document_;
        busy_ = true;
        lock.unlock();
        {
            // Qt PDF's own search of one page at a time, on this thread: its timer never ticks
            // here, each page is asked for in turn.
            QPdfSearchModel pages;
            pages.setDocument(document);
            pages.setSearchString(text);
            const int count = document->pageCount();
            for (int page = 0; page < count; ++page) {
                {
                    std::lock_guard check(mutex_);
                    if (quit_ || generation != generation_) break;
                }
                QList<QPdfLink> links = pages.resultsOnPage(page);
                {
                    std::lock_guard add(mutex_);
                    if (generation != generation_) break;
                    found_.push_back(Found{generation, page, std::move(links)});
                }
                // Qt PDF's lock is not fair: a pause lets the renderer draw the pages shown
                // meanwhile.
                std::this_thread::sleep_for(kPagePause);
            }
        }
        lock.lock();
        if (generation == generation_) found_.push_back(Found{generation, -1, {}});
        busy_ = false;
        idle_.notify_all();
    }
}

void PdfSearchModel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_ || timer_ == 0) {
        QPdfSearchModel::timerEvent(event);
        return;
    }
    take_found();
}

void PdfSearchModel::take_found() {
    std::deque<Found> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(found_);
    }
    const QString text = text_;
    QList<QPdfLink> fresh;
    bool end = false;
    for (Found& f : taken) {
        if (f.page < 0) {
            end = true;
            continue;
        }
        ++pages_searched_;
        if (f.links.isEmpty()) continue;
        pages_.insert(f.page, {static_cast<int>(results_.size() + fresh.size()),
                               static_cast<int>(f.links.size())});
        fresh += f.links;
    }
    if (!fresh.isEmpty()) {
        const int first = static_cast<int>(results_.size());
        beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
        results_ += fresh;
        endInsertRows();
        // A handler may have begun another search.
        if (text_ != text || timer_ == 0) return;
    }
    if (end) end_waiting_ = true;
    // The end is told at a tick of its own, after the last results.
    if (!end_waiting_ || !fresh.isEmpty()) return;
    killTimer(timer_);
    timer_ = 0;
    end_waiting_ = false;
    emit finished();
}

QList<QPdfLink> PdfSearchModel::resultsOnPage(int page) const {
    const auto it = pages_.constFind(page);
    if (it == pages_.cend()) return {};
    return results_.mid(it->first, it->second);
}

QPdfLink PdfSearchModel::resultAtIndex(int index) const {
    if (index < 0 || index >= results_.size()) return {};
    return results_.at(index);
}

int PdfSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(results_.size());
}

QVariant PdfSearchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= results_.size()) return {};
    const QPdfLink& link = results_.at(index.row());
    switch (static_cast<Role>(role)) {
        case Role::Page:
            return link.page();
        case Role::IndexOnPage:
            return index.row() - pages_.value(link.page()).first;
        case Role::Location:
            return link.location();
        case Role::ContextBefore:
            return link.contextBefore();
        case Role::ContextAfter:
            return link.contextAfter();
        default:
            return {};
    }
}

}  // namespace qel_app
