#pragma once

// The plain-text document tab: one core document shown by a text view and edited through the edit
// controller, with the banners above it, the find bar below it, and the tab's own background
// scheduler. It loads through a text-reader plug-in or the core, saves through the document
// writers, keeps the recovery keeper supplied with patches of its unsaved edits and watches its
// file on disk.

#include <QFuture>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/editor/DocumentTab.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/SyntaxWorker.h"
#include "app/view/TextView.h"
#include "editor/DocFingerprint.h"
#include "editor/DocRecord.h"
#include "editor/Document.h"
#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/PluginManager.h"
#include "editor/TextQuery.h"
#include "editor/layout/DocWordCache.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryFingerprint.h"
#include "editor/recovery/RecoveryRecord.h"

class MarkdownPreview;
class QFileSystemWatcher;
class QFont;
class QStackedWidget;
class QTimer;
template <typename T>
class QFutureWatcher;
struct PreviewEditEvent;

namespace qel_app {

class BigFileBanner;
class DiffPeekPopover;
class EditController;
class ExternalChangeBanner;
class FindBar;
class RecoveryBanner;
class SyntaxSession;
class WebPreviewHost;

// Edits of the last session waiting for the user's answer on the recovery banner.
struct PendingRecovery {
    std::vector<editor::patch::Hunk> hunks;
    std::optional<editor::EolKind> eol;
    std::optional<editor::encoding::TextEncoding> encoding;
    QString title;
    bool to_rich = false;  // the text was saved as a rich document: saves convert it again
};

// The tab's share of the document cache.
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

// The result of one version-control job: the change marks and the branch (empty when unknown).
struct VcsResult {
    std::vector<DiffHunk> hunks;
    QString branch;
};

// Where a move between changes went.
struct ChangeNavigation {
    bool found = false;
    int32_t line = 0;     // 0-based
    int32_t ordinal = 0;  // 1-based
    int32_t total = 0;
};

// Text split at line feeds, a last empty part dropped, one carriage return cut from each line.
QStringList split_lines(const std::string& text);

// The file name cut at ':' and its extension in lower-case ASCII without the dot.
std::string load_extension(const std::filesystem::path& path);

class EditorWidget : public DocumentTab {
    Q_OBJECT

  public:
    // Files from this size on show the wait cursor and a message while they load or save.
    static constexpr uint64_t kWaitCursorBytes = 4'194'304;
    // Above this a reload is never silent, and a recovery patch is not written.
    static constexpr uint64_t kSilentReloadBytes = 67'108'864;
    static constexpr uint64_t kMaxRecoveryPatchBytes = 67'108'864;
    static constexpr uint64_t kAdoptMappingBytes = 67'108'864;
    static constexpr uint64_t kPatchContext = 64;

    // The "Cannot Save" question: 0 save as UTF-8, 1 go to the character, 2 cancel.
    using UnencodableAsker = std::function<int(QWidget* parent, const QString& message)>;
    // Every tab asks through this one; tests replace it (null restores the message box).
    static void set_unencodable_asker(UnencodableAsker asker);

    EditorWidget(editor::PluginManager& plugins, WebPreviewHost* preview_host,
                 QWidget* parent = nullptr);
    ~EditorWidget() override;

    // DocumentTab
    bool supports_recovery() override;
    RecoverySnapshot recovery_snapshot() override { return make_recovery_snapshot(true); }
    void wait_for_base_fingerprint(int ms) override;
    RecoverySnapshot recovery_snapshot_now() override { return make_recovery_snapshot(false); }
    bool recovery_pending() override { return pending_recovery_.has_value(); }
    bool is_dirty() override;
    bool is_read_only() override;
    bool is_untitled() override;
    std::wstring path() override;
    bool save() override;
    bool save_as(const std::wstring& path) override;
    bool save_cancelled() override { return save_cancelled_; }
    // The last save turned the text into a rich document (Save As to a rich format).
    bool writes_rich() const { return writes_rich_; }
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void select_all() override;
    void start_find() override;
    void start_replace() override;

