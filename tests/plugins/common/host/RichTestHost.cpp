/*
 * Loads one plug-in through a PluginManager and passes each call on to the matching gated function
 * in editor. A host whose plug-in did not load can still be used: its calls return
 * EDITOR_ERR_NO_ENTRY and leave the output arguments as they were. diff and apply form a pair: the
 * blob that diff makes is what apply takes together with the file bytes.
 */
#include "RichTestHost.h"

#include "app/editing/RichExport.h"

namespace qel_test {

// The manager stays a member for as long as the host lives because plugin_ is a plain pointer that
// came from it.
RichTestHost::RichTestHost(const std::string& library)
    : manager_(std::make_unique<editor::PluginManager>()) {
    plugin_ = manager_->load(std::filesystem::path(QEL_PLUGIN_DIR) / library);
}

int32_t RichTestHost::read(const QByteArray& bytes, editor::RichContent& out,
                           editor::PluginGate::Kind kind) const {
    if (plugin_ == nullptr) return EDITOR_ERR_NO_ENTRY;
    // A view, not a copy, so bytes has to stay unchanged until the call returns.
    const editor::Bytes span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                             size_t(bytes.size()));
    return editor::gated_rich_read(*plugin_, kind, span, editor::RichReadRequest{}, out);
}

// Unlike read, the gate kind is fixed to top here and in diff and apply.
int32_t RichTestHost::write(const EditorRichSource& source, std::string& out) const {
    if (plugin_ == nullptr) return EDITOR_ERR_NO_ENTRY;
    return editor::gated_rich_write(*plugin_, editor::PluginGate::Kind::top, source, out);
}

namespace {

editor::Bytes span_of(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

int32_t RichTestHost::diff(const QByteArray& file, const EditorRichSource& source,
                           std::string& blob) const {
    if (plugin_ == nullptr) return EDITOR_ERR_NO_ENTRY;
    return editor::gated_recovery_diff(*plugin_, editor::PluginGate::Kind::top, span_of(file),
                                       source, blob);
}

int32_t RichTestHost::apply(const QByteArray& file, const std::string& blob,
                            editor::RichContent& out, uint64_t& conflicts) const {
    if (plugin_ == nullptr) return EDITOR_ERR_NO_ENTRY;
    const std::span<const uint8_t> blob_span(reinterpret_cast<const uint8_t*>(blob.data()),
                                             blob.size());
    return editor::gated_recovery_apply(*plugin_, editor::PluginGate::Kind::top, span_of(file),
                                        blob_span, out, conflicts);
}

void export_document(const QTextDocument& document, const std::string& extension,
                     const std::string& writer_scheme, qel_app::RichExportPayload& payload) {
    qel_app::export_rich_document(document, extension, writer_scheme, payload);
}

}  // namespace qel_test
