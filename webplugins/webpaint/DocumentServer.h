#pragma once

// Answers for the document host of a view in document mode: the document itself from memory, any
// other name from a file of the request's folder, but only after checks that keep every answer
// inside that folder.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "webplugins/WebPreviewTypes.h"

namespace webpaint {

struct DocumentResponse {
    int32_t status = 404;  // 200, 404 or 405
    QByteArray reason = "Not Found";
    QByteArray content_type;       // empty for errors
    QByteArray body;               // the answer when it comes from memory
    std::filesystem::path file_path;  // the file whose bytes are the answer; empty otherwise
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The policy when a request names none.
inline constexpr const char* kDefaultPolicy = "default-src 'none'";

DocumentResponse serve_document_request(const PreviewRequest& request, const QByteArray& method,
                                        const QByteArray& path);

// The headers of an answer in their order; `header_text` joins them with CRLF.
HeaderList response_headers(const PreviewRequest& request, const DocumentResponse& response);
QByteArray header_text(const HeaderList& headers);

// The canonical file a request path names under `root`, or nothing when any check refuses it.
std::optional<std::filesystem::path> resolve_under_root(const QString& root,
                                                        const QByteArray& path);

// Strict: a "%" not followed by two hexadecimal digits fails the whole decoding.
std::optional<QByteArray> percent_decode(const QByteArray& bytes);

// Lenient: an escape that is not valid stays as written.
QByteArray percent_decode_lenient(const QByteArray& bytes);

// The MIME type of a file by its name's extension only.
QByteArray mime_type_of(const std::filesystem::path& file);

bool is_reserved_device_name(const QByteArray& segment);

bool is_under_root(const std::filesystem::path& root, const std::filesystem::path& candidate);

// Opens `file`, a canonical path under the canonical `root`, read-only without following any
// link and refusing anything but a regular file, so that a link or a FIFO put in place after the
// checks is never opened. A descriptor, or -1.
int open_under_root(const std::filesystem::path& root, const std::filesystem::path& file);

// The document with the policy as a <meta> element first in it, after a byte-order mark or a
// doctype (a page served here carries no response headers).
QByteArray insert_policy_meta(const QByteArray& html, const QByteArray& policy);
// Where that element goes, and the element itself.
qsizetype policy_meta_position(const QByteArray& html);
QByteArray policy_meta(const QByteArray& policy);

}  // namespace webpaint
