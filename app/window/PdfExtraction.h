#pragma once

// A PDF turned into an editable rich tab, one extraction at a time per window: the file read, the
// job started on its own thread with a progress dialog that appears only when the work lasts, and
// the result handed over into a new untitled rich tab with the questions and messages of every
// outcome, a stop for another window's more urgent call included.

#include <QPointer>
#include <QString>

#include "app/search/OwnedRichResult.h"
#include "app/viewers/PdfExtractJob.h"

class QProgressDialog;

namespace editor {
class PluginManager;
}

namespace qel_app {

class MainWindow;
class WindowNeighbours;
class WindowPrompts;

class PdfExtraction {
  public:
    PdfExtraction(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours,
                  editor::PluginManager& plugins);
    // A job still running is cancelled and joined.
    ~PdfExtraction();

    void on_pdf_extract(const QString& source_path, bool with_images);
    void on_pdf_extract_finished(const QString& source_path, int rc, OwnedRichResultPtr result,
                                 bool preempted, DecodedImagesPtr images);
    // Deletes a running job, which waits for its thread; its dialog goes with it.
    void stop();
    PdfExtractJob* job() const { return pdf_extract_job_.data(); }

  private:
    void finish_pdf_extract(PdfExtractJob* job, QProgressDialog* dialog,
                            const QString& source_path, int rc, OwnedRichResultPtr result,
                            bool preempted, DecodedImagesPtr images);

    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    editor::PluginManager& plugins_;
    QPointer<PdfExtractJob> pdf_extract_job_;
};

}  // namespace qel_app
