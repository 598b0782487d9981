/*
 * Holds one document with its view, its edit controller and helpers for search, highlighting,
 * recovery, version control and the like, and lets the document be replaced beneath them.
 * load_file builds the new document before the tab is touched; install then detaches the helpers,
 * swaps the pointer and binds them again, and after_install announces the change. save_as first
 * settles what would make the write wrong, then writes and takes the result as the new clean
 * state. The view, the controller and the helpers refer to the document or the tab, so the order
 * of building, swapping and tearing down matters.
 */
#include "app/editor/EditorWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app/editing/EditController.h"
#include "app/editing/SaveDocument.h"
#include "app/editor/BigFileBanner.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/editor/FindBar.h"
#include "app/editor/RecoveryBanner.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/HelpContext.h"
#include "app/view/TextView.h"
#include "editor/Encoder.h"
#include "editor/FoundMatch.h"
#include "editor/LineEndings.h"

namespace qel_app {

namespace fs = std::filesystem;
using editor::encoding::TextEncoding;

namespace {

EditorWidget::UnencodableAsker& unencodable_asker() {
    static EditorWidget::UnencodableAsker asker;
    return asker;
}

// Returns 0 for saving as UTF-8, 1 for going to the character and 2 for cancelling;
// ask_unencodable expects the same numbers from an installed asker. Cancel is also the default and
// escape button, so a stray key changes nothing.
int ask_with_message_box(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, EditorWidget::tr("Cannot Save"), message,
                    QMessageBox::NoButton, parent);
    QPushButton* utf8 = box.addButton(EditorWidget::tr("Save as UTF-8"), QMessageBox::AcceptRole);
    QPushButton* go = box.addButton(EditorWidget::tr("Go to Character"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == utf8) return 0;
    if (box.clickedButton() == go) return 1;
    return 2;
}

// The restore cursor of a load or save, on every way out.
class WaitCursor {
  public:
    WaitCursor() = default;
    // Qt keeps override cursors on a stack, so one set needs exactly one restore; a copy of this
    // object would restore twice.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() {
        if (on_) QApplication::restoreOverrideCursor();
    }
    void start() {
        if (on_) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        on_ = true;
    }

  private:
    bool on_ = false;
};

QString file_name_of(const fs::path& path) {
    return QString::fromStdWString(path.filename().wstring());
}

QString path_text(const fs::path& path) {
    return QString::fromStdWString(path.wstring());
}

std::string text_of(const editor::Document& document) {
    return document.table().text(0, document.table().size());
}

QString display_name(TextEncoding encoding) {
    return EditorWidget::encoding_display_name(int(encoding));
}

}  // namespace

// Cuts the name at the first colon before taking the extension: a.txt:part is treated as a.txt.
std::string load_extension(const fs::path& path) {
    std::string name = path.filename().string();
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    return editor::lower_extension(fs::path(name));
}

void EditorWidget::set_unencodable_asker(UnencodableAsker asker) {
    unencodable_asker() = std::move(asker);
}

