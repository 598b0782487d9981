#pragma once

// The wire side of the clangd client: message framing, document URIs and the conversion of the
// server's diagnostics (UTF-16 positions) into the host's byte-column records.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/PluginAPI.h"

namespace qel_plugin::lsp {

// A header that has not ended after this many bytes, or a body announced larger than this, is
// taken for a broken server: nothing sane that clangd sends comes close.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr uint64_t kMaxBodyBytes = 256ull * 1024 * 1024;
// Texts from here on are not sent: the JSON layer takes 32-bit lengths.
inline constexpr uint64_t kMaxTextBytes = 1ull << 31;

// "Content-Length: N\r\n\r\n" followed by the body.
QByteArray frame_message(const QByteArray& body);

enum class FrameStatus {
    None,     // no complete message yet
    Message,  // `message` holds one body
    Broken,   // the stream cannot be framed any more
};

// Takes at most one message from `buffer` starting at `offset`, advancing `offset` past what it
// consumed. Headers without a "Content-Length:" field are skipped.
FrameStatus read_frame(const std::string& buffer, size_t& offset, std::string& message);

// The URI sent for a local path, percent-encoded the way clangd writes it back.
QString document_uri(const QString& path);
// The key the client files a document under: the local path a URI names. The path's own URI and
// the one the server reports give the same key however either side encodes it.
QString document_key(const QString& uri);

struct LspDiagnostic {
    int64_t start_line = 0;
    int64_t start_character = 0;
    int64_t end_line = 0;
    int64_t end_character = 0;
    int severity = 1;
};

struct PublishedDiagnostics {
    QString uri;
    std::vector<LspDiagnostic> items;
};

// The diagnostics of a "textDocument/publishDiagnostics" notification; nothing for any other
// message or one that is not a JSON object.
std::optional<PublishedDiagnostics> parse_publish_diagnostics(std::string_view bytes);

// The text cut at every LF, a CR before it dropped; an empty text is one empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Byte offset of a UTF-16 offset into a UTF-8 line, limited to the line's length.
uint64_t byte_column(std::string_view line, int64_t utf16_offset);

// Errors and warnings that fall on a line of the text, cut at the end of their first line.
std::optional<EditorDiagnostic> to_editor_diagnostic(const std::vector<std::string_view>& lines,
                                                     const LspDiagnostic& diagnostic);

}  // namespace qel_plugin::lsp
