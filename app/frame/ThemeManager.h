#pragma once

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/frame/ThemeDocument.h"
#include "app/frame/ThemeInfo.h"
#include "app/frame/UiTheme.h"

namespace qel_app {

// The process-wide theme: the chosen base theme (or plug-in theme) and colour scheme, resolved
// into the inherited UiTheme members that widgets read when they paint or restyle. Every switch
// installs the style, palette, application style sheet and token theme, then emits themeChanged.
class ThemeManager : public QObject, public UiTheme {
    Q_OBJECT

  public:
    static ThemeManager& instance();
    // The application uses instance(); tests make their own.
    ThemeManager();
    ~ThemeManager() override;

    bool base_graphite = false;
    bool is_light = false;
    QString theme_id = QStringLiteral("slate");
    QString scheme_id = QStringLiteral("dark");
    // A stored choice naming a plug-in theme that is not registered yet.
    QString pending_theme_id;
    QString pending_scheme_id;

    // Start-up: the stored choice, applied without writing it back.
    void load_settings();
    void save_settings() const;
    // Switches; an id that is not offered, or the current one, changes nothing.
    void set_theme(const QString& id);
    void set_scheme(const QString& id);
    void set_builtin_theme(int index);  // 1 Graphite, else Slate
    void set_kind(int kind);            // 1 light, 0 dark
    // Replaces the plug-in themes; resolves a pending choice and drops a vanished current theme.
    void register_themes(QList<ThemeDocument> documents);

    QList<ThemeInfo> themes(const QString& language) const;
    const ThemeDocument* find_theme(const QString& id) const;
    const QString& application_style_sheet() const { return style_sheet_; }

  signals:
    void themeChanged();
    void themesChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void select(const QString& theme, const QString& scheme, bool kind_hint);
    void load_ui_theme();
    void apply();
    void apply_style_sheets();
    void switch_to(const QString& theme, const QString& scheme);

    QList<ThemeDocument> registered_themes_;
    bool fusion_applied_ = false;
    QString style_sheet_;
    QList<QPointer<QWidget>> styled_windows_;
    bool filter_installed_ = false;
};

bool is_builtin_theme(const QString& id);
QString scheme_kind_name(int kind);  // "light" for 1, else "dark"
QPalette make_ui_palette(const UiTheme& ui);
QString build_style_sheet(const UiTheme& ui);

}  // namespace qel_app