// Order matters here: the view comes before the controller, which is given the address of the
// view's selections, and before the gutter, which connects to the view as it is built.
EditorWidget::EditorWidget(editor::PluginManager& plugins, WebPreviewHost* preview_host,
                           QWidget* parent)
    : DocumentTab(parent), plugins_(plugins), document_(std::make_unique<editor::Document>()) {
    disk_ = std::make_unique<EditorDiskWatch>(*this);
    recovery_ = std::make_unique<EditorRecoveryFeed>(*this, *disk_);
    restore_ = std::make_unique<EditorRecoveryRestore>(*this);
    doc_cache_ = std::make_unique<EditorDocCache>(*this);
    view_ = new TextView(this);
    setFocusProxy(view_);
    view_->set_scheduler(&scheduler_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(view_);
    preview_ = std::make_unique<EditorPreviewFeed>(*this, preview_host);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_, 1);
    find_bar_ = new FindBar(this);
    find_bar_->hide();
    layout->addWidget(find_bar_);
    big_file_banner_ = new BigFileBanner(this);
    big_file_banner_->hide();
    // Each insert at 0 pushes the earlier ones down: from the top the tab shows the recovery,
    // external change and large-file banners, then the pages and the find bar.
    layout->insertWidget(0, big_file_banner_);
    external_banner_ = new ExternalChangeBanner(this);
    external_banner_->hide();
    layout->insertWidget(0, external_banner_);
    recovery_banner_ = new RecoveryBanner(this);
    recovery_banner_->hide();
    layout->insertWidget(0, recovery_banner_);

    connect(this, &EditorWidget::externalChangeDetected, this,
            [this] { external_banner_->show_changed(file_name_text()); });
    connect(this, &EditorWidget::externalFileDeleted, this,
            [this] { external_banner_->show_deleted(file_name_text()); });
    connect(external_banner_, &ExternalChangeBanner::reloadRequested, this,
            &EditorWidget::reload_from_banner);
    connect(external_banner_, &ExternalChangeBanner::learnMoreRequested, this, [this] {
        emit helpRequested({QStringLiteral("30-files/unsaved-changes-external-changes"),
                            QStringLiteral("external-changes")});
    });
    connect(big_file_banner_, &BigFileBanner::learnMoreRequested, this, [this] {
        emit helpRequested(
            {QStringLiteral("40-large-files/large-files"), QStringLiteral("disabled-features")});
    });
    connect(recovery_banner_, &RecoveryBanner::learnMoreRequested, this, [this] {
        emit helpRequested({QStringLiteral("30-files/unsaved-changes-external-changes"),
                            QStringLiteral("changed-meanwhile")});
    });
    connect(recovery_banner_, &RecoveryBanner::applyRequested, this,
            &EditorWidget::apply_pending_recovery);
    connect(recovery_banner_, &RecoveryBanner::besideRequested, this,
            &EditorWidget::open_recovered_beside);
    connect(recovery_banner_, &RecoveryBanner::discardRequested, this,
            [this] { discard_recovery(true); });

    view_->setDocument(document_.get());
    recovery_->attach();
    emit branchChanged(QString());

    controller_ = new EditController(document_.get(), &view_->selections(), this);
    view_->set_controller(controller_);

    connect(controller_, &EditController::edited, this, [this] { emit dirtyChanged(is_dirty()); });
    lsp_ = std::make_unique<EditorLspSync>(*this);
    // Queued, so the scroll runs from the event loop, once the controller's current operation has
    // returned.
    connect(controller_, &EditController::view_jumped, view_, &TextView::scroll_to_primary,
            Qt::QueuedConnection);
    connect(controller_, &EditController::indentChanged, view_,
            [this] { view_->set_tab_width(controller_->indent_width()); });
    connect(&EditorSettings::instance(), &EditorSettings::changed, this,
            &EditorWidget::apply_settings);
    connect(view_, &TextView::fileDropped, this, &EditorWidget::fileDropped);
    connect(view_, &TextView::viewportScrolled, &scheduler_, &BackgroundScheduler::request_tick);
    connect(view_, &TextView::caretMoved, this, &EditorWidget::emit_cursor_position);
    connect(view_, &TextView::index_finalized, this, &EditorWidget::on_index_finalized);
    connect(view_, &TextView::index_finalized, this, &EditorWidget::indexFinalized);
    connect(view_, &TextView::rowcount_sweep_finished, this, &EditorWidget::store_doc_cache,
            Qt::QueuedConnection);
    // A drag of the thumb and a step by arrow or page raise these two signals; setValue from code
    // raises neither while the thumb is not held, so scrolling by code is not reported as the
    // user's.
    connect(view_->verticalScrollBar(), &QScrollBar::sliderMoved, this,
            [this] { emit scrolledByUser(); });
    connect(view_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { emit scrolledByUser(); });
    find_ = std::make_unique<EditorFindSession>(*this);
    occurrences_ = std::make_unique<EditorOccurrences>(*this);
    breakpoints_ = std::make_unique<EditorBreakpoints>(*this);
    vcs_ = std::make_unique<EditorVcsGutter>(*this, plugins_);
    highlighting_ = std::make_unique<EditorHighlighting>(*this, plugins_, scheduler_);
    bind_document_listeners();

    apply_settings();
    view_->set_tab_width(controller_->indent_width());
}