    // Loading: 0 loaded, 1 failed, 2 refused (not decodable in the requested encoding).
    int load_file(const std::wstring& path,
                  std::optional<editor::encoding::TextEncoding> encoding);
    bool try_load_file(const std::wstring& path) { return load_file(path, std::nullopt) == 0; }
    void store_doc_cache();
    void release_doc_cache();
    void show_mode_notice();
    void on_index_finalized();

    // Saving and recovery
    int ask_unencodable(uint64_t offset, uint32_t value, bool raw_byte);
    RecoverySnapshot make_recovery_snapshot(bool wait);
    // 0 restored, 1 to 4 pending on the banner, 5 failed.
    int restore_from_recovery(const editor::recovery::Record& record,
                              std::optional<editor::encoding::TextEncoding> encoding);
    void discard_recovery(bool emit_discarded);
    void open_recovered_beside();
    void apply_pending_recovery();
    void capture_base_fingerprint();
    void record_disk_stat();
    void watch_file();
    void check_external_change(const QString& changed);
    bool external_change_pending() const;
    // The file's size and time are still those of the last load or save.
    bool disk_unchanged() const { return read_disk_stat() == last_disk_stat_; }
    void start_untitled(editor::encoding::TextEncoding encoding);
    void convert_encoding(editor::encoding::TextEncoding encoding);
    bool can_convert_encoding() const;
    void set_eol(editor::EolKind kind);
    int encoding() const;
    int eol_kind() const;

    // Find and replace.
    void show_find_bar();
    void find_next();
    void find_prev();
    void find_in_direction(int direction);
    void perform_search(bool full);
    void replace_current(const QString& replacement);
    void replace_all(const QString& replacement);
    void close_find_bar();
    void next_occurrence();
    void prev_occurrence();
    void update_occurrence_highlight();
    void set_match_highlights(std::vector<TextRange> ranges, std::optional<size_t> current);
    const std::vector<editor::MatchSpan>& matches() const { return matches_; }
    std::optional<size_t> current_match() const { return current_match_; }
    bool matches_whole() const { return matches_whole_; }
    bool matches_truncated() const { return matches_truncated_; }
    std::optional<editor::MatchSpan> find_scope() const { return find_scope_; }
    // Window scans outside Normal mode: at most this much per direction and attempt.
    static constexpr uint64_t kNearbyFirstWindow = 65'536;
    static constexpr uint64_t kNearbyMaxWindow = 1'048'576;
    static constexpr uint64_t kNearbyScanBytes = 8'388'608;
    static constexpr int32_t kFindMarginLines = 200;
    // A scope larger than this is searched on a pool thread over a snapshot of the text.
    static constexpr uint64_t kScopeOnPoolBytes = 4'194'304;
    // Scopes of at least two of these are split among pool threads.
    static constexpr uint64_t kScopePartBytes = 32 * 1024 * 1024;
    bool scope_search_running() const { return scope_searching_; }

    // Highlighting requests, breakpoints, diagnostics, language server and navigation.
    void request_highlighting(bool force);
    void set_diagnostics(std::vector<EditorDiagnostic> diagnostics);
    const std::vector<EditorDiagnostic>& diagnostics() const { return diagnostics_; }
    void sync_lsp_open();
    void goto_line_column(int line, int column, int rows_above);
    std::pair<int, int> cursor_line_column() const;
    int line_count() const;
    void expand_selection();
    void shrink_selection();
    void select_line();
    void goto_line();
    void goto_matching_bracket();
    void toggle_fold();
    void toggle_breakpoint(uint32_t line);
    const std::set<uint32_t>& breakpoints() const { return breakpoint_lines_; }
    void set_view_font(const QFont& font);
    void set_marked_line(int line);
    void set_read_only(bool read_only);
    static QString encoding_display_name(int encoding);
    bool goto_pending() const { return pending_goto_.has_value(); }
    // The worker's answer; results of an older request are dropped.
    void on_syntax_ready(const SyntaxWorker::Result& result);
    uint64_t syntax_generation() const { return syntax_generation_; }
    uint64_t highlight_request_count() const { return highlight_request_count_; }
    const std::optional<std::pair<uint32_t, uint32_t>>& highlight_window_lines() const {
        return highlight_window_lines_;
    }
    SyntaxSession* syntax_session() const { return syntax_session_.get(); }
    SyntaxWorker& syntax_worker() { return syntax_worker_; }

