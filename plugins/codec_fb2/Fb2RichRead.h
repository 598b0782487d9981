#pragma once

// The rich read of the FictionBook plug-in: the book body becomes the HTML body the editor loads,
// the pictures its body shows come along as resources and the description is kept verbatim.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QXmlStreamAttributes>

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/PluginAPI.h"

namespace qel_app {

inline constexpr const char* kFb2DefaultDescription =
    "<description><title-info><genre>prose</genre><author><nickname>Unknown</nickname></author>"
    "<book-title>Untitled</book-title><lang>und</lang></title-info></description>";
inline constexpr const char* kFb2Namespace = "http://www.gribuser.ru/xml/fictionbook/2.0";
inline constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";
// One binary may decode to at most this many bytes; a larger one refuses the book.
inline constexpr qsizetype kFb2MaxBinaryBytes = qsizetype(256) << 20;
// The XML reader is fed in slices of this many bytes, so it never decodes the whole book at once
// (and runs fastest so).
inline constexpr qsizetype kFb2ReadSlice = qsizetype(1) << 16;

struct Fb2Binary {
    QString id;
    QByteArray data;
    QString mime;
};

struct Fb2Conversion {
    // False when the book was refused (a binary over the cap): nothing of it is kept.
    bool ok = true;
    QByteArray html;  // UTF-8
    std::vector<Fb2Binary> binaries;
    QByteArray description;
};

int32_t rich_read_fb2(const uint8_t* data, uint64_t size, EditorRichResult* result);
void free_rich_result(EditorRichResult* result);

Fb2Conversion fb2_to_html(QByteArrayView bytes, qsizetype max_binary = kFb2MaxBinaryBytes,
                          qsizetype slice = kFb2ReadSlice);
QByteArray normalize_prolog_encoding(QByteArrayView bytes);
QString fb2_link_href(const QXmlStreamAttributes& attributes);
// `in_attribute` also replaces the double quote.
QString escape_html_text(QStringView text, bool in_attribute = false);
// Appends escape_html_text(text).toUtf8() without making either.
void append_escaped_utf8(QByteArray& to, QStringView text);
// The bytes QByteArray::fromBase64 makes of `text`, in one pass that also checks it: nothing
// when it holds anything but Base64 characters, "=" and white space.
std::optional<QByteArray> decode_plain_base64(QByteArrayView text);

}  // namespace qel_app
