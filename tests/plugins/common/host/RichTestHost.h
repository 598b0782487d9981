#pragma once

// A host for format plug-in tests: loads one plug-in from the build's plug-in folder through the
// core's plug-in manager and calls it the way the editor does, through the call gate, with the
// result copied into host memory; plus the second hop, a document back into the writers' record.

#include <QByteArray>

#include <memory>
#include <string>

#include "app/editing/RichExportPayload.h"
#include "editor/PluginManager.h"
#include "editor/RichPluginCalls.h"

class QTextDocument;

namespace qel_test {

class RichTestHost {
  public:
    // `library` is the module's file name inside the build's plug-in folder ("libcodec_epub.so").
    explicit RichTestHost(const std::string& library);

    // Null when the plug-in did not load.
    const editor::PluginManager::LoadedPlugin* plugin() const { return plugin_; }

    int32_t read(const QByteArray& bytes, editor::RichContent& out,
                 editor::PluginGate::Kind kind = editor::PluginGate::Kind::top) const;
    int32_t write(const EditorRichSource& source, std::string& out) const;
    int32_t diff(const QByteArray& file, const EditorRichSource& source, std::string& blob) const;
    int32_t apply(const QByteArray& file, const std::string& blob, editor::RichContent& out,
                  uint64_t& conflicts) const;

  private:
    std::unique_ptr<editor::PluginManager> manager_;
    const editor::PluginManager::LoadedPlugin* plugin_ = nullptr;
};

// The document as the editor hands it to a writer of `extension` with the writer's own scheme.
void export_document(const QTextDocument& document, const std::string& extension,
                     const std::string& writer_scheme, qel_app::RichExportPayload& payload);

}  // namespace qel_test
