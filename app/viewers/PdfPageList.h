#pragma once

#include <QSet>
#include <QWidget>

class QListWidget;

namespace qel_app {

// The column of page sheets beside the PDF pages: one row per page, the current one selected and
// kept in the middle, pages with search hits tinted; a click asks for that page.
class PdfPageList : public QWidget {
    Q_OBJECT

  public:
    // The item data that marks a page holding a search hit.
    static constexpr int kHitRole = Qt::UserRole + 1;

    explicit PdfPageList(QWidget* parent = nullptr);
    ~PdfPageList() override;

    void set_page_count(int n);
    // Selects and centres the row without announcing it.
    void select_page(int page0);
    void set_hit_pages(const QSet<int>& pages);
    void restyle();

    QListWidget* list() const { return list_; }

  signals:
    void pageActivated(int page0);

  private:
    QListWidget* list_ = nullptr;
};

}  // namespace qel_app
