/*
 * Runs the tab that shows a book as an editable page: it loads, saves, counts words, swaps to a
 * metadata editor and brings back unsaved changes after a crash. A large book arrives in chunks
 * from the event loop, and until the last one the page is read-only and most change signals are
 * held back. A save first completes such a load, and opening another book abandons it. The page's
 * document is the shared state: text, metadata and modified flag live there. The bytes last read
 * or written are kept as the base that recovery data is made from and applied to.
 */
#include "app/rich/RichEditorWidget.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "app/editing/SaveDocument.h"
#include "app/editing/SaveSource.h"
#include "app/editor/FindBar.h"
#include "app/editor/RecoveryBanner.h"
#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/LinkPopover.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichDocumentBuilder.h"
#include "app/rich/RichGlyphs.h"
#include "app/rich/RichPrompts.h"
#include "app/rich/ZoomControl.h"
#include "app/rich/ZoomKeys.h"
#include "app/rich/ZoomModel.h"
#include "editor/ByteFormat.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/MappedPages.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

namespace {

namespace fs = std::filesystem;

// The raw metadata travels with the document under this name; the metadata view, the
// well-formedness check and the toggle's visibility all read it.
const char* const kMetadataProperty = "richtext.metadata";
const QString kCodeIcon = QStringLiteral(":/wysiwyg/code.svg");
const QString kCodeHideIcon = QStringLiteral(":/wysiwyg/code-hide.svg");

// A regular file's bytes and what the open found of it; none for anything else, for a file the
// plug-ins cannot take (2^31 bytes or more) and for a read that came up short.
std::optional<QByteArray> read_regular(const fs::path& path, editor::platform::FileInfo& info) {
    const std::optional<editor::platform::ReadHandle> handle =
        editor::platform::open_regular_for_read(path, info);
    // The size is checked before the buffer is made, so an oversized file costs no memory.
    if (!handle || info.size > uint64_t(RichEditorWidget::kMaxFileBytes)) return std::nullopt;
    QByteArray bytes(qsizetype(info.size), Qt::Uninitialized);
    // A book of tens of MiB is read into fresh memory: large pages fault once every 2 MiB.
    editor::platform::advise_large_pages(bytes.data(), info.size);
    // The buffer starts uninitialised, so a short read must not get out. An empty file skips the
    // read and gives an empty array, which is not the same as a failure.
    if (info.size > 0 &&
        editor::platform::read_at(*handle, 0, bytes.data(), info.size) != int64_t(info.size))
        return std::nullopt;
    return bytes;
}

enum class RecordedPath { NotFound, Regular, Other };

// Errors that mean no file can be at that path. Others, such as a denied access, leave the
// question open, and the caller must not report the file as deleted.
bool means_not_found(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// Looks at the path itself; a symbolic link counts as what it points to, a dangling one as gone.
RecordedPath classify_recorded_path(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return means_not_found(errno) ? RecordedPath::NotFound : RecordedPath::Other;
    // The second call follows the link and overwrites st, so the last test sees the target: a link
    // to a folder gives Other.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return means_not_found(errno) ? RecordedPath::NotFound : RecordedPath::Other;
    return S_ISREG(st.st_mode) ? RecordedPath::Regular : RecordedPath::Other;
}

// The part after the last dot of the file name, lower-cased.
QString extension_of(const fs::path& path) {
    // "Book.EPUB" gives "epub", a name without a dot and one that ends in a dot both give an empty
    // string.
    const QString name = QString::fromStdWString(path.filename().wstring());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// One block's share of splitting the plain text on "\s+" without empty parts: runs of characters
// other than ASCII white space, where the plain text has a space for a no-break space and a line
// break for a line or paragraph separator.
int count_words(const QString& text) {
    // A word is counted where it begins, that is at a non-space after a space or at the start. In
    // "a  b" the count goes up at a and at b, and the double space adds nothing.
    int words = 0;
    bool in_word = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool space = u == u' ' || (u >= u'\t' && u <= u'\r') || u == 0x00A0 ||
                           u == 0x2028 || u == 0x2029;
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// A block's kept word count. Not the block's user state: the readers put list numbers there, and
// the writers read it back.
struct BlockWords : QTextBlockUserData {
    explicit BlockWords(int n) : words(n) {}
    int words;
};

}  // namespace

RichEditorWidget::RichEditorWidget(richtext::IRichFormatCodec* codec,
                                   editor::PluginManager& plugins, QWidget* parent)
    : DocumentTab(parent), codec_(codec), plugins_(plugins) {
    // Null when the codec offers no recovery, and then the tab makes no snapshots and keeps no
    // base.
    recovery_codec_ = recovery_codec_of(codec_);
    set_help_context(this, {QStringLiteral("60-formats/books"), QString()});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    banner_ = new RecoveryBanner(this);
    banner_->hide();
    layout->addWidget(banner_);

    // The toolbar is built before the page, but the zoom control gets its model further down, when
    // the page it acts on exists.
    zoom_model_ = new ZoomModel(this);
    toolbar_ = new QWidget(this);
    build_toolbar(toolbar_);
    layout->addWidget(toolbar_);

    stack_ = new QStackedWidget(this);
    page_ = new PaperTextEdit(stack_);
    metadata_editor_ = new QPlainTextEdit(stack_);
    metadata_editor_->setObjectName(QStringLiteral("richMetadata"));
    metadata_editor_->setFrameShape(QFrame::NoFrame);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    metadata_editor_->setFont(mono);
    stack_->addWidget(page_);
    stack_->addWidget(metadata_editor_);
    layout->addWidget(stack_, 1);
    // Giving the focus to the tab puts it on the page.
    setFocusProxy(page_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("richLoadProgress"));
    progress_->setTextVisible(true);
    progress_->hide();
    layout->addWidget(progress_);

    find_bar_ = new FindBar(this);
    find_bar_->hide();
    layout->addWidget(find_bar_);
    connect(find_bar_, &FindBar::needleChanged, this, [this] { run_find(); });
    connect(find_bar_, &FindBar::optionsChanged, this, [this] {
        capture_find_scope();
        run_find();
    });
    connect(find_bar_, &FindBar::findRequested, this, &RichEditorWidget::step_match);
    connect(find_bar_, &FindBar::replaceRequested, this, [this] { replace_current(); });
    connect(find_bar_, &FindBar::replaceAllRequested, this, [this] { replace_all(); });
    connect(find_bar_, &FindBar::closeRequested, this, &RichEditorWidget::close_find);

    connect(banner_, &RecoveryBanner::learnMoreRequested, this, [this] {
        emit helpRequested({QStringLiteral("30-files/unsaved-changes-external-changes"),
                            QStringLiteral("changed-meanwhile")});
    });
    connect(banner_, &RecoveryBanner::applyRequested, this, &RichEditorWidget::on_apply_requested);
    connect(banner_, &RecoveryBanner::discardRequested, this, [this] { discard_recovery(true); });

    connect(metadata_editor_, &QPlainTextEdit::textChanged, this, [this] {
        // The metadata text is not part of the page's document, so typing there has to mark the
        // document as changed by hand. The test leaves out changes made while the view is closed.
        if (metadata_shown_) document()->setModified(true);
    });
    connect(metadata_editor_->document(), &QTextDocument::contentsChanged, this,
            &RichEditorWidget::queue_find);
    connect(page_, &QTextEdit::cursorPositionChanged, this, [this] {
        sync_toolbar();
        sync_style_combo();
    });

    QTextDocument* doc = document();
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        queue_find();
        // Chunks arriving during a load change the document too, but they are no edits and must
        // not be reported as such.
        if (loading_) return;
        queue_word_count();
        emit contentChanged();
    });
    connect(doc, &QTextDocument::contentsChange, this,
            [this](int from, int, int added) { forget_word_counts(from, added); });
    connect(doc, &QTextDocument::modificationChanged, this, [this] {
        if (!loading_) emit dirtyChanged(is_dirty());
    });

    zoom_control_->set_model(zoom_model_);
    connect(zoom_model_, &ZoomModel::changed, page_,
            [this](int zoom, ZoomModel::FitMode) { page_->set_zoom(zoom); });
    connect(zoom_model_, &ZoomModel::fitRequested, this,
            [this](ZoomModel::FitMode mode) { fit_zoom(int(mode)); });
    connect(page_, &PaperTextEdit::ctrlWheelZoomed, zoom_model_, &ZoomModel::wheel);
    connect(page_, &PaperTextEdit::viewportResized, this, [this] {
        // While a fit mode is on, the zoom is worked out again for the new window size. The model
        // then reports the change, and that sets the zoom on the page.
        if (zoom_model_->fit() != ZoomModel::FitMode::None) fit_zoom(int(zoom_model_->fit()));
    });
    add_shortcuts();
    add_link_shortcuts();
    // A default, so dialogs work without a call of set_prompts.
    prompts_ = &RichPrompts::standard();
    connect(page_, &PaperTextEdit::linkActivated, this, &RichEditorWidget::open_link);
    connect(page_, &PaperTextEdit::imageInsertRequested, this,
            [this](const QByteArray& bytes, const QString& mime) {
                insert_image(bytes, mime, QString());
            });
    // No cursor has moved yet, so the first state is set by hand.
    sync_toolbar();
    sync_style_combo();
}

RichEditorWidget::~RichEditorWidget() = default;

void RichEditorWidget::add_shortcuts() {
    add_zoom_keys(this, zoom_model_, QLatin1String("rich"));
}

void RichEditorWidget::fit_zoom(int mode) {
    zoom_model_->set_fit_zoom(ZoomModel::FitMode(mode) == ZoomModel::FitMode::Page
                                  ? page_->whole_page_zoom()
                                  : page_->fit_width_zoom());
}

QTextDocument* RichEditorWidget::document() const { return page_->document(); }

QTextDocument* RichEditorWidget::rich_document() { return document(); }

// Loading

bool RichEditorWidget::load(const std::wstring& path) {
    editor::platform::FileInfo info;
    // Read before anything is changed, so a file that cannot be read leaves the present book on
    // the page.
    const std::optional<QByteArray> read = read_regular(fs::path(path), info);
    if (!read) return false;
    const QByteArray& bytes = *read;

    // The text in the metadata view belongs to the book being replaced and must not be written
    // into the new one.
    if (metadata_shown_) leave_metadata_view(false);
    if (codec_ == nullptr) return false;
    // Stops the ticks of an earlier load, which would otherwise go on adding to this document.
    end_chunked_load();
    metadata_edited_ = false;
    if (link_popover_ != nullptr) link_popover_->hide();

    QTextDocument* doc = document();
    // A codec may return a builder, which fills the document in portions, or nothing, in which
    // case it has to read the book in one go.
    builder_ = codec_->read(bytes, doc);
    if (builder_) {
        builder_->prepare();
        bool more = false;
        if (builder_->chunk_count() > 0) {
            // The chunks must not become undo steps: undo would take the book apart and the steps
            // would cost memory.
            doc->setUndoRedoEnabled(false);
            // The first portion is added at once, so the start of the book is visible before the
            // event loop runs again.
            more = builder_->append_chunks(kFirstChunks);
        }
        page_->apply_page_margins();
        page_->fit_images();
        place_cursor(0);
        if (more) {
            loading_ = true;
            // Remembered so the end of the load gives back the page's own setting, and not simply
            // "editable".
            read_only_before_loading_ = page_->isReadOnly();
            page_->setReadOnly(true);
            progress_->setRange(0, builder_->chunk_count());
            progress_->setFormat(tr("Loading book… %v / %m"));
            progress_->show();
            progress_->setValue(builder_->chunks_done());
            update_controls_enabled();
            schedule_next_chunk();
        } else {
            builder_->finish();
            builder_.reset();
            doc->setUndoRedoEnabled(true);
            doc->clearUndoRedoStacks();
            // Filling the document marked it as changed; a freshly opened book counts as saved.
            doc->setModified(false);
        }
    } else {
        if (!codec_->read_into(bytes, doc)) return false;
        doc->setModified(false);
        doc->clearUndoRedoStacks();
        page_->apply_page_margins();
        page_->fit_images();
        place_cursor(0);
    }
    update_metadata_toggle();

    path_ = path;
    // Uses the bytes that were just parsed instead of reading again, so the base matches the page
    // even if the file changes in the meantime.
    capture_base(path, bytes, info.modified.unix_ms());
    emit pathChanged();
    // The handler for the modified flag is silent during a chunked load, so the state is announced
    // here.
    emit dirtyChanged(false);
    return true;
}

void RichEditorWidget::schedule_next_chunk() {
    // The number is captured with the tick. If another load starts before it fires, the numbers
    // differ and the old tick does nothing.
    const int generation = load_generation_;
    QTimer::singleShot(0, this, [this, generation] { on_chunk_tick(generation); });
}

// Adds one portion and queues the next, so input and painting get their turn in between.
void RichEditorWidget::on_chunk_tick(int generation) {
    if (generation != load_generation_ || !builder_) return;
    const bool more = builder_->append_chunks(kChunksPerTick);
    progress_->setValue(builder_->chunks_done());
    if (more) {
        schedule_next_chunk();
        return;
    }
    finish_chunked_load();
}

// The common end of a chunked load, whether it ran by ticks or was completed at once. The builder
// finishes while loading_ is still set, so its last changes are not reported as edits.
void RichEditorWidget::finish_chunked_load() {
    QTextDocument* doc = document();
    page_->fit_images();
    builder_->finish();
    builder_.reset();
    // Cleared before the toggle and the controls are updated, because the toggle stays disabled
    // while a load is running.
    loading_ = false;
    page_->setReadOnly(read_only_before_loading_);
    doc->setUndoRedoEnabled(true);
    doc->clearUndoRedoStacks();
    doc->setModified(false);
    progress_->hide();
    update_metadata_toggle();
    update_controls_enabled();
    queue_find();
    // A position asked for during the load is applied now that the text is there, and limited to
    // the last valid one.
    if (pending_cursor_ >= 0) {
        const int position = pending_cursor_;
        pending_cursor_ = -1;
        place_cursor(qMin(position, doc->characterCount() - 1));
    }
    // Word counts were held back during the load, so the final number is sent once here.
    emit wordCountChanged(word_count());
    emit dirtyChanged(false);
}

// Blocks until the whole book is in the document. Saving and recovery call it, since neither can
// work with half a book. Without a running load it returns at once.
void RichEditorWidget::complete_chunked_load() {
    if (!loading_ || !builder_) return;
    ++load_generation_;  // the tick already queued has nothing left to do
    while (builder_->append_chunks(std::numeric_limits<int>::max())) {
    }
    progress_->setValue(builder_->chunks_done());
    finish_chunked_load();
}

// Abandons a load instead of completing it. The text added so far remains, so the caller has to
// replace it. The number is raised even without a load, which also makes a stray tick harmless.
void RichEditorWidget::end_chunked_load() {
    ++load_generation_;
    pending_cursor_ = -1;
    builder_.reset();
    if (!loading_) return;
    loading_ = false;
    page_->setReadOnly(read_only_before_loading_);
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(true);
    doc->clearUndoRedoStacks();
    progress_->hide();
    update_metadata_toggle();
    update_controls_enabled();
}

// Shows a book that comes as a finished record and not from a file. It is built in one go without
// the event loop, and marked as modified at the end because its content is not saved anywhere yet.
void RichEditorWidget::load_from_result(const editor::RichContent& record,
                                        const std::vector<QImage>* images) {
    end_chunked_load();
    if (metadata_shown_) leave_metadata_view(false);
    metadata_edited_ = false;
    QTextDocument* doc = document();
    RichDocumentBuilder builder(record, doc);
    builder.set_decoded_images(images);
    doc->setUndoRedoEnabled(false);
    builder.prepare();
    while (builder.append_chunks(kChunksPerTick)) {
    }
    builder.finish();
    doc->setUndoRedoEnabled(true);
    doc->clearUndoRedoStacks();
    page_->apply_page_margins();
    page_->fit_images();
    place_cursor(0);
    doc->setModified(true);
    metadata_toggle_->hide();
    metadata_separator_->hide();
    emit wordCountChanged(word_count());
    emit dirtyChanged(true);
}

void RichEditorWidget::place_cursor(int position) {
    QTextCursor cursor(document());
    // The character count includes the final paragraph mark, so the last position is one less.
    // With "abc" the count is 4, a position of 50 becomes 3 and -5 becomes 0.
    cursor.setPosition(qBound(0, position, qMax(0, document()->characterCount() - 1)));
    page_->setTextCursor(cursor);
    page_->ensureCursorVisible();
    // A cursor left where it was reports no move.
    sync_toolbar();
    sync_style_combo();
}

int RichEditorWidget::cursor_position() const { return page_->textCursor().position(); }

void RichEditorWidget::set_cursor_position(int position) {
    if (loading_) {
        // Not enough text may be there yet; the last request wins and is applied when the load
        // ends.
        pending_cursor_ = position;
        return;
    }
    place_cursor(position);
}

// Blocks keep their count until an edit touches them, so typing in a long book recounts one
// paragraph; blocks are joined by line breaks, so no word spans two.
int RichEditorWidget::word_count() const {
    // Asked by every action update of the window too: the sum is kept until the text changes.
    if (words_ >= 0) return words_;
    int words = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        auto* kept = static_cast<BlockWords*>(block.userData());
        if (kept == nullptr) {
            // setUserData is no text change, so keeping the count here does not trigger the change
            // handlers again.
            kept = new BlockWords(count_words(block.text()));
            block.setUserData(kept);
        }
        words += kept->words;
    }
    words_ = words;
    return words;
}

