/*
 * Saves a document to a path. save_document picks a writer from the document's kind and the
 * target's extension, opens an atomic file and lets the writer push pieces into a sink, which
 * passes them straight on or encodes them first. A failed write abandons the file, and only a full
 * run reaches commit.
 */
#include "app/editing/SaveDocument.h"

#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

#include "app/editing/PlainTextFromQDocWriter.h"
#include "app/editing/PlainTextWriter.h"
#include "app/editing/PlainToRichWriter.h"
#include "app/editing/PluginTextWriter.h"
#include "app/editing/RichPluginWriter.h"
#include "app/editing/WriterSupport.h"
#include "editor/AtomicFile.h"
#include "editor/Document.h"
#include "editor/Encoder.h"

namespace qel_app {

using editor::encoding::TextEncoding;

std::string path_extension_utf8(const std::filesystem::path& path) {
    return editor::lower_extension(path);
}

// For kinds other than 1 a text plug-in wins over conversion to rich, and plain text is the last
// resort in both cases.
std::unique_ptr<IDocumentWriter> make_document_writer(editor::PluginManager& plugins,
                                                      const std::string& extension, int kind,
                                                      bool convert_to_rich) {
    if (kind == 1) {
        if (const auto* rich = plugins.rich_writer_for(extension))
            return std::make_unique<RichPluginWriter>(rich, extension);
        return std::make_unique<PlainTextFromQDocWriter>();
    }
    if (const auto* text = plugins.text_writer_for(extension))
        return std::make_unique<PluginTextWriter>(text);
    // A text tab of a book's source is that source: wrapping it in a new book would lose the book.
    if (convert_to_rich) {
        if (const auto* rich = plugins.rich_writer_for(extension))
            return std::make_unique<PlainToRichWriter>(rich, extension);
    }
    return std::make_unique<PlainTextWriter>();
}

bool text_converts_to_rich(editor::PluginManager& plugins, const std::string& extension) {
    return plugins.text_writer_for(extension) == nullptr &&
           plugins.rich_writer_for(extension) != nullptr;
}

bool save_document(const std::filesystem::path& target, const SaveSource& source,
                   editor::PluginManager& plugins) {
    // Checked before the cast to the enum and before the target is opened.
    if (source.encoding < 0 || source.encoding > int32_t(TextEncoding::Windows1252)) return false;
    std::unique_ptr<IDocumentWriter> writer = make_document_writer(
        plugins, path_extension_utf8(target), source.kind, source.convert_to_rich);
    if (!writer) return false;
    editor::AtomicFile file;
    if (!file.open(target)) return false;

    const auto encoding = static_cast<TextEncoding>(source.encoding);
    const bool pass_through = source.kind == 1 || !writer->uses_text_encoding() ||
                              source.keep_bytes || encoding == TextEncoding::Utf8 ||
                              encoding == TextEncoding::Utf8Bom;
    // The encoder is bypassed for UTF-8, so the byte order mark is written here, ahead of the
    // text; kept bytes get none added.
    if (pass_through && source.kind != 1 && writer->uses_text_encoding() && !source.keep_bytes &&
        encoding == TextEncoding::Utf8Bom && !file.write(editor::encoding::bom(encoding))) {
        file.abandon();
        return false;
    }

    editor::encoding::Encoder encoder(encoding);
    std::string buffer;
    ByteSink sink;
    if (pass_through) {
        sink = [&file](std::string_view piece) { return file.write(piece); };
    } else {
        sink = [&](std::string_view piece) {
            // Slices bound the buffer. One may end inside a multi-byte character, so all go
            // through the same encoder.
            for (size_t at = 0; at < piece.size(); at += kWriterPieceBytes) {
                buffer.clear();
                if (!encoder.feed(piece.substr(at, kWriterPieceBytes), buffer)) return false;
                if (!file.write(buffer)) return false;
            }
            return true;
        };
    }
    if (!writer->write(source, sink)) {
        file.abandon();
        return false;
    }
    // The encoder is finished before the commit, and a failure here still discards the file.
    if (!pass_through) {
        buffer.clear();
        if (!encoder.finish(buffer) || !file.write(buffer)) {
            file.abandon();
            return false;
        }
    }
    return file.commit();
}

void clear_stale_doc_lock(const QString& path) {
    const QFileInfo info(path);
    const QString lock_path = info.absolutePath() + "/." + info.fileName() + ".editor.lock";
    if (!QFileInfo::exists(lock_path)) return;
    QLockFile lock(lock_path);
    // Zero means no lock goes stale by age, so one held by a running process stays. tryLock takes
    // over a lock whose owner is gone, and unlock removes the file.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) lock.unlock();
}

}  // namespace qel_app
