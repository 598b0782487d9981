/*
 * Renders the whole text in a page stacked with the text view and writes edits made in rendered
 * Markdown back to the document. toggle_preview fills a page, brings it to the front and only then
 * listens for changes; each burst of changes leads to one render until leave_preview ends it. HTML
 * needs a view from the host's provider, while Markdown has a built-in page to fall back on. A
 * block editor notes the change counter when it opens, and its edit is refused once some other
 * change has moved the counter.
 */
#include "app/editor/EditorPreviewFeed.h"

#include <QFont>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <string>
#include <utility>

#include "app/editing/EditController.h"
#include "app/editing/PreviewEditRange.h"
#include "app/editor/EditorPreview.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/FindBar.h"
#include "app/editor/MarkdownPreview.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/FontManager.h"
#include "app/frame/ThemeManager.h"
#include "app/view/TextView.h"

namespace qel_app {

namespace {

QString lower_extension_of(const editor::Document& document) {
    // Lowered because the extension tests compare exactly.
    return QString::fromStdString(document.extension()).toLower();
}

}  // namespace

EditorPreviewFeed::EditorPreviewFeed(EditorWidget& tab, WebPreviewHost* host)
    : tab_(tab), host_(host) {
    // The fallback page exists from the start; the provider's views are created when a preview
    // first needs them.
    markdown_page_ = new MarkdownPreview(&tab_);
    tab_.page_stack()->addWidget(markdown_page_);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &EditorPreviewFeed::on_look_changed);
    connect(&FontManager::instance(), &FontManager::fontsChanged, this,
            &EditorPreviewFeed::on_look_changed);
}

EditorPreviewFeed::~EditorPreviewFeed() {
    delete markdown_view_;
}

void EditorPreviewFeed::detach() {
    leave_preview();
    subscription_.reset();
}

bool EditorPreviewFeed::is_markdown() const {
    return tab_.document() != nullptr &&
           is_markdown_extension(lower_extension_of(*tab_.document()));
}

bool EditorPreviewFeed::is_html() const {
    return tab_.document() != nullptr && is_html_extension(lower_extension_of(*tab_.document()));
}

