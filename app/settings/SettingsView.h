#pragma once

// The full-window settings screen: a rail of categories on the left, a toolbar and one scrolling
// page of rows on the right. Every control writes its key the moment the user changes it; only
// the shown page exists, built afresh on every page switch, reset and theme change.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QMouseEvent;
class QScrollArea;

namespace qel_app {

class Stepper;
class ThemeWhenShown;
class ToggleSwitch;

namespace defender {
class DefenderService;
}

// The keys a page owns, in reset order; empty for any other id.
QStringList settings_keys_of_page(const QString& page);
// A generic family or a comma-separated list ("monospace", "ui-serif", "A, B").
bool font_family_class(const QString& family);

class SettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    void apply_theme();
    void build_rail();
    // Builds the page of that category into new content and replaces the old content.
    void build_pages(const QString& page);
    // Theme, rail and page without a flicker.
    void rebuild();
    void reset_page();
    void fit_column_width();
    void refresh_defender_status(const QString& text);

    QWidget* make_row(const QString& title, const QString& hint, QWidget* control);
    ToggleSwitch* toggle_for_key(const char* key);
    void stepper_row(const char* key, int min, int max, int step, const QString& unit,
                     const QString& title, const QString& hint);

    // The presets found installed (generic names always), then every other installed family.
    static QStringList font_family_choices(const QStringList& presets, bool monospace_only);
    static QString font_preview_html();
    static QString indent_preview_html();
    void refresh_update_section();

    const QString& page() const { return page_; }
    QWidget* column() const { return column_; }
    QWidget* rail() const { return rail_; }
    QScrollArea* scroll() const { return scroll_; }
    // Tests give the screen a service over a scripted helper; the program uses the instance.
    void set_defender_service(defender::DefenderService* service) { defender_ = service; }

  signals:
    void closeRequested();
    void restartRequested();
    void updateRequested();
    void clearProjectCachesRequested();
    void openFileRequested(QString path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* make_marker_button(const char* property, const QString& text);
    bool on_marker_release(QWidget* widget, QMouseEvent* event);
    void start_defender_check();
    void emit_for_next_start(void (SettingsView::*signal)());
    void clear_document_cache(QWidget* button);

    void build_appearance_page();
    void build_fonts_page();
    void build_editor_page();
    void build_indent_page();
    void build_files_page();
    void build_search_page();
    void build_reading_page();
    void build_updates_page();
    void add_section(const QString& caption);
    void add_widget(QWidget* widget);
    void add_spacing(int spacing);
    // Takes the shown page out: deleted at once, or later when one of its controls may be
    // running (it changed the theme).
    void retire_page(bool at_once);

    QString page_ = QStringLiteral("appearance");
    int defender_request_ = 0;
    bool defender_connected_ = false;
    bool rebuilding_ = false;
    // Set while a control of the page switches the theme.
    bool theme_from_page_ = false;
    QScrollArea* scroll_ = nullptr;
    QWidget* rail_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* title_label_ = nullptr;
    ThemeWhenShown* theme_when_shown_ = nullptr;
    defender::DefenderService* defender_ = nullptr;
    // The update rows of the shown page, renewed by the service's signals.
    QPointer<QWidget> update_button_;
    QPointer<QLabel> update_status_;
};

}  // namespace qel_app
