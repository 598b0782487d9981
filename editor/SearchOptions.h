#pragma once

// The options of one find-in-files call, shared by every way of choosing the files; what to look
// for travels beside them as an editor::SearchQuery.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/QueryFilter.h"
#include "editor/SearchStats.h"
#include "editor/StoredText.h"

namespace editor {

struct SearchOptions {
    // Largest plain file searched whole; larger ones stream in decoded parts of this size.
    uint64_t text_limit = 0x400000;
    // Largest rich document read for extraction; larger ones are skipped.
    uint64_t rich_limit = 0x4000000;
    // Nominal part when one large plain file is split across workers; 0 never splits, and a value
    // below 64 KiB counts as 64 KiB.
    uint64_t part_size = 0x400000;
    uint32_t workers = 0;  // 0: search_worker_count decides
    // False: plain files' matches come without their line text, as drop_line_texts leaves them, for
    // a caller that reads the lines it shows itself; rich documents' matches keep theirs.
    bool plain_texts = true;
    std::shared_ptr<const QueryFilter> filter;
    std::shared_ptr<const std::vector<bool>> row_mask;  // table searches only; null: every row
    std::function<void(unsigned long long)> progress;   // files done so far
    SearchStats* stats = nullptr;
    std::function<std::optional<StoredText>(size_t)> stored_text;  // table searches only
};

// `workers` when set, else four fifths of `hardware_threads` clamped to 1..32.
uint32_t search_worker_count(const SearchOptions& options);
uint32_t search_worker_count(const SearchOptions& options, uint32_t hardware_threads);

}  // namespace editor
