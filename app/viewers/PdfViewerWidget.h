#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>

#include "app/editor/DocumentTab.h"
#include "app/viewers/PdfSearchModel.h"

class QPdfDocument;
class QPdfSearchModel;

namespace qel_app {

class FindBar;
class LinkedPdfView;
class PdfPageList;
class PdfToolbar;
class ZoomModel;

// The tab of a PDF file: the pages in one scrolling column beside the page list. The file is
// never changed; extraction into a rich document is asked of the window.
class PdfViewerWidget : public DocumentTab {
    Q_OBJECT

  public:
    // Pages read for the text-layer test.
    static constexpr int kTextLayerPages = 8;
    // The pause in typing that starts a search, and the quiet after which results are taken as
    // complete when the model cannot tell.
    static constexpr int kSearchDelayMs = 180;
    static constexpr int kSettleMs = 300;

    explicit PdfViewerWidget(QWidget* parent = nullptr);
    ~PdfViewerWidget() override;

    // True when the document is ready.
    bool open(const std::wstring& path);
    bool needs_password() const;
    // Takes effect at the next open.
    void set_password(const QString& password);
    int current_page() const;
    int page_count() const;
    void go_to_page(int page0);
    bool has_text_layer() const;
    // The eleven values of the properties popover, in its order.
    static QStringList document_properties(const QPdfDocument& document, const std::wstring& path,
                                           bool text_layer);
    // The values collected at the last open.
    const QStringList& properties() const { return properties_; }

    QPdfDocument* document() const { return document_; }
    LinkedPdfView* view() const { return view_; }
    PdfPageList* page_list() const { return page_list_; }
    PdfSearchModel* search_model() const { return search_model_; }
    PdfToolbar* toolbar() const { return toolbar_; }
    FindBar* find_bar() const { return find_bar_; }
    ZoomModel* zoom() const { return zoom_; }
    QTimer& search_timer() { return search_timer_; }
    QTimer& settle_timer() { return settle_timer_; }
    bool searching() const { return searching_; }
    const QString& needle() const { return needle_; }

    // Search (the find bar in simple mode over Qt PDF's search model).
    void on_needle_changed(const QString& text);
    void apply_needle();
    void on_results_changed();
    void on_settled();
    void step_result(int direction);
    void next_result();
    void previous_result();
    void go_to_result(int index);
    void mark_hit_pages();
    void update_search_status();
    void on_search_toggled(bool on);
    void clear_search();
    // The percentage a fit mode gives the current page, for the zoom control.
    void refresh_fit_zoom();

    bool is_untitled() override { return source_path_.empty(); }
    std::wstring path() override { return source_path_; }
    bool is_dirty() override { return false; }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void select_all() override {}
    void start_find() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    void extractRequested(const QString& source_path, bool with_images);
    void pageChanged(int current, int total);

  private:
    bool empty_document() const;

    QPdfDocument* document_ = nullptr;
    LinkedPdfView* view_ = nullptr;
    PdfToolbar* toolbar_ = nullptr;
    PdfPageList* page_list_ = nullptr;
    FindBar* find_bar_ = nullptr;
    PdfSearchModel* search_model_ = nullptr;
    ZoomModel* zoom_ = nullptr;
    QTimer search_timer_;
    QTimer settle_timer_;
    QString needle_;
    bool searching_ = false;
    std::wstring source_path_;
    QStringList properties_;
};

// The version in the file's header ("1.7"); empty when the file cannot be read or the header
// is not within its first 64 bytes.
QString pdf_header_version(const std::wstring& path);
// A file size as the properties show it ("4.9 KB", "2.9 MB"); empty for 0.
QString pdf_file_size_text(uint64_t bytes);

}  // namespace qel_app
