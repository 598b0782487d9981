#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <array>

namespace qel_app {

// One colour scheme, fully resolved: its colours, its syntax block and the base theme's metrics.
// The colour members keep their storage order (slots 0..54); `color_slot` walks them by number.
struct UiTheme {
    static constexpr int kColorSlots = 55;
    static constexpr int kRequiredColors = 25;
    static constexpr int kRainbowSize = 7;
    static constexpr int kFileDots = 10;

    QColor bg, chrome, chrome2, panel, elevated, overlay, border, borderStrong, text, textDim,
        textFaint, accent, accentText, accentDim, gutter, activeLine, sel, match, matchActive;
    std::array<QColor, kRainbowSize> rainbow;
    QColor add, addBg, del, delBg, warn, scroll;
    QColor hover, scrim, diffPillUnstaged, diffFiller, placeholderStripe, placeholderStripeAlt,
        shadowDialog, danger, projectMark, sheet, sheetInk, sheetInkDim, sheetCanvas;
    // csv, cpp, h, md, log, txt, fb2, epub, pdf, rtf; an unset slot stays invalid.
    std::array<QColor, kFileDots> fileDots;

    QByteArray syn;

    int rowH = 24;
    double fontSize = 13.5;
    int uiFont = 13;
    int tabH = 36;
    int radius = 6;
    int railW = 48;
    int railIcon = 21;
    int statusH = 24;

    QString density;
    QString mono;
    QString chromeKind;

    // Slot 0..54 in storage order; nullptr outside.
    QColor* color_slot(int index);
    const QColor* color_slot(int index) const;

    // Fills every optional colour that is still invalid, except the file dots.
    void fill_derived_colors(bool is_light);
    // Copies the metrics and the three strings; colours and `syn` stay.
    void copy_metrics(UiTheme& target) const;
};

// The JSON keys of the 25 required colours, in slot order, with their slot numbers.
struct ColorKey {
    const char* key;
    int slot;
};
const std::array<ColorKey, UiTheme::kRequiredColors>& required_color_keys();
// The 13 optional single colours ("hover" ... "sheetCanvas") in reading order.
const std::array<ColorKey, 13>& optional_color_keys();
// The `fileDots` member names in slot order.
const std::array<const char*, UiTheme::kFileDots>& file_dot_keys();

// The compiled-in Slate scheme of one kind; used when a built-in document cannot be read.
UiTheme builtin_ui_theme(bool is_light);

}  // namespace qel_app
