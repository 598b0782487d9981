#pragma once

#include <QFont>
#include <QObject>
#include <QString>

namespace qel_app {

// Turns the font preferences of the settings store into the editor, interface and panel fonts,
// registers the icon font "Qel Symbols", and announces every font preference change with
// fontsChanged(). Nothing is cached: each getter reads the store.
class FontManager : public QObject {
    Q_OBJECT

  public:
    static FontManager& instance();

    QFont editor_font() const;  // fixed pitch
    double editor_line_height() const;
    QFont ui_font() const;
    QFont panel_font() const;
    // Sets ui_font() as the application font.
    void apply_ui_font() const;

    // Registers the icon font (unless installed) and the per-user font folder, once at start-up.
    static void register_fonts();
    // The icon font's family, registered on first use: whatever paints its glyphs has it even
    // before (or without) the start-up registration.
    static QString icon_family();
    // A style-sheet-like family list ("Menlo, 'Fira Code', monospace") as a font; generic names
    // only set the style hint, and the icon font is the last fallback of a non-empty list.
    static QFont resolve_family(const QString& families, int point_size, bool monospace);
    static bool is_font_key(const QString& key);

    ~FontManager() override;

  signals:
    void fontsChanged();

  private:
    FontManager();
};

}  // namespace qel_app
