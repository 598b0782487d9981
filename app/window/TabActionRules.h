#pragma once

#include <QString>

namespace qel_app {

// What decides the Preview and Export to PDF actions for the current tab.
struct TabActionFacts {
    bool text_tab = false;
    bool rich_tab = false;
    QString extension;  // the text document's, lower case, without the dot
    bool preview_shown = false;
    bool preview_block_editing = false;
    bool markdown_provider = false;
    bool markdown_available = false;
    bool html_provider = false;
};

bool preview_action_enabled(const TabActionFacts& facts);
bool preview_action_checked(const TabActionFacts& facts);
bool export_action_enabled(const TabActionFacts& facts);

}  // namespace qel_app