// The cache is stored first, while the document and the helpers are still whole. Background work
// is then cancelled or waited for before the objects it uses are freed.
EditorWidget::~EditorWidget() {
    doc_cache_->store();
    preview_.reset();
    scheduler_.cancel_all();
    highlighting_->cancel();
    recovery_.reset();
    vcs_->wait_for_job();
    find_->cancel_scope_search();
    lsp_->close();
    lsp_.reset();
    breakpoints_.reset();
    vcs_.reset();
    occurrences_.reset();
    find_.reset();
    // The view and the controller point at the document and the scheduler: they go first.
    delete view_;
    view_ = nullptr;
    delete controller_;
    controller_ = nullptr;
    // Cancelled above but freed after the view, so it still exists while the view is being
    // destroyed.
    highlighting_.reset();
}

// ---- settings and small helpers ----

void EditorWidget::apply_settings() {
    // Runs at construction and again on a settings change. Wrapping goes through
    // word_wrap_allowed, so a new setting cannot turn it on for a document or view that rules it
    // out.
    EditorSettings& settings = EditorSettings::instance();
    if (controller_ != nullptr) {
        controller_->set_indent_options(settings.indent_auto_detect(),
                                        settings.indent_uses_spaces() ? 1 : 0,
                                        settings.indent_width());
    }
    view_->set_word_wrap(word_wrap_allowed());
    view_->set_wrap_indent(settings.wrap_indent());
}

bool EditorWidget::word_wrap_allowed() const {
    return !fragment_view_ && EditorSettings::instance().word_wrap() &&
           document_->features().soft_wrap;
}

QString EditorWidget::file_name_text() const {
    if (document_->path().empty()) return tr("File");
    return file_name_of(document_->path());
}

QString EditorWidget::whole_text() const {
    // Both forms exist for a moment: 10 MB of ASCII text takes about 30 MB here, 10 as UTF-8 and
    // 20 as UTF-16.
    return QString::fromStdString(text_of(*document_));
}

void EditorWidget::emit_cursor_position() {
    if (view_->selections().ranges.empty()) {
        emit cursorPositionChanged(1, 1);
        return;
    }
    const auto [line, column] = line_column_at(*document_, view_->selections().ranges[0].caret);
    emit cursorPositionChanged(int(line), int(column));
}

// Gives the text in the document's encoding and line ending, as the gutter passes it to the
// provider. The line ending is applied first, while the text is still UTF-8; in UTF-16 a line feed
// takes two bytes and could not be found as one.
std::string EditorWidget::encoded_text() const {
    const editor::PieceTable& table = document_->table();
    std::string utf8 = table.text(0, table.size());
    // A decoded text holds line feeds; on disk it has the document's line ending.
    if (!document_->raw_breaks() && document_->eol() != editor::EolKind::Lf)
        utf8 = editor::apply_eol(utf8, document_->eol());
    const editor::encoding::TextEncoding encoding = document_->encoding();
    if (document_->keep_bytes() || encoding == editor::encoding::TextEncoding::Utf8) return utf8;
    editor::encoding::Encoder encoder(encoding);
    std::string out;
    // If a character has no place in the encoding, the whole text goes out as UTF-8 and the
    // half-filled out is dropped.
    if (!encoder.feed(utf8, out) || !encoder.finish(out)) return utf8;
    return out;
}

void EditorWidget::hideEvent(QHideEvent* event) {
    // The popover is placed in screen coordinates, so it is hidden by hand with its tab.
    vcs_->hide_hunk_popover();
    DocumentTab::hideEvent(event);
}

// Also called by save_as, where just the highlighter was detached, so attach has to bear a call on
// a helper that is still attached.
void EditorWidget::bind_document_listeners() {
    find_->attach();
    highlighting_->attach();
    breakpoints_->attach();
    vcs_->attach();
}

// ---- DocumentTab ----

bool EditorWidget::supports_recovery() {
    return document_->mode() != editor::DocumentMode::HugeSlice;
}

// Text waiting in the recovery banner counts as unsaved, even if the document itself is
// unmodified.
bool EditorWidget::is_dirty() {
    return restore_->pending() || document_->is_modified();
}

