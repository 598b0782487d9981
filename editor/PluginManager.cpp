/*
 * Loads plug-in libraries, picks one for a file extension or a role, and reads files through it.
 * Loading checks the record's version and id before initialize runs, and only a plug-in that
 * passes every step joins plugins_, which the lookups walk in load order. A lookup skips plug-ins
 * that are disabled or lack the capability asked for. Calls into plug-in code go through the
 * exception barrier, so a throw turns into a failed step.
 */
#include "editor/PluginManager.h"

#include <cstdio>
#include <exception>

#include "editor/PluginCall.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

constexpr const char* kManagerSource = "PluginManager";
constexpr int32_t kDebug = 0;
constexpr int32_t kInfo = 1;
constexpr int32_t kWarn = 2;
constexpr int32_t kError = 3;
constexpr uint64_t kReadChunk = 1 << 20;

void log_line(int32_t level, const char* source, const std::string& message) {
    PluginManager::log(level, source, message.c_str());
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of non-ASCII characters pass
// through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The list ends with a null pointer, and a null list counts as empty. The comparison is exact, so
// an entry written in upper case does not match the lowered extension that find_by_extension
// passes.
bool list_contains(const char* const* list, std::string_view ext) {
    if (list == nullptr) return false;
    for (; *list != nullptr; ++list) {
        if (std::string_view(*list) == ext) return true;
    }
    return false;
}

// Reads the whole file without trusting its size: it may change while being read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return std::nullopt;
    std::string bytes;
    // The reported size only serves to reserve memory early; the read loop decides the real
    // length. A size of 1 TiB or more is not reserved at all.
    if (auto info = platform::file_info(*handle); info && info->size < (uint64_t{1} << 40)) {
        bytes.reserve(static_cast<size_t>(info->size) + 1);
    }
    uint64_t done = 0;
    for (;;) {
        // Each round makes room for one more chunk and then cuts the string back to what arrived,
        // so short reads are fine. A file of 1.5 MiB read in full chunks takes three rounds: 1
        // MiB, 0.5 MiB, and a zero that ends the loop.
        bytes.resize(done + kReadChunk);
        int64_t got = platform::read_at(*handle, done, bytes.data() + done, kReadChunk);
        // An error midway discards what was already read, so a caller never gets part of a file as
        // if it were whole.
        if (got < 0) return std::nullopt;
        done += static_cast<uint64_t>(got);
        bytes.resize(done);
        if (got == 0) break;
    }
    return bytes;
}

}  // namespace

PluginManager::PluginManager() {
    host_.api_version = EDITOR_PLUGIN_API_VERSION;
    host_.log = &PluginManager::log;
}

PluginManager::~PluginManager() {
    // Plug-ins go down in the reverse of their load order. The record is reached through the
    // library, so shutdown has to run before the library is closed.
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
        if (it->info != nullptr && it->info->shutdown != nullptr) {
            auto shutdown = it->info->shutdown;
            call_plugin_void([&] { shutdown(); });
        }
        platform::close_library(it->module);
    }
}

// Serves the host's own lines and, through host_.log, those of plug-ins, so null strings are
// accepted. A level outside the four known ones prints as INFO.
int32_t PluginManager::log(int32_t level, const char* source, const char* message) {
    const char* word = "INFO";
    if (level == kDebug) word = "DEBUG";
    if (level == kWarn) word = "WARN";
    if (level == kError) word = "ERROR";
    return std::fprintf(stderr, "[%s][%s] %s\n", word, source != nullptr ? source : "?",
                        message != nullptr ? message : "");
}

