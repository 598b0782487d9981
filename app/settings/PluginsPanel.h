#pragma once

// The plug-ins page of the main window's side panel: the loaded plug-ins in two groups, trusted
// (native, behind the C interface) and sandboxed, one row each with its kind line and a switch.
// The panel only reports the user's choice (pluginToggled); the window switches the plug-in and
// stores it. Row icons bake the theme's colours into pixmaps, so a theme change rebuilds the rows,
// at once when the panel is shown, otherwise at its next show.

#include <QList>
#include <QString>
#include <QWidget>

#include "app/settings/PluginRowInfo.h"

class QVBoxLayout;

namespace qel_app {

class PluginsPanel : public QWidget {
    Q_OBJECT

  public:
    explicit PluginsPanel(QWidget* parent = nullptr);

    // Replaces the rows and rebuilds both groups.
    void set_rows(QList<PluginRowInfo> rows);
    // The rows last given, with the switches' states since.
    const QList<PluginRowInfo>& rows() const { return rows_; }

    void rebuild();
    void apply_theme();
    QWidget* make_group(bool sandboxed, const QList<PluginRowInfo>& rows);
    QWidget* make_row(const PluginRowInfo& row);

  signals:
    void pluginToggled(const QString& id, bool enabled);

  private:
    // Deletes the groups at once; only where no row widget is on the call stack.
    void drop_groups();

    // The two groups, then a stretch that stays.
    QVBoxLayout* rows_layout_ = nullptr;
    QList<PluginRowInfo> rows_;
};

}  // namespace qel_app
