#pragma once

// The host's side of the rich-document and recovery entries of plug-ins: the reading call that
// prefers rich_read_ex and falls back to rich_read, a copy of a plug-in's result into owned
// memory, and the gated forms that enter the plug-in's call gate, call the entry with every
// exception stopped at the boundary, copy what came back, release the plug-in's record and leave
// the gate on every path.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginGate.h"
#include "editor/PluginManager.h"

namespace editor {

// The image scheme of a writer that names none.
inline constexpr const char* kRichDefaultImageScheme = "img";
// Document properties that keep a rich format's data between reading, editing and writing.
inline constexpr const char* kRichPropImageScheme = "richtext.imageScheme";
inline constexpr const char* kRichPropMetadata = "richtext.metadata";
inline constexpr const char* kRichPropEpubOriginal = "epub.original";
inline constexpr const char* kRichPropEpubOpfPath = "epub.opf_path";
inline constexpr const char* kRichPropEpubNewImages = "epub.newImages";
inline constexpr const char* kRichPropEpubNewMime = "epub.newMime";
inline constexpr const char* kRichPropFb2BinData = "fb2.binData";
inline constexpr const char* kRichPropFb2BinMime = "fb2.binMime";

// What a caller asks of one rich read.
struct RichReadRequest {
    uint32_t flags = 0;  // EDITOR_RICH_READ_ bits
    // Empty: no cancel callback is given to the plug-in. A test that throws counts as "stop".
    std::function<bool()> cancel;
    // Empty: no progress callback. Exceptions it throws are swallowed.
    std::function<void(int32_t done, int32_t total)> progress;
    // For a caller that keeps the bytes it reads: a package equal to them is not copied, and
    // RichContent::package_is_input says so instead.
    bool share_input_package = false;
    // With that: a resource for which this answers true holds bytes the caller finds in the
    // input again, so they are not copied either and RichContent::Resource::in_input is set.
    std::function<bool(const EditorRichResource&)> resource_in_input;
};

// A plug-in's rich result copied into memory of the host.
struct RichContent {
    struct Resource {
        std::string name;
        std::optional<std::string> mime;
        std::string data;
        bool in_input = false;  // `data` left empty: the bytes are the input's (the package's)
        bool operator==(const Resource&) const = default;
    };
    struct Mark {
        uint64_t position = 0;
        std::optional<std::string> name;
        bool operator==(const Mark&) const = default;
    };

    int32_t kind = EDITOR_RICH_PLAIN;
    std::string body;
    std::string image_scheme;  // empty when the plug-in gave none
    std::vector<Resource> resources;
    std::vector<Mark> marks;
    std::string metadata;
    std::string package;
    std::string package_path;
    std::vector<std::string> warnings;
    // The package is the input itself, left to the caller that holds it (`package` is empty).
    bool package_is_input = false;

    bool operator==(const RichContent&) const = default;
};

using Bytes = std::span<const uint8_t>;

// -3 without `out`; rich_read_ex with a 40-byte options record (the request's flags, pixel limit
// 0, callbacks only for what the request sets, user pointing at the request) when the plug-in has
// it, else rich_read; with neither, `out` is zeroed and the result is -2. Takes no gate.
int32_t call_rich_read(const PluginManager::LoadedPlugin& plugin, Bytes bytes,
                       const RichReadRequest& request, EditorRichResult* out);

// Copies everything the record points to; counts of null arrays count as 0. The record is left
// as it is and must still be released.
RichContent copy_rich_result(const EditorRichResult& result);
// The same, except that a package byte for byte equal to `input` is not copied but marked, and
// then neither are the resources for which `in_input` (when given) answers true.
RichContent copy_rich_result(
    const EditorRichResult& result, Bytes input,
    const std::function<bool(const EditorRichResource&)>& in_input = {});

// True when the plug-in has rich_read, recovery_diff and recovery_apply; the capability bit is
// not consulted.
bool supports_recovery(const PluginManager::LoadedPlugin& plugin);

// The gated calls. Each waits for the plug-in's gate at `kind`; the read gives up with -10 when
// the request's cancel test says stop before the gate admits it. The plug-in's status comes
// back; outputs are filled only on 0.
int32_t gated_rich_read(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                        Bytes bytes, const RichReadRequest& request, RichContent& out);
// -2 when the plug-in has no rich_write.
int32_t gated_rich_write(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                         const EditorRichSource& source, std::string& out);
// The blob describing how to turn `file_bytes` into `current`; -2 without recovery_diff. An
// empty blob with status 0 means there is no recovery data.
int32_t gated_recovery_diff(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                            Bytes file_bytes, const EditorRichSource& current, std::string& blob);
// Rebuilds the document from the file's current bytes and a blob; -9 with `conflicts` set when
// the blob no longer applies, -2 without recovery_apply.
int32_t gated_recovery_apply(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                             Bytes file_bytes, std::span<const uint8_t> blob, RichContent& out,
                             uint64_t& conflicts);

}  // namespace editor
