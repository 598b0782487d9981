/*
 * Asks the document cache for what it holds on the file a tab loads, passes cached word widths to
 * the view, and gives back the finished line index of a text outside Normal mode. The lookup sets
 * the key that a later store needs. Widths that come before the text's line index is complete wait
 * in the entry until the index is finalized.
 */
#include "app/editor/EditorDocCache.h"

#include <utility>

#include "app/editor/DocCacheStore.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/EditorSettings.h"
#include "app/view/TextView.h"

namespace qel_app {

namespace {

QString path_text(const std::filesystem::path& path) {
    return QString::fromStdWString(path.wstring());
}

}  // namespace

EditorDocCache::EditorDocCache(EditorWidget& tab) : tab_(tab) {}

std::optional<editor::DocRecord> EditorDocCache::lookup(const std::filesystem::path& path,
                                                        const unsigned char* data, uint64_t size) {
    // Cleared before the checks below, so that with the cache off has_key stays false and store()
    // has nothing to file the index under.
    reset_key();
    DocCacheStore* store = doc_cache_store();
    if (store == nullptr || !EditorSettings::instance().index_cache()) return std::nullopt;
    const QString text = path_text(path);
    entry_.key = store->key(text, data, size);
    entry_.has_key = true;
    std::optional<editor::DocRecord> record = store->load(text, entry_.key);
    // A record that already has a line index sets index_stored, which keeps store() from writing
    // the same index again.
    if (record) {
        entry_.index_stored = record->line_index.has_value();
        if (record->word_cache) {
            entry_.stored_words = record->word_cache->measured_lines();
            entry_.stored_tab_width = record->words_tab_width;
        }
    }
    return record;
}

void EditorDocCache::reset_key() {
    entry_.key = {};
    entry_.has_key = false;
    entry_.index_stored = false;
    entry_.stored_words = 0;
    entry_.stored_tab_width = 0;
    entry_.pending_words.reset();
}

void EditorDocCache::apply_record(std::optional<editor::DocRecord> record) {
    if (!record || !record->word_cache) return;
    auto words =
        std::make_shared<const editor::layout::DocWordCache>(std::move(*record->word_cache));
    // The line count is compared before adoption, and it is final only when the index is complete.
    if (tab_.document()->table().line_index().is_complete()) {
        adopt_words(std::move(words), record->words_tab_width);
    } else {
        entry_.pending_words = std::move(words);
        entry_.pending_tab_width = record->words_tab_width;
    }
}

void EditorDocCache::adopt_words(std::shared_ptr<const editor::layout::DocWordCache> words,
                                 uint32_t tab_width) {
    const editor::Document& document = *tab_.document();
    TextView* view = tab_.view();
    // Widths measured for another tab width, another number of lines or a text since edited would
    // not fit, so they are dropped.
    if (words == nullptr || document.is_modified() || int32_t(tab_width) != view->tab_width() ||
        words->line_count() != document.table().line_count()) {
        return;
    }
    view->adopt_word_cache(std::make_shared<editor::layout::DocWordCache>(*words));
}

void EditorDocCache::on_index_finalized() {
    if (entry_.pending_words) {
        // Moved out first, so that a second call finds nothing pending.
        auto words = std::move(entry_.pending_words);
        adopt_words(std::move(words), entry_.pending_tab_width);
    }
    store();
}

void EditorDocCache::store() {
    const editor::Document& document = *tab_.document();
    DocCacheStore* store = doc_cache_store();
    if (store == nullptr || entry_.closing || !entry_.has_key || tab_.is_dirty() ||
        !EditorSettings::instance().index_cache() || document.path().empty()) {
        return;
    }
    const bool index_ready = tab_.core_opened() &&
                             document.mode() != editor::DocumentMode::Normal &&
                             document.table().line_index().is_complete();
    if (!index_ready || entry_.index_stored) return;
    editor::DocRecord record;
    record.line_index = document.table().line_index();
    // Set before the store call, so one key gets its index stored once.
    entry_.index_stored = true;
    store->store(path_text(document.path()), entry_.key, std::move(record));
}

void EditorDocCache::release() {
    entry_.closing = true;
    entry_.pending_words.reset();
}

}  // namespace qel_app
