/*
 * Maps small integer kinds to SVG path data and to coloured icons, for three separate sets of
 * glyphs. Each icon function fetches its path data from the matching glyph function and hands it
 * to make_svg_icon together with the colour and size. A kind is nothing more than a position in a
 * table, so the order of the entries is what callers depend on. Two small font builders stand
 * apart from the glyphs.
 */
#include "app/rich/RichGlyphs.h"

#include <array>

#include "app/frame/Icons.h"

namespace qel_app {

namespace {

// Shared by the toolbar's link entry and by two entries of link_glyph, the plain link and the
// struck-out one, so an edit here changes all three.
constexpr const char* kLinkPath =
    "<path d='M9 13a4 4 0 0 0 5.7.3l2-2a4 4 0 0 0-5.7-5.7l-1 1'/>"
    "<path d='M15 11a4 4 0 0 0-5.7-.3l-2 2a4 4 0 0 0 5.7 5.7l1-1'/>";

// Neighbouring string literals without a comma join into one entry, as the magnifier's two lines
// do. A lost comma would merge two glyphs and move every later kind down by one.
constexpr std::array<const char*, kZoomGlyphCount> kZoom = {
    "<path d='M5 12h14'/>",
    "<path d='M12 5v14'/><path d='M5 12h14'/>",
    "<path d='M6 9l6 6 6-6'/>",
    "<path d='M5 12.5l4.5 4.5L19 7'/>",
    "<path d='M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z'/><path d='M20 20l-4-4'/>"
    "<path d='M8 11h6'/><path d='M11 8v6'/>",
    "<path d='M3.5 5v14'/><path d='M20.5 5v14'/><path d='M7 12h10'/>"
    "<path d='M9.5 9.5L7 12l2.5 2.5'/><path d='M14.5 9.5L17 12l-2.5 2.5'/>",
    "<path d='M5 4h14v16H5z'/><path d='M8.5 12h7'/><path d='M10.5 10L8.5 12l2 2'/>"
    "<path d='M13.5 10l2 2-2 2'/>",
};

constexpr std::array<const char*, kRichGlyphCount> kRich = {
    "<path d='M7 5h6a3.5 3.5 0 0 1 0 7H7z'/><path d='M7 12h7a3.5 3.5 0 0 1 0 7H7z'/>",
    "<path d='M10 5h7'/><path d='M7 19h7'/><path d='M14 5l-4 14'/>",
    "<path d='M7 5v6a5 5 0 0 0 10 0V5'/><path d='M5 21h14'/>",
    "<path d='M5 12h14'/><path d='M8 8a3.5 3.5 0 0 1 6-1.5'/>"
    "<path d='M8.5 16A3.5 3.5 0 0 0 15 14.5'/>",
    "<path d='M9 6h11'/><path d='M9 12h11'/><path d='M9 18h11'/><path d='M4.5 6h.01'/>"
    "<path d='M4.5 12h.01'/><path d='M4.5 18h.01'/>",
    "<path d='M10 6h10'/><path d='M10 12h10'/><path d='M10 18h10'/><path d='M4 5l1-.5V9'/>"
    "<path d='M3.5 9h2'/><path d='M3.5 15.5c0-.8 1.8-.9 1.8.2 0 .7-1.8 1.3-1.8 2.3h2'/>",
    "<path d='M4 6h16'/><path d='M4 12h10'/><path d='M4 18h13'/>",
    "<path d='M4 6h16'/><path d='M7 12h10'/><path d='M5 18h14'/>",
    "<path d='M4 6h16'/><path d='M10 12h10'/><path d='M7 18h13'/>",
    "<path d='M4 6h16'/><path d='M4 12h16'/><path d='M4 18h16'/>",
    kLinkPath,
    "<path d='M4 5h16v14H4z'/><path d='M9 11a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3z'/>"
    "<path d='M4 16l5-4 4 3 3-3 4 4'/>",
    "<path d='M6 9l6 6 6-6'/>",
};

// N comes from the table's own type, so the bound follows its size: with the 7 zoom glyphs, kind 6
// is the last and 7 gives an empty string.
template <size_t N>
QString pick(const std::array<const char*, N>& set, int kind) {
    if (kind < 0 || size_t(kind) >= N) return {};
    return QString::fromLatin1(set[size_t(kind)]);
}

}  // namespace

QString zoom_glyph(int kind) {
    return pick(kZoom, kind);
}

QIcon zoom_icon(int kind, const QColor& color, int size) {
    return make_svg_icon(zoom_glyph(kind), color, size);
}

QString rich_glyph(int kind) {
    return pick(kRich, kind);
}

QIcon rich_icon(int kind, const QColor& color, int size) {
    return make_svg_icon(rich_glyph(kind), color, size);
}

// Built on the first call and then kept, since the struck-out link is joined from two strings at
// run time. The other sets are plain literals and are converted at each lookup.
QString link_glyph(int kind) {
    static const std::array<QString, kLinkGlyphCount> set = {
        QString::fromLatin1(kLinkPath),
        QStringLiteral("<path d='M14 4h6v6'/><path d='M20 4l-9 9'/><path d='M18 13v6H5V6h6'/>"),
        QStringLiteral("<path d='M9 9h11v11H9z'/><path d='M5 15H4V4h11v1'/>"),
        QString::fromLatin1(kLinkPath) + QStringLiteral("<path d='M4 4l16 16'/>"),
    };
    if (kind < 0 || kind >= kLinkGlyphCount) return {};
    return set[size_t(kind)];
}

QIcon link_icon(int kind, const QColor& color, int size) {
    return make_svg_icon(link_glyph(kind), color, size);
}

// The style hint steers Qt's font matching where no family of this name is installed.
QFont monospace_font(int pixel_size) {
    QFont font;
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFamily(QStringLiteral("monospace"));
    font.setPixelSize(pixel_size);
    return font;
}

// The weight is cast unchecked, so it must already be on the scale of QFont::Weight. The family
// stays the application's default.
QFont sized_font(int pixel_size, int weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace qel_app
