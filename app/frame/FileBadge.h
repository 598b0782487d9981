#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace qel_app {

struct UiTheme;

// Badge colour groups; each has a `fileDots` slot of the same number.
enum FileKind : int {
    kFileKindCsv = 0,
    kFileKindCpp = 1,
    kFileKindHeader = 2,
    kFileKindMarkdown = 3,
    kFileKindLog = 4,
    kFileKindText = 5,
    kFileKindFb2 = 6,
    kFileKindEpub = 7,
    kFileKindPdf = 8,
    kFileKindRtf = 9,
};

// The text after the name's last dot (the badge's extension), empty without one.
QString badge_extension_of(const QString& name);
int file_kind_of(const QString& extension);
QColor badge_default_color(int kind, bool is_light);
// The theme's file dot of the kind when set, else the kind's default.
QColor file_type_color(const QString& extension, bool is_light, const UiTheme& colors);
// Code point of the icon-font glyph for an extension (any case); U+E64E when it has none.
char32_t badge_glyph(const QString& extension);
// Side of the project mark for a font of the given ascent: 11..14 pixels.
int project_mark_side(int ascent);

// Draws the badge in the 12-pixel cell whose left edge is x and vertical centre y.
void paint_file_badge(QPainter* painter, int x, int y, const QString& extension, bool is_light,
                      const UiTheme& colors);
void paint_project_mark(QPainter* painter, const QRectF& rect, const QColor& color);

}  // namespace qel_app
