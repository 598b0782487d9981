/*
 * Fits text to a character grid by measuring a line and returning letter spacing for the clusters
 * whose width differs from their display columns. Single characters found to fit are remembered in
 * the caller's cache, so later lines made only of such characters and ASCII skip the measuring.
 * The cache holds for one font and is emptied when another font arrives.
 */
#include "app/view/CellFitCache.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <cmath>

#include "editor/layout/DisplayColumns.h"

namespace qel_app {

namespace {

constexpr double kFitTolerance = 0.01;
constexpr double kUnboundedWidth = 1000000.0;

}  // namespace

void disable_ligatures(QFont& font) {
    // Per-feature switches need a newer Qt; skipping optional shaping drops the ligatures.
    font.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(font.styleStrategy() | QFont::PreferNoShaping));
}

bool is_monospace(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double i = metrics.horizontalAdvance(QLatin1Char('i'));
    const double w = metrics.horizontalAdvance(QLatin1Char('W'));
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    return std::abs(i - w) < kFitTolerance && std::abs(i - space) < kFitTolerance;
}

QList<QTextLayout::FormatRange> cell_grid_formats(CellFitCache& cache, const QString& line,
                                                  const QFont& font, double cell) {
    QList<QTextLayout::FormatRange> ranges;
    if (line.isEmpty() || cell <= 0) return ranges;
    if (!cache.valid || cache.font != font) {
        cache.font = font;
        cache.valid = true;
        cache.fits.clear();
    }
    bool all_known = true;
    for (const QChar ch : line) {
        // ASCII counts as fitting without a look at the cache, so a plain ASCII line returns below
        // without a layout.
        if (ch.unicode() >= 128 && !cache.fits.contains(ch.unicode())) {
            all_known = false;
            break;
        }
    }
    if (all_known) return ranges;

    QTextLayout layout(line, font);
    layout.beginLayout();
    QTextLine text_line = layout.createLine();
    if (!text_line.isValid()) {
        layout.endLayout();
        return ranges;
    }
    // Wide enough to keep an ordinary line in one QTextLine, so cursorToX can measure across it.
    text_line.setLineWidth(kUnboundedWidth);
    text_line.setPosition(QPointF(0, 0));
    layout.endLayout();

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;
    while (start < line.size()) {
        qsizetype end = graphemes.toNextBoundary();
        // toNextBoundary gives -1 when no boundary is left; taking the rest of the line keeps the
        // loop moving forward.
        if (end <= start || end > line.size()) end = line.size();
        const qsizetype length = end - start;
        if (!(length == 1 && line[start] == QLatin1Char('\t'))) {
            const double measured = text_line.cursorToX(static_cast<int>(end)) -
                                    text_line.cursorToX(static_cast<int>(start));
            const QByteArray bytes = line.mid(start, length).toUtf8();
            const double wanted = editor::layout::cluster_columns(std::string_view(
                                      bytes.constData(), static_cast<std::size_t>(bytes.size()))) *
                                  cell;
            const QChar first = line[start];
            if (std::abs(wanted - measured) < kFitTolerance) {
                // The set holds single UTF-16 units, so a surrogate pair cannot be stored, and a
                // mark's width depends on its base. Once 4096 entries are in, further characters
                // are measured again.
                if (length == 1 && !first.isMark() && !first.isSurrogate() &&
                    cache.fits.size() < CellFitCache::kLimit)
                    cache.fits.insert(first.unicode());
            } else {
                QTextCharFormat format;
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                // The difference may be negative: two columns of 8 pixels want 16, so a cluster
                // measured at 14.5 gets 1.5 and one at 17 gets -1.
                format.setFontLetterSpacing(wanted - measured);
                ranges.append({static_cast<int>(start), static_cast<int>(length), format});
            }
        }
        start = end;
    }
    return ranges;
}

}  // namespace qel_app
