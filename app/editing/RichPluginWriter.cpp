/*
 * Writes a rich document through a plug-in: the document is flattened into an export payload,
 * whose source record then goes to the plug-in call with the sink.
 */
#include "app/editing/RichPluginWriter.h"

#include <memory>

#include "app/editing/RichExport.h"
#include "app/editing/WriterSupport.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

bool RichPluginWriter::write(const SaveSource& source, const ByteSink& sink) {
    if (source.rich_document == nullptr || plugin_ == nullptr || plugin_->info == nullptr ||
        plugin_->info->rich_write == nullptr)
        return false;
    const char* own = plugin_->info->rich_image_scheme;
    const std::string scheme =
        own != nullptr && *own != '\0' ? own : editor::kRichDefaultImageScheme;
    // Owns the bytes its source points to, so it must live until the call returns.
    auto payload = std::make_unique<RichExportPayload>();
    export_rich_document(*source.rich_document, extension_, scheme, *payload);
    return write_rich_through_plugin(*plugin_, payload->source, sink);
}

}  // namespace qel_app
