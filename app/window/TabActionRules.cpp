/*
 * Decides the preview and export actions from a tab's facts alone, without touching a widget.
 */
#include "app/window/TabActionRules.h"

#include "app/editor/EditorPreview.h"

namespace qel_app {

bool preview_action_enabled(const TabActionFacts& facts) {
    if (!facts.text_tab) return false;
    return is_markdown_extension(facts.extension) ||
           (is_html_extension(facts.extension) && facts.html_provider);
}

bool preview_action_checked(const TabActionFacts& facts) {
    return facts.text_tab && facts.preview_shown;
}

// A rich tab passes at once; a Markdown text tab needs its preview shown with no block in edit.
bool export_action_enabled(const TabActionFacts& facts) {
    if (facts.rich_tab) return true;
    return facts.text_tab && is_markdown_extension(facts.extension) && facts.preview_shown &&
           !facts.preview_block_editing && facts.markdown_provider && facts.markdown_available;
}

}  // namespace qel_app
