/*
 * Turns a PDF into an editable rich tab. on_pdf_extract reads the bytes, starts a job and ties a
 * progress dialog to it; the job's finished signal leads to finish_pdf_extract, which clears job
 * and dialog away, and then to on_pdf_extract_finished, which shows the outcome or builds the tab.
 * The pointer to the running job is the shared state: while it is set, new requests are dropped.
 * When no plug-in reads PDFs, the last step is called directly, so that message comes from the
 * same place as the job's own failures.
 */
#include "app/window/PdfExtraction.h"

#include <QFileInfo>
#include <QProgressDialog>

#include <exception>
#include <new>
#include <optional>

#include "app/editor/EditorTabWidget.h"
#include "app/frame/FsPath.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichWarnings.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

const char kPdfExtension[] = "pdf";

// The whole regular file; nothing when it cannot be opened or reads short.
std::optional<QByteArray> read_whole(const QString& path) {
    editor::platform::FileInfo info;
    const std::optional<editor::platform::ReadHandle> handle =
        editor::platform::open_regular_for_read(fs_path(path), info);
    if (!handle) return std::nullopt;
    // The bytes start uninitialised because read_at has to fill the whole array; a short count
    // discards it, so no unset byte reaches a caller.
    QByteArray bytes(qsizetype(info.size), Qt::Uninitialized);
    // An empty file skips the read and yields an empty array, which is still a value and so
    // differs from a failed read.
    if (info.size > 0 &&
        editor::platform::read_at(*handle, 0, bytes.data(), info.size) != int64_t(info.size))
        return std::nullopt;
    return bytes;
}

}  // namespace

PdfExtraction::PdfExtraction(MainWindow& window, WindowPrompts& prompts,
                             WindowNeighbours& neighbours, editor::PluginManager& plugins)
    : window_(window), prompts_(prompts), neighbours_(neighbours), plugins_(plugins) {}

PdfExtraction::~PdfExtraction() { stop(); }

// Can be called again at no cost, since deleting a null pointer does nothing; the destructor
// relies on this after an earlier stop.
void PdfExtraction::stop() {
    delete pdf_extract_job_.data();
    pdf_extract_job_.clear();
}

