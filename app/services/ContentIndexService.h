#pragma once

// The content (trigram) index of every project root: built, reused, rebuilt or deleted one job at
// a time on a worker thread of its own, and lent read-only to find in files. Index folders are
// replaced or removed only after every lent index of them was let go.

#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/services/RootSpec.h"
#include "editor/TextExtractor.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/IndexIdentity.h"
#include "editor/cidx/SearchIndex.h"

namespace qel_app {

class FileTableService;

class ContentIndexService : public QObject {
    Q_OBJECT

  public:
    struct Job {
        QString root;
        QString project_file;
        bool force = false;
    };

    struct Progress {
        bool active = false;
        QString root;
        uint64_t files_done = 0;
        uint64_t files_total = 0;
        uint64_t bytes_done = 0;
        uint64_t bytes_total = 0;
        bool finishing = false;
    };

    // Test seams: every member left empty keeps the real behaviour.
    struct Seams {
        std::function<uint64_t()> free_space;  // free bytes of the index volume
        std::function<void()> poll_wait;       // one step of the reader poll (100 ms)
        std::function<void(const std::filesystem::path&)> file_read;  // each file a build reads
    };

    static constexpr uint64_t kStampSalt = 0x5044465354525543ULL;
    static constexpr uint64_t kTextLimit = 4ull << 20;
    static constexpr uint64_t kRichLimit = 64ull << 20;
    static constexpr uint64_t kMemoryBudget = 1ull << 30;
    static constexpr uint64_t kSegmentBudget = 256ull << 20;
    static constexpr uint64_t kDiskReserve = 5'000'000'000ULL;

    static ContentIndexService& instance();

    // `tables` null: the process-wide file-table service, made after the quit hook is connected
    // so that this service stops first at quit.
    explicit ContentIndexService(FileTableService* tables, Seams seams = {},
                                 QObject* parent = nullptr);
    ~ContentIndexService() override;
    ContentIndexService(const ContentIndexService&) = delete;
    ContentIndexService& operator=(const ContentIndexService&) = delete;

    void index_project(const QString& project_file);
    std::shared_ptr<const editor::cidx::SearchIndex> search_index(const QString& root);
    Progress progress() const;
    void set_callbacks(editor::TextExtractor extractor);
    void stop();

    static editor::cidx::IndexIdentity identity_for(const RootSpec& spec,
                                                    const editor::RootRules& rules);

    // Tests: the queue as it stands, and whether nothing is queued or running.
    std::vector<Job> queued_jobs() const;
    bool idle() const;

  signals:
    void progressChanged();

  private:
    struct IndexEntry {
        QString root;
        std::shared_ptr<const editor::cidx::SearchIndex> cached;
        std::vector<std::weak_ptr<const editor::cidx::SearchIndex>> lent;
        bool closing = false;
    };

    void on_reconcile_finished(const QString& root);
    void on_root_released(const QString& root);
    void delete_index(const QString& folder);
    void enqueue(Job job);
    void run_worker();
    void build(const Job& job);
    bool wait_for_readers(const QString& folder, const std::atomic<bool>* cancel);
    void reopen_index(const QString& folder);
    void report_finishing(const QString& root);
    void post_progress();
    static QString index_folder(const Job& job);

    FileTableService* tables_ = nullptr;
    Seams seams_;

    mutable std::mutex jobs_mutex_;
    std::condition_variable work_;
    std::condition_variable build_ended_;
    std::deque<Job> queue_;
    std::optional<Job> current_;
    QString current_folder_;
    QStringList deleting_;
    QSet<QString> known_;
    QSet<QString> pending_rebuild_;
    Progress progress_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancel_{false};
    editor::TextExtractor extractor_;
    bool extractor_installed_ = false;
    std::thread worker_;

    std::mutex indexes_mutex_;
    std::map<QString, IndexEntry> indexes_;
};

}  // namespace qel_app
