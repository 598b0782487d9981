/*
 * Chooses and paints the small mark that stands for a file's type. An extension goes through two
 * separate tables, one for the glyph and one for the colour group, so a type may have its own
 * glyph and still share the plain text colour, as "py" does. The colour comes from the theme's
 * slot when that is valid and otherwise from the built-in pair for light and dark. The extension
 * "qelproject" skips both tables and gets a drawn cube instead of a glyph.
 */
#include "app/frame/FileBadge.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <array>

#include "app/frame/FontManager.h"
#include "app/frame/UiTheme.h"

namespace qel_app {

namespace {

// The glyph code points lie in Unicode's private use area, so they have a meaning only in the icon
// font.
constexpr char32_t kDefaultGlyph = 0xE64E;
constexpr int kCell = 12;

struct GlyphGroup {
    char32_t code_point;
    std::initializer_list<const char*> extensions;
};

const QHash<QString, char32_t>& glyphs() {
    // Built at the first call and then reused. The groups are written by glyph for easy editing
    // and turned round into one entry for each extension.
    static const QHash<QString, char32_t> table = [] {
        const GlyphGroup groups[] = {
            {0xE649, {"c"}},
            {0xE646, {"cpp", "cc", "cxx", "h", "hpp", "hxx"}},
            {0xE606, {"py"}},
            {0xE68B, {"rs"}},
            {0xE627, {"go"}},
            {0xE66D, {"java"}},
            {0xE634, {"kt", "kts"}},
            {0xE60C, {"js", "mjs", "cjs"}},
            {0xE628, {"ts"}},
            {0xE625, {"jsx", "tsx"}},
            {0xE605, {"rb"}},
            {0xE608, {"php"}},
            {0xE620, {"lua"}},
            {0xE699, {"swift"}},
            {0xE683, {"ps1"}},
            {0xE691, {"sh", "bash", "zsh"}},
            {0xE60E, {"html", "htm"}},
            {0xE614, {"css"}},
            {0xE603, {"scss", "sass"}},
            {0xE6A0, {"vue"}},
            {0xE697, {"svelte"}},
            {0xE60B, {"json"}},
            {0xE6A8, {"yml", "yaml"}},
            {0xE619, {"xml"}},
            {0xE64A, {"csv"}},
            {0xE64D, {"sql", "db", "sqlite"}},
            {0xE615, {"toml", "ini", "conf", "cfg"}},
            {0xE65D, {"gitignore", "gitattributes"}},
            {0xE672, {"lock"}},
            {0xE609, {"md", "markdown"}},
            {0xE67D, {"pdf"}},
            {0xE6A5, {"doc", "docx", "rtf", "fb2", "epub"}},
            {0xE60D, {"png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "ico"}},
            {0xE6AA, {"zip", "7z", "tar", "gz", "rar"}},
        };
        QHash<QString, char32_t> t;
        for (const GlyphGroup& g : groups) {
            // Keys have to be written in lower case, because badge_glyph lowers the extension
            // before looking it up. If an extension stood in two groups, the later one would win.
            for (const char* ext : g.extensions) t.insert(QString::fromLatin1(ext), g.code_point);
        }
        return t;
    }();
    return table;
}

struct KindColors {
    const char* light;
    const char* dark;
};

// Indexed by FileKind, so the order of the rows has to follow the enum and a new kind needs a row
// here.
constexpr std::array<KindColors, 10> kKindColors = {{
    {"#2f8a3f", "#82c489"},
    {"#1f6fb0", "#6fb3e0"},
    {"#a23ba0", "#cf8bd0"},
    {"#3f4fb0", "#9aa7e8"},
    {"#9a6b1f", "#d9a55b"},
    {"#6b7280", "#9aa0aa"},
    {"#0f8a80", "#5fc9c0"},
    {"#7c3aed", "#b794e6"},
    {"#c0392b", "#e58a8a"},
    {"#2563aa", "#7fb0e6"},
}};

}  // namespace

QString badge_extension_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz" and ".gitignore" gives "gitignore", which is why the glyph table lists
    // that name. A name that ends in a dot gives an empty text. The case is kept, as the lookups
    // lower it themselves.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

int file_kind_of(const QString& extension) {
    // "json" shares the log colour group; an extension without an entry, such as "py", counts as
    // text.
    static const QHash<QString, int> kinds = {
        {QStringLiteral("csv"), kFileKindCsv},     {QStringLiteral("cpp"), kFileKindCpp},
        {QStringLiteral("cc"), kFileKindCpp},      {QStringLiteral("cxx"), kFileKindCpp},
        {QStringLiteral("h"), kFileKindHeader},    {QStringLiteral("hpp"), kFileKindHeader},
        {QStringLiteral("md"), kFileKindMarkdown}, {QStringLiteral("markdown"), kFileKindMarkdown},
        {QStringLiteral("log"), kFileKindLog},     {QStringLiteral("json"), kFileKindLog},
        {QStringLiteral("fb2"), kFileKindFb2},     {QStringLiteral("epub"), kFileKindEpub},
        {QStringLiteral("pdf"), kFileKindPdf},     {QStringLiteral("rtf"), kFileKindRtf},
    };
    return kinds.value(extension.toLower(), kFileKindText);
}

QColor badge_default_color(int kind, bool is_light) {
    // A number outside the table falls back to text, so the index below stays in range.
    if (kind < 0 || kind >= static_cast<int>(kKindColors.size())) kind = kFileKindText;
    const KindColors& c = kKindColors[static_cast<size_t>(kind)];
    return QColor::fromString(QLatin1String(is_light ? c.light : c.dark));
}

QColor file_type_color(const QString& extension, bool is_light, const UiTheme& colors) {
    const int kind = file_kind_of(extension);
    // The index is not checked here: file_kind_of yields 0 to 9, so the theme needs a slot for
    // each of these.
    const QColor& dot = colors.fileDots[static_cast<size_t>(kind)];
    return dot.isValid() ? dot : badge_default_color(kind, is_light);
}

char32_t badge_glyph(const QString& extension) {
    return glyphs().value(extension.toLower(), kDefaultGlyph);
}

int project_mark_side(int ascent) {
    // An ascent of 9 gives 11, 12 stays 12 and 20 gives 14.
    if (ascent >= 15) return 14;
    if (ascent >= 11) return ascent;
    return 11;
}

void paint_file_badge(QPainter* painter, int x, int y, const QString& extension, bool is_light,
                      const UiTheme& colors) {
    if (extension.compare(QLatin1String("qelproject"), Qt::CaseInsensitive) == 0) {
        // Kept as a real number so that the halves below are exact. A side of 14 in the 12-pixel
        // cell starts one pixel left of x and reaches one pixel past the right edge; a side of 11
        // starts at x + 0.5.
        const qreal side = project_mark_side(painter->fontMetrics().ascent());
        paint_project_mark(painter, QRectF(x + (kCell - side) / 2, y - side / 2, side, side),
                           colors.projectMark);
        return;
    }
    painter->save();
    QFont font = painter->font();
    font.setFamilies({FontManager::icon_family()});
    // A font set in pixels reports a point size of -1 and keeps its size; a 10-point font becomes
    // 12.5.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.25);
    painter->setFont(font);
    painter->setPen(file_type_color(extension, is_light, colors));
    // Measured against the painter's device, so that the height fits the resolution it draws at.
    const int h = QFontMetrics(font, painter->device()).height();
    const char32_t glyph = badge_glyph(extension);
    painter->drawText(QRect(x, y - h / 2, kCell, h), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter->restore();
}

void paint_project_mark(QPainter* painter, const QRectF& rect, const QColor& color) {
    // The cube is laid out once on a 16 by 16 grid: first the closed outline, then the three inner
    // edges that meet at (8,7.5).
    static const QPainterPath cube = [] {
        QPainterPath p;
        p.moveTo(8, 1.5);
        p.lineTo(13.5, 4.5);
        p.lineTo(13.5, 11.5);
        p.lineTo(8, 14.5);
        p.lineTo(2.5, 11.5);
        p.lineTo(2.5, 4.5);
        p.closeSubpath();
        p.moveTo(2.5, 4.5);
        p.lineTo(8, 7.5);
        p.lineTo(13.5, 4.5);
        p.moveTo(8, 7.5);
        p.lineTo(8, 14.5);
        return p;
    }();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // The pen width scales along with the shape: a 12-pixel square scales by 0.75, so the stroke
    // of 1.5 becomes 1.125. A rectangle that is not square would stretch the cube.
    painter->scale(rect.width() / 16.0, rect.height() / 16.0);
    painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(cube);
    painter->restore();
}

}  // namespace qel_app