void PdfExtraction::on_pdf_extract(const QString& source_path, bool with_images) {
    if (pdf_extract_job_) return;
    const QString title = MainWindow::tr("PDF");
    std::optional<QByteArray> bytes;
    try {
        // The array is as large as the file, so a huge PDF can run out of memory here; that gets
        // its own message instead of "Failed to read file".
        bytes = read_whole(source_path);
    } catch (const std::bad_alloc&) {
        prompts_.message(&window_, QMessageBox::Information, title,
                         pdf_extract_error_text(EDITOR_ERR_NO_MEMORY), QMessageBox::Ok,
                         QMessageBox::Ok);
        return;
    }
    if (!bytes) {
        prompts_.message(&window_, QMessageBox::Warning, title,
                         MainWindow::tr("Failed to read file: %1").arg(source_path),
                         QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    const editor::PluginManager::LoadedPlugin* reader = plugins_.rich_reader_for(kPdfExtension);
    // A null result with an error code takes the ordinary failure path of the last step, without a
    // job or a dialog.
    if (reader == nullptr) {
        on_pdf_extract_finished(source_path, EDITOR_ERR_NO_ENTRY, nullptr, false, nullptr);
        return;
    }

    auto* job = new PdfExtractJob(reader, std::move(*bytes), with_images, &window_);
    pdf_extract_job_ = job;
    // Minimum and maximum both 0 show a busy bar until the first progress report brings a real
    // total.
    auto* dialog = new QProgressDialog(MainWindow::tr("Extracting text…"), MainWindow::tr("Cancel"),
                                       0, 0, &window_);
    dialog->setObjectName(QStringLiteral("pdfExtractProgress"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(500);
    // With auto reset on, reaching the maximum would reset the dialog while the job still has to
    // deliver its result; finish_pdf_extract closes it instead.
    dialog->setAutoReset(false);

    // Covers the deletion of the job by stop() as well, which does not pass through
    // finish_pdf_extract.
    QObject::connect(job, &QObject::destroyed, dialog, &QObject::deleteLater);
    // Cancel only asks the job to end. The cleanup still waits for its finished signal, where the
    // dialog's cancelled state is read.
    QObject::connect(dialog, &QProgressDialog::canceled, job, &PdfExtractJob::cancel);
    QObject::connect(job, &PdfExtractJob::progress, dialog, [dialog](uint done, uint total) {
        if (dialog->wasCanceled()) return;
        // Both counts are clamped before the cast: a total of 3000000000 becomes 2147483647
        // instead of a negative maximum.
        dialog->setMaximum(int(qMin<uint>(total, INT_MAX)));
        dialog->setValue(int(qMin<uint>(done, INT_MAX)));
    });
    // The guarded pointer turns null if the dialog is destroyed before the job finishes, and
    // finish_pdf_extract accepts null.
    QPointer<QProgressDialog> guarded_dialog = dialog;
    QObject::connect(job, &PdfExtractJob::finished, &window_,
                     [this, job, guarded_dialog, source_path](int rc, OwnedRichResultPtr result,
                                                             bool preempted,
                                                             DecodedImagesPtr images) {
                         finish_pdf_extract(job, guarded_dialog.data(), source_path, rc,
                                            std::move(result), preempted, std::move(images));
                     });
    try {
        neighbours_.start_extraction(*job);
    } catch (const std::exception&) {
        // No thread: nothing will ever finish, so nothing of the attempt may stay behind.
        pdf_extract_job_.clear();
        // The dialog goes first, so the job's destroyed signal has no dialog left to schedule for
        // deletion.
        delete dialog;
        delete job;
        prompts_.message(&window_, QMessageBox::Information, title,
                         pdf_extract_error_text(EDITOR_ERR_EXCEPTION), QMessageBox::Ok,
                         QMessageBox::Ok);
    }
}

// Ends the attempt before its outcome is shown. A cancel in the dialog outranks rc: a job that
// succeeded just as Cancel was clicked is passed on as EDITOR_ERR_CANCELLED without its result and
// with preempted false, so it ends without a message.
void PdfExtraction::finish_pdf_extract(PdfExtractJob* job, QProgressDialog* dialog,
                                       const QString& source_path, int rc,
                                       OwnedRichResultPtr result, bool preempted,
                                       DecodedImagesPtr images) {
    // Has to be read before reset(), which clears the cancelled state.
    const bool cancelled = dialog != nullptr && dialog->wasCanceled();
    if (dialog != nullptr) {
        dialog->reset();
        dialog->hide();
        dialog->deleteLater();
    }
    // Deleted later because this runs from the job's own finished signal, and the sender must
    // outlive its emission.
    job->deleteLater();
    // Cleared before any question, so that a new extraction may start while one is open.
    if (pdf_extract_job_ == job) pdf_extract_job_.clear();
    if (cancelled)
        on_pdf_extract_finished(source_path, EDITOR_ERR_CANCELLED, nullptr, false,
                                std::move(images));
    else
        on_pdf_extract_finished(source_path, rc, std::move(result), preempted, std::move(images));
}

void PdfExtraction::on_pdf_extract_finished(const QString& source_path, int rc,
                                            OwnedRichResultPtr result, bool preempted,
                                            DecodedImagesPtr images) {
    const QString title = MainWindow::tr("PDF");
    // A cancel by the user ends silently; only a stop on behalf of another window is explained.
    if (rc == EDITOR_ERR_CANCELLED) {
        if (preempted)
            prompts_.message(&window_, QMessageBox::Information, title,
                             MainWindow::tr("Extraction was stopped because another window "
                                            "needed the PDF plugin. Click Extract to try again."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Success with neither text nor resources counts as a failure. As rc is then EDITOR_OK, the
    // message is taken from EDITOR_ERR_INVALID.
    if (rc != EDITOR_OK || !result ||
        (result->record().body_size == 0 && result->record().resource_count == 0)) {
        prompts_.message(&window_, QMessageBox::Information, title,
                         pdf_extract_error_text(rc != EDITOR_OK ? rc : EDITOR_ERR_INVALID),
                         QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    const std::vector<std::string> warnings = result->warnings();
    // Asked before a tab exists, with Cancel as the default, so any answer but Ok leaves the
    // window as it was.
    if (const std::optional<int> pages = images_only_count(warnings)) {
        const QMessageBox::StandardButton answer = prompts_.message(
            &window_, QMessageBox::Question, title,
            MainWindow::tr("The PDF has no text layer. Only its images will be extracted "
                           "(%n page(s)).",
                           nullptr, *pages),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
    }

    // Looked up afresh, not carried over from the start of the extraction. Without a reader the
    // codec is null and the tab is still built from the result.
    const editor::PluginManager::LoadedPlugin* reader = plugins_.rich_reader_for(kPdfExtension);
    PluginRichCodec* codec =
        reader != nullptr ? MainWindow::rich_codec_for(*reader, QString::fromLatin1(kPdfExtension))
                          : nullptr;
    auto* tab = new RichEditorWidget(codec, plugins_, &window_);
    tab->load_from_result(result->content(), images ? images.get() : nullptr);
    // Untitled and modified: the name is the source's, so the window never calls it "[Untitled]".
    const QString name = QFileInfo(source_path).completeBaseName() + QStringLiteral(".pdf");
    // The name keeps all but the last suffix: "/a/report.v2.PDF" gives "report.v2.pdf".
    tab->set_title(name);
    const int index = window_.tabs()->addTab(tab, name);
    window_.tabs()->setCurrentIndex(index);
    window_.wire_tab(tab);
    window_.update_tab_label(tab);
    window_.update_title();
    window_.update_export_action();

    // Shown after the tab is in place, one line for each code, the images-only one included.
    if (warnings.empty()) return;
    QStringList lines;
    for (const std::string& code : warnings) lines << rich_warning_text(code);
    prompts_.detailed_message(
        &window_, QMessageBox::Information, title,
        MainWindow::tr("Extracted with %n warning(s).", nullptr, int(warnings.size())),
        lines.join(QLatin1Char('\n')), QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace qel_app