// Clears the sum and the counts of the blocks from the start of the change to its end. Blocks
// outside keep theirs. If the end lies beyond the last block, no block matches it and the loop
// runs to the end of the document.
void RichEditorWidget::forget_word_counts(int from, int added) {
    words_ = -1;
    QTextDocument* doc = document();
    const QTextBlock last = doc->findBlock(from + added);
    for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
        if (block.userData() != nullptr) block.setUserData(nullptr);
        if (block == last) break;
    }
}

// Typing a burst of keys recounts once, on the next turn of the event loop.
void RichEditorWidget::queue_word_count() {
    if (word_count_queued_) return;
    word_count_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        word_count_queued_ = false;
        if (!loading_) emit wordCountChanged(word_count());
    });
}

// Metadata view

void RichEditorWidget::update_metadata_toggle() {
    // A document without the property has no metadata to edit, so the toggle and its separator
    // disappear together.
    const bool has = document()->property(kMetadataProperty).isValid();
    metadata_toggle_->setVisible(has);
    metadata_separator_->setVisible(has);
    // Switching views mid-load would commit into a document that is still being built.
    metadata_toggle_->setEnabled(!loading_);
}

void RichEditorWidget::toggle_metadata_view() {
    if (metadata_shown_) {
        leave_metadata_view(true);
        page_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!can_edit()) {
        // The click has already checked the button; it is set back because the view does not open.
        metadata_toggle_->setChecked(false);
        return;
    }
    {
        // Filling the editor is not an edit, so its signals are held back.
        const QSignalBlocker block(metadata_editor_);
        metadata_editor_->setPlainText(
            QString::fromUtf8(document()->property(kMetadataProperty).toByteArray()));
    }
    stack_->setCurrentWidget(metadata_editor_);
    metadata_shown_ = true;
    update_controls_enabled();
    metadata_toggle_->setChecked(true);
    metadata_toggle_->setProperty("svgIcon", kCodeHideIcon);
    apply_toggle_icon();
    metadata_toggle_->setToolTip(tr("Back to document"));
    update_controls_enabled();
    // The popover belongs to a link on the page, which is now out of sight.
    if (link_popover_ != nullptr) link_popover_->hide();
    metadata_editor_->setFocus(Qt::OtherFocusReason);
}

