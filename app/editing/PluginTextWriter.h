#pragma once

#include "app/editing/IDocumentWriter.h"
#include "editor/PluginManager.h"

namespace qel_app {

// Hands the whole text to a text-writer plug-in, without its gate.
class PluginTextWriter : public IDocumentWriter {
  public:
    explicit PluginTextWriter(const editor::PluginManager::LoadedPlugin* plugin)
        : plugin_(plugin) {}
    bool accepts(int kind) const override { return kind != 1; }
    bool uses_text_encoding() const override { return true; }
    bool write(const SaveSource& source, const ByteSink& sink) override;

  private:
    const editor::PluginManager::LoadedPlugin* plugin_;
};

}  // namespace qel_app
