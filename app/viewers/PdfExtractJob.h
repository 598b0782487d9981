#pragma once

// Turns one PDF into a rich document on a thread of its own. The thread holds the PDF plug-in's
// gate at the high priority only while the plug-in reads, and gives the plug-in up as soon as an
// interactive request waits for it (preemption, told apart from a user's cancel). Results come
// back to the GUI thread only as queued calls that find the job gone once it was deleted.

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/search/OwnedRichResult.h"
#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"

namespace qel_app {

// One image per resource of a rich result, in its order; a null image where a resource did not
// decode or passed a cap.
using DecodedImagesPtr = std::shared_ptr<std::vector<QImage>>;

// Resources are outside input: caps per picture and per result.
inline constexpr int64_t kMaxResourceImagePixels = 32'000'000;
inline constexpr int64_t kMaxDecodedResultBytes = int64_t(1) << 30;

// Decodes every resource of the record (SVG, also gzip compressed, by the document image rule,
// everything else by Qt's readers); null when `cancel` was set before the last resource. A
// picture that would take the result's pixels past `max_result_bytes` is null.
DecodedImagesPtr decode_rich_images(const EditorRichResult& record,
                                    const std::atomic<bool>* cancel,
                                    int64_t max_result_bytes = kMaxDecodedResultBytes);

class PdfExtractJob : public QObject {
    Q_OBJECT

  public:
    PdfExtractJob(const editor::PluginManager::LoadedPlugin* plugin, QByteArray bytes,
                  bool with_images, QObject* parent = nullptr);
    // Cancels and waits for the thread; the GUI thread's call.
    ~PdfExtractJob() override;

    // Starts the thread once; later calls do nothing. Throws std::system_error when no thread
    // can be made.
    void start();
    // Safe from any thread.
    void cancel();

  signals:
    void progress(uint done, uint total);
    // Once per started job, on the GUI thread, unless the job was deleted first.
    void finished(int rc, qel_app::OwnedRichResultPtr result, bool preempted,
                  qel_app::DecodedImagesPtr images);

  private:
    struct Capture;
    static void run_extraction(Capture capture);

    const editor::PluginManager::LoadedPlugin* plugin_;
    QByteArray bytes_;
    int with_images_;
    // Shared with the thread and its callbacks, so they never read a freed job.
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::thread thread_;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::OwnedRichResultPtr)
Q_DECLARE_METATYPE(qel_app::DecodedImagesPtr)
