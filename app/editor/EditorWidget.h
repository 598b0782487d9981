#pragma once

// The plain-text document tab: one core document shown by a text view and edited through the edit
// controller, with the banners above it, the find bar below it, and the tab's own background
// scheduler. It loads through a text-reader plug-in or the core and saves through the document
// writers; each other concern is a part of its own that hears the document itself (find,
// occurrences, version control, preview, language server, highlighting, breakpoints, the disk
// watch, the recovery feed and restore, the document cache). The tab builds the parts, rebinds
// them when another text is installed, and keeps the members the window and tests call as
// forwards to them.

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
#include "app/editor/EditorBreakpoints.h"
#include "app/editor/EditorDiskWatch.h"
#include "app/editor/EditorDocCache.h"
#include "app/editor/EditorFindSession.h"
#include "app/editor/EditorHighlighting.h"
#include "app/editor/EditorLspSync.h"
#include "app/editor/EditorOccurrences.h"
#include "app/editor/EditorPreviewFeed.h"
#include "app/editor/EditorRecoveryFeed.h"
#include "app/editor/EditorRecoveryRestore.h"
#include "app/editor/EditorVcsGutter.h"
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

namespace qel_app {

class BigFileBanner;
class DiffPeekPopover;
class EditController;
class ExternalChangeBanner;
class FindBar;
class RecoveryBanner;
class SyntaxSession;
class WebPreviewHost;

// The file name cut at ':' and its extension in lower-case ASCII without the dot.
std::string load_extension(const std::filesystem::path& path);

class EditorWidget : public DocumentTab {
    Q_OBJECT

  public:
    // Files from this size on show the wait cursor and a message while they load or save.
    static constexpr uint64_t kWaitCursorBytes = 4'194'304;
    static constexpr uint64_t kAdoptMappingBytes = 67'108'864;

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
    void wait_for_base_fingerprint(int ms) override { recovery_->wait_for_base_fingerprint(ms); }
    RecoverySnapshot recovery_snapshot_now() override { return make_recovery_snapshot(false); }
    bool recovery_pending() override { return restore_->pending(); }
    bool is_dirty() override;
    bool is_read_only() override;
    bool is_untitled() override;
    std::wstring path() override;
    bool save() override;
    bool save_as(const std::wstring& path) override;
    bool save_cancelled() override { return save_cancelled_; }
    // The last save turned the text into a rich document (Save As to a rich format).
    bool writes_rich() const { return writes_rich_; }
    void set_writes_rich(bool rich) { writes_rich_ = rich; }
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void select_all() override;
    void start_find() override;
    void start_replace() override;

    // Loading: 0 loaded, 1 failed, 2 refused (not decodable in the requested encoding).
    int load_file(const std::wstring& path, std::optional<editor::encoding::TextEncoding> encoding);
    bool try_load_file(const std::wstring& path) { return load_file(path, std::nullopt) == 0; }
    void store_doc_cache() { doc_cache_->store(); }
    void release_doc_cache() { doc_cache_->release(); }
    void show_mode_notice();
    void on_index_finalized();

    // Saving and recovery
    int ask_unencodable(uint64_t offset, uint32_t value, bool raw_byte);
    RecoverySnapshot make_recovery_snapshot(bool wait) {
        return recovery_->make_recovery_snapshot(wait);
    }
    // 0 restored, 1 to 4 pending on the banner, 5 failed.
    int restore_from_recovery(const editor::recovery::Record& record,
                              std::optional<editor::encoding::TextEncoding> encoding) {
        return restore_->restore_from_recovery(record, encoding);
    }
    void discard_recovery(bool emit_discarded) { restore_->discard_recovery(emit_discarded); }
    void open_recovered_beside() { restore_->open_recovered_beside(); }
    void apply_pending_recovery() { restore_->apply_pending_recovery(); }
    void capture_base_fingerprint() { recovery_->capture_base_fingerprint(); }
    void record_disk_stat() { disk_->record_disk_stat(); }
    void watch_file() { disk_->watch_file(); }
    void check_external_change(const QString& changed) { disk_->check_external_change(changed); }
    bool external_change_pending() const;
    // The file's size and time are still those of the last load or save.
    bool disk_unchanged() const { return disk_->disk_unchanged(); }
    void start_untitled(editor::encoding::TextEncoding encoding);
    void convert_encoding(editor::encoding::TextEncoding encoding);
    bool can_convert_encoding() const;
    void set_eol(editor::EolKind kind);
    int encoding() const;
    int eol_kind() const;

