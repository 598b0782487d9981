/*
 * Keeps one unowned pointer to the process-wide store, null until set.
 */
#include "app/editor/DocCacheStore.h"

namespace qel_app {
namespace {
DocCacheStore* g_store = nullptr;
}

DocCacheStore* doc_cache_store() { return g_store; }
void set_doc_cache_store(DocCacheStore* store) { g_store = store; }

}  // namespace qel_app
