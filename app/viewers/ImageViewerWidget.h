#pragma once

// The read-only tab of an image file. The image-decoder plug-in turns the file's bytes into RGBA
// pixels (scaled down by the plug-in past the host's pixel budget); the tab shows them over a
// checkerboard, fitted to the window without enlarging, zooms with the wheel around the cursor,
// pans by dragging and copies the picture.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <string>

#include "app/editor/DocumentTab.h"
#include "editor/PluginManager.h"

class QGraphicsPixmapItem;
class QGraphicsView;

namespace qel_app {

class ImageViewerWidget : public DocumentTab {
    Q_OBJECT

  public:
    static constexpr uint64_t kMaxFileBytes = 128'000'000;
    static constexpr uint64_t kMaxPixels = 32'000'000;

    explicit ImageViewerWidget(QWidget* parent = nullptr);
    ~ImageViewerWidget() override;

    // False (and nothing shown, no message) for a missing decoder, a file that is not regular,
    // unreadable or too large, and a result the tab does not accept.
    bool load_file(const editor::PluginManager::LoadedPlugin* plugin, const std::wstring& path);

    void fit_to_view();
    void show_actual_size();
    // The view's horizontal scale.
    double current_scale() const;
    void update_smoothing();

    const QImage& image() const { return image_; }
    QSize source_size() const { return source_size_; }
    bool fit_mode() const { return fit_mode_; }
    QGraphicsView* view() const;

    bool supports_recovery() override { return false; }
    bool recovery_pending() override { return false; }
    bool is_dirty() override { return false; }
    bool is_read_only() override { return true; }
    bool is_untitled() override { return path_.empty(); }
    std::wstring path() override { return path_; }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    bool save_cancelled() override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override;
    void paste() override {}
    void select_all() override {}
    void start_find() override {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QGraphicsView* view_ = nullptr;
    QGraphicsPixmapItem* item_ = nullptr;
    QImage image_;
    QSize source_size_;
    std::wstring path_;
    bool fit_mode_ = true;
};

}  // namespace qel_app
