#pragma once

// Brings a root's overlay in line with the disk after the watcher reported changes, relisting
// only the folders those changes touch, and folds a grown overlay into a new table.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/FileTable.h"
#include "editor/FileTableOverlay.h"
#include "editor/RootRules.h"
#include "editor/TableSnapshot.h"
#include "editor/platform/FolderLister.h"

namespace editor {

enum class ReconcileStatus : int {
    kDone = 0,
    kRelist = 1,  // the root must be listed again in full
    kStopped = 2,
};

struct ReconcileResult {
    ReconcileStatus status = ReconcileStatus::kRelist;
    std::shared_ptr<const FileTableOverlay> overlay;  // status 0 only; may be null
    bool changed = false;                             // the overlay differs from the snapshot's
};

// `changed_paths` are the relative paths reported for any kind of change since the last pass,
// `added_paths` those reported as added or renamed in. Runs on the caller's thread; `stop` may be
// set by another thread and may be null. A null `lister` is the system's.
ReconcileResult reconcile_root(const TableSnapshot& snapshot, const RootRules& rules,
                               const std::vector<std::string>& changed_paths,
                               const std::vector<std::string>& added_paths,
                               const std::atomic<bool>* stop,
                               const platform::FolderLister* lister = nullptr);

// The table's visible rows and the overlay's rows as one new table, verdicts kept; nothing when
// there is no table or no table can be made.
std::optional<FileTable> flatten_overlay(const TableSnapshot& snapshot);

}  // namespace editor
