#pragma once

#include <string>

#include "app/editing/IDocumentWriter.h"
#include "editor/PluginManager.h"

namespace qel_app {

// A rich document written by a rich-format plug-in, its images under the plug-in's scheme.
class RichPluginWriter : public IDocumentWriter {
  public:
    RichPluginWriter(const editor::PluginManager::LoadedPlugin* plugin, std::string extension)
        : plugin_(plugin), extension_(std::move(extension)) {}
    bool accepts(int kind) const override { return kind == 1; }
    bool uses_text_encoding() const override { return false; }
    bool write(const SaveSource& source, const ByteSink& sink) override;

  private:
    const editor::PluginManager::LoadedPlugin* plugin_;
    std::string extension_;
};

}  // namespace qel_app
