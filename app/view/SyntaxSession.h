#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"
#include "editor/SyntaxHost.h"

namespace qel_app {

// The host's copy of one fold item of a highlighter session, lines at the plug-in's 64 bits.
using SyntaxFold = editor::SyntaxNode;

// One highlighter-plug-in session for one document.
class SyntaxSession {
  public:
    using CancelTest = std::function<bool()>;
    using Range = std::pair<std::uint64_t, std::uint64_t>;

    // Null unless the plug-in highlights.
    static std::unique_ptr<SyntaxSession> create(const editor::PluginManager::LoadedPlugin* plugin,
                                                 std::string_view language);
    ~SyntaxSession();
    SyntaxSession(const SyntaxSession&) = delete;
    SyntaxSession& operator=(const SyntaxSession&) = delete;

    bool has_folds() const;
    bool has_chains() const;

    // Tokens relative to the text, clipped to it; empty on any failure.
    std::vector<EditorToken> highlight(std::string_view text, std::uint64_t start,
                                       const CancelTest& cancelled) const;
    std::optional<std::vector<SyntaxFold>> fold_ranges() const;
    std::vector<std::vector<Range>> selection_chains(const std::vector<std::uint64_t>& points,
                                                     std::uint64_t max_depth) const;

    const std::string& language() const { return language_; }
    void* handle() const { return handle_; }

  private:
    SyntaxSession(const editor::PluginManager::LoadedPlugin* plugin, std::string_view language);
    const EditorPluginInfo* info() const;

    const editor::PluginManager::LoadedPlugin* plugin_ = nullptr;
    std::string language_;
    void* handle_ = nullptr;
};

}  // namespace qel_app