    // Version control: the gutter's marks, the branch and the hunk popover.
    void recompute_vcs();
    ChangeNavigation goto_change(bool forward);
    ChangeNavigation next_change() { return goto_change(true); }
    ChangeNavigation prev_change() { return goto_change(false); }
    void show_hunk_popover(int line, QRect row_rect, bool pinned);
    void hide_hunk_popover();
    void revert_open_hunk();
    void on_gutter_hovered(int line, QRect rowRect);
    void on_gutter_hover_left();
    void on_gutter_clicked(int line, QRect rowRect);
    // The document as the bytes it would have on disk.
    std::string encoded_text() const;
    const QString& branch() const { return branch_; }
    bool vcs_job_running() const;
    // A change came while a job ran: one more job follows it.
    bool vcs_recompute_pending() const { return vcs_again_; }
    uint64_t vcs_jobs_started() const { return vcs_jobs_started_; }
    bool vcs_timer_active() const;
    bool hunk_open() const { return open_hunk_.open; }
    DiffPeekPopover* hunk_popover() const { return popover_; }
    int hovered_gutter_line() const { return gutter_hover_line_; }

    // Markdown and HTML preview (EditorPreview.cpp).
    void toggle_preview();
    void leave_preview();
    void refresh_preview();
    bool show_html_page();
    void apply_preview_edit(int ls, int le, const QString& text);
    // False, and `done` is never called, before the Markdown preview was first shown.
    bool export_preview_pdf(const QString& pdf_path, std::function<void(bool)> done);
    bool preview_active() const { return preview_active_; }
    // A block editor of the Markdown preview is open (its edits are still to come).
    bool preview_block_editing() const { return block_editor_open_; }
    WebPreviewHost* preview_host() const { return preview_host_; }
    bool is_markdown() const;
    bool is_html() const;
    QStackedWidget* page_stack() const { return pages_; }
    MarkdownPreview* fallback_preview() const { return markdown_page_; }

    // Parts for the window, other tab code and tests.
    editor::Document* document() const { return document_.get(); }
    TextView* view() const { return view_; }
    EditController* controller() const { return controller_; }
    FindBar* find_bar() const { return find_bar_; }
    RecoveryBanner* recovery_banner() const { return recovery_banner_; }
    ExternalChangeBanner* external_banner() const { return external_banner_; }
    BigFileBanner* big_file_banner() const { return big_file_banner_; }
    BackgroundScheduler& scheduler() { return scheduler_; }
    const std::optional<editor::encoding::TextEncoding>& encoding_memo() const {
        return encoding_memo_;
    }
    bool core_opened() const { return core_opened_; }
    const std::optional<editor::recovery::Fingerprint>& base_fingerprint() const {
        return base_fingerprint_;
    }
    bool base_fingerprint_computing() const { return fingerprint_computing_; }
    const DocCacheEntry& doc_cache_entry() const { return doc_cache_; }

  signals:
    void previewModeChanged(bool active);
    void indexFinalized();
    void scrolledByUser();
    void fileDropped(QString path);
    void cursorPositionChanged(int line, int col);
    void branchChanged(QString branch);
    void sourceControlChanged(QString absPath);
    void statusMessage(QString text);
    void externalChangeDetected();
    void externalFileDeleted();
    void lspSync(int kind, QString path, QString text);
    void openBesideRequested(QString text, QString title);
    void recoveryDiscarded();

  protected:
    void hideEvent(QHideEvent* event) override;

  private slots:
    void stage_open_hunk();

  private:
    struct DiskStat {
        uint64_t size = 0;
        int64_t mtime_ms = 0;
        bool operator==(const DiskStat&) const = default;
    };

