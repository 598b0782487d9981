#pragma once

// Classification of rich-text blocks shared by the rich editor's style checks and the book
// plug-ins' writers.

#include <QTextBlock>

namespace qel_app {

// 0 body, 1 heading, 2 quote (indented), 3 code (monospace); a heading level wins, then
// monospace, then the left margin.
int rich_block_kind(const QTextBlock& block);

// True when every non-blank fragment is in a fixed-pitch font; a block without such a fragment
// asks its own character format. False without a GUI application, which has no fonts to ask.
bool is_monospace_block(const QTextBlock& block);

}  // namespace qel_app
