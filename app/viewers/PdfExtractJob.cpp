/*
 * Reads one PDF through a plug-in on a worker thread, decodes the result's pictures there too, and
 * hands both back to the GUI thread in a single signal. start copies what the worker needs into a
 * capture. The worker then enters the gate, calls the plug-in, copies its record, releases it,
 * leaves the gate and only then decodes. Job and worker share the cancel flag, and progress and
 * the outcome travel back as queued calls. Success, cancel, preemption and exceptions all end at
 * the same post, told apart by the result code and the preempted flag.
 */
#include "app/viewers/PdfExtractJob.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "app/rich/RichImages.h"
#include "common/BoundedImage.h"
#include "editor/PluginGate.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

namespace {

constexpr qsizetype kSvgSniffBytes = 512;

// Gzip data counts as SVG whatever its type says, because a compressed SVG cannot be sniffed for
// its tag. A wrong guess costs one failed decode, after which decode_resource tries the raster
// way.
bool is_svg_resource(const QByteArray& bytes, const QString& mime) {
    if (mime.compare(QLatin1String("image/svg+xml"), Qt::CaseInsensitive) == 0) return true;
    if (is_gzip(bytes)) return true;
    return bytes.left(kSvgSniffBytes).toLower().contains("<svg");
}

// The sides are widened before multiplying: 70000 by 70000 is 4.9 billion and would overflow an
// int. Exactly 32,000,000 pixels still pass. An invalid size, as from a header that names none, is
// not over the cap, so the decoded image has to be checked again.
bool over_pixel_cap(QSize size) {
    return size.isValid() &&
           int64_t(size.width()) * int64_t(size.height()) > kMaxResourceImagePixels;
}

// Qt's readers, gzip data inflated under the cap first; a picture whose header already names
// more pixels than the cap is not decoded at all.
QImage decode_raster(const QByteArray& bytes) {
    if (!is_gzip(bytes)) {
        // QBuffer takes a pointer to a non-const array; this copy only shares the bytes.
        QByteArray view = bytes;
        QBuffer buffer(&view);
        if (!buffer.open(QIODevice::ReadOnly)) return QImage();
        QImageReader reader(&buffer);
        if (over_pixel_cap(reader.size())) return QImage();
    }
    return decode_bounded_image(bytes);
}

QImage decode_resource(const QByteArray& bytes, const QString& mime) {
    if (is_svg_resource(bytes, mime)) {
        QImage svg = decode_image_bytes(bytes);
        if (!svg.isNull()) return svg;
    }
    return decode_raster(bytes);
}

// Frees the gate on every way out of the read.
struct GateLeave {
    // Must be a ticket that enter really gave, so the null case is handled before this is built.
    editor::PluginGate::Ticket ticket;
    ~GateLeave() { editor::PluginGate::leave(ticket); }
};

// Releases the plug-in's record on every way out, a throwing copy included.
struct RecordRelease {
    // The record starts zeroed, so release stays null when the plug-in never filled it in.
    EditorRichResult& record;
    ~RecordRelease() {
        if (record.release != nullptr) record.release(&record);
    }
};

// The call runs later, in the application object's thread. A check that the job still exists
// belongs inside the call, since the job can be deleted between posting and running.
template <typename F>
void post_to_gui(F&& call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(call),
                              Qt::QueuedConnection);
}

// A negative count becomes 0; a plain cast would turn -1 into 4294967295.
uint count_of(int32_t n) {
    return n < 0 ? 0u : static_cast<uint>(n);
}

void register_meta_types() {
    // The static runs its initializer once, even with several jobs. Queued connections can carry
    // these argument types only when they are registered.
    static const bool done = [] {
        qRegisterMetaType<OwnedRichResultPtr>("qel_app::OwnedRichResultPtr");
        qRegisterMetaType<DecodedImagesPtr>("qel_app::DecodedImagesPtr");
        return true;
    }();
    (void)done;
}

}  // namespace

DecodedImagesPtr decode_rich_images(const EditorRichResult& record,
                                    const std::atomic<bool>* cancel,
                                    int64_t max_result_bytes) {
    auto images = std::make_shared<std::vector<QImage>>();
    // A null array counts as no resources and gives an empty, non-null vector, so it is not
    // mistaken for a cancel.
    const uint64_t count = record.resources != nullptr ? record.resource_count : 0;
    images->reserve(count);
    int64_t decoded_bytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Checked between pictures only: one already being decoded runs to its end.
        if (cancel != nullptr && cancel->load()) return nullptr;
        const EditorRichResource& resource = record.resources[i];
        const QString mime =
            resource.mime != nullptr ? QString::fromUtf8(resource.mime) : QString();
        QImage image;
        // A size beyond qsizetype would turn negative in the cast below.
        if (resource.data != nullptr && resource.size > 0 &&
            resource.size <= uint64_t(std::numeric_limits<qsizetype>::max())) {
            // The array borrows the record's memory without copying, so it must not outlive the
            // record.
            const QByteArray bytes = QByteArray::fromRawData(
                reinterpret_cast<const char*>(resource.data), qsizetype(resource.size));
            image = decode_resource(bytes, mime);
        }
        if (!image.isNull()) {
            // The pixel cap is checked again because an SVG, gzip data or a header without a size
            // got here unchecked. A dropped picture uses none of the budget, so a later one may
            // still fit: with a budget of 100, sizes 60, 50 and 30 keep the first and the third.
            if (over_pixel_cap(image.size()) ||
                decoded_bytes + int64_t(image.sizeInBytes()) > max_result_bytes)
                image = QImage();
            else
                decoded_bytes += int64_t(image.sizeInBytes());
        }
        images->push_back(std::move(image));
    }
    return images;
}

