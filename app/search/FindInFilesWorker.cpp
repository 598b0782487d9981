/*
 * Answers a request in stages: decide whether the previous hits can be narrowed, gather candidate
 * rows and a progress total, then run the backend searches with one shared sink. The sink turns
 * each core result into a MatchedFile, counts its matches against the limit and queues it in
 * pending_, which is flushed when a batch fills, at each progress report and once at the end.
 * State of the request lives in a Run on start()'s stack, reached through run_ while the searches
 * run. Cancelling is polled, through a test that combines the stop flag, the wanted epoch and the
 * match limit.
 */
#include "app/search/FindInFilesWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "app/search/RichTextExtractor.h"
#include "editor/FileSearch.h"

namespace qel_app {

struct FindInFilesWorker::Run {
    quint64 epoch = 0;
    QStringList normalised_roots;
    editor::TextExtractor extractor;
    std::unordered_map<std::string, bool> rich_cache;
    // Files with at least one listed match; they move to last_ when the answer can be narrowed
    // later.
    std::vector<std::filesystem::path> hits;
    int files = 0;
    qint64 matches = 0;
    quint64 unlisted = 0;  // matches past the last line a result can list
    quint64 unlisted_folders = 0;
    std::atomic<bool> capped{false};  // read by the search threads' cancel test
    // Files done in the roots already finished. `current` is the latest count within the root
    // being searched, and progress reports their sum.
    qint64 base = 0;
    qint64 current = 0;
    // -1 stands for an unknown total.
    qint64 total = -1;
};

namespace {

// The size is passed along, so a NUL inside the text does not end it; invalid UTF-8 becomes
// replacement characters.
QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const editor::RootRules& rules_of(const FindInFilesWorker::Root& root) {
    return root.rules ? *root.rules : editor::default_root_rules();
}

// Compares by value, so a filter that was rebuilt but is equal still allows narrowing. Two nulls
// are equal; a null and a filter are not.
bool same_filter(const std::shared_ptr<const editor::QueryFilter>& a,
                 const std::shared_ptr<const editor::QueryFilter>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Table rows a root will search: candidates of the table's rows outside replaced folders, plus
// the overlay's own rows.
qint64 rows_to_search(const FindInFilesWorker::Root& root, const std::vector<bool>* candidates) {
    const editor::FileTable& table = *root.table;
    const editor::FileTableOverlay* overlay = root.overlay.get();
    std::vector<bool> removed;
    if (overlay != nullptr && !overlay->removed_folders.empty()) {
        // One flag per folder makes the test in the row loop a lookup instead of a search through
        // the removed list.
        removed.assign(table.folder_count(), false);
        for (uint32_t folder : overlay->removed_folders)
            if (folder < removed.size()) removed[folder] = true;
    }
    qint64 count = 0;
    const uint64_t rows = table.file_count();
    for (uint64_t row = 0; row < rows; ++row) {
        // A row past the end of the mask counts as one to search.
        if (candidates != nullptr && row < candidates->size() && !(*candidates)[row]) continue;
        if (!removed.empty() && removed[table.columns.file_folder[row]]) continue;
        ++count;
    }
    if (overlay != nullptr) count += qint64(overlay->row_count());
    return count;
}

}  // namespace

FindInFilesWorker::Backend FindInFilesWorker::core_backend() {
    Backend backend;
    backend.tree = [](const std::filesystem::path& root, const editor::RootRules& rules,
                      const editor::SearchQuery& query, const editor::SearchOptions& options,
                      editor::SearchSink sink, std::function<bool()> cancel,
                      const editor::TextExtractor* extractor) {
        return editor::search_tree(root, rules, query, options, std::move(sink), std::move(cancel),
                                   extractor);
    };
    backend.table = [](const editor::TableSnapshot& snapshot, const editor::SearchQuery& query,
                       const editor::SearchOptions& options, editor::SearchSink sink,
                       std::function<bool()> cancel, const editor::TextExtractor* extractor) {
        editor::search_table(snapshot, query, options, std::move(sink), std::move(cancel),
                             extractor);
    };
    backend.listed = [](const std::vector<std::filesystem::path>& paths,
                        const editor::SearchQuery& query, const editor::SearchOptions& options,
                        editor::SearchSink sink, std::function<bool()> cancel,
                        const editor::TextExtractor* extractor) {
        editor::search_listed(paths, query, options, std::move(sink), std::move(cancel), extractor);
    };
    return backend;
}

FindInFilesWorker::FindInFilesWorker(const editor::PluginManager& plugins, QObject* parent)
    : QObject(parent), plugins_(plugins), backend_(core_backend()) {
    // Signals that cross threads are queued, and Qt can only store arguments whose types are
    // registered.
    qRegisterMetaType<MatchedFile>();
    qRegisterMetaType<QList<MatchedFile>>();
}

FindInFilesWorker::~FindInFilesWorker() = default;

// Relaxed loads are enough: the values only tell a search to end, and no other data is handed over
// through them.
bool FindInFilesWorker::cancelled(quint64 epoch) const {
    return stop_.load(std::memory_order_relaxed) ||
           wanted_epoch_.load(std::memory_order_relaxed) != epoch ||
           (run_ != nullptr && run_->capped.load(std::memory_order_relaxed));
}

void FindInFilesWorker::start(const QList<Root>& roots, const editor::SearchQuery& query,
                              quint64 epoch) {
    // A request posted before a newer one (or before a clear) would only be thrown away.
    if (wanted_epoch_.load() != epoch) return;
    epoch_.store(epoch);
    // Cleared before the test, so a stop given meanwhile either is seen by it or sets the flag
    // again afterwards: none is lost.
    stop_.store(false);
    // A stop for epoch 7 given while 7 still waits in the queue is restored here; a stop left over
    // from epoch 6 does not match and lets 7 run.
    if (stopped_epoch_.load() == epoch) stop_.store(true);
    const editor::QueryFlags flags = query.flags;

    QStringList roots_key;
    std::vector<std::shared_ptr<const editor::QueryFilter>> filters;
    for (const Root& root : roots) {
        // The rules' fingerprint is part of the key, so changed rules rule out narrowing just as a
        // changed folder or root order does.
        roots_key.append(root.root + QLatin1Char('\n') +
                         QString::number(rules_of(root).fingerprint));
        filters.push_back(root.filter);
    }

    bool narrowing = false;
    if (last_ && last_->roots_key == roots_key && last_->query.pattern == query.pattern &&
        last_->query.flags.regex == flags.regex && last_->filters.size() == filters.size() &&
        last_->tables.size() == size_t(roots.size())) {
        bool same = true;
        // Tables and overlays are compared by pointer: another snapshot counts as changed,
        // whatever it holds. `overlays` is filled together with `tables`, so the size test above
        // covers it too.
        for (size_t i = 0; same && i < filters.size(); ++i) {
            same = same_filter(last_->filters[i], filters[i]) &&
                   last_->tables[i] == roots[qsizetype(i)].table &&
                   last_->overlays[i] == roots[qsizetype(i)].overlay;
        }
        const editor::QueryFlags& was = last_->query.flags;
        // No toggle may loosen and at least one must tighten. Turning match case on alone narrows;
        // turning it on while whole word goes off does not, since files outside the old hits could
        // now match. Repeating the same request is not stricter and searches in full.
        const bool case_kept = flags.match_case || !was.match_case;
        const bool word_kept = flags.whole_word || !was.whole_word;
        const bool stricter =
            (flags.match_case && !was.match_case) || (flags.whole_word && !was.whole_word);
        narrowing = same && case_kept && word_kept && stricter;
    }
    std::vector<std::filesystem::path> previous_hits;
    // Taken before the reset. last_ then stays empty during the run, so a stopped or capped
    // request leaves nothing for the next one to narrow.
    if (narrowing) previous_hits = std::move(last_->hits);
    last_.reset();

    const auto started = std::chrono::steady_clock::now();

    // Candidate rows and stored texts per root, from its content index (literal queries only).
    struct Prepared {
        std::shared_ptr<const std::vector<bool>> candidates;
        std::function<std::optional<editor::StoredText>(size_t)> stored;
    };
    std::vector<Prepared> prepared(size_t(roots.size()));
    if (!narrowing && !flags.regex) {
        // Each `continue` here only loses the help of the index: the root keeps null candidates
        // and its whole table is searched.
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const Root& root = roots[i];
            if (!root.index || !root.table) continue;
            const auto match = root.index->match_table(root.table, &stop_);
            if (!match) continue;
            editor::cidx::QueryResult result = editor::cidx::query(
                *root.index, match->rows, *root.table, query.pattern, root.changed_files, &stop_);
            if (!result.valid) continue;
            // Held by shared pointer because the mask is used twice, for the progress total and as
            // the row mask of the search.
            auto candidates =
                std::make_shared<const std::vector<bool>>(std::move(result.candidates));
            auto stored_rows = std::make_shared<const std::vector<bool>>(std::move(result.hits));
            prepared[size_t(i)].candidates = std::move(candidates);
            prepared[size_t(i)].stored =
                editor::cidx::stored_texts(root.index, match, std::move(stored_rows));
        }
    }

