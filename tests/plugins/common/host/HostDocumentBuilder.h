#pragma once

// The host's first hop for plug-in tests: a rich read's copied result becomes a QTextDocument the
// way the rich editor loads a book, chapter by chapter, each chapter's first block carrying its
// name. The rich editor's own builder replaces this once it exists.

#include "editor/RichPluginCalls.h"

class QTextDocument;

namespace qel_test {

// Clears `document`, installs the images and format properties and inserts the body: whole when
// there are no marks, else one chunk per mark (bytes before the first mark are left out).
void build_host_document(const editor::RichContent& content, QTextDocument& document);

}  // namespace qel_test
