#pragma once

// The Markdown preview page and its messages: everything of the provider that is not a call on
// the renderer, so that it can be checked without a web view.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "webplugins/WebPreviewTypes.h"

namespace mermaid_preview {

// The page's own scripts, by their letter: 'A' the Mermaid loader, 'B' the stub, 'C' line
// tagging, 'D' rendering, 'E' message posting, 'F' block editing, 'G' copying.
QByteArray page_script(char letter);

// The live page (export off) or the print page of UTF-8 Markdown; `dark` picks the live page's
// colours; a font size below 1 sets none.
QByteArray build_preview_page(const QByteArray& markdown, bool export_page, bool dark, int font_pt);

// A JSON string literal that can never end the script element it sits in.
QByteArray json_escape(const QByteArray& bytes);

// One message of the page (in its JSON form) as an edit event, or nothing.
std::optional<PreviewEditEvent> parse_preview_message(const QString& message);

// The parsed event to `handler`; a message that does not parse is logged and dropped.
void forward_preview_message(const std::function<void(const PreviewEditEvent&)>& handler,
                             const QString& message);

}  // namespace mermaid_preview