bool EditorWidget::is_read_only() {
    return controller_->read_only();
}

bool EditorWidget::is_untitled() {
    return document_->path().empty();
}

std::wstring EditorWidget::path() {
    return document_->path().wstring();
}

void EditorWidget::undo() {
    controller_->undo();
}

void EditorWidget::redo() {
    controller_->redo();
}

void EditorWidget::start_find() {
    find_->show_find_bar();
}
void EditorWidget::start_replace() {
    find_->start_replace();
}

void EditorWidget::cut() {
    controller_->cut();
}
void EditorWidget::copy() {
    controller_->copy();
}
void EditorWidget::paste() {
    controller_->paste();
}
void EditorWidget::select_all() {
    controller_->select_all();
}

// ---- loading ----

int EditorWidget::load_file(const std::wstring& path_in, std::optional<TextEncoding> encoding) {
    // Returns 0 when loaded, 2 when the text cannot be decoded and 1 for other failures. The
    // failure returns inside the try block come before install, so after them the tab keeps its
    // present document.
    WaitCursor cursor;
    try {
        const fs::path path(path_in);
        const bool same = !document_->path().empty() && document_->path() == path;
        // A given encoding wins; a reload of the same path falls back to the remembered one;
        // another path starts with none. So a file opened as Windows-1251 is read as Windows-1251
        // again by the banner's reload, which passes no encoding.
        const std::optional<TextEncoding> use =
            encoding ? encoding : (same ? encoding_memo_ : std::nullopt);
        const QString previous_path = lsp_->is_open() ? path_text(document_->path()) : QString();
        const std::string extension = load_extension(path);
        const bool reshow_preview = same && preview_active() && !preview_block_editing();

        std::error_code error;
        const uint64_t size = fs::file_size(path, error);
        // On an error file_size returns the largest value, so the error is tested first; a missing
        // file would otherwise look huge.
        if (!error && size >= kWaitCursorBytes) {
            cursor.start();
            emit statusMessage(tr("Opening %1…").arg(file_name_of(path)));
        }

        std::unique_ptr<editor::Document> loaded;
        std::optional<editor::DocRecord> record;
        bool core = true;
        // The plug-in reader goes first. An undecodable text ends the load, while another read
        // error leaves loaded empty and the built-in open below gets its turn.
        if (const auto* plugin = plugins_.text_reader_for(extension)) {
            editor::PluginManager::ReadResult read = plugins_.read_file(*plugin, path, use);
            if (read.error == editor::PluginManager::ReadError::undecodable) return 2;
            if (!read.error) {
                // Looked up before set_text, which is handed read.text by move and leaves no bytes
                // to look up by.
                record = doc_cache_->lookup(
                    path, reinterpret_cast<const unsigned char*>(read.text.data()),
                    read.text.size());
                loaded = std::make_unique<editor::Document>();
                loaded->set_text(std::move(read.text), read.encoding, true);
                loaded->set_extension(extension);
                loaded->set_path(path);
                core = false;
            }
        }
        if (loaded == nullptr) {
            auto opened = std::make_unique<editor::Document>();
            const int result = opened->open(path, use);
            if (result == 2) return 2;
            if (result != 0) return 1;
            const editor::PieceTable& table = opened->table();
            record = doc_cache_->lookup(path, table.data(), table.base_size());
            // A stored line index saves building it again for a large file. It is used just for
            // modes other than Normal whose own index is unfinished.
            if (record && record->line_index && opened->mode() != editor::DocumentMode::Normal &&
                !table.line_index().is_complete()) {
                opened->install_line_index(*record->line_index);
            }
            opened->adopt_mapping(kAdoptMappingBytes);
            loaded = std::move(opened);
        }
        core_opened_ = core;
        // The point of no return: the old document is gone after this call, and the cached record
        // and the encoding memo can be applied to the new one.
        install(std::move(loaded));
        doc_cache_->apply_record(std::move(record));
        if (use)
            encoding_memo_ = use;
        else if (!same)
            encoding_memo_.reset();
        after_install(true, previous_path);
        if (reshow_preview) toggle_preview();
        return 0;
    } catch (const std::exception& e) {
        qWarning("EditorWidget::load_file failed: %s", e.what());
    } catch (...) {
        qWarning("EditorWidget::load_file failed: unknown exception");
    }
    return 1;
}