    // Find and replace (EditorFindSession) and the word at the caret (EditorOccurrences).
    void show_find_bar() { find_->show_find_bar(); }
    void find_next() { find_->find_next(); }
    void find_prev() { find_->find_prev(); }
    void find_in_direction(int direction) { find_->find_in_direction(direction); }
    void perform_search(bool full) { find_->perform_search(full); }
    void replace_current(const QString& replacement) { find_->replace_current(replacement); }
    void replace_all(const QString& replacement) { find_->replace_all(replacement); }
    void close_find_bar() { find_->close_find_bar(); }
    void next_occurrence() { occurrences_->next_occurrence(); }
    void prev_occurrence() { occurrences_->prev_occurrence(); }
    void set_match_highlights(std::vector<TextRange> ranges, std::optional<size_t> current) {
        find_->set_match_highlights(std::move(ranges), current);
    }
    const std::vector<editor::MatchSpan>& matches() const { return find_->matches(); }
    std::optional<size_t> current_match() const { return find_->current_match(); }
    bool matches_whole() const { return find_->matches_whole(); }
    bool matches_truncated() const { return find_->matches_truncated(); }
    std::optional<editor::MatchSpan> find_scope() const { return find_->find_scope(); }
    bool scope_search_running() const { return find_->scope_search_running(); }

    // Highlighting requests, breakpoints, diagnostics, language server and navigation.
    void request_highlighting(bool force) { highlighting_->request_highlighting(force); }
    void set_diagnostics(std::vector<EditorDiagnostic> diagnostics);
    const std::vector<EditorDiagnostic>& diagnostics() const { return diagnostics_; }
    void sync_lsp_open() { lsp_->open(); }
    void goto_line_column(int line, int column, int rows_above);
    // Selects a match find in files reported (column and length in UTF-8 bytes of the text it
    // searched), its line `rows_above` rows below the top.
    void select_found_match(int line, qint64 column, qint64 length, int rows_above);
    std::pair<int, int> cursor_line_column() const;
    int line_count() const;
    void expand_selection();
    void shrink_selection();
    void select_line();
    void goto_line();
    void goto_matching_bracket();
    void toggle_fold();
    void toggle_breakpoint(uint32_t line) { breakpoints_->toggle_breakpoint(line); }
    const std::set<uint32_t>& breakpoints() const { return breakpoints_->lines(); }
    void set_view_font(const QFont& font);
    void set_marked_line(int line);
    void set_read_only(bool read_only);
    static QString encoding_display_name(int encoding);
    bool goto_pending() const { return pending_goto_.has_value(); }
    // The worker's answer; results of an older request are dropped.
    void on_syntax_ready(const SyntaxWorker::Result& result) {
        highlighting_->on_syntax_ready(result);
    }
    uint64_t syntax_generation() const { return highlighting_->syntax_generation(); }
    uint64_t highlight_request_count() const { return highlighting_->request_count(); }
    const std::optional<std::pair<uint32_t, uint32_t>>& highlight_window_lines() const {
        return highlighting_->window_lines();
    }
    SyntaxSession* syntax_session() const { return highlighting_->session(); }
    SyntaxWorker& syntax_worker() { return highlighting_->worker(); }

    // Version control: the gutter's marks, the branch and the hunk popover (EditorVcsGutter).
    void recompute_vcs() { vcs_->recompute(); }
    ChangeNavigation goto_change(bool forward) { return vcs_->goto_change(forward); }
    ChangeNavigation next_change() { return goto_change(true); }
    ChangeNavigation prev_change() { return goto_change(false); }
    void show_hunk_popover(int line, QRect row_rect, bool pinned) {
        vcs_->show_hunk_popover(line, row_rect, pinned);
    }
    void hide_hunk_popover() { vcs_->hide_hunk_popover(); }
    void revert_open_hunk() { vcs_->revert_open_hunk(); }
    void on_gutter_hovered(int line, QRect rowRect) { vcs_->on_gutter_hovered(line, rowRect); }
    void on_gutter_hover_left() { vcs_->on_gutter_hover_left(); }
    void on_gutter_clicked(int line, QRect rowRect) { vcs_->on_gutter_clicked(line, rowRect); }
    // The document as the bytes it would have on disk.
    std::string encoded_text() const;
    const QString& branch() const { return vcs_->branch(); }
    bool vcs_job_running() const { return vcs_->job_running(); }
    bool vcs_recompute_pending() const { return vcs_->recompute_pending(); }
    uint64_t vcs_jobs_started() const { return vcs_->jobs_started(); }
    bool vcs_timer_active() const { return vcs_->timer_active(); }
    bool hunk_open() const { return vcs_->hunk_open(); }
    bool hunk_pending() const { return vcs_->hunk_pending(); }
    DiffPeekPopover* hunk_popover() const { return vcs_->popover(); }
    int hovered_gutter_line() const { return vcs_->hovered_line(); }

