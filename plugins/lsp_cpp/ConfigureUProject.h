#pragma once

// The generator's one entry: finds the project, reads its IDE project and rewrites the managed
// block of its ".clangd" when the IDE project changed (or when forced).

#include "editor/PluginAPI.h"

namespace qel_plugin::uproject {

// 0 nothing done, 1 up to date, 2 written, 3 no IDE project, 4 reading or writing failed.
int32_t configure_uproject(const EditorProjectRequest* request);

}  // namespace qel_plugin::uproject