// Takes over a finished document. The helpers let go of the old text before the pointer changes
// and hear the new one after.
void EditorWidget::install(std::unique_ptr<editor::Document> document) {
    writes_rich_ = false;
    // A scoped search reads the old text on the pool.
    find_->detach();
    highlighting_->detach(true);
    breakpoints_->detach();
    vcs_->detach();
    set_diagnostics({});
    pending_goto_.reset();
    preview_->detach();
    recovery_->detach();

    std::unique_ptr<editor::Document> old = std::move(document_);
    document_ = std::move(document);
    // word_wrap_allowed reads document_, so it is asked after the swap to follow the new
    // document's features.
    view_->set_word_wrap(word_wrap_allowed());
    view_->setDocument(document_.get());
    recovery_->attach();
    // The old text goes only after the view and its jobs have let go of it.
    old.reset();
    bind_document_listeners();
    capture_base_fingerprint();
    // Until this call the controller still points at the document just freed, so the steps above
    // must not go through it.
    controller_->set_document(document_.get());
    restore_->update_read_only();
}

// Announces the new document once install has wired it up. pathChanged is emitted for a reload of
// the same path as well: the gutter lost its marks in detach and starts a new job on this signal.
void EditorWidget::after_install(bool lsp_open, const QString& previous_path) {
    highlighting_->refresh();
    if (!find_bar_->isHidden()) perform_search(false);
    emit pathChanged();
    emit dirtyChanged(false);
    external_banner_->dismiss();
    show_mode_notice();
    record_disk_stat();
    watch_file();
    emit_cursor_position();
    if (lsp_open) lsp_->reopen(previous_path);
}

// Shows the banner for a large-file mode or a read-only document and clears it for the rest, so a
// reload that ends in a writable Normal document removes an old notice.
void EditorWidget::show_mode_notice() {
    const editor::DocumentMode mode = document_->mode();
    const bool heavy = mode != editor::DocumentMode::Normal;
    if (!heavy && !document_->read_only()) {
        big_file_banner_->clear();
        set_help_context(this, {});
        return;
    }
    const editor::DocumentFeatures& features = document_->features();
    QStringList paused;
    if (heavy) {
        set_help_context(this, {QStringLiteral("40-large-files/large-files"), QString()});
        if (!features.minimap) paused << tr("minimap");
        if (!features.multiline_regex) paused << tr("multi-line regex");
        if (!features.symbol_indexing) paused << tr("symbol indexing");
    }
    if (document_->read_only_reason() == editor::ReadOnlyReason::KeptBytesNotUtf8) {
        // Typed text would land in the file as UTF-8 among bytes of another encoding.
        paused << tr("editing (its %1 bytes are kept as they are)")
                      .arg(display_name(document_->encoding()));
    }
    const QString name =
        document_->path().empty() ? tr("This file") : file_name_of(document_->path());
    const uint64_t size = document_->table().size();
    // From 1 GB (2 to the 30th bytes) on, two decimals are shown, below it megabytes with one:
    // 1610612736 bytes read as 1.50 GB and 10485760 as 10.0 MB.
    const QString size_text =
        size >= (uint64_t(1) << 30)
            ? tr("%1 GB").arg(double(size) / double(uint64_t(1) << 30), 0, 'f', 2)
            : tr("%1 MB").arg(double(size) / double(uint64_t(1) << 20), 0, 'f', 1);
    const QString mode_name = mode == editor::DocumentMode::HugeSlice ? QStringLiteral("HugeSlice")
                                                                      : QStringLiteral("LargeText");
    big_file_banner_->set_message(name, size_text, mode_name, paused);
}

void EditorWidget::on_index_finalized() {
    if (pending_goto_) {
        const PendingGoto go = *pending_goto_;
        pending_goto_.reset();
        // The jump is repeated with the full index, but just if the caret still stands where the
        // first try left it; a user who has moved on is not pulled back.
        if (!view_->selections().ranges.empty() &&
            view_->selections().ranges[0].caret == go.caret && view_->pending_top()) {
            if (go.match)
                select_found_match(go.line, go.match->first, go.match->second, go.rows_above);
            else
                goto_line_column(go.line, go.column, go.rows_above);
        }
    }
    highlighting_->refresh();
    doc_cache_->on_index_finalized();
}