const PluginManager::LoadedPlugin* PluginManager::load(const std::filesystem::path& path) {
    const std::string shown = path.string();
    std::string error;
    platform::LibraryHandle module = platform::open_library(path, error);
    if (module == nullptr) {
        log_line(kError, kManagerSource, "Failed to open " + shown + ": " + error);
        return nullptr;
    }

    using RegisterFn = const EditorPluginInfo* (*)();
    auto register_fn =
        reinterpret_cast<RegisterFn>(platform::library_symbol(module, "editor_plugin_register"));
    if (register_fn == nullptr) {
        // Each refusal from here on closes the library before returning, since no LoadedPlugin
        // exists yet for the destructor to close.
        platform::close_library(module);
        log_line(kError, kManagerSource, "Missing editor_plugin_register in " + shown);
        return nullptr;
    }

    // A register function that throws has given no record.
    const EditorPluginInfo* info = nullptr;
    call_plugin_void([&] { info = register_fn(); });
    if (info == nullptr) {
        platform::close_library(module);
        log_line(kError, kManagerSource, "editor_plugin_register returned null in " + shown);
        return nullptr;
    }

    // Nothing but the version is read from a record of another version, not even its id.
    if (info->api_version != EDITOR_PLUGIN_API_VERSION) {
        platform::close_library(module);
        log_line(kError, kManagerSource,
                 "Plugin API version mismatch \u2014 refusing to load. " + shown);
        return nullptr;
    }

    // The id lives in the library's memory, so the refusal lines need their own copy.
    const bool has_id = info->id != nullptr;
    const std::string id = has_id ? info->id : "?";
    // A plug-in without an id skips the duplicate test, so several of them can be loaded side by
    // side. The test comes before initialize, so a duplicate is turned away without its initialize
    // having run.
    if (has_id) {
        for (const LoadedPlugin& loaded : plugins_) {
            if (loaded.info != nullptr && loaded.info->id != nullptr &&
                std::string_view(loaded.info->id) == id) {
                platform::close_library(module);
                log_line(kWarn, id.c_str(),
                         "Plugin with this id is already loaded \u2014 skipping duplicate.");
                return nullptr;
            }
        }
    }

    if (info->initialize != nullptr) {
        auto initialize = info->initialize;
        // The plug-in receives the address of the manager's own host_ member, which is valid only
        // as long as the manager lives. A throw comes back as an error status and is refused like
        // any other failure.
        int32_t result = call_plugin([&] { return initialize(&host_); });
        if (result != 0) {
            platform::close_library(module);
            log_line(kError, id.c_str(), "initialize() failed");
            return nullptr;
        }
    }

    plugins_.push_back(LoadedPlugin{module, info, path});
    log_line(kInfo, id.c_str(), "Loaded " + shown);
    return &plugins_.back();
}

bool PluginManager::is_enabled(std::string_view id) const {
    std::lock_guard lock(mutex_);
    // The set holds only the ids switched off, so an id never seen before counts as enabled, and a
    // plug-in can be disabled before it is loaded.
    return disabled_.find(std::string(id)) == disabled_.end();
}

void PluginManager::set_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    if (enabled) {
        disabled_.erase(std::string(id));
    } else {
        disabled_.insert(std::string(id));
    }
}

// A plug-in without an id cannot be switched off, because the disabled set is keyed by id. If
// capability has several bits, sharing one of them is enough.
bool PluginManager::usable(const LoadedPlugin& plugin, uint32_t capability) const {
    if (plugin.info == nullptr) return false;
    if (plugin.info->id != nullptr && !is_enabled(plugin.info->id)) return false;
    return (plugin.info->capabilities & capability) != 0;
}

// The first match in load order wins. Either list may match: the role's own list, when one is
// given, or the general supported_extensions. Asking for "PNG" looks for "png" in both.
const PluginManager::LoadedPlugin* PluginManager::find_by_extension(std::string_view ext,
                                                                    uint32_t capability,
                                                                    ListField role_list,
                                                                    bool needs_image_decode) const {
    const std::string lowered = lower_ascii(ext);
    for (const LoadedPlugin& plugin : plugins_) {
        if (!usable(plugin, capability)) continue;
        // The capability bit alone does not prove that the function is there, so a plug-in without
        // image_decode is passed over and a later one can still match.
        if (needs_image_decode && plugin.info->image_decode == nullptr) continue;
        if ((role_list != nullptr && list_contains(plugin.info->*role_list, lowered)) ||
            list_contains(plugin.info->supported_extensions, lowered)) {
            return &plugin;
        }
    }
    return nullptr;
}

