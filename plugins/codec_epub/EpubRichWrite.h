#pragma once

// The rich write of the EPUB plug-in: a book read earlier is rewritten in place (chapter bodies,
// metadata and new pictures change, every other entry is kept byte for byte); any other document
// becomes a new EPUB 3 book.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantHash>

#include <cstdint>

#include "EpubZipWriter.h"
#include "editor/PluginAPI.h"

class QTextDocument;

namespace qel_app {

int32_t rich_write_epub(const EditorRichSource* source, EditorBuffer* out);

QByteArray write_epub_roundtrip(const QTextDocument& document);
QByteArray write_new_epub(const QTextDocument& document, const QVariantHash& new_images,
                          const QVariantHash& new_mime);
QByteArray replace_chapter_body(const QByteArray& chapter, const QString& body);
// False when a new image's name would escape the archive.
bool add_new_images(EpubEntries& entries, const QString& package_path,
                    const QVariantHash& new_images, const QVariantHash& new_mime);
// `taken` holds the ids already in the package document; the numbers skip them. Images whose
// path the manifest already lists (`listed`) get no second item.
QString image_manifest_items(const QString& package_path, const QVariantHash& new_images,
                             const QVariantHash& new_mime, const QSet<QString>& taken,
                             const QSet<QString>& listed = {});
QString image_mime_for_extension(const QString& stored, const QString& name);
QString escape_xml(QString text);

}  // namespace qel_app