// ---- saving ----

bool EditorWidget::save() {
    if (document_->path().empty()) return false;
    return save_as(document_->path().wstring());
}

int EditorWidget::ask_unencodable(uint64_t offset, uint32_t value, bool raw_byte) {
    // line_of counts from 0 and the message from 1. Values are shown as padded hex: byte 159 reads
    // 0x9F and character 233 reads U+00E9.
    const uint32_t line = document_->table().line_of(offset) + 1;
    const QString encoding = display_name(document_->encoding());
    QString message;
    if (raw_byte) {
        message = tr("The byte 0x%1 on line %2 cannot be written in %3.")
                      .arg(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper())
                      .arg(line)
                      .arg(encoding);
    } else {
        const char32_t code = value;
        message = tr("The character “%1” (U+%2) on line %3 cannot be written in %4.")
                      .arg(QString::fromUcs4(&code, 1))
                      .arg(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper())
                      .arg(line)
                      .arg(encoding);
    }
    UnencodableAsker& asker = unencodable_asker();
    const int answer = asker ? asker(this, message) : ask_with_message_box(this, message);
    return (answer == 0 || answer == 1) ? answer : 2;
}

// On a false return save_cancelled_ tells a refusal or the user's cancel (true) from a write that
// failed (false). The checks run from recovery through the disk to the encoding, and nothing is
// written until they have passed.
bool EditorWidget::save_as(const std::wstring& path_in) {
    save_cancelled_ = false;
    if (restore_->pending()) {
        save_cancelled_ = true;
        emit statusMessage(tr("Answer the recovery banner before saving"));
        return false;
    }
    try {
        const fs::path path(path_in);
        // An active banner means the user already knows of the change on disk, so saving then
        // overwrites it; Save As to another path skips the check.
        const bool same_path = document_->path() == path;
        // Writing over a file that changed unseen would lose the other program's text.
        if (same_path && !external_banner_->is_active() && !disk_->disk_unchanged()) {
            check_external_change(path_text(path));
            save_cancelled_ = true;
            emit statusMessage(tr("The file changed on disk"));
            return false;
        }
        if (const auto bad = document_->first_unencodable()) {
            switch (ask_unencodable(bad->offset, bad->value, bad->invalid_input)) {
                case 0:
                    // set_encoding may refuse, which shows in the encoding read back; then the
                    // save stops, since the character would still not fit.
                    document_->set_encoding(TextEncoding::Utf8);
                    if (document_->encoding() != TextEncoding::Utf8) {
                        emit statusMessage(tr("This document cannot be converted to UTF-8."));
                        save_cancelled_ = true;
                        return false;
                    }
                    emit dirtyChanged(is_dirty());
                    break;
                case 1:
                    view_->selections().set_primary(bad->offset, bad->offset);
                    controller_->close_undo_group();
                    view_->scroll_to_primary();
                    save_cancelled_ = true;
                    return false;
                default:
                    save_cancelled_ = true;
                    return false;
            }
        }
        // Made after the question above, so the message box appears with the normal cursor.
        WaitCursor cursor;
        if (document_->table().size() >= kWaitCursorBytes) {
            cursor.start();
            emit statusMessage(tr("Saving %1…").arg(file_name_of(path)));
        }
        // The tab's own format: text as text, whatever the extension, until Save As under
        // another extension turns it into a new document of a rich format.
        const std::string target_extension = path_extension_utf8(path);
        const bool to_rich = same_path || target_extension == document_->extension()
                                 ? writes_rich_
                                 : text_converts_to_rich(plugins_, target_extension);
        SaveSource source;
        source.document = document_.get();
        source.eol = int32_t(document_->eol());
        source.encoding = int32_t(document_->encoding());
        source.keep_bytes = document_->keep_bytes();
        source.keep_breaks = document_->raw_breaks();
        source.convert_to_rich = to_rich;
        // A failed write leaves the path, the clean state and writes_rich_ as they were, so
        // unsaved text still counts as unsaved.
        if (!save_document(path, source, plugins_)) return false;
        writes_rich_ = to_rich;

        const QString old_path = path_text(document_->path());
        const bool old_lsp = lsp_->is_open();
        document_->set_path(path);
        if (!same_path) document_->set_extension(load_extension(path));
        document_->mark_clean();
        controller_->close_undo_group();
        capture_base_fingerprint();
        // Keeps a later reload in step with the file: after a Windows-1251 text was saved as
        // UTF-8, the old memo would decode it wrongly. Without a memo none is made.
        if (encoding_memo_) encoding_memo_ = document_->encoding();
        if (!same_path) {
            // A new name may mean another language: highlighter and language server follow it.
            highlighting_->detach(false);
            bind_document_listeners();
            highlighting_->refresh();
            lsp_->renamed(old_lsp, old_path);
            emit pathChanged();
        }
        emit dirtyChanged(false);
        recovery_->saved();
        doc_cache_->reset_key();
        // Recorded after the write, so the tab's own save is not taken for a change by another
        // program.
        record_disk_stat();
        watch_file();
        external_banner_->dismiss();
        return true;
    } catch (const std::exception& e) {
        qWarning("EditorWidget::save_as failed: %s", e.what());
    } catch (...) {
        qWarning("EditorWidget::save_as failed: unknown exception");
    }
    save_cancelled_ = false;
    return false;
}

