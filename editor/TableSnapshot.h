#pragma once

// One root's table and the overlay laid over it, as searches and index builds receive them.
// Either may be null; the overlay's folder indices refer to this table only.

#include <memory>

#include "editor/FileTable.h"
#include "editor/FileTableOverlay.h"

namespace editor {

struct TableSnapshot {
    std::shared_ptr<const FileTable> table;
    std::shared_ptr<const FileTableOverlay> overlay;
};

}  // namespace editor