// For roles not tied to a file type: the first usable plug-in loaded takes the role, and disabling
// it lets the next one step in.
const PluginManager::LoadedPlugin* PluginManager::find_by_role(uint32_t capability) const {
    for (const LoadedPlugin& plugin : plugins_) {
        if (usable(plugin, capability)) return &plugin;
    }
    return nullptr;
}

const PluginManager::LoadedPlugin* PluginManager::text_reader_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_FORMAT_READER, nullptr, false);
}

const PluginManager::LoadedPlugin* PluginManager::text_writer_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_FORMAT_WRITER, nullptr, false);
}

const PluginManager::LoadedPlugin* PluginManager::highlighter_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_HIGHLIGHTER, &EditorPluginInfo::highlight_extensions,
                             false);
}

const PluginManager::LoadedPlugin* PluginManager::rich_reader_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_RICH_READER, &EditorPluginInfo::rich_extensions,
                             false);
}

const PluginManager::LoadedPlugin* PluginManager::rich_writer_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_RICH_WRITER, &EditorPluginInfo::rich_extensions,
                             false);
}

const PluginManager::LoadedPlugin* PluginManager::image_decoder_for(std::string_view ext) const {
    return find_by_extension(ext, EDITOR_CAP_IMAGE_DECODER, &EditorPluginInfo::image_extensions,
                             true);
}

const PluginManager::LoadedPlugin* PluginManager::language_server_for() const {
    return find_by_role(EDITOR_CAP_LSP);
}

const PluginManager::LoadedPlugin* PluginManager::project_tool() const {
    return find_by_role(EDITOR_CAP_PROJECT_TOOL);
}

const PluginManager::LoadedPlugin* PluginManager::vcs_provider() const {
    return find_by_role(EDITOR_CAP_VCS);
}

PluginManager::ReadResult PluginManager::read_file(
    const LoadedPlugin& plugin, const std::filesystem::path& path,
    std::optional<encoding::TextEncoding> forced) const {
    ReadResult result;
    if (plugin.info == nullptr || plugin.info->read == nullptr) {
        result.error = ReadError::plugin_failed;
        return result;
    }
    std::optional<std::string> bytes;
    try {
        bytes = read_whole_file(path);
    } catch (const std::exception&) {
        // An exception while reading, such as running out of memory, is reported as an unreadable
        // file.
        bytes.reset();
    }
    if (!bytes) {
        result.error = ReadError::unreadable;
        return result;
    }
    std::optional<encoding::Decoded> decoded = encoding::decode(*bytes, forced);
    if (!decoded) {
        result.error = ReadError::undecodable;
        return result;
    }
    // The raw bytes are no longer needed, so they are freed before the plug-in allocates its
    // output.
    bytes.reset();

    auto read = plugin.info->read;
    EditorBuffer buffer{};
    const auto* text = reinterpret_cast<const uint8_t*>(decoded->text.data());
    int32_t status = call_plugin([&] { return read(text, decoded->text.size(), &buffer); });
    bool copied = false;
    // Success needs both an OK status and non-null data. Non-null data with size 0 is a valid
    // empty text, while null data is a failure even when the status is OK.
    if (status == EDITOR_OK && buffer.data != nullptr) {
        // A size the process cannot hold is a failed read, not a crash.
        try {
            result.text.assign(reinterpret_cast<const char*>(buffer.data),
                               static_cast<size_t>(buffer.size));
            copied = true;
        } catch (const std::exception&) {
            result.text.clear();
        }
    }
    // The release runs whatever the status was and whether or not the copy worked, so a failed
    // read does not leak what the plug-in allocated. It has to come after the copy, which reads
    // from buffer.data.
    if (buffer.release != nullptr) {
        auto release = buffer.release;
        call_plugin_void([&] { release(&buffer); });
    }
    if (!copied) {
        result.error = ReadError::plugin_failed;
        return result;
    }
    result.encoding = decoded->encoding;
    return result;
}

}  // namespace editor