// All the worker gets, held by value so that it never reads the job's members. The plug-in is a
// bare pointer and must stay loaded until the thread has ended.
struct PdfExtractJob::Capture {
    const editor::PluginManager::LoadedPlugin* plugin;
    QByteArray bytes;
    int with_images;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    QPointer<PdfExtractJob> job;
};

PdfExtractJob::PdfExtractJob(const editor::PluginManager::LoadedPlugin* plugin, QByteArray bytes,
                             bool with_images, QObject* parent)
    : QObject(parent),
      plugin_(plugin),
      bytes_(std::move(bytes)),
      with_images_(with_images ? 1 : 0),
      cancel_flag_(std::make_shared<std::atomic<bool>>(false)) {
    register_meta_types();
}

PdfExtractJob::~PdfExtractJob() {
    // The flag goes first, or the join would wait for the whole read. Joining here cannot deadlock
    // on the GUI thread, since the worker only posts to it.
    cancel_flag_->store(true);
    if (thread_.joinable()) thread_.join();
}

void PdfExtractJob::start() {
    // A thread that has finished stays joinable until the destructor joins it, so a job cannot be
    // run a second time.
    if (thread_.joinable()) return;
    Capture capture{plugin_, bytes_, with_images_, cancel_flag_, QPointer<PdfExtractJob>(this)};
    thread_ = std::thread(&PdfExtractJob::run_extraction, std::move(capture));
}

void PdfExtractJob::cancel() {
    cancel_flag_->store(true);
}

void PdfExtractJob::run_extraction(Capture capture) {
    const std::shared_ptr<std::atomic<bool>> flag = capture.cancel_flag;
    int rc = EDITOR_ERR_EXCEPTION;
    OwnedRichResultPtr result;
    DecodedImagesPtr images;
    bool preempted = false;
    try {
        if (capture.plugin == nullptr) throw std::invalid_argument("no plug-in");
        const editor::PluginManager::LoadedPlugin& plugin = *capture.plugin;
        bool marked_preempted = false;
        editor::PluginGate::Ticket ticket = editor::PluginGate::enter(
            plugin, editor::PluginGate::Kind::high, [flag] { return flag->load(); });
        if (ticket == nullptr) {
            rc = EDITOR_ERR_CANCELLED;
        } else {
            // Locals are destroyed in reverse order: the plug-in's record is released first, while
            // the gate is still held, and the gate is left last.
            GateLeave leave{ticket};
            editor::RichReadRequest request;
            request.flags = capture.with_images != 0 ? EDITOR_RICH_READ_IMAGES : 0u;
            // The user's flag is tested first, so a poll that sees it does not mark a preemption.
            // The captured references hold because the request ends with this block.
            request.cancel = [&flag, &plugin, &marked_preempted] {
                if (flag->load()) return true;
                if (editor::PluginGate::top_waiting(plugin)) {
                    marked_preempted = true;
                    return true;
                }
                return false;
            };
            request.progress = [job = capture.job](int32_t done, int32_t total) {
                post_to_gui([job, done, total] {
                    if (job) emit job->progress(count_of(done), count_of(total));
                });
            };
            const auto* data = reinterpret_cast<const uint8_t*>(capture.bytes.constData());
            const std::span<const uint8_t> bytes(data, size_t(capture.bytes.size()));
            EditorRichResult record{};
            RecordRelease release{record};
            rc = editor::call_rich_read(plugin, bytes, request, &record);
            // The copy owns its data, so it stays usable after the plug-in's record is released at
            // the end of this block.
            if (rc == EDITOR_OK)
                result = std::make_shared<const OwnedRichResult>(copy_rich_result(record));
        }
        // Decoding happens after the gate is left, so requests waiting for the plug-in are not
        // held up by pictures.
        if (result) {
            images = decode_rich_images(result->record(), flag.get());
            if (!images) {
                result.reset();
                rc = EDITOR_ERR_CANCELLED;
            }
        }
        // A plug-in that finished although it was asked to stop gives a normal result, not a
        // preemption. The flag is read again so that a user's cancel arriving after the preemption
        // wins.
        preempted = rc == EDITOR_ERR_CANCELLED && marked_preempted && !flag->load();
    } catch (...) {
        rc = EDITOR_ERR_EXCEPTION;
        result.reset();
        images.reset();
        preempted = false;
    }
    try {
        post_to_gui([job = capture.job, rc, result = std::move(result), preempted,
                     images = std::move(images)] {
            if (job) emit job->finished(rc, result, preempted, images);
        });
    } catch (...) {
        // Nothing can reach the GUI thread without memory; the job then never finishes.
    }
}

}  // namespace qel_app