// The checks and the first render come before any state changes, so a failure leaves the text view
// in front and the preview off.
void EditorPreviewFeed::toggle_preview() {
    if (preview_active_) {
        leave_preview();
        tab_.view()->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool html = is_html();
    if (!html && !is_markdown()) return;
    // A preview takes the whole text as one string: only texts held in full get one.
    if (tab_.document()->mode() != editor::DocumentMode::Normal) {
        emit tab_.statusMessage(tr("Preview is not available for a file this large."));
        return;
    }
    QWidget* page = nullptr;
    if (html) {
        IHtmlViewProvider* provider = host_ != nullptr ? host_->html_provider : nullptr;
        // The view is created once and reused by later toggles. If creation gives null, the next
        // toggle tries again.
        if (provider != nullptr && html_view_ == nullptr) {
            html_view_ = provider->create_view(&tab_);
            if (html_view_ != nullptr) tab_.page_stack()->addWidget(html_view_);
        }
        if (html_view_ == nullptr || !show_html_page()) {
            emit tab_.statusMessage(
                tr("HTML preview needs the system web engine, which is not available."));
            return;
        }
        page = html_view_;
    } else {
        page = markdown_preview_page();
    }
    // The find bar works on the text view, which the page is about to cover.
    if (!tab_.find_bar()->isHidden()) tab_.close_find_bar();
    tab_.page_stack()->setCurrentWidget(page);
    preview_active_ = true;
    // Subscribed last, as the page already shows the present text and needs no render for it.
    subscription_ = tab_.document()->add_listener(
        [this](const editor::Document::Change& change) { on_change(change); });
    emit tab_.previewModeChanged(true);
}

// Returns a page that is already filled: the provider's view when there is one, else the built-in
// page.
QWidget* EditorPreviewFeed::markdown_preview_page() {
    const QString text = tab_.whole_text();
    IMarkdownPreviewProvider* provider = host_ != nullptr ? host_->markdown_provider : nullptr;
    if (provider != nullptr) {
        if (markdown_view_ == nullptr) {
            markdown_view_ = provider->create_view(&tab_);
            if (markdown_view_ != nullptr) {
                tab_.page_stack()->addWidget(markdown_view_);
                provider->set_edit_handler(
                    markdown_view_,
                    [feed = QPointer<EditorPreviewFeed>(this)](const PreviewEditEvent& event) {
                        if (feed) feed->on_edit_event(event);
                    });
            }
        }
        if (markdown_view_ != nullptr) {
            provider->show_markdown(markdown_view_, text, preview_font_point_size());
            return markdown_view_;
        }
    }
    markdown_page_->setFont(FontManager::instance().editor_font());
    markdown_page_->show_markdown(text);
    return markdown_page_;
}

bool EditorPreviewFeed::show_html_page() {
    IHtmlViewProvider* provider = host_ != nullptr ? host_->html_provider : nullptr;
    if (provider == nullptr || html_view_ == nullptr) return false;
    const editor::PieceTable& table = tab_.document()->table();
    const std::string bytes = table.text(0, table.size());
    // The document's bytes are passed on as they are, not as a decoded string. QByteArray copies
    // them here, so the local string may go.
    return provider->show_html(html_view_, QByteArray(bytes.data(), qsizetype(bytes.size())),
                               QString::fromStdWString(tab_.document()->path().wstring()));
}

void EditorPreviewFeed::leave_preview() {
    if (!preview_active_) return;
    // Later edits queue no render from here on, and one already queued finds preview_active_ false
    // and returns.
    subscription_ = {};
    // Tested before the flag is cleared below, because the message depends on it.
    if (block_editor_open_)
        emit tab_.statusMessage(
            tr("Preview edit discarded: left preview with a block editor open."));
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    preview_refresh_queued_ = false;
    block_editor_changes_.reset();
    tab_.page_stack()->setCurrentWidget(tab_.view());
    preview_active_ = false;
    emit tab_.previewModeChanged(false);
}

// Rendering replaces the page's content, so an open block editor counts as closed. Its noted
// counter is left alone, and an edit still on its way from it is compared with the count from when
// it opened.
void EditorPreviewFeed::refresh_preview() {
    if (!preview_active_ || tab_.document() == nullptr) return;
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    emit tab_.previewModeChanged(true);
    if (is_html()) {
        show_html_page();
        return;
    }
    const QString text = tab_.whole_text();
    IMarkdownPreviewProvider* provider = host_ != nullptr ? host_->markdown_provider : nullptr;
    // The provider's view is refreshed only when it is the page in front; otherwise the built-in
    // page gets the text.
    if (markdown_view_ != nullptr && tab_.page_stack()->currentWidget() == markdown_view_ &&
        provider != nullptr) {
        provider->show_markdown(markdown_view_, text, preview_font_point_size());
        return;
    }
    markdown_page_->setFont(FontManager::instance().editor_font());
    markdown_page_->show_markdown(text);
}

void EditorPreviewFeed::on_change(const editor::Document::Change& change) {
    using Change = editor::Document::Change;
    if (change.kind == Change::EncodingChanged) return;
    // Reindexing does not move the counter, so it does not make an open block editor's lines
    // stale, though it still queues a render.
    if (change.kind != Change::Reindexed) ++preview_changes_;
    // An edit that came from the page is counted but not rendered, as the page shows it already.
    if (applying_preview_edit_ || preview_refresh_queued_) return;
    // One render for a burst of changes within one pass of the event loop.
    preview_refresh_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rendering, so a change that arrives during the render can queue the next
        // one.
        preview_refresh_queued_ = false;
        refresh_preview();
    });
}

void EditorPreviewFeed::on_look_changed() {
    if (!preview_active_ || tab_.document() == nullptr || is_html()) return;
    // A render would close the open block editor, so a new theme or font waits for EditEnd.
    if (block_editor_open_)
        preview_refresh_pending_ = true;
    else
        refresh_preview();
}

