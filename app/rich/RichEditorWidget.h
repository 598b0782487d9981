#pragma once

// The document tab in which books and rich text are edited as a typeset page. A long book is laid
// out a few chapters per turn of the event loop while it already shows; saves go through the rich
// writer plug-in of the target's extension; a plug-in with a recovery channel keeps the unsaved
// edits as a blob against the file's bytes as last read or written.

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>

#include <QFont>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/DocumentTab.h"
#include "app/rich/RichTabAccess.h"
#include "editor/PluginManager.h"
#include "editor/RichPluginCalls.h"
#include "editor/recovery/RecoveryFingerprint.h"

class QAbstractButton;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTextBlock;
class QTextCharFormat;
class QTextDocument;
class QToolButton;

namespace editor::recovery {
struct Record;
}

namespace richtext {
class IRichFormatCodec;
}

namespace qel_app {

class FindBar;
class LinkPopover;
class PaperTextEdit;
class PluginRichCodec;
class RecoveryBanner;
class RichDocumentBuilder;
class RichPrompts;
class ZoomControl;
class ZoomModel;

class RichEditorWidget : public DocumentTab, public RichTabAccess {
    Q_OBJECT

  public:
    // Books read and saved through the plug-ins are addressed by 32-bit sizes.
    static constexpr qint64 kMaxFileBytes = 0x7FFFFFFF;
    // Saves of this size or more show the wait cursor.
    static constexpr qint64 kWaitCursorBytes = qint64(4) << 20;
    // Chapters appended when a load starts and on each later turn of the event loop.
    static constexpr int kFirstChunks = 2;
    static constexpr int kChunksPerTick = 4;

    RichEditorWidget(richtext::IRichFormatCodec* codec, editor::PluginManager& plugins,
                     QWidget* parent);
    ~RichEditorWidget() override;

    bool load(const std::wstring& path);
    // A result made elsewhere (a PDF extraction), shown whole and never saved yet.
    void load_from_result(const editor::RichContent& record, const std::vector<QImage>* images);
    bool save_to(const std::wstring& path);

    QTextDocument* document() const;
    int cursor_position() const override;
    void set_cursor_position(int position) override;
    int word_count() const;
    void end_chunked_load();
    bool loading() const { return loading_; }
    // Neither a chunked load nor a pending recovery: changes made by code may run.
    bool can_edit() const { return !loading_ && !pending_; }

    // Recovery.
    void capture_recovery_base(const std::wstring& path, const QByteArray& bytes);
    void drop_recovery_base() override;
    void restore_session(const editor::recovery::Record& record) override;
    // 0 applied, 1 conflicts, 2 failure.
    int apply_recovery(const QByteArray& original, const QByteArray& blob, size_t* conflicts);
    void discard_recovery(bool emit_discarded);
    std::optional<editor::recovery::Fingerprint> base_fingerprint() const;
    const QByteArray& original_bytes() const { return original_; }
    PluginRichCodec* recovery_codec() const { return recovery_codec_; }

    // RichTabAccess.
    QTextDocument* rich_document() override;
    const richtext::IRichFormatCodec* rich_codec() const override { return codec_; }

    // DocumentTab.
    bool supports_recovery() override;
    RecoverySnapshot recovery_snapshot() override;
    bool recovery_pending() override { return pending_.has_value(); }
    bool is_dirty() override;
    bool is_untitled() override { return path_.empty(); }
    std::wstring path() override { return path_; }
    bool save() override;
    bool save_as(const std::wstring& path) override;
    bool save_cancelled() override { return save_cancelled_; }
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void select_all() override;
    void start_find() override { show_find_bar(0); }
    void start_replace() override { show_find_bar(1); }

    // Formatting toolbar.
    void set_paragraph_style(int value);
    void toggle_list(bool numbered);
    void sync_toolbar();
    void sync_style_combo();
    void refresh_icons();
    QFont style_preview_font(int value) const;
    QComboBox* style_combo() const { return style_combo_; }
    const std::vector<QWidget*>& format_controls() const { return controls_; }

    // Find and replace in the active editor (the page, or the metadata editor while shown).
    struct FindMatch {
        int start;
        int end;
    };
    void show_find_bar(int mode);
    void run_find();
    void capture_find_scope();
    void step_match(int direction);
    void replace_current();
    void replace_all();
    void close_find();
    void update_find_count();
    QTextCursor active_cursor() const;
    const std::vector<FindMatch>& find_matches() const { return matches_; }
    int current_match() const { return current_; }

    PaperTextEdit* page() const { return page_; }
    QPlainTextEdit* metadata_editor() const { return metadata_editor_; }
    bool metadata_shown() const { return metadata_shown_; }
    void toggle_metadata_view();
    QWidget* toolbar() const { return toolbar_; }
    QToolButton* metadata_toggle() const { return metadata_toggle_; }
    ZoomModel* zoom_model() const { return zoom_model_; }
    ZoomControl* zoom_control() const { return zoom_control_; }
    QProgressBar* progress_bar() const { return progress_; }
    RecoveryBanner* recovery_banner() const { return banner_; }
    FindBar* find_bar() const { return find_bar_; }

    // Links and images. Each changes the page only when can_edit() and the page is shown.
    // Ctrl+K and the link button: the popover over a link, else the link dialog.
    void link_action();
    void edit_link();
    void show_link_popover();
    void set_link_address(const QString& address);
    // Ctrl+Shift+K: the links of the selection, or the one at the cursor, become plain text with
    // their other formatting kept.
    void remove_link();
    // Only web and mail addresses leave the program; "#name" scrolls to the anchor.
    void open_link(const QString& href);
    void open_image_dialog();
    void insert_image(const QByteArray& bytes, const QString& mime, const QString& caption);
    int next_inserted_image_number() const;
    // The dialogs' seam; null gives the standard one. Not owned.
    void set_prompts(RichPrompts* prompts);
    LinkPopover* link_popover() const { return link_popover_; }
    QToolButton* link_button() const { return link_; }
    QToolButton* image_button() const { return image_; }

