/*
 * Has the plug-in turn the whole text into a buffer, passes that to the sink and hands it back
 * through the buffer's own release function.
 */
#include "app/editing/PluginTextWriter.h"

#include "app/editing/WriterSupport.h"
#include "editor/PluginCall.h"

namespace qel_app {

bool PluginTextWriter::write(const SaveSource& source, const ByteSink& sink) {
    if (source.document == nullptr || plugin_ == nullptr || plugin_->info == nullptr ||
        plugin_->info->write == nullptr)
        return false;
    const std::string text = gather_text(source);
    // Zeroed, so data and release are null if the plug-in sets neither.
    EditorBuffer buffer{};
    const int32_t status = editor::call_plugin([&] {
        return plugin_->info->write(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                    &buffer);
    });
    bool ok = false;
    auto release = [&] {
        if (buffer.release != nullptr) editor::call_plugin_void([&] { buffer.release(&buffer); });
    };
    if (status == EDITOR_OK && buffer.data != nullptr) {
        try {
            ok = sink(
                std::string_view(reinterpret_cast<const char*>(buffer.data), size_t(buffer.size)));
        } catch (...) {
            // An exception from the sink skips the release below, so the buffer is given back here
            // first.
            release();
            throw;
        }
    }
    release();
    return ok;
}

}  // namespace qel_app
