#pragma once

// What a text tab asks of the document cache: a key for a file's bytes, a record stored under it
// earlier, and a background store. One process-wide store, none until the background services
// install theirs; tests install one held in memory.

#include <QString>

#include <cstdint>
#include <optional>

#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"

namespace qel_app {

class DocCacheStore {
  public:
    virtual ~DocCacheStore() = default;
    virtual editor::DocFingerprint key(const QString& path, const unsigned char* bytes,
                                       uint64_t size) = 0;
    virtual std::optional<editor::DocRecord> load(const QString& path,
                                                  const editor::DocFingerprint& key) = 0;
    virtual void store(const QString& path, const editor::DocFingerprint& key,
                       editor::DocRecord record) = 0;
    // The smallest line count worth keeping word data for.
    virtual int wanted_lines(const QString& path) = 0;
};

// Null when no cache is installed; the caller keeps the store alive while it is installed.
DocCacheStore* doc_cache_store();
void set_doc_cache_store(DocCacheStore* store);

}  // namespace qel_app
