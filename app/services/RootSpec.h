#pragma once

// What a window asks the file-table service to keep for one root.

#include <QString>
#include <memory>

#include "editor/RootRules.h"

namespace qel_app {

struct RootSpec {
    QString root;          // compared exactly; the key of the root in the service
    QString project_file;  // ".qel/.qelproject" of the owning project; empty for a free root
    std::shared_ptr<const editor::RootRules> rules;  // null: the core's defaults
};

}  // namespace qel_app
