#pragma once

// Where find in files hands its matches, beside the compiled query that matches and the sources
// that feed bytes: one call per file with matches, on the caller's thread, in the order the files
// were queued. The call borrows the result: its path and its matches' line texts (read them as
// string views) stay valid only during the call, so a sink copies what it keeps. Returning false
// stops the search, as the cancel test would.

#include <functional>

#include "editor/FileSearchResult.h"

namespace editor {

using SearchSink = std::function<bool(const FileSearchResult&)>;

}  // namespace editor