// With commit the edited text goes into the document first; a load passes false and drops it.
void RichEditorWidget::leave_metadata_view(bool commit) {
    if (commit) commit_metadata();
    metadata_shown_ = false;
    update_controls_enabled();
    stack_->setCurrentWidget(page_);
    metadata_toggle_->setChecked(false);
    metadata_toggle_->setProperty("svgIcon", kCodeIcon);
    apply_toggle_icon();
    metadata_toggle_->setToolTip(tr("Edit metadata (description)"));
    update_controls_enabled();
}

void RichEditorWidget::commit_metadata() {
    const QByteArray text = metadata_editor_->toPlainText().toUtf8();
    // Opening and closing the view without a change must not make the book count as modified.
    if (text == document()->property(kMetadataProperty).toByteArray()) return;
    document()->setProperty(kMetadataProperty, text);
    document()->setModified(true);
    // Keeps the check before saving active after the view is closed. A new load clears it.
    metadata_edited_ = true;
}

// A description the format's reader cannot parse makes it drop the whole body at the next open,
// so edited metadata must at least be well-formed. Namespace prefixes of the package are not
// declared in the fragment, hence no namespace processing.
std::optional<QString> RichEditorWidget::metadata_fault() const {
    QByteArray text;
    if (metadata_shown_) {
        text = metadata_editor_->toPlainText().toUtf8();
        const bool changed = text != document()->property(kMetadataProperty).toByteArray();
        if (!changed && !metadata_edited_) return std::nullopt;
    } else if (metadata_edited_) {
        text = document()->property(kMetadataProperty).toByteArray();
    } else {
        return std::nullopt;
    }
    // The wrapper shares the first line, so the reader's line numbers are the text's own.
    QXmlStreamReader reader(QByteArrayLiteral("<qel-metadata>") + text +
                            QByteArrayLiteral("</qel-metadata>"));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) reader.readNext();
    if (!reader.hasError()) return std::nullopt;
    return tr("The metadata is not well-formed XML (line %1: %2)")
        .arg(QString::number(reader.lineNumber()), reader.errorString());
}

