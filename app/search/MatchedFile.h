#pragma once

// The matches of one file as the find-in-files worker sends them to the result list.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qel_app {

// One match inside one line, in UTF-8 bytes of that line. 64-bit: a line may be gigabytes long.
struct MatchRange {
    qint64 column = 0;
    qint64 length = 0;

    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

struct MatchedFile {
    QString path;
    QString folder;  // label from relative_to_roots
    quint64 size = 0;
    quint64 modified_ms = 0;  // since 1970-01-01 UTC; 0 when unknown
    bool extracted = false;   // text from a rich document
    QList<int> lines;         // 0-based, a new entry whenever the line changes
    QList<int> line_match_counts;
    QList<MatchRange> ranges;  // one per match, in order
    QStringList line_texts;    // extracted files only: one per entry of `lines`
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::MatchRange)
Q_DECLARE_METATYPE(qel_app::MatchedFile)
