/*
 * Runs a plug-in's document entries and turns the records they fill into values the host owns. The
 * gated functions share one order: enter the gate, run the entry through call_plugin, copy the
 * record only on EDITOR_OK, release it, and leave the gate when the guard goes out of scope. The
 * copy must come before the release because the record points into the plug-in's memory. It runs
 * in a call_plugin of its own, so a failed copy changes the returned status but cannot skip the
 * release.
 */
#include "editor/RichPluginCalls.h"

#include <cstring>

#include "editor/PluginCall.h"

namespace editor {
namespace {

// `user` is the request that call_rich_read stored in the options. An exception must not unwind
// into the plug-in's frames, so it is turned into a return value here.
int32_t is_cancelled_trampoline(void* user) {
    try {
        return static_cast<const RichReadRequest*>(user)->cancel() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

void progress_trampoline(void* user, int32_t done, int32_t total) {
    try {
        static_cast<const RichReadRequest*>(user)->progress(done, total);
    } catch (...) {
    }
}

// The plug-in's input pointer for a byte span: null for an empty one.
const uint8_t* data_or_null(Bytes bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

// The length comes from `size`, so zero bytes inside the data survive. Null and zero size both
// give an empty string: a missing buffer and an empty one look the same afterwards.
std::string copy_bytes(const void* data, uint64_t size) {
    if (data == nullptr || size == 0) return {};
    return std::string(static_cast<const char*>(data), size);
}

// Needs a zero-terminated string. Unlike copy_bytes it keeps null apart from "", which matters for
// a resource's MIME type and a mark's name.
std::optional<std::string> copy_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// Leaves the gate on every way out of the calling scope.
class GateGuard {
  public:
    explicit GateGuard(PluginGate::Ticket ticket) : ticket_(ticket) {}
    ~GateGuard() { PluginGate::leave(ticket_); }
    // A copied guard would leave the gate twice with one ticket.
    GateGuard(const GateGuard&) = delete;
    GateGuard& operator=(const GateGuard&) = delete;

  private:
    PluginGate::Ticket ticket_;
};

// Calls the record's release, also when the entry failed; a throwing release is contained.
template <class Record>
void release(Record& record) {
    // Callers start with a zeroed record, so when an entry fails before filling it in, the pointer
    // is still null and nothing is called.
    if (record.release != nullptr) call_plugin_void([&] { record.release(&record); });
}

}  // namespace

int32_t call_rich_read(const PluginManager::LoadedPlugin& plugin, Bytes bytes,
                       const RichReadRequest& request, EditorRichResult* out) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    const EditorPluginInfo* info = plugin.info;
    if (info != nullptr && info->rich_read_ex != nullptr) {
        // The options live on this stack frame, so they are valid only until rich_read_ex returns.
        EditorRichReadOptions options{};
        options.struct_size = sizeof(EditorRichReadOptions);
        options.flags = request.flags;
        options.max_image_pixels = 0;
        // An empty std::function throws when called, and the trampoline would report that as a
        // cancel at the first poll; a null pointer avoids this.
        options.is_cancelled = request.cancel ? is_cancelled_trampoline : nullptr;
        options.progress = request.progress ? progress_trampoline : nullptr;
        // The cast only fits the untyped `user` field; both trampolines cast back to const and
        // leave the request unchanged.
        options.user = const_cast<RichReadRequest*>(&request);
        return info->rich_read_ex(data_or_null(bytes), bytes.size(), &options, out);
    }
    if (info != nullptr && info->rich_read != nullptr)
        return info->rich_read(data_or_null(bytes), bytes.size(), out);
    // Zeroing leaves `release` null and the counts 0, so a caller can run its usual cleanup on the
    // record even though no entry was called.
    std::memset(out, 0, sizeof *out);
    return EDITOR_ERR_NO_ENTRY;
}

// An empty input never matches a package, so here the package and the resources are always copied.
RichContent copy_rich_result(const EditorRichResult& result) {
    return copy_rich_result(result, Bytes{});
}

RichContent copy_rich_result(const EditorRichResult& result, Bytes input,
                             const std::function<bool(const EditorRichResource&)>& in_input) {
    RichContent content;
    content.kind = result.kind;
    content.body = copy_bytes(result.body, result.body_size);
    if (result.image_scheme != nullptr) content.image_scheme = result.image_scheme;
    // A book's package is the whole file again: comparing reads memory already in use, while a
    // copy would touch as much fresh memory. Only then may pictures be left in it.
    const bool package_is_input =
        !input.empty() && result.package != nullptr && result.package_size == input.size() &&
        std::memcmp(result.package, input.data(), input.size()) == 0;
    if (result.resources != nullptr) {
        for (uint64_t i = 0; i < result.resource_count; ++i) {
            const EditorRichResource& r = result.resources[i];
            // The callback is asked only about resources that have bytes. A null or zero-sized one
            // stays an ordinary empty resource, so `in_input` set to true means there is something
            // to look up in the input.
            const bool left = package_is_input && in_input && r.data != nullptr && r.size != 0 &&
                              in_input(r);
            content.resources.push_back({r.name != nullptr ? r.name : "", copy_text(r.mime),
                                         left ? std::string() : copy_bytes(r.data, r.size), left});
        }
    }
    if (result.marks != nullptr) {
        for (uint64_t i = 0; i < result.mark_count; ++i)
            content.marks.push_back({result.marks[i].position, copy_text(result.marks[i].name)});
    }
    content.metadata = copy_bytes(result.metadata, result.metadata_size);
    content.package_is_input = package_is_input;
    if (!package_is_input) content.package = copy_bytes(result.package, result.package_size);
    content.package_path = copy_bytes(result.package_path, result.package_path_size);
    if (result.warnings != nullptr) {
        // Null entries are dropped, so the list may be shorter than `warning_count`: three
        // warnings with a null in the middle give two.
        for (uint64_t i = 0; i < result.warning_count; ++i)
            if (result.warnings[i] != nullptr) content.warnings.emplace_back(result.warnings[i]);
    }
    return content;
}

// rich_read itself is required: a plug-in offering only rich_read_ex gets false here, although
// call_rich_read could read with it.
bool supports_recovery(const PluginManager::LoadedPlugin& plugin) {
    const EditorPluginInfo* info = plugin.info;
    return info != nullptr && info->rich_read != nullptr && info->recovery_diff != nullptr &&
           info->recovery_apply != nullptr;
}

int32_t gated_rich_read(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                        Bytes bytes, const RichReadRequest& request, RichContent& out) {
    PluginGate::Ticket ticket = nullptr;
    try {
        ticket = PluginGate::enter(plugin, kind, request.cancel);
    } catch (...) {
        // A cancel test that throws asks to stop, as it does inside the read.
        return EDITOR_ERR_CANCELLED;
    }
    // No ticket means the gate was not entered, so this returns before a guard exists that would
    // leave it.
    if (ticket == nullptr) return EDITOR_ERR_CANCELLED;
    GateGuard guard(ticket);
    EditorRichResult result{};
    const int32_t status =
        call_plugin([&] { return call_rich_read(plugin, bytes, request, &result); });
    int32_t outcome = status;
    if (status == EDITOR_OK)
        outcome = call_plugin([&] {
            // Without sharing, the input passed on is empty, so nothing is marked as being in the
            // input and `resource_in_input` is never asked. If the copy throws, `out` keeps its
            // earlier value, since the assignment comes last.
            out = copy_rich_result(result, request.share_input_package ? bytes : Bytes{},
                                   request.resource_in_input);
            return EDITOR_OK;
        });
    // Runs while the guard still holds the gate, so the plug-in's release code is covered by the
    // same ticket as the read.
    release(result);
    return outcome;
}

int32_t gated_rich_write(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                         const EditorRichSource& source, std::string& out) {
    // Tested before entering, so a plug-in without the entry costs no wait at the gate.
    if (plugin.info == nullptr || plugin.info->rich_write == nullptr) return EDITOR_ERR_NO_ENTRY;
    GateGuard guard(PluginGate::enter(plugin, kind));
    EditorBuffer buffer{};
    const int32_t status = call_plugin([&] { return plugin.info->rich_write(&source, &buffer); });
    int32_t outcome = status;
    if (status == EDITOR_OK)
        outcome = call_plugin([&] {
            out = copy_bytes(buffer.data, buffer.size);
            return EDITOR_OK;
        });
    release(buffer);
    return outcome;
}

int32_t gated_recovery_diff(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                            Bytes file_bytes, const EditorRichSource& current, std::string& blob) {
    if (plugin.info == nullptr || plugin.info->recovery_diff == nullptr) return EDITOR_ERR_NO_ENTRY;
    GateGuard guard(PluginGate::enter(plugin, kind));
    EditorBuffer buffer{};
    const int32_t status = call_plugin([&] {
        // An empty file reaches the plug-in as a null pointer with size 0.
        return plugin.info->recovery_diff(data_or_null(file_bytes), file_bytes.size(), &current,
                                          &buffer);
    });
    int32_t outcome = status;
    if (status == EDITOR_OK)
        outcome = call_plugin([&] {
            blob = copy_bytes(buffer.data, buffer.size);
            return EDITOR_OK;
        });
    release(buffer);
    return outcome;
}

int32_t gated_recovery_apply(const PluginManager::LoadedPlugin& plugin, PluginGate::Kind kind,
                             Bytes file_bytes, std::span<const uint8_t> blob, RichContent& out,
                             uint64_t& conflicts) {
    if (plugin.info == nullptr || plugin.info->recovery_apply == nullptr)
        return EDITOR_ERR_NO_ENTRY;
    GateGuard guard(PluginGate::enter(plugin, kind));
    EditorRichResult result{};
    uint64_t count = 0;
    const int32_t status = call_plugin([&] {
        return plugin.info->recovery_apply(data_or_null(file_bytes), file_bytes.size(),
                                           data_or_null(blob), blob.size(), &result, &count);
    });
    int32_t outcome = status;
    if (status == EDITOR_OK)
        outcome = call_plugin([&] {
            // Copied without an input to compare with, so `out` holds its own package and does not
            // depend on `file_bytes` staying alive.
            out = copy_rich_result(result);
            return EDITOR_OK;
        });
    // Tests the plug-in's own status. With any other status `conflicts` keeps the caller's value,
    // so it has meaning only together with EDITOR_ERR_CONFLICTS.
    if (status == EDITOR_ERR_CONFLICTS) conflicts = count;
    release(result);
    return outcome;
}

}  // namespace editor
