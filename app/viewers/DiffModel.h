#pragma once

// One file's diff on one staging axis as plain values: the lines with their intraline spans in
// UTF-16 units of the line's text, the hunks, and the names shown beside them. Everything is
// copied out of the provider's records, so those can be freed at once.

#include <QList>
#include <QPair>
#include <QString>

#include "editor/PluginAPI.h"

namespace qel_app {

struct DiffLine {
    int kind = 0;  // 0 context, 1 added, 2 removed; anything else reads as context
    int old_line = 0;  // 1-based; 0 or less: no number on that side
    int new_line = 0;
    QString text;  // without its line ending
    QList<QPair<int, int>> spans;  // (start, length) in UTF-16 units of text
};

// Named apart from the text view's change marks (`DiffHunk`), which share the namespace.
struct DiffModelHunk {
    int old_start = 0;
    int old_count = 0;
    int new_start = 0;
    int new_count = 0;
    QString header;  // the "@@" ranges, then optional context
};

struct DiffModel {
    QList<DiffLine> lines;
    QList<DiffModelHunk> hunks;  // a hunk's position is its index for vcs_apply_hunk
    int added = 0;
    int removed = 0;
    QString base_label;  // shown as the mark of the "HEAD" column
    QString path;
    QString file_name;
    QString folder_name;  // the containing folder's own name
    int axis = 0;         // 1 HEAD against the index, 0 the index against the working tree
    bool untracked = false;
};

// Either record may be null; `untracked` is left to the caller.
DiffModel build_diff_model(const EditorVcsDiff* diff, const EditorVcsHunkList* hunks, const QString& path,
                           int axis);

}  // namespace qel_app
