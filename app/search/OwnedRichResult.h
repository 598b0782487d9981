#pragma once

// A plug-in's rich result copied into application memory, with a view in the plug-in record's own
// layout so code written against the C record reads the copy unchanged. Moving keeps the view.

#include <memory>
#include <string>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

// A plug-in's warning list is kept to this many entries of at most kMaxRichWarningBytes each.
inline constexpr size_t kMaxRichWarnings = 256;
inline constexpr size_t kMaxRichWarningBytes = 512;

class OwnedRichResult {
  public:
    OwnedRichResult();
    explicit OwnedRichResult(editor::RichContent content);

    // Pointers into this object's storage; the release function and the warnings are null.
    const EditorRichResult& record() const { return storage_->record; }
    const std::vector<std::string>& warnings() const { return storage_->content.warnings; }
    const editor::RichContent& content() const { return storage_->content; }

  private:
    struct Storage {
        editor::RichContent content;
        std::vector<EditorRichResource> resources;
        std::vector<EditorRichMark> marks;
        EditorRichResult record{};
    };
    std::unique_ptr<Storage> storage_;
};

using OwnedRichResultPtr = std::shared_ptr<const OwnedRichResult>;

// The record is left as it is and must still be released by the caller.
OwnedRichResult copy_rich_result(const EditorRichResult& result);

}  // namespace qel_app
