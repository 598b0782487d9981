#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "app/editor/DocumentTab.h"

class QPdfDocument;
class QPdfSearchModel;

namespace qel_app {

class LinkedPdfView;
class PdfPageList;

// The tab of a PDF file: the pages in one scrolling column beside the page list. The file is
// never changed; extraction into a rich document is asked of the window.
class PdfViewerWidget : public DocumentTab {
    Q_OBJECT

  public:
    // Pages read for the text-layer test.
    static constexpr int kTextLayerPages = 8;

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
    QPdfSearchModel* search_model() const { return search_model_; }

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

  signals:
    void extractRequested(const QString& source_path, bool with_images);
    void pageChanged(int current, int total);

  private:
    QPdfDocument* document_ = nullptr;
    LinkedPdfView* view_ = nullptr;
    PdfPageList* page_list_ = nullptr;
    QPdfSearchModel* search_model_ = nullptr;
    std::wstring source_path_;
    QStringList properties_;
};

// The version in the file's header ("1.7"); empty when the file cannot be read or the header
// is not within its first 64 bytes.
QString pdf_header_version(const std::wstring& path);
// A file size as the properties show it ("4.9 KB", "2.9 MB"); empty for 0.
QString pdf_file_size_text(uint64_t bytes);

}  // namespace qel_app
