// The text tab's Markdown and HTML preview: the page stack's preview pages, their refresh while
// shown, edits that come back from the Markdown preview and its export to PDF.
#include <QFont>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <string>
#include <utility>

#include "app/editor/EditorPreview.h"
#include "app/editing/EditController.h"
#include "app/editing/PreviewEditRange.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/FindBar.h"
#include "app/editor/MarkdownPreview.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/FontManager.h"
#include "app/view/TextView.h"

namespace qel_app {

int preview_point_size_of(const QFont& font) {
    const int size = font.pointSize();
    return size > 0 ? size : 11;
}

int preview_font_point_size() {
    return preview_point_size_of(FontManager::instance().editor_font());
}

namespace {

QString lower_extension_of(const editor::Document& document) {
    return QString::fromStdString(document.extension()).toLower();
}

}  // namespace

bool is_markdown_extension(const QString& extension) {
    return extension == QLatin1String("md") || extension == QLatin1String("markdown");
}

bool is_html_extension(const QString& extension) {
    return extension == QLatin1String("html") || extension == QLatin1String("htm") ||
           extension == QLatin1String("xhtml");
}

bool EditorWidget::is_markdown() const {
    return document_ != nullptr && is_markdown_extension(lower_extension_of(*document_));
}

bool EditorWidget::is_html() const {
    return document_ != nullptr && is_html_extension(lower_extension_of(*document_));
}

void EditorWidget::toggle_preview() {
    if (preview_active_) {
        leave_preview();
        view_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool html = is_html();
    if (!html && !is_markdown()) return;
    // A preview takes the whole text as one string: only texts held in full get one.
    if (document_->mode() != editor::DocumentMode::Normal) {
        emit statusMessage(tr("Preview is not available for a file this large."));
        return;
    }
    QWidget* page = nullptr;
    if (html) {
        IHtmlViewProvider* provider =
            preview_host_ != nullptr ? preview_host_->html_provider : nullptr;
        if (provider != nullptr && html_view_ == nullptr) {
            html_view_ = provider->create_view(this);
            if (html_view_ != nullptr) pages_->addWidget(html_view_);
        }
        if (html_view_ == nullptr || !show_html_page()) {
            emit statusMessage(
                tr("HTML preview needs the system web engine, which is not available."));
            return;
        }
        page = html_view_;
    } else {
        page = markdown_preview_page();
    }
    if (!find_bar_->isHidden()) close_find_bar();
    pages_->setCurrentWidget(page);
    preview_active_ = true;
    preview_subscription_ = document_->add_listener(
        [this](const editor::Document::Change& change) { on_preview_change(change); });
    emit previewModeChanged(true);
}

QWidget* EditorWidget::markdown_preview_page() {
    const QString text = whole_text();
    IMarkdownPreviewProvider* provider =
        preview_host_ != nullptr ? preview_host_->markdown_provider : nullptr;
    if (provider != nullptr) {
        if (markdown_view_ == nullptr) {
            markdown_view_ = provider->create_view(this);
            if (markdown_view_ != nullptr) {
                pages_->addWidget(markdown_view_);
                provider->set_edit_handler(markdown_view_, [tab = QPointer<EditorWidget>(this)](
                                                               const PreviewEditEvent& event) {
                    if (tab) tab->on_preview_edit_event(event);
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

bool EditorWidget::show_html_page() {
    IHtmlViewProvider* provider = preview_host_ != nullptr ? preview_host_->html_provider : nullptr;
    if (provider == nullptr || html_view_ == nullptr) return false;
    const editor::PieceTable& table = document_->table();
    const std::string bytes = table.text(0, table.size());
    return provider->show_html(html_view_, QByteArray(bytes.data(), qsizetype(bytes.size())),
                               QString::fromStdWString(document_->path().wstring()));
}

void EditorWidget::leave_preview() {
    if (!preview_active_) return;
    preview_subscription_ = {};
    if (block_editor_open_)
        emit statusMessage(tr("Preview edit discarded: left preview with a block editor open."));
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    preview_refresh_queued_ = false;
    block_editor_changes_.reset();
    pages_->setCurrentWidget(view_);
    preview_active_ = false;
    emit previewModeChanged(false);
}

void EditorWidget::refresh_preview() {
    if (!preview_active_ || document_ == nullptr) return;
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    emit previewModeChanged(true);
    if (is_html()) {
        show_html_page();
        return;
    }
    const QString text = whole_text();
    IMarkdownPreviewProvider* provider =
        preview_host_ != nullptr ? preview_host_->markdown_provider : nullptr;
    if (markdown_view_ != nullptr && pages_->currentWidget() == markdown_view_ &&
        provider != nullptr) {
        provider->show_markdown(markdown_view_, text, preview_font_point_size());
        return;
    }
    markdown_page_->setFont(FontManager::instance().editor_font());
    markdown_page_->show_markdown(text);
}

void EditorWidget::on_preview_change(const editor::Document::Change& change) {
    using Change = editor::Document::Change;
    if (change.kind == Change::EncodingChanged) return;
    if (change.kind != Change::Reindexed) ++preview_changes_;
    if (applying_preview_edit_ || preview_refresh_queued_) return;
    // One render for a burst of changes within one pass of the event loop.
    preview_refresh_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        preview_refresh_queued_ = false;
        refresh_preview();
    });
}

void EditorWidget::on_preview_look_changed() {
    if (!preview_active_ || document_ == nullptr || is_html()) return;
    if (block_editor_open_)
        preview_refresh_pending_ = true;
    else
        refresh_preview();
}

void EditorWidget::on_preview_edit_event(const PreviewEditEvent& event) {
    switch (event.kind) {
        case EditBegin:
            block_editor_open_ = true;
            block_editor_changes_ = preview_changes_;
            emit previewModeChanged(true);
            break;
        case EditEnd:
            block_editor_open_ = false;
            block_editor_changes_.reset();
            if (preview_refresh_pending_) {
                preview_refresh_pending_ = false;
                refresh_preview();
            }
            emit previewModeChanged(true);
            break;
        case Edit:
            apply_preview_edit(event.ls, event.le, event.text);
            break;
        default:
            break;
    }
}

void EditorWidget::apply_preview_edit(int ls, int le, const QString& text) {
    if (document_ == nullptr || controller_ == nullptr || !preview_active_ || !is_markdown())
        return;
    if (ls < 0 || le < 0) {
        emit statusMessage(tr("Preview edit ignored: bad line range."));
        refresh_preview();
        return;
    }
    if (document_->table().huge_mode()) {
        emit statusMessage(
            tr("Preview edit ignored: still indexing this file. Try again shortly."));
        refresh_preview();
        return;
    }
    // The controller would drop the edit while the page keeps showing it.
    if (controller_->read_only() || document_->read_only()) {
        emit statusMessage(tr("Preview edit ignored: this document is read-only."));
        refresh_preview();
        return;
    }
    // Line numbers from before another change would land the edit elsewhere.
    std::optional<PreviewEdit> edit;
    if (!block_editor_changes_ || *block_editor_changes_ == preview_changes_)
        edit = preview_edit_range(*document_, ls, le, text.toStdString());
    if (!edit) {
        emit statusMessage(tr("Preview edit ignored: stale block range."));
        refresh_preview();
        return;
    }
    applying_preview_edit_ = true;
    controller_->replace_range(edit->start, edit->end, QString::fromStdString(edit->text));
    applying_preview_edit_ = false;
    if (block_editor_changes_) block_editor_changes_ = preview_changes_;
}

bool EditorWidget::export_preview_pdf(const QString& pdf_path, std::function<void(bool)> done) {
    IMarkdownPreviewProvider* provider =
        preview_host_ != nullptr ? preview_host_->markdown_provider : nullptr;
    if (provider == nullptr || markdown_view_ == nullptr) return false;
    block_editor_open_ = false;
    preview_refresh_pending_ = false;
    if (!provider->is_available()) return false;
    provider->export_pdf(
        markdown_view_, whole_text(), pdf_path, preview_font_point_size(),
        [tab = QPointer<EditorWidget>(this), view = QPointer<QWidget>(markdown_view_), provider,
         done = std::move(done)](bool ok) {
            // The print page replaced the live one: show the text as it is now.
            if (tab && view)
                provider->show_markdown(view, tab->whole_text(), preview_font_point_size());
            if (done) done(ok);
        });
    return true;
}

}  // namespace qel_app
