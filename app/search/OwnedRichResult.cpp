/*
 * Builds a self-contained copy of a rich result. The constructor takes over the content, trims its
 * warnings, then fills view arrays and a C record whose pointers lead into that same heap block.
 * copy_rich_result caps the warning count, lets the editor library copy the record and passes the
 * content on to the constructor.
 */
#include "app/search/OwnedRichResult.h"

#include <algorithm>

namespace qel_app {

namespace {

// Empty bytes give null, so a null pointer and a size of 0 go together.
template <class T>
T* bytes_or_null(std::string& bytes) {
    return bytes.empty() ? nullptr : reinterpret_cast<T*>(bytes.data());
}

}  // namespace

OwnedRichResult::OwnedRichResult() : OwnedRichResult(editor::RichContent{}) {}

OwnedRichResult::OwnedRichResult(editor::RichContent content)
    : storage_(std::make_unique<Storage>()) {
    Storage& s = *storage_;
    // The content must be in its final place before pointers are taken: moving a short string
    // later would move its characters.
    s.content = std::move(content);
    editor::RichContent& c = s.content;
    if (c.warnings.size() > kMaxRichWarnings) c.warnings.resize(kMaxRichWarnings);
    for (std::string& w : c.warnings)
        if (w.size() > kMaxRichWarningBytes) w.resize(kMaxRichWarningBytes);

    s.resources.reserve(c.resources.size());
    for (editor::RichContent::Resource& r : c.resources) {
        EditorRichResource view{};
        view.name = r.name.c_str();
        view.mime = r.mime ? r.mime->c_str() : nullptr;
        view.data = bytes_or_null<const uint8_t>(r.data);
        view.size = r.data.size();
        s.resources.push_back(view);
    }
    s.marks.reserve(c.marks.size());
    // Only the low 32 bits of a position are kept: 0x100000005 becomes 5.
    for (editor::RichContent::Mark& m : c.marks)
        s.marks.push_back(
            EditorRichMark{m.position & 0xFFFFFFFFu, m.name ? m.name->c_str() : nullptr});

    EditorRichResult& r = s.record;
    r.kind = c.kind;
    r.body = bytes_or_null<uint8_t>(c.body);
    r.body_size = c.body.size();
    r.image_scheme = c.image_scheme.empty() ? nullptr : c.image_scheme.c_str();
    r.resources = s.resources.empty() ? nullptr : s.resources.data();
    r.resource_count = s.resources.size();
    r.marks = s.marks.empty() ? nullptr : s.marks.data();
    r.mark_count = s.marks.size();
    r.metadata = bytes_or_null<uint8_t>(c.metadata);
    r.metadata_size = c.metadata.size();
    r.package = bytes_or_null<uint8_t>(c.package);
    r.package_size = c.package.size();
    r.package_path = bytes_or_null<uint8_t>(c.package_path);
    r.package_path_size = c.package_path.size();
    r.release = nullptr;
    r.warnings = nullptr;
    r.warning_count = 0;
}

OwnedRichResult copy_rich_result(const EditorRichResult& result) {
    // Only the entries kept are copied: a reader may hand back any number of warnings.
    EditorRichResult capped = result;
    // The cap is set in a shallow copy, so the caller's record keeps its real count.
    if (capped.warnings != nullptr)
        capped.warning_count = std::min<uint64_t>(capped.warning_count, kMaxRichWarnings);
    return OwnedRichResult(editor::copy_rich_result(capped));
}

}  // namespace qel_app
