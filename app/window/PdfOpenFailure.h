#pragma once

// Why a PDF cannot be shown, in the words of the message the window gives: the file is not a
// PDF, is damaged or encrypted (as the PDF reader finds it), or no PDF viewer is there to show
// it. Reads the file's start and lets the reader load it; nothing is kept.

#include <QString>

namespace qel_app {

// The path with the reason, e.g. "/a/b.pdf is damaged".
QString pdf_failure_reason(const QString& path);

}  // namespace qel_app
