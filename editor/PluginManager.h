#pragma once

// The host of the C-interface plug-ins: loads libraries one by one, refuses records that do not
// fit, answers which plug-in serves an extension or a role, reads text files through a format
// plug-in, and at destruction shuts every plug-in down and unloads it in reverse load order.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "editor/Encoding.h"
#include "editor/PluginAPI.h"
#include "editor/platform/DynamicLibrary.h"

namespace editor {

class PluginManager {
  public:
    struct LoadedPlugin {
        platform::LibraryHandle module = nullptr;
        const EditorPluginInfo* info = nullptr;
        std::filesystem::path path;  // as given to load
    };

    // Why read_file gave no text.
    enum class ReadError : int32_t {
        unreadable = 0,     // the file cannot be opened or read
        undecodable = 1,    // its bytes do not decode in the forced or detected encoding
        plugin_failed = 2,  // no `read` entry, or the plug-in's read failed
    };

    struct ReadResult {
        std::string text;  // UTF-8 from the plug-in
        encoding::TextEncoding encoding{};
        std::optional<ReadError> error;

        bool ok() const { return !error.has_value(); }
    };

    PluginManager();
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Loads one library; the new entry, or null when it was refused. Every outcome is logged.
    // Entries keep their address for the manager's whole life.
    const LoadedPlugin* load(const std::filesystem::path& path);

    bool is_enabled(std::string_view id) const;
    // The plug-in stays loaded; lookups skip it while it is disabled.
    void set_enabled(std::string_view id, bool enabled);

    // The first enabled entry serving the extension (without its dot), or null. The extension is
    // lower-cased (ASCII only); lists are compared exactly.
    const LoadedPlugin* text_reader_for(std::string_view ext) const;
    const LoadedPlugin* text_writer_for(std::string_view ext) const;
    const LoadedPlugin* highlighter_for(std::string_view ext) const;
    const LoadedPlugin* rich_reader_for(std::string_view ext) const;
    const LoadedPlugin* rich_writer_for(std::string_view ext) const;
    const LoadedPlugin* image_decoder_for(std::string_view ext) const;

    // The first enabled entry with the role's bit, or null.
    const LoadedPlugin* language_server_for() const;
    const LoadedPlugin* project_tool() const;
    const LoadedPlugin* vcs_provider() const;

    // Reads a file, decodes it (in `forced` when given, else the detected encoding) and hands the
    // UTF-8 to the plug-in's text reader. Never throws for an unreadable or undecodable file.
    ReadResult read_file(const LoadedPlugin& plugin, const std::filesystem::path& path,
                         std::optional<encoding::TextEncoding> forced = std::nullopt) const;

    // The loaded entries in load order.
    const std::deque<LoadedPlugin>& plugins() const { return plugins_; }

    const EditorHostApi& host() const { return host_; }

    // One line "[LEVEL][source] message" on standard error; the `log` entry of the host record.
    static int32_t log(int32_t level, const char* source, const char* message);

  private:
    using ListField = const char* const* EditorPluginInfo::*;

    const LoadedPlugin* find_by_extension(std::string_view ext, uint32_t capability,
                                          ListField role_list, bool needs_image_decode) const;
    const LoadedPlugin* find_by_role(uint32_t capability) const;
    bool usable(const LoadedPlugin& plugin, uint32_t capability) const;

    // A deque keeps earlier entries in place while later ones are appended.
    std::deque<LoadedPlugin> plugins_;
    std::unordered_set<std::string> disabled_;
    mutable std::mutex mutex_;
    EditorHostApi host_{};
};

}  // namespace editor