    void apply_settings();
    bool word_wrap_allowed() const;
    QString file_name_text() const;
    QString whole_text() const;
    bool lsp_synced() const;
    void emit_cursor_position();
    void install(std::unique_ptr<editor::Document> document);
    void after_install(bool lsp_open, const QString& previous_path);
    std::optional<editor::DocRecord> lookup_doc_cache(const std::filesystem::path& path,
                                                      const unsigned char* data, uint64_t size);
    void apply_doc_cache_record(std::optional<editor::DocRecord> record);
    void adopt_cached_words(std::shared_ptr<const editor::layout::DocWordCache> words,
                            uint32_t tab_width);
    void reset_doc_cache_key();
    void finish_fingerprint(std::optional<editor::recovery::Fingerprint> result);
    void set_recovery_pending(PendingRecovery pending);
    void apply_recovery_patch(const std::vector<editor::patch::Hunk>& hunks,
                              const std::vector<uint64_t>& positions,
                              std::optional<editor::EolKind> eol,
                              std::optional<editor::encoding::TextEncoding> encoding);
    std::optional<std::vector<uint64_t>> locate_recovery();
    void mark_recovery_failed();
    void update_input_method();
    void update_read_only();
    std::optional<DiskStat> read_disk_stat() const;
    void watch_missing_folder();
    void reload_from_banner();
    void on_document_change(const editor::Document::Change& change);
    void on_vcs_change(const editor::Document::Change& change);
    void on_vcs_result();
    void clear_vcs();
    void wait_for_vcs_job();
    // find
    void bind_document_listeners();
    void subscribe_find();
    void on_find_change(const editor::Document::Change& change);
    void on_find_options();
    void restart_search_timer();
    void flush_search();
    editor::QueryFlags find_flags() const;
    std::vector<editor::MatchSpan> window_matches(std::string_view needle, editor::QueryFlags flags,
                                                  uint64_t from, uint64_t to, uint64_t limit) const;
    std::optional<editor::MatchSpan> find_nearby(std::string_view needle, editor::QueryFlags flags,
                                                 uint64_t from, bool forward) const;
    void find_in_large_document(int direction, std::string_view needle, editor::QueryFlags flags);
    void select_match(const editor::MatchSpan& match);
    void update_match_highlights();
    void show_count();
    void adopt_matches(std::vector<editor::MatchSpan> found, bool whole);
    void start_scope_search(const std::string& needle, editor::QueryFlags flags,
                            editor::MatchSpan scope, uint64_t limit);
    void drop_scope_search();
    void cancel_scope_search();
    std::pair<uint64_t, uint64_t> lines_around_view() const;
    uint64_t search_chunk_size() const;
    // highlighting and breakpoints
    void on_breakpoint_change(const editor::Document::Change& change);
    void on_chains_requested(uint64_t serial, std::vector<size_t> points, size_t max_depth);
    void on_chains_ready(const SyntaxWorker::ChainResult& result);
    void push_breakpoints();
    // preview
    QWidget* markdown_preview_page();
    void on_preview_change(const editor::Document::Change& change);
    void on_preview_edit_event(const PreviewEditEvent& event);
    void on_preview_look_changed();

    editor::PluginManager& plugins_;
    WebPreviewHost* preview_host_ = nullptr;

    // document
    std::unique_ptr<editor::Document> document_;
    std::optional<editor::encoding::TextEncoding> encoding_memo_;
    bool core_opened_ = false;

    // children
    TextView* view_ = nullptr;
    EditController* controller_ = nullptr;
    FindBar* find_bar_ = nullptr;
    RecoveryBanner* recovery_banner_ = nullptr;
    ExternalChangeBanner* external_banner_ = nullptr;
    BigFileBanner* big_file_banner_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    MarkdownPreview* markdown_page_ = nullptr;
    QWidget* markdown_view_ = nullptr;
    QWidget* html_view_ = nullptr;

    // background
    BackgroundScheduler scheduler_;
    SyntaxWorker syntax_worker_;
    std::unique_ptr<SyntaxSession> syntax_session_;
    uint64_t syntax_generation_ = 0;
    QFuture<std::optional<editor::recovery::Fingerprint>> fingerprint_future_;

    // timers
    QTimer* lsp_timer_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QTimer* occurrence_timer_ = nullptr;

