#pragma once

// One row of the plug-ins panel, painted by itself: icon, name, version chip, the kind line with
// the description, and the "core" badge; the switch is its only child widget. A panel of forty
// plug-ins is thus forty widgets and their switches, not a few hundred labels each restyled by
// the panel's style sheet. Colours are read from the theme at each paint; names and kind lines
// are cut with an ellipsis at the row's width.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "app/settings/PluginRowInfo.h"

namespace qel_app {

class ToggleSwitch;

// The icons of the group heads (trusted, sandboxed) and of the rows (native, sandboxed).
enum class PluginIconKind { Trusted, Sandboxed, Native };
const QString& plugin_icon_path(PluginIconKind kind);
// The icon as a pixmap of `size` logical pixels at `ratio`, kept per colour once rendered.
QPixmap plugin_icon(PluginIconKind kind, const QColor& color, int size, qreal ratio);

class PluginRow : public QWidget {
    Q_OBJECT

  public:
    // `badge` is the translated "core" text, shown when the row is core.
    PluginRow(const PluginRowInfo& info, const QString& badge, QWidget* parent = nullptr);

    const PluginRowInfo& info() const { return info_; }
    // The row's switch; none on a core row.
    ToggleSwitch* toggle() const { return toggle_; }
    // The badge's text; shown only on a core row.
    const QString& badge() const { return badge_; }
    // The kind line as shown when not cut: the meta, then the description.
    const QString& meta_text() const { return meta_text_; }

    // Where each part goes at the current width, and the texts as cut to fit.
    struct Parts {
        QRect icon;
        QRect name;
        QRect chip;  // empty without a version
        QRect meta;
        QRect badge;  // empty unless core
        QString shown_name;
        QString shown_meta;
    };
    const Parts& parts() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fonts_changed();
    void ensure_fonts() const;
    int text_height() const;
    QSize chip_size(const QString& text) const;

    PluginRowInfo info_;
    QString badge_;
    QString meta_text_;
    ToggleSwitch* toggle_ = nullptr;
    // Made from the row's font when first needed after it changed.
    mutable bool fonts_ready_ = false;
    mutable QFont name_font_;
    mutable QFont meta_font_;
    mutable QFont chip_font_;
    // The fonts' keys and line heights, for the measures shared by all rows.
    mutable QString name_key_;
    mutable QString meta_key_;
    mutable QString chip_key_;
    mutable int name_height_ = 0;
    mutable int meta_height_ = 0;
    // Laid out on demand for `parts_width_`; -1 when the width or the fonts changed.
    mutable QSize hint_;
    mutable Parts parts_;
    mutable int parts_width_ = -1;
};

}  // namespace qel_app
