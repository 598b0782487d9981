#pragma once

// The links of a PDF's pages, read with our own hardened parser: Qt PDF has no link model in this
// version. The file is read on a worker when the document opens; the links answer once it has
// reported.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel_app {

// One link: a page of the document (page >= 0, location in top-left page points, zoom 0 for
// unchanged) or an address; its areas in top-left page points.
struct PdfLinkTarget {
    int page = -1;
    QPointF location;
    double zoom = 0;
    QUrl url;
    QList<QRectF> rects;

    bool empty() const { return page < 0 && (!url.isValid() || url.isEmpty()); }
};

// What a read found, page by page.
struct PdfLinkSet {
    std::vector<std::vector<PdfLinkTarget>> pages;
    int64_t links = 0;
    bool complete = false;  // false: the read failed or stopped early
};

class PdfLinkSource : public QObject {
    Q_OBJECT

  public:
    explicit PdfLinkSource(QObject* parent = nullptr);
    ~PdfLinkSource() override;

    // Starts reading the file's links on a worker; a read still running is cancelled first.
    void open(const std::wstring& path, const QString& password);
    // Cancels the read and forgets every link.
    void close();

    bool ready() const { return ready_; }
    // The links of a 0-based page; empty before the read reported and for a page without links.
    const std::vector<PdfLinkTarget>& links_on_page(int page) const;
    int page_count() const { return static_cast<int>(links_.pages.size()); }
    // Every link, page by page.
    const PdfLinkSet& links() const { return links_; }

    // The read itself, on the calling thread; `cancelled` is polled between pages and links and
    // while streams decode.
    static PdfLinkSet read(const std::vector<uint8_t>& bytes, const std::string& password,
                           const std::atomic<bool>& cancelled);
    // Blocks until the running read has reported (tests and benchmarks).
    void wait();

  signals:
    void ready_changed();

  private:
    void finish(uint64_t generation, std::shared_ptr<PdfLinkSet> result);

    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    uint64_t generation_ = 0;
    PdfLinkSet links_;
    bool ready_ = false;
};

}  // namespace qel_app
