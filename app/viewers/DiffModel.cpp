/*
 * Copies a provider's C-style diff and hunk records into Qt values that own their text.
 * build_diff_model takes the names from the path, then the counts and lines, then the hunks; a
 * null record or array leaves its part of the model at the defaults. Span offsets arrive as UTF-8
 * bytes and leave as UTF-16 units, because the text they mark has become a QString.
 */
#include "app/viewers/DiffModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace qel_app {

namespace {

// Keeps the low 32 bits and reads them as signed, so a slot of 0xFFFFFFFF becomes -1, which counts
// as no line number.
int low_int(uint64_t slot) { return static_cast<int32_t>(static_cast<uint32_t>(slot)); }

QString text_of(const char* text) { return text == nullptr ? QString() : QString::fromUtf8(text); }

// A provider's byte span as UTF-16 units of the decoded line. The bytes are clipped to the line,
// so a span past its end reads nothing outside it and marks only what is there.
QPair<int, int> units_of(const char* text, qsizetype bytes, const QString& decoded, const EditorVcsSpan& span) {
    // The start is clamped first because it is the lower bound for the end; a negative length
    // gives an empty span.
    const qsizetype start = std::clamp<qsizetype>(span.start, 0, bytes);
    const qsizetype end = std::clamp<qsizetype>(qsizetype(span.start) + std::max(0, span.length), start, bytes);
    // Decoding the bytes before the span gives its UTF-16 offset. In "é=1" a span at byte 2 of
    // length 1 has "é" before it, two bytes but one unit, so the result is (1, 1).
    const int before = int(QString::fromUtf8(text, start).size());
    const int inside = int(QString::fromUtf8(text + start, end - start).size());
    // A span that cuts through a multi-byte character decodes to replacement characters, so the
    // unit counts are clipped to the line once more.
    const int first = std::min(before, int(decoded.size()));
    return {first, std::min(inside, int(decoded.size()) - first)};
}

}  // namespace

DiffModel build_diff_model(const EditorVcsDiff* diff, const EditorVcsHunkList* hunks, const QString& path,
                           int axis) {
    DiffModel model;
    model.path = path;
    model.axis = axis == 1 ? 1 : 0;
    const QFileInfo info(path);
    model.file_name = info.fileName();
    model.folder_name = info.dir().dirName();
    if (diff != nullptr) {
        model.added = diff->first_count;
        model.removed = diff->second_count;
        // The label is a fixed array that may be filled to its last byte without a terminator,
        // hence the bounded length.
        model.base_label = QString::fromLatin1(diff->label, qsizetype(strnlen(diff->label, sizeof diff->label)));
        if (diff->lines != nullptr) {
            model.lines.reserve(qsizetype(diff->line_count));
            for (uint64_t i = 0; i < diff->line_count; ++i) {
                const EditorVcsDiffLine& record = diff->lines[i];
                DiffLine line;
                line.kind = record.kind;
                line.old_line = low_int(record.number_a);
                line.new_line = low_int(record.number_b);
                line.text = text_of(record.text);
                if (record.text != nullptr && record.spans != nullptr && record.span_count != 0) {
                    const qsizetype bytes = qsizetype(std::strlen(record.text));
                    line.spans.reserve(qsizetype(record.span_count));
                    for (uint64_t s = 0; s < record.span_count; ++s)
                        line.spans.append(units_of(record.text, bytes, line.text, record.spans[s]));
                }
                model.lines.append(std::move(line));
            }
        }
    }
    if (hunks != nullptr && hunks->items != nullptr) {
        model.hunks.reserve(qsizetype(hunks->count));
        for (uint64_t i = 0; i < hunks->count; ++i) {
            const EditorVcsHunkItem& item = hunks->items[i];
            model.hunks.append({item.old_start, item.old_count, item.new_start, item.new_count, text_of(item.header)});
        }
    }
    return model;
}

}  // namespace qel_app
