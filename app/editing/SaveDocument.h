#pragma once

// The one road by which documents reach the disk: a writer chosen by the target's extension and
// the source's kind, the bytes brought into the target encoding and written through an atomic
// file, so the target is either replaced whole or left as it was.

#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "app/editing/IDocumentWriter.h"
#include "app/editing/SaveSource.h"
#include "editor/PluginManager.h"

namespace qel_app {

// True when the target now holds the new content; false when nothing changed on disk. Reports
// nothing itself.
bool save_document(const std::filesystem::path& target, const SaveSource& source,
                   editor::PluginManager& plugins);

// Kind 1: a rich-writer plug-in, else plain text. Otherwise: a text-writer plug-in, else (only
// when converting text into a rich format) a rich-writer plug-in, else plain text.
std::unique_ptr<IDocumentWriter> make_document_writer(editor::PluginManager& plugins,
                                                      const std::string& extension, int kind,
                                                      bool convert_to_rich = false);

// Whether a text tab saved under `extension` becomes a rich document: a rich writer owns the
// format and no text writer does.
bool text_converts_to_rich(editor::PluginManager& plugins, const std::string& extension);

// The target's extension as the writer lookup takes it: lower-case ASCII, no dot.
std::string path_extension_utf8(const std::filesystem::path& path);

// Removes a lock file ".<name>.editor.lock" beside the file that no live process holds.
void clear_stale_doc_lock(const QString& path);

}  // namespace qel_app