    // Markdown and HTML preview (EditorPreviewFeed).
    void toggle_preview() { preview_->toggle_preview(); }
    void leave_preview() { preview_->leave_preview(); }
    void refresh_preview() { preview_->refresh_preview(); }
    bool show_html_page() { return preview_->show_html_page(); }
    void apply_preview_edit(int ls, int le, const QString& text) {
        preview_->apply_preview_edit(ls, le, text);
    }
    // False, and `done` is never called, before the Markdown preview was first shown.
    bool export_preview_pdf(const QString& pdf_path, std::function<void(bool)> done) {
        return preview_->export_preview_pdf(pdf_path, std::move(done));
    }
    bool preview_active() const { return preview_->preview_active(); }
    // A block editor of the Markdown preview is open (its edits are still to come).
    bool preview_block_editing() const { return preview_->block_editing(); }
    WebPreviewHost* preview_host() const { return preview_->host(); }
    bool is_markdown() const { return preview_->is_markdown(); }
    bool is_html() const { return preview_->is_html(); }
    QStackedWidget* page_stack() const { return pages_; }
    MarkdownPreview* fallback_preview() const { return preview_->fallback_page(); }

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
        return recovery_->base_fingerprint();
    }
    bool base_fingerprint_computing() const { return recovery_->base_fingerprint_computing(); }
    QString whole_text() const;
    // Tells the window where the primary caret is.
    void emit_cursor_position();
    // Input methods follow the read-only state of the focused view.
    void update_input_method();
    const DocCacheEntry& doc_cache_entry() const { return doc_cache_->entry(); }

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
    void stage_open_hunk() { vcs_->stage_open_hunk(); }

  private:
    void apply_settings();
    bool word_wrap_allowed() const;
    QString file_name_text() const;
    void install(std::unique_ptr<editor::Document> document);
    void after_install(bool lsp_open, const QString& previous_path);
    void reload_from_banner();
    void bind_document_listeners();

    editor::PluginManager& plugins_;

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

    // background
    BackgroundScheduler scheduler_;

    // The parts, each with its own document listener and timer. Declared after the document,
    // so they go before it; the destructor lets them go before the view.
    std::unique_ptr<EditorDiskWatch> disk_;
    std::unique_ptr<EditorRecoveryFeed> recovery_;
    std::unique_ptr<EditorRecoveryRestore> restore_;
    std::unique_ptr<EditorDocCache> doc_cache_;
    std::unique_ptr<EditorFindSession> find_;
    std::unique_ptr<EditorOccurrences> occurrences_;
    std::unique_ptr<EditorVcsGutter> vcs_;
    std::unique_ptr<EditorPreviewFeed> preview_;
    std::unique_ptr<EditorLspSync> lsp_;
    std::unique_ptr<EditorHighlighting> highlighting_;
    std::unique_ptr<EditorBreakpoints> breakpoints_;

    // diagnostics and navigation
    struct PendingGoto {
        int line = 0;
        int column = 0;
        int rows_above = 0;
        uint64_t caret = 0;
        // A found match to select again: its byte column and length.
        std::optional<std::pair<qint64, qint64>> match;
    };
    std::vector<EditorDiagnostic> diagnostics_;
    std::optional<PendingGoto> pending_goto_;

    // other
    bool fragment_view_ = false;
    bool save_cancelled_ = false;
    // Saves turn the text into a rich document of the file's format: set by Save As under an
    // extension only a rich writer owns, cleared when another text is installed.
    bool writes_rich_ = false;
};

}  // namespace qel_app