    Run run;
    run.epoch = epoch;
    if (narrowing) {
        run.total = qint64(previous_hits.size());
    } else {
        qint64 total = 0;
        for (qsizetype i = 0; i < roots.size(); ++i) {
            // A folder still to be walked has no known file count, so a single root without a
            // table makes the whole total unknown.
            if (!roots[i].table) {
                total = -1;
                break;
            }
            total += rows_to_search(roots[i], prepared[size_t(i)].candidates.get());
        }
        run.total = total;
    }
    // relative_to_roots() compares plain text prefixes, so the roots need forward slashes and no
    // redundant parts.
    for (const Root& root : roots)
        run.normalised_roots.append(QDir::cleanPath(QDir::fromNativeSeparators(root.root)));
    run.extractor = make_rich_text_extractor(plugins_);
    // Must be set before the first callback, because on_result(), the progress handler and
    // cancelled() reach the request's state through it.
    run_ = &run;

    emit scanProgress(epoch, 0, run.total, 0);

    editor::SearchOptions options;
    options.text_limit = 4 * 1024 * 1024;
    options.rich_limit = 64 * 1024 * 1024;
    options.part_size = 4 * 1024 * 1024;
    options.workers = 0;
    // The result list reads the lines it shows itself.
    options.plain_texts = false;
    // `done` counts within one root: after a first root of 300 files, a report of 50 is sent as
    // 350. Flushing first delivers the files before the match count that includes them.
    options.progress = [this, epoch](unsigned long long done) {
        run_->current = qint64(done);
        flush(epoch);
        emit scanProgress(epoch, run_->base + run_->current, run_->total, run_->matches);
    };
    const editor::SearchSink on_file = [this](const editor::FileSearchResult& result) {
        return on_result(result);
    };
    auto cancel = [this, epoch] { return cancelled(epoch); };

