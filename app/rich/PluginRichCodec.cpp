/*
 * Connects one rich-reader plug-in to the editor's codec interface. Opening a file runs the
 * plug-in's reader over the bytes, checks that the result can be built, and then either hands back
 * a builder or fills the document at once. The recovery calls go the other way: the document is
 * exported and compared with the file's bytes to make a patch, which can later be applied to those
 * bytes to rebuild the document. Plug-in calls that read, diff or apply go through the gated
 * functions at the top gate kind, and their failures come back as null, false or a status code.
 */
#include "app/rich/PluginRichCodec.h"

#include <QTextDocument>

#include <memory>
#include <optional>
#include <utility>

#include "app/editing/RichExport.h"
#include "app/editing/RichExportPayload.h"
#include "common/ZipArchive.h"

namespace qel_app {

namespace {

// A view, not a copy: the array must stay alive and unmodified while the result is in use.
editor::Bytes bytes_of(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

PluginRichCodec::PluginRichCodec(const LoadedPlugin* plugin, const QString& extension)
    : plugin_(plugin), extension_(extension) {
    // Without plug-in info both masks stay 0 and the scheme stays empty.
    if (plugin_ == nullptr || plugin_->info == nullptr) return;
    features_ = plugin_->info->rich_features;
    block_styles_ = plugin_->info->rich_block_styles;
    if (plugin_->info->rich_image_scheme != nullptr)
        image_scheme_ = QString::fromUtf8(plugin_->info->rich_image_scheme);
}

richtext::ReadTraits PluginRichCodec::read_traits() const {
    // A zero mask means nothing was declared and grants all three traits. Otherwise each bit
    // counts alone: 5 (1 + 4) gives underline and lists but no alignment.
    if (features_ == 0) return {true, true, true};
    return {(features_ & 1u) != 0, (features_ & 2u) != 0, (features_ & 4u) != 0};
}

richtext::WriteTraits PluginRichCodec::write_traits() const {
    // Unlike the read traits, a zero mask here means neither style is kept.
    return {(block_styles_ & 1u) != 0, (block_styles_ & 2u) != 0};
}

std::optional<editor::RichContent> PluginRichCodec::read_content(const QByteArray& bytes) const {
    // Only a plug-in with the plain entry can be read here; the extended one alone is not enough.
    if (plugin_ == nullptr || plugin_->info == nullptr || plugin_->info->rich_read == nullptr)
        return std::nullopt;
    editor::RichContent content;
    editor::RichReadRequest request;
    request.share_input_package = true;  // the builder takes the package from `bytes`
    // A book's pictures are its archive's entries by path: those the archive vouches for stay
    // there, to be inflated when the page first shows them, instead of being copied at open.
    std::unique_ptr<ZipArchive> archive;
    if (image_scheme_ == QLatin1String("epub")) {
        request.resource_in_input = [&](const EditorRichResource& resource) {
            // Opened at the first resource asked about and reused for the rest, so a read that
            // asks about none never opens the archive.
            if (!archive) archive = std::make_unique<ZipArchive>(bytes);
            if (resource.name == nullptr) return false;
            const std::optional<uint64_t> index =
                archive->index_of(QString::fromUtf8(resource.name));
            return index && archive->declares(*index, resource.data, resource.size);
        };
    }
    if (editor::gated_rich_read(*plugin_, editor::PluginGate::Kind::top, bytes_of(bytes), request,
                                content) != EDITOR_OK ||
        !RichDocumentBuilder::can_build(content))
        return std::nullopt;
    return content;
}

std::unique_ptr<RichDocumentBuilder> PluginRichCodec::read(const QByteArray& bytes,
                                                           QTextDocument* document) {
    std::optional<editor::RichContent> content = read_content(bytes);
    if (!content) return nullptr;
    // The builder gets `bytes` as well, because the content may refer to pictures left in the
    // package.
    return std::make_unique<RichDocumentBuilder>(std::move(*content), document, bytes);
}

bool PluginRichCodec::read_into(const QByteArray& bytes, QTextDocument* document) {
    std::optional<editor::RichContent> content = read_content(bytes);
    if (!content) return false;
    return build_rich_document(std::move(*content), document, bytes);
}

bool PluginRichCodec::supports_recovery() const {
    return plugin_ != nullptr && editor::supports_recovery(*plugin_);
}

std::string PluginRichCodec::plugin_id() const {
    if (plugin_ == nullptr || plugin_->info == nullptr || plugin_->info->id == nullptr) return {};
    return plugin_->info->id;
}

std::optional<QByteArray> PluginRichCodec::recovery_diff(const QByteArray& file_bytes,
                                                         QTextDocument* document) const {
    // The first test also guarantees that plugin_ is not null where it is dereferenced below.
    if (!supports_recovery() || document == nullptr) return std::nullopt;
    RichExportPayload payload;
    export_rich_document(*document, extension_.toStdString(), image_scheme_.toStdString(), payload);
    std::string blob;
    if (editor::gated_recovery_diff(*plugin_, editor::PluginGate::Kind::top, bytes_of(file_bytes),
                                    payload.source, blob) != EDITOR_OK ||
        blob.empty())
        return std::nullopt;
    return QByteArray::fromStdString(blob);
}

int PluginRichCodec::recovery_apply(const QByteArray& file_bytes, const QByteArray& patch,
                                    QTextDocument* document, size_t* conflicts) const {
    // Cleared first, so a count left by an earlier call cannot survive a failure or a success.
    if (conflicts != nullptr) *conflicts = 0;
    if (!supports_recovery() || patch.isEmpty()) return 2;
    editor::RichContent content;
    uint64_t count = 0;
    const int32_t status = editor::gated_recovery_apply(
        *plugin_, editor::PluginGate::Kind::top, bytes_of(file_bytes),
        {reinterpret_cast<const uint8_t*>(patch.constData()), size_t(patch.size())}, content,
        count);
    if (status == EDITOR_ERR_CONFLICTS) {
        if (conflicts != nullptr) *conflicts = size_t(count);
        // Returned before any building, so a conflict leaves the document as it was.
        return 1;
    }
    if (status != EDITOR_OK) return 2;
    return build_rich_document(std::move(content), document) ? 0 : 2;
}

PluginRichCodec* recovery_codec_of(richtext::IRichFormatCodec* codec) {
    // A null codec or one of another class casts to null.
    auto* plugin_codec = dynamic_cast<PluginRichCodec*>(codec);
    return plugin_codec != nullptr && plugin_codec->supports_recovery() ? plugin_codec : nullptr;
}

}  // namespace qel_app
