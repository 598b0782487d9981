#pragma once

// Runs one find-in-files request at a time on the Search page's worker thread: re-searches the
// last hits when a request only narrows the previous one, else searches each root's stored table
// (narrowed by its content index for literal queries) or walks its folder. Matched files go to the
// GUI thread in batches, with progress and a summary, each carrying the request's epoch.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/search/MatchedFile.h"
#include "editor/FileTable.h"
#include "editor/FileTableOverlay.h"
#include "editor/PluginManager.h"
#include "editor/QueryFilter.h"
#include "editor/RootRules.h"
#include "editor/SearchOptions.h"
#include "editor/SearchQuery.h"
#include "editor/SearchSink.h"
#include "editor/SearchSources.h"
#include "editor/TextExtractor.h"
#include "editor/cidx/SearchIndex.h"

namespace qel_app {

// A request keeps at most this many matches; at the limit it ends with a note.
inline constexpr quint64 kMaxSearchMatches = 5'000'000;
// Files per filesMatched batch.
inline constexpr int kMatchBatchSize = 256;
// The last line number a result can list.
inline constexpr quint64 kLastListedLine = 2'147'483'647;

class FindInFilesWorker : public QObject {
    Q_OBJECT

  public:
    struct Root {
        Root() = default;
        explicit Root(QString folder) : root(std::move(folder)) {}

        QString root;
        std::shared_ptr<const editor::FileTable> table;
        std::shared_ptr<const editor::FileTableOverlay> overlay;
        std::shared_ptr<const editor::RootRules> rules;  // null: the core's defaults
        std::shared_ptr<const editor::QueryFilter> filter;
        std::shared_ptr<const editor::cidx::SearchIndex> index;
        std::vector<std::string> changed_files;  // with `index` only
    };

    // The core's three searches; tests put synthetic ones in their place.
    struct Backend {
        std::function<editor::TreeWalkResult(const std::filesystem::path&, const editor::RootRules&,
                                             const editor::SearchQuery&,
                                             const editor::SearchOptions&, editor::SearchSink,
                                             std::function<bool()>, const editor::TextExtractor*)>
            tree;
        std::function<void(const editor::TableSnapshot&, const editor::SearchQuery&,
                           const editor::SearchOptions&, editor::SearchSink, std::function<bool()>,
                           const editor::TextExtractor*)>
            table;
        std::function<void(const std::vector<std::filesystem::path>&, const editor::SearchQuery&,
                           const editor::SearchOptions&, editor::SearchSink, std::function<bool()>,
                           const editor::TextExtractor*)>
            listed;
    };
    static Backend core_backend();

    explicit FindInFilesWorker(const editor::PluginManager& plugins, QObject* parent = nullptr);
    ~FindInFilesWorker() override;

    // Runs on the worker thread, posted queued by the page. Returns at once when `epoch` is no
    // longer the wanted one.
    void start(const QList<Root>& roots, const editor::SearchQuery& query, quint64 epoch);

    // GUI thread, before posting a request (or on clear and teardown): every request of another
    // epoch stops at its next check and a queued one never starts.
    void set_wanted_epoch(quint64 epoch) { wanted_epoch_.store(epoch); }
    // GUI thread: stops the request of the wanted epoch, whether it runs, waits in the queue or
    // has not been posted yet; a request of a later epoch is not touched.
    void request_stop() {
        stopped_epoch_.store(wanted_epoch_.load());
        stop_.store(true);
    }

    void set_backend(Backend backend) { backend_ = std::move(backend); }
    void set_match_limit(quint64 limit) { match_limit_ = limit; }

  signals:
    void filesMatched(qulonglong epoch, QList<qel_app::MatchedFile> files);
    void scanProgress(qulonglong epoch, qlonglong files_done, qlonglong files_total,
                      qlonglong matches);
    void scanFinished(qulonglong epoch, qlonglong elapsed_ms, int files, qlonglong matches,
                      bool stopped, QString index_note);

  private:
    struct LastRequest {
        QStringList roots_key;
        std::vector<std::shared_ptr<const editor::QueryFilter>> filters;
        // The snapshots the hits came from: a newer table or overlay may hold new matches.
        std::vector<std::shared_ptr<const editor::FileTable>> tables;
        std::vector<std::shared_ptr<const editor::FileTableOverlay>> overlays;
        editor::SearchQuery query;
        std::vector<std::filesystem::path> hits;
    };

    bool cancelled(quint64 epoch) const;
    bool on_result(const editor::FileSearchResult& result);
    void flush(quint64 epoch);

    const editor::PluginManager& plugins_;
    std::atomic<bool> stop_{false};
    std::atomic<quint64> epoch_{0};
    std::atomic<quint64> wanted_epoch_{0};
    // The epoch the last stop was given for (none at first): a request begun later keeps a stop
    // meant for it.
    std::atomic<quint64> stopped_epoch_{~quint64{0}};
    std::optional<LastRequest> last_;
    QList<MatchedFile> pending_;
    Backend backend_;
    quint64 match_limit_ = kMaxSearchMatches;

    // State of the running request, touched only on the worker thread.
    struct Run;
    Run* run_ = nullptr;
};

// The query of the Search page's field and toggles.
editor::SearchQuery make_search_query(const QString& text, bool match_case, bool whole_word,
                                      bool regex);

// The folder label of a matched file: its folder below the longest root holding it, with the
// root's name in front when there are several roots.
QString relative_to_roots(const QString& path, const QStringList& roots);

// The extractor's verdict for the path's extension (as spelled), cached per request.
bool is_rich_path(const std::filesystem::path& path, const editor::TextExtractor& extractor,
                  std::unordered_map<std::string, bool>& cache);

}  // namespace qel_app
