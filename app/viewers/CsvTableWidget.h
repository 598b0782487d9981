#pragma once

#include <QString>

#include <memory>
#include <string>

#include "app/editor/DocumentTab.h"
#include "editor/Encoding.h"

class QFileSystemWatcher;
class QLabel;
class QTimer;
class QToolButton;

namespace editor {
class Document;
class PluginManager;
}  // namespace editor

namespace qel_app {

class BigFileBanner;
class CsvIndexJob;
class CsvModel;
class CsvTableView;

// The read-only tab of a CSV or TSV file: a bar with "Open as text", the big-file banner and the
// grid. Small files are read through the text-reader plug-in; from the large-text size on the
// core opens (and maps) the file itself and the rows are indexed on a thread while the first
// rows already show. A change on disk reloads the table.
class CsvTableWidget : public DocumentTab {
    Q_OBJECT

  public:
    // Files from this size on are opened by the core and indexed on a thread.
    static constexpr uint64_t kDirectOpenBytes = 4'194'304;

    explicit CsvTableWidget(editor::PluginManager* plugins, QWidget* parent = nullptr);
    ~CsvTableWidget() override;

    bool load_file(const std::wstring& path);
    int current_row() const;
    int current_column() const;
    editor::encoding::TextEncoding encoding() const;

    CsvTableView* view() const { return view_; }
    BigFileBanner* banner() const { return banner_; }
    const CsvModel* model() const { return model_.get(); }
    // The bar's note: indexing progress or the cut; empty when there is none.
    QString note() const;
    bool indexing() const;
    // Loads run so far (successful or not), for the watcher's tests.
    int load_count() const { return load_count_; }
    QFileSystemWatcher* watcher() const { return watcher_; }
    // Waits until the row index is complete (tests and benchmarks).
    void wait_for_index();

    bool is_dirty() override { return false; }
    bool is_read_only() override { return true; }
    bool is_untitled() override { return path_.empty(); }
    std::wstring path() override { return path_; }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override;
    void paste() override {}
    void select_all() override {}
    void start_find() override {}

  signals:
    void rowColChanged(int row, int col);
    void openAsTextRequested(const QString& path);

  public slots:
    void on_file_changed(const QString& path);

  private:
    void update_big_file_banner();
    void poll_index();
    void update_note();

    editor::PluginManager* plugins_;
    std::unique_ptr<editor::Document> document_;
    std::unique_ptr<CsvModel> model_;
    std::unique_ptr<CsvIndexJob> job_;
    CsvTableView* view_ = nullptr;
    BigFileBanner* banner_ = nullptr;
    QLabel* note_ = nullptr;
    QToolButton* open_as_text_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* poll_ = nullptr;
    std::wstring path_;
    int load_count_ = 0;
};

}  // namespace qel_app
