#pragma once

// What the result list asks the line loader for, one file at a time, and what comes back for each
// requested line.

#include <QList>
#include <QMetaType>
#include <QString>

#include "app/search/MatchedFile.h"

namespace qel_app {

struct LineRequest {
    int file = 0;  // index in the result store, echoed back
    QString path;
    qint64 size = 0;                  // as the search saw it
    qint64 modified_ms = 0;           // as the search saw it
    QList<int> lines;                 // in the order answers are wanted
    QList<QList<MatchRange>> ranges;  // per entry of `lines`; may be shorter
};

struct LoadedLine {
    int file = 0;
    int line = 0;
    QString text;  // without its line ending; empty when not available
    // UTF-8 offset of `text` in its line: a line longer than kWholeLineBytes comes as a window
    // around its matches, so offsets of the text stay relative to the line.
    qint64 text_column = 0;
    QList<int> starts;  // UTF-16 units within `text`
    QList<int> lengths;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::LineRequest)
Q_DECLARE_METATYPE(qel_app::LoadedLine)