void EditorWidget::start_untitled(TextEncoding encoding) {
    writes_rich_ = false;
    document_->set_text(std::string(), encoding);
    capture_base_fingerprint();
    restore_->update_read_only();
    emit dirtyChanged(is_dirty());
}

void EditorWidget::convert_encoding(TextEncoding encoding) {
    document_->set_encoding(encoding);
    emit dirtyChanged(is_dirty());
}

// Kept bytes are written back as they stand, so there is no decoded text to convert.
bool EditorWidget::can_convert_encoding() const {
    return document_->features().encoding_conversion && !document_->keep_bytes();
}

// A decoded text keeps its line feeds in the table; the kind set here takes effect when the text
// is encoded.
void EditorWidget::set_eol(editor::EolKind kind) {
    document_->set_eol(kind);
}

int EditorWidget::encoding() const {
    return int(document_->encoding());
}

int EditorWidget::eol_kind() const {
    return int(document_->eol());
}

// ---- recovery ----

// ---- recovery and changes on disk ----

void EditorWidget::update_input_method() {
    if (view_->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool EditorWidget::external_change_pending() const {
    return external_banner_->is_active();
}

void EditorWidget::reload_from_banner() {
    if (document_->path().empty()) return;
    // wstring() makes a copy of the path, so it outlives the document that load_file replaces.
    if (load_file(document_->path().wstring(), std::nullopt) == 0)
        emit statusMessage(tr("File reloaded"));
}

// ---- diagnostics and navigation ----

void EditorWidget::set_diagnostics(std::vector<EditorDiagnostic> diagnostics) {
    diagnostics_ = std::move(diagnostics);
    view_->set_diagnostics(diagnostics_);
}

// line and column count from 0, the column in UTF-16 units; both are clamped to the text. While
// the line index is unfinished the target may fall short, so the request is kept for
// on_index_finalized to repeat.
void EditorWidget::goto_line_column(int line, int column, int rows_above) {
    const editor::PieceTable& table = document_->table();
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    const uint32_t target = uint32_t(std::clamp(line, 0, int(n - 1)));
    const uint64_t start = table.line_start(target);
    const uint64_t end =
        target + 1 < n ? std::max(start, table.line_start(target + 1)) : table.size();
    // A UTF-16 unit takes at most three bytes (a pair four): a long line is read only as far as
    // the column can reach, so a huge line is never copied here.
    const uint64_t reach = std::min<uint64_t>(end - start, 3 * uint64_t(std::max(column, 0)) + 4);
    // For column 10 this reads 34 bytes at most.
    const QString text = QString::fromStdString(table.text(start, reach));
    qsizetype length = text.size();
    // Line ending characters are dropped, so a column past the end puts the caret before the
    // break. A partly read line does not show its ending and is left alone.
    if (reach == end - start) {
        while (length > 0 && text.at(length - 1).category() == QChar::Other_Control) --length;
    }
    qsizetype chars = std::clamp<qsizetype>(column, 0, length);
    // A column inside a surrogate pair would put the caret inside a UTF-8 sequence.
    if (chars > 0 && chars < length && text.at(chars - 1).isHighSurrogate()) --chars;
    // The column becomes bytes by encoding the prefix again: one letter of one, one of two and one
    // of three bytes give column 3 the offset 6.
    const uint64_t caret = start + uint64_t(text.left(chars).toUtf8().size());
    view_->selections().set_primary(caret, caret);
    controller_->close_undo_group();
    view_->scroll_to_primary();
    view_->scroll_line_to_top_offset(target, rows_above);
    pending_goto_.reset();
    if (!table.line_index().is_complete()) {
        view_->restart_line_index_at(caret);
        // Stores the line as asked, not the clamped target, so the repeat can reach a line the
        // index did not know yet.
        pending_goto_ = PendingGoto{line, column, rows_above, caret, std::nullopt};
    }
}

// Like goto_line_column, but it selects a match; a negative column or length counts as 0.
void EditorWidget::select_found_match(int line, qint64 column, qint64 length, int rows_above) {
    const editor::PieceTable& table = document_->table();
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    const uint32_t target = uint32_t(std::clamp(line, 0, int(n - 1)));
    const editor::MatchSpan span = editor::found_match_span(
        *document_, target, uint64_t(std::max<qint64>(column, 0)),
        uint64_t(std::max<qint64>(length, 0)));
    view_->selections().set_primary(span.begin, span.end);
    controller_->close_undo_group();
    view_->scroll_to_primary();
    view_->scroll_line_to_top_offset(target, rows_above);
    pending_goto_.reset();
    if (!table.line_index().is_complete()) {
        view_->restart_line_index_at(span.begin);
        // span.end is where the selection leaves the caret, which on_index_finalized compares; the
        // column 0 is unused because the match is stored.
        pending_goto_ = PendingGoto{line, 0, rows_above, span.end, std::pair{column, length}};
    }
}

std::pair<int, int> EditorWidget::cursor_line_column() const {
    if (view_->selections().ranges.empty()) return {1, 1};
    const auto [line, column] = line_column_at(*document_, view_->selections().ranges[0].caret);
    return {int(line), int(column)};
}

int EditorWidget::line_count() const {
    return int(document_->table().line_count());
}

void EditorWidget::expand_selection() {
    view_->expand_selection();
}
void EditorWidget::shrink_selection() {
    view_->step_selection(-1);
}
void EditorWidget::select_line() {
    view_->select_line();
}
void EditorWidget::goto_line() {
    view_->go_to_line();
}
void EditorWidget::goto_matching_bracket() {
    view_->goto_matching_bracket();
}
void EditorWidget::toggle_fold() {
    view_->toggle_fold();
}

void EditorWidget::set_view_font(const QFont& font) {
    // Remembered as well as turning the wrap off, so a later settings change keeps it off through
    // word_wrap_allowed.
    fragment_view_ = true;
    view_->set_font_override(font);
    view_->set_word_wrap(false);
    view_->set_theme_match_colors(true);
}

void EditorWidget::set_marked_line(int line) {
    view_->set_marked_line(line);
}

void EditorWidget::set_read_only(bool read_only) {
    controller_->set_read_only(read_only);
    update_input_method();
}

// The numbers are the TextEncoding values cast to int, so a change of that enum's order must be
// followed here. 0 and numbers not listed read UTF-8.
QString EditorWidget::encoding_display_name(int encoding) {
    switch (encoding) {
        case 1:
            return QCoreApplication::translate("EncodingNames", "UTF-8 with BOM");
        case 2:
            return QStringLiteral("UTF-16 LE");
        case 3:
            return QStringLiteral("UTF-16 BE");
        case 4:
            return QStringLiteral("Windows-1251");
        case 5:
            return QStringLiteral("CP866");
        case 6:
            return QStringLiteral("Windows-1252");
        default:
            return QStringLiteral("UTF-8");
    }
}

}  // namespace qel_app
