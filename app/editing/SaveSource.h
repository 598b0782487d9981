#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class QTextDocument;

namespace editor {
class Document;
}

namespace qel_app {

// What one save writes: a text document (kind 0) or a rich one (kind 1).
struct SaveSource {
    int32_t kind = 0;
    editor::Document* document = nullptr;
    int32_t eol = 0;  // editor::EolKind
    QTextDocument* rich_document = nullptr;
    int32_t encoding = 0;     // editor::encoding::TextEncoding
    bool keep_bytes = false;  // the bytes are written exactly: no line-ending, encoding or mark
    bool keep_breaks = false;  // the text holds its own line breaks: none is converted
    // A text document becomes a new rich document of the target's format (the user chose that
    // format by Save As or export); otherwise text is written as text, whatever the extension.
    bool convert_to_rich = false;
};

// Takes consecutive pieces of a writer's output; false ends the save.
using ByteSink = std::function<bool(std::string_view)>;

}  // namespace qel_app