  signals:
    void wordCountChanged(int words);
    void statusMessage(const QString& text);
    void recoveryDiscarded();

  private:
    struct PendingRecovery {
        QByteArray blob;
        QString file_name;
    };

    void build_toolbar(QWidget* toolbar);
    void build_paragraph_style(QWidget* toolbar, QHBoxLayout* layout);
    void build_text_toggles(QWidget* toolbar, QHBoxLayout* layout, bool underline);
    void build_list_group(QWidget* toolbar, QHBoxLayout* layout);
    void build_alignment_group(QWidget* toolbar, QHBoxLayout* layout);
    void build_link_image(QWidget* toolbar, QHBoxLayout* layout);
    QToolButton* make_tool_button(QWidget* parent, QHBoxLayout* layout, int glyph,
                                  const QString& tooltip, bool checkable,
                                  std::function<void()> action);
    void add_separator(QWidget* parent, QHBoxLayout* layout);
    void add_style_item(int value, const QString& label, const QString& key);
    void merge_page_format(const QTextCharFormat& format);
    void align_page(Qt::Alignment alignment);
    // The format controls follow can_edit() and the metadata view.
    void update_controls_enabled();
    void apply_button_icon(QAbstractButton* button);
    void apply_toolbar_style();
    void apply_toggle_icon();

    QTextDocument* active_document() const;
    void set_active_cursor(const QTextCursor& cursor);
    void clear_find_highlights();
    void select_match(int index);
    // Content changes search again once per turn of the event loop, and once after a load.
    void queue_find();
    // Matches of the other editor's document are searched again in the active one.
    void refresh_stale_matches();
    void add_shortcuts();
    void fit_zoom(int mode);
    void leave_metadata_view(bool commit);
    void commit_metadata();
    // Metadata edited here that an XML reader would stop at; the message when so.
    std::optional<QString> metadata_fault() const;
    void add_link_shortcuts();
    void add_named_image(const char* data_property, const char* mime_property,
                         const QString& name, const QByteArray& bytes, const QString& mime);
    void update_metadata_toggle();
    void schedule_next_chunk();
    void on_chunk_tick(int generation);
    void finish_chunked_load();
    // Appends what a chunked load still holds and ends it as its last tick would.
    void complete_chunked_load();
    void place_cursor(int position);
    void queue_word_count();
    void forget_word_counts(int from, int added);
    void capture_base(const std::wstring& path, const QByteArray& bytes,
                      std::optional<int64_t> modified_ms);
    void set_pending_recovery(const QByteArray& blob, const QString& file_name);
    void show_apply_failure(int result, size_t conflicts, const QByteArray& blob,
                            const QString& file_name);
    void fail_restore();
    void end_pending();
    void on_apply_requested();

    richtext::IRichFormatCodec* codec_;
    editor::PluginManager& plugins_;
    RecoveryBanner* banner_ = nullptr;
    QWidget* toolbar_ = nullptr;
    ZoomControl* zoom_control_ = nullptr;
    ZoomModel* zoom_model_ = nullptr;
    QFrame* metadata_separator_ = nullptr;
    QToolButton* metadata_toggle_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    PaperTextEdit* page_ = nullptr;
    QPlainTextEdit* metadata_editor_ = nullptr;
    QProgressBar* progress_ = nullptr;
    FindBar* find_bar_ = nullptr;
    bool metadata_shown_ = false;
    // The metadata was changed in the view since the file was read.
    bool metadata_edited_ = false;
    LinkPopover* link_popover_ = nullptr;
    QElapsedTimer popover_timer_;
    RichPrompts* prompts_ = nullptr;

    QComboBox* style_combo_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* underline_ = nullptr;
    QToolButton* strike_ = nullptr;
    QToolButton* bullet_list_ = nullptr;
    QToolButton* numbered_list_ = nullptr;
    QToolButton* align_left_ = nullptr;
    QToolButton* align_center_ = nullptr;
    QToolButton* align_right_ = nullptr;
    QToolButton* justify_ = nullptr;
    QToolButton* link_ = nullptr;
    QToolButton* image_ = nullptr;
    std::vector<QWidget*> controls_;
    std::vector<QAbstractButton*> icon_buttons_;

    std::vector<FindMatch> matches_;
    // The document the matches are positions in: the page's or the metadata editor's.
    const QTextDocument* matches_document_ = nullptr;
    int current_ = -1;
    bool replacing_ = false;
    bool find_queued_ = false;
    bool scoped_ = false;
    QTextCursor scope_start_;
    QTextCursor scope_end_;

    std::unique_ptr<RichDocumentBuilder> builder_;
    bool loading_ = false;
    bool read_only_before_loading_ = false;
    int pending_cursor_ = -1;
    int load_generation_ = 0;
    bool word_count_queued_ = false;
    mutable int words_ = -1;  // the sum of the blocks' counts; -1 once the text changed
    std::wstring path_;

    PluginRichCodec* recovery_codec_ = nullptr;
    QByteArray original_;
    std::optional<editor::recovery::Fingerprint> fingerprint_;
    std::optional<PendingRecovery> pending_;
    bool read_only_before_recovery_ = false;
    bool save_cancelled_ = false;
};

}  // namespace qel_app