    bool walked = false;
    if (narrowing) {
        backend_.listed(previous_hits, query, options, on_file, cancel, &run.extractor);
    } else {
        for (qsizetype i = 0; i < roots.size(); ++i) {
            if (cancel()) break;
            // Adds the finished root's count before `current` is cleared; the other order would
            // lose it.
            run.base += run.current;
            run.current = 0;
            const Root& root = roots[i];
            // `options` is shared by all roots, so these three fields are set anew each time; a
            // mask left from another root would be applied to the wrong rows.
            options.filter = root.filter;
            options.row_mask = prepared[size_t(i)].candidates;
            options.stored_text = prepared[size_t(i)].stored;
            if (root.table) {
                backend_.table(editor::TableSnapshot{root.table, root.overlay}, query, options,
                               on_file, cancel, &run.extractor);
            } else {
                walked = true;
                const QByteArray native = QFile::encodeName(root.root);
                const std::filesystem::path path(
                    std::string(native.constData(), size_t(native.size())));
                const editor::TreeWalkResult walk = backend_.tree(
                    path, rules_of(root), query, options, on_file, cancel, &run.extractor);
                run.unlisted_folders += walk.unlisted_folders;
            }
        }
    }

    const auto ended = std::chrono::steady_clock::now();
    // Reaching the match limit does not count as stopped; it is reported as a note.
    const bool stopped = stop_.load() || wanted_epoch_.load() != epoch;
    // Only a full answer over unchanged snapshots can be narrowed later.
    if (!stopped && !run.capped.load() && !walked) {
        LastRequest last;
        last.roots_key = roots_key;
        last.filters = filters;
        for (const Root& root : roots) {
            last.tables.push_back(root.table);
            last.overlays.push_back(root.overlay);
        }
        last.query = query;
        last.hits = std::move(run.hits);
        last_ = std::move(last);
    }

    QStringList notes;
    // The counts are clamped because tr() takes its number as an int.
    if (run.capped.load())
        notes.append(tr("The search stopped at the limit of %Ln matches", nullptr,
                        int(std::min<quint64>(match_limit_, INT_MAX))));
    if (run.unlisted != 0)
        notes.append(tr("%Ln match(es) after line %L1 are not listed", nullptr,
                        int(std::min<quint64>(run.unlisted, INT_MAX)))
                         .arg(kLastListedLine));
    if (run.unlisted_folders != 0)
        notes.append(tr("%n folder(s) could not be read", nullptr,
                        int(std::min<quint64>(run.unlisted_folders, INT_MAX))));

