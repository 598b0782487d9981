#pragma once

// The text tab's share of the document cache: the key of the file it loaded, the line index and
// measured word widths the cache held for it (adopted once the text's own index is complete),
// and the store of a large file's finished line index, so the next open skips the indexing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"
#include "editor/layout/DocWordCache.h"

namespace qel_app {

class EditorWidget;

// What the cache holds for the tab's file and what is still to be adopted.
struct DocCacheEntry {
    editor::DocFingerprint key;
    bool has_key = false;
    bool index_stored = false;
    bool closing = false;
    uint32_t stored_words = 0;
    uint32_t stored_tab_width = 0;
    std::shared_ptr<const editor::layout::DocWordCache> pending_words;
    uint32_t pending_tab_width = 0;
};

class EditorDocCache {
  public:
    explicit EditorDocCache(EditorWidget& tab);

    // The record stored for these bytes of the file, when the cache is on.
    std::optional<editor::DocRecord> lookup(const std::filesystem::path& path,
                                            const unsigned char* data, uint64_t size);
    // The cached word widths, now or once the line index is complete.
    void apply_record(std::optional<editor::DocRecord> record);
    // The text no longer matches the bytes the key was made of.
    void reset_key();
    void on_index_finalized();
    void store();
    // The tab closes: nothing is stored after this.
    void release();
    const DocCacheEntry& entry() const { return entry_; }

  private:
    void adopt_words(std::shared_ptr<const editor::layout::DocWordCache> words, uint32_t tab_width);

    EditorWidget& tab_;
    DocCacheEntry entry_;
};

}  // namespace qel_app
