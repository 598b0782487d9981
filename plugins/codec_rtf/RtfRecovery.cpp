/*
 * Saves unsaved changes as a patch from the file's bytes to the document written as RTF, and later
 * replays that patch on the file. Both entries admit the file through rtf_file and fill their
 * output inside guard_entry, with a second callback that empties it again. The diff puts a version
 * byte before the encoded patch; the apply checks that byte, places the hunks and hands the
 * patched bytes to rich_read_rtf, so a recovered document takes the same road as an opened one.
 */
#include "RtfRecovery.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

#include "RtfConverter.h"
#include "RtfRichRead.h"
#include "RtfWriter.h"
#include "common/PluginBoundary.h"
#include "editor/recovery/Patch.h"

namespace qel_app {

namespace {

// Strictly below 2 GiB, the same limit rich_read_rtf puts on its input.
bool fits(uint64_t size) {
    return size < (uint64_t(1) << 31);
}

// The file's bytes when they are RTF of a size the reader can take; nothing otherwise.
std::optional<std::string_view> rtf_file(const uint8_t* bytes, uint64_t size) {
    // A null pointer is accepted only with size 0; the empty view then still has to pass is_rtf.
    if (!fits(size) || (bytes == nullptr && size != 0)) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(bytes), size_t(size));
    if (!is_rtf(QByteArrayView(view.data(), qsizetype(view.size())))) return std::nullopt;
    return view;
}

}  // namespace

int32_t recovery_diff_rtf(const uint8_t* file_bytes, uint64_t file_size,
                          const EditorRichSource* source, EditorBuffer* blob) {
    if (source == nullptr || blob == nullptr) return EDITOR_ERR_INVALID;
    *blob = EditorBuffer{};
    return editor::guard_entry(
        [&] {
            const std::optional<std::string_view> file = rtf_file(file_bytes, file_size);
            if (!file || !rich_source_fits(*source)) return EDITOR_ERR_INVALID;
            QByteArray rtf = write_rtf(*source);
            const std::string patch = editor::patch::encode(editor::patch::diff(
                *file, std::string_view(rtf.constData(), size_t(rtf.size())), kRtfRecoveryContext));
            // The encoded patch is a string of its own, so the written RTF is dropped before the
            // blob is built to keep the memory peak down.
            rtf = QByteArray();
            QByteArray out;
            out.reserve(qsizetype(patch.size()) + 1);
            out += char(kRtfRecoveryVersion);
            out += QByteArrayView(patch.data(), qsizetype(patch.size()));
            return copy_to_buffer(out, blob);
        },
        [&] {
            release_c_buffer(blob);
            *blob = EditorBuffer{};
        });
}

int32_t recovery_apply_rtf(const uint8_t* file_bytes, uint64_t file_size, const uint8_t* blob,
                           uint64_t blob_size, EditorRichResult* result, uint64_t* conflicts) {
    // The result is emptied before conflicts is checked, so a caller that passed no conflicts
    // pointer still gets an empty result.
    if (result == nullptr) return EDITOR_ERR_INVALID;
    *result = EditorRichResult{};
    if (conflicts == nullptr) return EDITOR_ERR_INVALID;
    return editor::guard_entry(
        [&] {
            const std::optional<std::string_view> file = rtf_file(file_bytes, file_size);
            // The size test comes before blob[0] is read, so an empty blob is refused without
            // touching its bytes.
            if (!file || blob == nullptr || blob_size == 0 || !fits(blob_size) ||
                blob[0] != kRtfRecoveryVersion)
                return EDITOR_ERR_INVALID;
            const std::optional<std::vector<editor::patch::Hunk>> hunks = editor::patch::decode(
                std::string_view(reinterpret_cast<const char*>(blob) + 1, size_t(blob_size - 1)));
            if (!hunks) return EDITOR_ERR_INVALID;
            const editor::patch::Located located = editor::patch::locate(*file, *hunks);
            // One hunk without a place refuses the whole patch: nothing is applied, and the result
            // stays empty.
            if (located.conflicts != 0) {
                *conflicts = located.conflicts;
                return EDITOR_ERR_CONFLICTS;
            }
            const std::string patched = editor::patch::apply(*file, *hunks, located.positions);
            return rich_read_rtf(reinterpret_cast<const uint8_t*>(patched.data()),
                                 uint64_t(patched.size()), result);
        },
        [&] { free_rich_result(result); });
}

}  // namespace qel_app
