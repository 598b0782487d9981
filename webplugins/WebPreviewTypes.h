#pragma once

// The records that cross the web preview interfaces, shared by the program and every web plug-in.

#include <QByteArray>
#include <QString>

#include <cstdint>

// What the HTML provider asks the renderer to show in document mode; the renderer copies it.
struct PreviewRequest {
    QByteArray content;  // the document bytes, served as the page itself
    QString base_dir;    // absolute folder whose files the page may load; empty: none
    QString file_name;   // bare file name under which the document is served
    QByteArray csp;      // Content-Security-Policy of every response; empty: "default-src 'none'"
    bool scripts_enabled = false;
};

// Crosses the preview interface: the values are never renumbered.
enum class PreviewEditKind : int32_t {
    EditBegin = 0,  // a block editor opened
    EditEnd = 1,    // it closed
    Edit = 2,       // a block was changed
};

// One step of an edit made inside the Markdown preview. An Edit replaces source lines [ls, le)
// of the text that was shown by `text`.
struct PreviewEditEvent {
    PreviewEditKind kind = PreviewEditKind::Edit;
    int32_t ls = 0;  // first source line of the block, 0-based
    int32_t le = 0;  // line after the block's last source line
    QString text;
};