void EditorPreviewFeed::on_edit_event(const PreviewEditEvent& event) {
    switch (event.kind) {
        case PreviewEditKind::EditBegin:
            block_editor_open_ = true;
            // The line numbers the editor will send belong to the text at this count.
            block_editor_changes_ = preview_changes_;
            emit tab_.previewModeChanged(true);
            break;
        case PreviewEditKind::EditEnd:
            block_editor_open_ = false;
            block_editor_changes_.reset();
            if (preview_refresh_pending_) {
                preview_refresh_pending_ = false;
                refresh_preview();
            }
            emit tab_.previewModeChanged(true);
            break;
        case PreviewEditKind::Edit:
            apply_preview_edit(event.ls, event.le, event.text);
            break;
        default:
            break;
    }
}

// Replaces the lines ls to le of the Markdown source with the text from the page. Each refusal
// with a message also renders again, so the page does not keep showing an edit the document did
// not take.
void EditorPreviewFeed::apply_preview_edit(int ls, int le, const QString& text) {
    if (tab_.document() == nullptr || tab_.controller() == nullptr || !preview_active_ ||
        !is_markdown())
        return;
    if (ls < 0 || le < 0) {
        emit tab_.statusMessage(tr("Preview edit ignored: bad line range."));
        refresh_preview();
        return;
    }
    if (tab_.document()->table().huge_mode()) {
        emit tab_.statusMessage(
            tr("Preview edit ignored: still indexing this file. Try again shortly."));
        refresh_preview();
        return;
    }
    // The controller would drop the edit while the page keeps showing it.
    if (tab_.controller()->read_only() || tab_.document()->read_only()) {
        emit tab_.statusMessage(tr("Preview edit ignored: this document is read-only."));
        refresh_preview();
        return;
    }
    // Line numbers from before another change would land the edit elsewhere.
    std::optional<PreviewEdit> edit;
    // An editor opened at count 7 may write only while the count is 7; after another change makes
    // it 8, the edit is refused. Without a noted count only the range itself is checked.
    if (!block_editor_changes_ || *block_editor_changes_ == preview_changes_)
        edit = preview_edit_range(*tab_.document(), ls, le, text.toStdString());
    if (!edit) {
        emit tab_.statusMessage(tr("Preview edit ignored: stale block range."));
        refresh_preview();
        return;
    }
    // Tells on_change that this edit came from the page, so it holds just for the length of the
    // call.
    applying_preview_edit_ = true;
    tab_.controller()->replace_range(edit->start, edit->end, QString::fromStdString(edit->text));
    applying_preview_edit_ = false;
    // The edit itself moved the counter, say from 7 to 8. Taking the new value lets the same open
    // editor send a further edit without being seen as stale.
    if (block_editor_changes_) block_editor_changes_ = preview_changes_;
}

// False means no export was started and done is not called. It needs the provider's Markdown view,
// which exists only after a preview has created it.
bool EditorPreviewFeed::export_preview_pdf(const QString& pdf_path,
                                           std::function<void(bool)> done) {
    IMarkdownPreviewProvider* provider = host_ != nullptr ? host_->markdown_provider : nullptr;
    if (provider == nullptr || markdown_view_ == nullptr) return false;
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    if (!provider->is_available()) return false;
    // The export may finish after the tab is gone: the guarded pointers then skip the render,
    // while done is still called. The provider is held as a plain pointer and has to outlive the
    // export.
    provider->export_pdf(
        markdown_view_, tab_.whole_text(), pdf_path, preview_font_point_size(),
        [feed = QPointer<EditorPreviewFeed>(this), view = QPointer<QWidget>(markdown_view_),
         provider, done = std::move(done)](bool ok) {
            // The print page replaced the live one: show the text as it is now.
            if (feed && view)
                provider->show_markdown(view, feed->tab_.whole_text(), preview_font_point_size());
            if (done) done(ok);
        });
    return true;
}

}  // namespace qel_app