    // Sends the last, partly filled batch ahead of the summary and leaves pending_ empty for the
    // next request. run_ is cleared because the Run it points to ends with this call.
    flush(epoch);
    run_ = nullptr;
    const qint64 elapsed_ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count() / 1'000'000;
    emit scanFinished(epoch, elapsed_ms, run.files, run.matches, stopped,
                      notes.join(QStringLiteral(" · ")));
}

// Returns false once the match limit is reached, which tells the search to deliver no more.
bool FindInFilesWorker::on_result(const editor::FileSearchResult& result) {
    Run& run = *run_;
    if (run.capped.load()) return false;
    MatchedFile file;
    file.path = from_utf8(result.path);
    file.folder = relative_to_roots(file.path, run.normalised_roots);
    file.size = result.size;
    file.modified_ms = result.modified_ms;
    std::filesystem::path path(result.path);
    file.extracted = is_rich_path(path, run.extractor, run.rich_cache);

    // With a limit of 10 and 8 matches held, room is 2: a file with 5 matches gives its first two,
    // the second sets `capped`, and the file is still delivered with those two. Landing exactly on
    // the limit caps as well.
    quint64 room = match_limit_ - quint64(run.matches);
    size_t kept = 0;
    for (const editor::LineMatch& m : result.matches) {
        if (room == 0) break;
        --room;
        ++run.matches;
        if (room == 0) run.capped.store(true);
        // Such a match has already been counted in the total and against the limit; it is only
        // left out of the lists.
        if (m.line == editor::kLineOutOfRange || m.line > kLastListedLine) {
            ++run.unlisted;
            continue;
        }
        ++kept;
        const int line = int(m.line);
        if (file.lines.isEmpty() || file.lines.back() != line) {
            file.lines.append(line);
            file.line_match_counts.append(0);
            if (file.extracted) file.line_texts.append(from_utf8(m.text));
        }
        ++file.line_match_counts.back();
        uint64_t column = m.column;
        uint64_t length = m.length;
        // A match without its text was already cut at the text's end.
        if (!m.text.empty() || file.extracted) {
            // Cuts the range at the end of the text held. With text_column 100, 50 bytes of text,
            // column 140 and length 30, `end` is 150 and the length becomes 10. The column is
            // clamped first so that `end - column` cannot wrap below zero.
            const uint64_t end = m.text_column + m.text.size();
            column = std::min(column, end);
            length = std::min(end - column, length);
        }
        file.ranges.append(MatchRange{qint64(column), qint64(length)});
    }
    if (!result.matches.empty()) ++run.files;
    // A file whose matches are all unlisted counts in `files`, but is neither sent nor kept as a
    // hit.
    if (kept == 0) return !run.capped.load();
    pending_.append(std::move(file));
    run.hits.push_back(std::move(path));
    if (pending_.size() >= kMatchBatchSize) flush(run.epoch);
    return !run.capped.load();
}

void FindInFilesWorker::flush(quint64 epoch) {
    if (pending_.isEmpty()) return;
    QList<MatchedFile> batch = std::move(pending_);
    // A moved-from list has no promised content, so it is set to empty explicitly.
    pending_ = {};
    emit filesMatched(epoch, batch);
}

editor::SearchQuery make_search_query(const QString& text, bool match_case, bool whole_word,
                                      bool regex) {
    // toStdString() gives UTF-8, the encoding from_utf8() assumes for text coming back.
    return editor::SearchQuery{text.toStdString(),
                               editor::QueryFlags{match_case, whole_word, regex}};
}

QString relative_to_roots(const QString& path, const QStringList& roots) {
    qsizetype best = -1;
    qsizetype best_length = -1;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const QString& root = roots[i];
        if (root.size() <= best_length || !path.startsWith(root)) continue;
        // The prefix must end at a separator, so root "/a/b" does not hold "/a/bc/x". A root such
        // as "/" brings its own.
        if (!root.endsWith(u'/') && (path.size() <= root.size() || path[root.size()] != u'/'))
            continue;
        best = i;
        best_length = root.size();
    }
    // Outside every root the full parent folder is the label; a bare file name has the parent "."
    // and gets an empty one.
    if (best < 0) {
        const QString parent = QFileInfo(path).path();
        return parent == QLatin1String(".") ? QString() : parent;
    }
    const QString& root = roots[best];
    // For root "/home/p" and path "/home/p/src/x.c", prefix is 8 and slash is 11, giving "src". A
    // file directly in the root has slash 7, below the prefix, and gives an empty folder.
    const qsizetype prefix = root.size() + (root.endsWith(u'/') ? 0 : 1);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < prefix ? QString() : path.mid(prefix, slash - prefix);
    if (roots.size() == 1) return folder;
    // With several roots the example becomes "p/src". Root "/" has an empty name, so a file in
    // "/etc" is labelled "/etc" and one directly in the root "/".
    const QString name = root.mid(root.lastIndexOf(u'/') + 1);
    if (!folder.isEmpty()) return name + u'/' + folder;
    if (!name.isEmpty()) return name;
    return QStringLiteral("/");
}

bool is_rich_path(const std::filesystem::path& path, const editor::TextExtractor& extractor,
                  std::unordered_map<std::string, bool>& cache) {
    if (!extractor.can_extract) return false;
    // The first path seen with an extension decides for all others spelled alike; files without an
    // extension share the empty key.
    const std::string ext = path.extension().string();
    const auto it = cache.find(ext);
    if (it != cache.end()) return it->second;
    const bool rich = extractor.can_extract(path);
    cache.emplace(ext, rich);
    return rich;
}

}  // namespace qel_app
