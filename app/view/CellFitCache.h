#pragma once

#include <QFont>
#include <QList>
#include <QSet>
#include <QString>
#include <QTextLayout>
#include <cstddef>

namespace qel_app {

// Characters known to take exactly their cells in one font, so that a line made only of them
// needs no second layout.
struct CellFitCache {
    static constexpr qsizetype kLimit = 4096;

    QFont font;
    bool valid = false;
    QSet<char16_t> fits;
};

// Switches off optional shaping (ligatures, and with them kerning for simple scripts).
void disable_ligatures(QFont& font);

// True when i, W and the space have the same advance.
bool is_monospace(const QFont& font);

// Letter spacing that makes every cluster of `line` take exactly its display columns of `cell`
// pixels; nothing when every character is already known to fit.
QList<QTextLayout::FormatRange> cell_grid_formats(CellFitCache& cache, const QString& line,
                                                  const QFont& font, double cell);

}  // namespace qel_app
