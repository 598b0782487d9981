#pragma once

// A chip of the search page's token row: the scope switch, a project's rule lock, an included or
// excluded file set or pattern, and the "Filter" button that opens the pattern field.

#include <QColor>
#include <QIcon>
#include <QToolButton>

namespace qel_app {

struct UiTheme;

class SearchToken : public QToolButton {
  public:
    enum class Kind { Scope = 0, Lock = 1, Set = 2, Pattern = 3, Add = 4 };
    using enum Kind;

    static constexpr int kGlyphSize = 11;
    // The style sheet keeps this much room on the right for the glyph.
    static constexpr int kGlyphPadding = 18;

    SearchToken(Kind kind, QWidget* parent = nullptr);
    ~SearchToken() override;

    Kind kind() const { return kind_; }
    bool has_menu() const { return has_menu_; }
    void set_has_menu(bool has_menu);
    void set_menu_icon_color(const QColor& color);
    void set_remove_icon_color(const QColor& color);
    // Where the right-end glyph is painted.
    QRect glyph_rect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    bool has_menu_ = false;
    QIcon menu_icon_;
    QIcon remove_icon_;
};

// The tokens' part of the search page's style sheet, in the theme's colours.
QString search_token_style_sheet(const UiTheme& theme);

}  // namespace qel_app