// Saving

bool RichEditorWidget::save() { return !path_.empty() && save_to(path_); }

bool RichEditorWidget::save_as(const std::wstring& path) {
    const bool saved = save_to(path);
    // The tab takes the new path after a successful save; a failed one leaves it tied to the old
    // file.
    if (saved && fs::path(path) != fs::path(path_)) {
        path_ = path;
        emit pathChanged();
    }
    return saved;
}

// The checks that can refuse come before the file is touched. save_cancelled_ tells the caller
// that the save was refused with a message, while a write that failed leaves it false.
bool RichEditorWidget::save_to(const std::wstring& path) {
    save_cancelled_ = pending_.has_value();
    if (pending_) {
        emit statusMessage(tr("Answer the recovery banner before saving"));
        return false;
    }
    if (const std::optional<QString> fault = metadata_fault()) {
        save_cancelled_ = true;
        emit statusMessage(*fault);
        return false;
    }
    // Only the whole book may go over the file.
    complete_chunked_load();
    // Comes after the check above, so text that is not well-formed does not reach the document.
    // The view stays open.
    if (metadata_shown_) commit_metadata();

    const fs::path target(path);
    const QString extension = extension_of(target);
    const std::string ext = extension.toStdString();
    const QString name = QString::fromStdWString(target.filename().wstring());
    // Without its writer a book would be replaced by its plain text.
    const bool book = extension == QLatin1String("epub") || extension == QLatin1String("fb2") ||
                      extension == QLatin1String("rtf") || extension == QLatin1String("pdf") ||
                      (codec_ != nullptr && codec_->extensions().contains(extension)) ||
                      plugins_.rich_reader_for(ext) != nullptr;
    // Refuses when the extension stands for a book but no plug-in can write it. An extension that
    // is not known as a book passes on to save_document.
    if (book && plugins_.rich_writer_for(ext) == nullptr) {
        save_cancelled_ = true;
        emit statusMessage(
            tr("Cannot save %1: no enabled plug-in writes .%2 files").arg(name, extension));
        return false;
    }

    QTextDocument* doc = document();
    // A guess at the work ahead: the larger of the present file and two bytes per character. A new
    // file of one million characters counts as 2,000,000 bytes.
    const qint64 size = qMax<qint64>(QFileInfo(QString::fromStdWString(path)).size(),
                                     qint64(doc->characterCount()) * 2);
    const bool wait = size >= kWaitCursorBytes;
    if (wait) {
        emit statusMessage(tr("Saving %1…").arg(name));
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    SaveSource source;
    source.kind = 1;
    source.rich_document = doc;
    const bool saved = save_document(target, source, plugins_);
    // Override cursors are stacked, so this must run before the return below, or the wait cursor
    // would stay after a failed save.
    if (wait) QApplication::restoreOverrideCursor();
    if (!saved) return false;

    // Brings recovery back after drop_recovery_base, once the book is saved in a format of its own
    // codec.
    if (recovery_codec_ == nullptr && codec_ != nullptr && codec_->extensions().contains(extension))
        recovery_codec_ = recovery_codec_of(codec_);
    if (recovery_codec_ != nullptr) {
        editor::platform::FileInfo info;
        // Later snapshots are differences against the file on disk, so the new base is what was
        // really written. If it cannot be read back, the base is emptied and no snapshot is made
        // against the wrong bytes.
        const std::optional<QByteArray> written = read_regular(target, info);
        if (written)
            capture_base(path, *written, info.modified.unix_ms());
        else
            capture_base(path, QByteArray(), std::nullopt);
    }
    doc->setModified(false);
    return true;
}

// Edit commands

void RichEditorWidget::undo() {
    if (metadata_shown_)
        metadata_editor_->undo();
    else if (can_edit())
        page_->undo();
}

void RichEditorWidget::redo() {
    if (metadata_shown_)
        metadata_editor_->redo();
    else if (can_edit())
        page_->redo();
}

void RichEditorWidget::cut() {
    if (metadata_shown_)
        metadata_editor_->cut();
    else if (can_edit())
        page_->cut();
}

// Copying and selecting change nothing, so they also work on a page that is read-only.
void RichEditorWidget::copy() {
    if (metadata_shown_)
        metadata_editor_->copy();
    else
        page_->copy();
}

void RichEditorWidget::paste() {
    if (metadata_shown_)
        metadata_editor_->paste();
    else if (can_edit())
        page_->paste();
}

void RichEditorWidget::select_all() {
    if (metadata_shown_)
        metadata_editor_->selectAll();
    else
        page_->selectAll();
}

// Recovered changes that await an answer count as unsaved, even if the document itself is
// unchanged.
bool RichEditorWidget::is_dirty() { return pending_.has_value() || document()->isModified(); }

// Recovery

bool RichEditorWidget::supports_recovery() { return recovery_codec_ != nullptr && !path_.empty(); }

void RichEditorWidget::capture_recovery_base(const std::wstring& path, const QByteArray& bytes) {
    // Takes the file's present time. If the file is gone there is no time, and the base is kept
    // without a fingerprint.
    const std::optional<editor::platform::FileInfo> info =
        editor::platform::file_info(fs::path(path));
    capture_base(path, bytes,
                 info ? std::optional<int64_t>(info->modified.unix_ms()) : std::nullopt);
}

void RichEditorWidget::capture_base(const std::wstring&, const QByteArray& bytes,
                                    std::optional<int64_t> modified_ms) {
    original_.clear();
    fingerprint_.reset();
    // Without a recovery codec or without bytes both parts stay empty, which the other methods
    // read as "no base".
    if (recovery_codec_ == nullptr || bytes.isEmpty()) return;
    original_ = bytes;
    // A base without a time still serves for making differences. It matches no recorded
    // fingerprint, so restoring then goes through the question in the banner.
    if (!modified_ms) return;
    fingerprint_ = editor::recovery::Fingerprint{
        uint64_t(bytes.size()), *modified_ms,
        editor::fnv1a64(std::string_view(bytes.constData(), size_t(bytes.size())))};
}

// Turns recovery off until a later save in the codec's own format turns it on again.
void RichEditorWidget::drop_recovery_base() {
    recovery_codec_ = nullptr;
    original_.clear();
    fingerprint_.reset();
}

std::optional<editor::recovery::Fingerprint> RichEditorWidget::base_fingerprint() const {
    return fingerprint_;
}

// The order of the tests matters: a pending recovery comes first, since its data must not be
// replaced by a snapshot of the page. A snapshot returned early without a state carries no patch,
// as during a load, without a base, or when the codec can make no difference.
RecoverySnapshot RichEditorWidget::recovery_snapshot() {
    RecoverySnapshot snapshot;
    if (!supports_recovery()) return snapshot;
    if (pending_) {
        snapshot.state = kSnapshotPending;
        return snapshot;
    }
    if (!document()->isModified()) {
        snapshot.state = kSnapshotClean;
        return snapshot;
    }
    if (original_.isEmpty() || loading_) return snapshot;
    const std::optional<QByteArray> blob = recovery_codec_->recovery_diff(original_, document());
    if (!blob) return snapshot;
    snapshot.state = kSnapshotDirty;
    // restore_session compares this text exactly, so both places must build it the same way.
    snapshot.kind = "plugin:" + recovery_codec_->plugin_id();
    snapshot.fingerprint = fingerprint_;
    snapshot.path = QString::fromStdWString(path_).toStdString();
    snapshot.patch = blob->toStdString();
    return snapshot;
}

// Brings recorded changes back. If the file is still the recorded one, they are applied directly;
// if it has changed, they are tried out and held until the user answers; if it is gone, or the
// record cannot be used, the tab is locked with a message in the banner.
void RichEditorWidget::restore_session(const editor::recovery::Record& record) {
    banner_->hide();
    // A blob held mid-load would see the load's read-only state as the page's own.
    complete_chunked_load();
    if (pending_) {
        // An older recovery still held is let go first, which also restores the page's own
        // read-only state before it is remembered again.
        end_pending();
        emit dirtyChanged(is_dirty());
    }
    const std::wstring path = QString::fromStdString(record.path).toStdWString();
    const bool usable = recovery_codec_ != nullptr &&
                        record.kind == "plugin:" + recovery_codec_->plugin_id() && !path.empty() &&
                        !record.payload.empty();
    if (!usable) {
        fail_restore();
        return;
    }
    const QByteArray blob = QByteArray::fromStdString(record.payload);
    const QString file_name = QString::fromStdWString(fs::path(path).filename().wstring());

    switch (classify_recorded_path(fs::path(path))) {
    case RecordedPath::NotFound: {
        end_chunked_load();
        // There is no file to show, so the page is emptied, but the tab still takes the path and
        // keeps the recorded data.
        document()->clear();
        document()->setModified(false);
        capture_recovery_base(path, QByteArray());
        path_ = path;
        emit pathChanged();
        set_pending_recovery(blob, file_name);
        banner_->show_target_deleted(file_name);
        return;
    }
    case RecordedPath::Other:
        fail_restore();
        return;
    case RecordedPath::Regular:
        break;
    }

    // The file need not be read again if the tab already shows it unchanged and still has its
    // bytes.
    const bool keep = fs::path(path) == fs::path(path_) && !is_dirty() && !original_.isEmpty();
    if (!keep) {
        if (!load(path)) {
            fail_restore();
            return;
        }
        // The load must be over before a recovery is held, or the read-only state of the load
        // would be remembered as the page's own.
        complete_chunked_load();
    }
    if (original_.isEmpty()) {
        fail_restore();
        return;
    }
    size_t conflicts = 0;
    // Size, time and hash agree, so the changes fit the very bytes they were made from and need no
    // question.
    if (record.base && fingerprint_ && *fingerprint_ == *record.base) {
        const int result = apply_recovery(original_, blob, &conflicts);
        if (result != 0) show_apply_failure(result, conflicts, blob, file_name);
        return;
    }
    // A trial run on a separate document shows whether the changes still fit, while the page keeps
    // showing the file as it is now.
    QTextDocument scratch;
    const int result = recovery_codec_->recovery_apply(original_, blob, &scratch, &conflicts);
    if (result != 0) {
        show_apply_failure(result, conflicts, blob, file_name);
        return;
    }
    set_pending_recovery(blob, file_name);
    banner_->show_changed_since(file_name, false);
}

// Returns 0 on success; 1 leads to the message with the conflict count, and other values to the
// general failure message. Without a codec it returns 2.
int RichEditorWidget::apply_recovery(const QByteArray& original, const QByteArray& blob,
                                     size_t* conflicts) {
    if (recovery_codec_ == nullptr) return 2;
    end_chunked_load();
    QTextDocument* doc = document();
    const int result = recovery_codec_->recovery_apply(original, blob, doc, conflicts);
    if (result != 0) return result;
    // Undo starts from the recovered text and cannot step back into the state before it.
    doc->clearUndoRedoStacks();
    page_->apply_page_margins();
    page_->fit_images();
    place_cursor(0);
    update_metadata_toggle();
    // The recovered text is not in the file yet, so the tab counts as unsaved.
    doc->setModified(true);
    emit dirtyChanged(is_dirty());
    return 0;
}

void RichEditorWidget::set_pending_recovery(const QByteArray& blob, const QString& file_name) {
    // Remembered for the first recovery held and not again. When applying fails, this runs a
    // second time on a page that is already locked, and would otherwise store that as the page's
    // own state.
    if (!pending_) read_only_before_recovery_ = page_->isReadOnly();
    pending_ = PendingRecovery{blob, file_name};
    page_->setReadOnly(true);
    // Locks the whole bar, including zoom and the metadata toggle, which update_controls_enabled
    // does not touch.
    toolbar_->setEnabled(false);
    emit dirtyChanged(true);
}

void RichEditorWidget::show_apply_failure(int result, size_t conflicts, const QByteArray& blob,
                                          const QString& file_name) {
    set_pending_recovery(blob, file_name);
    // The count is limited to what an int can hold before it goes to the banner.
    if (result == 1)
        banner_->show_no_longer_fits(file_name, int(qMin<size_t>(conflicts, INT_MAX)));
    else
        banner_->show_failed();
}

void RichEditorWidget::fail_restore() {
    // Holds an empty recovery, so the tab stays locked and unsaved until the user discards it.
    set_pending_recovery(QByteArray(), QString());
    banner_->show_failed();
}

// The counterpart of set_pending_recovery. It sends no signal, so callers report the new state
// themselves.
void RichEditorWidget::end_pending() {
    pending_.reset();
    page_->setReadOnly(read_only_before_recovery_);
    toolbar_->setEnabled(true);
}

void RichEditorWidget::on_apply_requested() {
    if (!pending_) return;
    // A copy, because a failure below assigns pending_ anew from these values.
    const PendingRecovery held = *pending_;
    size_t conflicts = 0;
    const int result = apply_recovery(original_, held.blob, &conflicts);
    if (result != 0) {
        show_apply_failure(result, conflicts, held.blob, held.file_name);
        return;
    }
    // Released after the changes are in, so a failure leaves the tab locked and the data held.
    banner_->hide();
    end_pending();
    emit dirtyChanged(is_dirty());
}

// Callers that pass false drop the recovery without telling others that the user rejected it. The
// page keeps what it shows, and the tab is then as dirty as its document.
void RichEditorWidget::discard_recovery(bool emit_discarded) {
    banner_->hide();
    if (!pending_) return;
    end_pending();
    if (emit_discarded) emit recoveryDiscarded();
    emit dirtyChanged(is_dirty());
}

}  // namespace qel_app