    // find
    std::vector<editor::MatchSpan> matches_;
    std::optional<size_t> current_match_;
    bool matches_whole_ = false;
    bool matches_truncated_ = false;
    std::optional<editor::MatchSpan> find_scope_;
    // Bumped by every change the find listener sees; the list is stale when it differs.
    uint64_t find_edits_ = 0;
    uint64_t matches_edits_ = 0;
    bool matches_valid_ = false;
    // The scoped search on the pool: results of an older generation are dropped.
    QFuture<std::vector<editor::MatchSpan>> scope_future_;
    std::shared_ptr<std::atomic<bool>> scope_cancel_;
    uint64_t scope_generation_ = 0;
    bool scope_searching_ = false;

    // highlighting, diagnostics, navigation
    struct HighlightKey {
        const void* document = nullptr;
        const void* session = nullptr;
        uint64_t change_count = 0;
        uint64_t start = 0;
        uint64_t end = 0;
        bool want_folds = false;
        bool operator==(const HighlightKey&) const = default;
    };
    struct PendingGoto {
        int line = 0;
        int column = 0;
        int rows_above = 0;
        uint64_t caret = 0;
    };
    std::optional<std::pair<uint32_t, uint32_t>> highlight_window_lines_;
    HighlightKey highlight_key_;
    bool highlight_requested_ = false;
    bool highlight_rerequested_ = false;
    uint64_t highlight_request_count_ = 0;
    std::vector<EditorDiagnostic> diagnostics_;
    std::optional<PendingGoto> pending_goto_;
    // Changes whenever another text is put into the tab; chain results of an older one are void.
    uint64_t version_stamp_ = 1;

    // recovery and disk
    std::optional<editor::recovery::Fingerprint> base_fingerprint_;
    DiskStat fingerprint_stat_;
    bool fingerprint_computing_ = false;
    uint64_t fingerprint_generation_ = 0;
    std::optional<PendingRecovery> pending_recovery_;
    bool read_only_before_recovery_ = false;
    bool recovery_paused_told_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    std::optional<DiskStat> last_disk_stat_;
    DocCacheEntry doc_cache_;

    // version control
    struct OpenHunk {
        bool open = false;
        int32_t first_line = 0;
        int32_t line_count = 0;
        std::string old_text;
        int32_t leading = 0;  // the provider's first record field: the hunk's kind
    };
    QTimer* vcs_timer_ = nullptr;
    QFutureWatcher<VcsResult>* vcs_watcher_ = nullptr;
    bool vcs_again_ = false;
    uint64_t vcs_job_stamp_ = 0;  // the text's stamp when the running job started
    uint64_t vcs_jobs_started_ = 0;
    OpenHunk open_hunk_;
    DiffPeekPopover* popover_ = nullptr;
    QRect gutter_hover_rect_;
    QTimer* hover_timer_ = nullptr;

    // other
    std::set<uint32_t> breakpoint_lines_;
    QString branch_;
    uint64_t undo_group_counter_ = 1;
    int gutter_hover_line_ = -1;
    bool fragment_view_ = false;
    bool save_cancelled_ = false;
    // Saves turn the text into a rich document of the file's format: set by Save As under an
    // extension only a rich writer owns, cleared when another text is installed.
    bool writes_rich_ = false;
    bool lsp_open_ = false;

    // preview
    bool preview_active_ = false;
    bool applying_preview_edit_ = false;
    bool block_editor_open_ = false;
    bool preview_refresh_pending_ = false;
    bool preview_refresh_queued_ = false;
    // Text changes seen while the preview is shown, and their count when the block editor
    // opened: its line numbers hold only while nothing else changed the text.
    uint64_t preview_changes_ = 0;
    std::optional<uint64_t> block_editor_changes_;

    // listeners, reset before the tab rebinds to a new document
    editor::Document::Subscription find_subscription_;
    editor::Document::Subscription syntax_subscription_;
    editor::Document::Subscription breakpoint_subscription_;
    editor::Document::Subscription vcs_subscription_;
    editor::Document::Subscription preview_subscription_;
    editor::Document::Subscription content_subscription_;
};

}  // namespace qel_app
