/*
 * Turns the server's byte stream into messages, and published diagnostics into records the host
 * can place in a text. Bytes pass through read_frame, which yields a body;
 * parse_publish_diagnostics turns that into protocol positions, and to_editor_diagnostic maps each
 * position onto the lines cut by split_lines. Those lines must come from the text the positions
 * refer to, or the columns will be off. The functions keep no state of their own: the caller holds
 * the buffer and the read offset between calls.
 */
#include "lsp_cpp/LspProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <algorithm>

namespace qel_plugin::lsp {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "Content-Length:";

}  // namespace

// The length counts bytes, not characters, so the body must already be in its final encoding.
QByteArray frame_message(const QByteArray& body) {
    QByteArray framed = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    framed += body;
    return framed;
}

// For "Content-Length: 2", the blank line and "{}", the header ends at 17, the body starts at 21
// and offset moves on by 23. The buffer itself is never trimmed here; that is left to the caller,
// who must then adjust offset to match.
FrameStatus read_frame(const std::string& buffer, size_t& offset, std::string& message) {
    const std::string_view all(buffer);
    for (;;) {
        const std::string_view rest = all.substr(std::min(offset, all.size()));
        const size_t end = rest.find(kHeaderEnd);
        if (end == std::string_view::npos) {
            return rest.size() > kMaxHeaderBytes ? FrameStatus::Broken : FrameStatus::None;
        }
        if (end > kMaxHeaderBytes) {
            return FrameStatus::Broken;
        }
        const std::string_view header = rest.substr(0, end);
        const size_t field = header.find(kLengthField);
        if (field == std::string_view::npos) {
            // Nothing says where the body ends; the next header is the best place to go on.
            offset += end + kHeaderEnd.size();
            continue;
        }
        size_t pos = field + kLengthField.size();
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
        // The limit is tested after each digit, so a long run of digits is refused before length
        // can overflow. A field without digits leaves 0 and yields an empty message.
        uint64_t length = 0;
        for (; pos < header.size() && header[pos] >= '0' && header[pos] <= '9'; ++pos) {
            length = length * 10 + static_cast<uint64_t>(header[pos] - '0');
            if (length > kMaxBodyBytes) {
                return FrameStatus::Broken;
            }
        }
        const size_t body = end + kHeaderEnd.size();
        // The body has not fully arrived. Offset still points at this header, so the next call
        // parses it again with more bytes behind it.
        if (rest.size() - body < length) {
            return FrameStatus::None;
        }
        message.assign(rest.substr(body, static_cast<size_t>(length)));
        offset += body + static_cast<size_t>(length);
        return FrameStatus::Message;
    }
}

QString document_uri(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString document_key(const QString& uri) {
    return QUrl(uri).toLocalFile();
}

// A failed parse gives an empty object, whose missing method then ends in nullopt. Within an
// accepted message, missing positions read as 0 and a missing severity as 1, an error.
std::optional<PublishedDiagnostics> parse_publish_diagnostics(std::string_view bytes) {
    if (bytes.size() >= kMaxTextBytes) {
        return std::nullopt;
    }
    // The raw view avoids copying the message, so bytes must stay alive until parsing ends.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("method")).toString() !=
        QStringLiteral("textDocument/publishDiagnostics")) {
        return std::nullopt;
    }
    const QJsonObject params = root.value(QStringLiteral("params")).toObject();
    PublishedDiagnostics result;
    result.uri = params.value(QStringLiteral("uri")).toString();
    const QJsonArray items = params.value(QStringLiteral("diagnostics")).toArray();
    result.items.reserve(static_cast<size_t>(items.size()));
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QJsonObject range = item.value(QStringLiteral("range")).toObject();
        const QJsonObject start = range.value(QStringLiteral("start")).toObject();
        const QJsonObject end = range.value(QStringLiteral("end")).toObject();
        LspDiagnostic diagnostic;
        diagnostic.start_line = start.value(QStringLiteral("line")).toInteger();
        diagnostic.start_character = start.value(QStringLiteral("character")).toInteger();
        diagnostic.end_line = end.value(QStringLiteral("line")).toInteger();
        diagnostic.end_character = end.value(QStringLiteral("character")).toInteger();
        diagnostic.severity = item.value(QStringLiteral("severity")).toInt(1);
        result.items.push_back(diagnostic);
    }
    return result;
}

// The views point into text, which must outlive them. A final LF adds an empty last line, and a CR
// at the very end stays because no LF follows it: "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (lf == std::string_view::npos) {
            return lines;
        }
        start = lf + 1;
    }
}

// The lead byte tells how long a character is; four-byte characters count as two UTF-16 units. In
// a line of "a", a two-byte letter and a four-byte symbol, offset 2 gives byte 3 and offset 4
// gives byte 7. Offset 3, inside the pair, also gives 7, and a negative offset gives 0.
uint64_t byte_column(std::string_view line, int64_t utf16_offset) {
    size_t bytes = 0;
    int64_t units = 0;
    while (bytes < line.size() && units < utf16_offset) {
        const auto lead = static_cast<unsigned char>(line[bytes]);
        if (lead < 0xC0) {
            bytes += 1;
            units += 1;
        } else if (lead < 0xE0) {
            bytes += 2;
            units += 1;
        } else if (lead < 0xF0) {
            bytes += 3;
            units += 1;
        } else {
            bytes += 4;
            units += 2;
        }
    }
    return std::min(bytes, line.size());
}

std::optional<EditorDiagnostic> to_editor_diagnostic(const std::vector<std::string_view>& lines,
                                                     const LspDiagnostic& diagnostic) {
    if (diagnostic.severity != 1 && diagnostic.severity != 2) {
        return std::nullopt;
    }
    // Four zeros are also what the parser produces when the range is missing, so such an entry is
    // not pinned to the first line.
    if (diagnostic.start_line == 0 && diagnostic.start_character == 0 && diagnostic.end_line == 0 &&
        diagnostic.end_character == 0) {
        return std::nullopt;
    }
    if (diagnostic.start_line < 0 || static_cast<uint64_t>(diagnostic.start_line) >= lines.size()) {
        return std::nullopt;
    }
    const std::string_view line = lines[static_cast<size_t>(diagnostic.start_line)];
    EditorDiagnostic result{};
    result.line = static_cast<uint64_t>(diagnostic.start_line);
    result.column = byte_column(line, diagnostic.start_character);
    // A range ending on another line is cut at the end of this one: starting at byte 4 of a
    // 10-byte line, it gets length 6. An empty or reversed range gets length 1, so the record
    // never has zero width.
    const uint64_t end = diagnostic.end_line == diagnostic.start_line
                             ? byte_column(line, diagnostic.end_character)
                             : line.size();
    result.length = end > result.column ? end - result.column : 1;
    result.severity = diagnostic.severity == 2 ? 1 : 0;
    return result;
}

}  // namespace qel_plugin::lsp
