#pragma once

// The bar across the top of the PDF tab: page stepping and the page field, the zoom control, the
// hand and search tools, extraction and the engine label that opens the document properties. It
// holds no document: the tab tells it the page and the text layer and follows its signals.

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

namespace qel_app {

class PdfPropsPopover;
class ZoomControl;
class ZoomModel;

class PdfToolbar : public QWidget {
    Q_OBJECT

  public:
    // A press on the label this soon after the popover closed is the press that closed it.
    static constexpr int kReopenGuardMs = 200;

    explicit PdfToolbar(QWidget* parent = nullptr);
    ~PdfToolbar() override;

    void set_page(int page0, int total);
    void set_text_layer(bool on);
    void set_properties(const QStringList& values);
    // Checks the search tool (on) or the hand tool and says so with both signals.
    void set_search_mode(bool on);
    // The same without searchToggled: the tab ends the search itself.
    void sync_search_mode(bool on);
    void focus_page_field();
    void set_zoom_model(ZoomModel* model);
    void set_extract_images_enabled(bool enabled);
    void toggle_properties();
    void restyle();
    // Milliseconds of a monotonic clock; tests pass their own.
    void set_clock(std::function<int64_t()> now_ms);

    QToolButton* prev_button() const { return prev_button_; }
    QToolButton* next_button() const { return next_button_; }
    QLineEdit* page_edit() const { return page_edit_; }
    QLabel* total_label() const { return total_label_; }
    ZoomControl* zoom_control() const { return zoom_control_; }
    QToolButton* hand_button() const { return hand_button_; }
    QToolButton* search_button() const { return search_button_; }
    QToolButton* extract_button() const { return extract_button_; }
    QAction* with_images_action() const { return with_images_action_; }
    QLabel* engine_label() const { return engine_label_; }
    PdfPropsPopover* popover() const { return popover_; }
    bool text_layer() const { return text_layer_; }

    static QString hand_path();
    static QString search_path();

  signals:
    void prevPage();
    void nextPage();
    void pageEntered(int page1);
    void searchToggled(bool on);
    void extractRequested(bool with_images);
    void toolChanged(bool pan);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QToolButton* make_tool_button(const QString& text, const QString& tip, bool checkable,
                                  const char* role);
    void set_tools(bool search);
    void update_tool_icons();
    void show_shown_page();

    QToolButton* prev_button_ = nullptr;
    QToolButton* next_button_ = nullptr;
    QLineEdit* page_edit_ = nullptr;
    QLabel* total_label_ = nullptr;
    ZoomControl* zoom_control_ = nullptr;
    QToolButton* hand_button_ = nullptr;
    QToolButton* search_button_ = nullptr;
    QToolButton* extract_button_ = nullptr;
    QAction* with_images_action_ = nullptr;
    QLabel* engine_label_ = nullptr;
    PdfPropsPopover* popover_ = nullptr;
    QStringList properties_;
    std::optional<int64_t> popover_closed_ms_;
    std::function<int64_t()> now_ms_;
    int current_page_ = 0;
    int page_total_ = 0;
    bool text_layer_ = false;
};

}  // namespace qel_app
