// Export to PDF: a rich tab through the PDF writer, a Markdown tab through its preview's printer.
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>

#include <filesystem>

#include "app/editing/SaveDocument.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/window/MainWindow.h"
#include "app/window/RichTabAccess.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

// Gives the Export to PDF command its two routes and the file name it proposes. A tab with a rich
// document is written straight away through save_document, so the result is known on return. A
// Markdown editor tab hands the chosen path to its preview and learns the outcome in a callback,
// which may outlive the window. On both routes an empty choice in the save dialog ends the command
// without a message.
constexpr int kExportedMs = 5000;

}  // namespace

// '/' stays: on this platform '\' would be part of a file name.
std::string MainWindow::default_pdf_name(const std::wstring& path) {
    if (path.empty()) return "untitled.pdf";
    std::filesystem::path pdf = fs_path(QString::fromStdWString(path));
    // The last extension is swapped and the folder kept: "/a/notes.tar.gz" gives
    // "/a/notes.tar.pdf", and "/a/README" gives "/a/README.pdf".
    pdf.replace_extension(".pdf");
    // u8string gives UTF-8 whatever the locale, which is what QString::fromStdString expects in
    // the export command.
    const std::u8string text = pdf.u8string();
    return std::string(text.begin(), text.end());
}

void MainWindow::on_action_export_pdf() {
    DocumentTab* tab = current_tab();
    if (tab == nullptr) return;
    const QString proposed = QString::fromStdString(
        default_pdf_name(tab->is_untitled() ? std::wstring() : tab->path()));
    const QString title = tr("Export to PDF");
    const QString filter = tr("PDF (*.pdf)");

    RichTabAccess* rich = neighbours_->rich_tab(tab);
    if (rich != nullptr && rich->rich_document() != nullptr) {
        const QString chosen = prompts_->save_file(this, title, proposed, filter);
        if (chosen.isEmpty()) return;
        SaveSource source;
        source.kind = 1;
        source.rich_document = rich->rich_document();
        if (save_document(fs_path(chosen), source, *plugins_))
            show_status(tr("Exported to %1").arg(chosen), kExportedMs);
        else
            prompts_->message(this, QMessageBox::Warning, title,
                              tr("Failed to write file: %1").arg(chosen), QMessageBox::Ok,
                              QMessageBox::Ok);
        return;
    }

    auto* text = qobject_cast<EditorWidget*>(tab);
    if (text == nullptr || text->document() == nullptr) return;
    const std::string extension = text->document()->extension();
    if (extension != "md" && extension != "markdown") return;
    // Tested before the dialog, so that no file name is asked for while the preview is hidden.
    if (!neighbours_->preview_state(text).shown) return;
    const QString chosen = prompts_->save_file(this, title, proposed, filter);
    if (chosen.isEmpty()) return;
    // The pointer turns null when the window is destroyed, so a late callback does nothing. The
    // path is captured by value because this method may have returned by then.
    QPointer<MainWindow> self(this);
    const bool started = text->export_preview_pdf(chosen, [self, chosen](bool ok) {
        if (self == nullptr) return;
        self->show_status(ok ? tr("Exported to %1").arg(chosen) : tr("Failed to save the PDF"),
                          kExportedMs);
    });
    if (!started)
        prompts_->message(this, QMessageBox::Warning, title, tr("Markdown preview is not available."),
                          QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace qel_app
