// The extraction job against a fixture rich reader with slow pages: cancel while waiting at the
// gate, preemption by an interactive request and a cancel beating it, deletion mid-read, one
// thread however often it is started, failure codes passed through, and resources decoded in
// their order with nulls in place; then the real PDF plug-in on the R manuals.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/viewers/PdfExtractJob.h"
#include "editor/PluginGate.h"
#include "editor/PluginManager.h"
#include "tests/app/editor/SaveTestSupport.h"
#include "tests/app/QtTryChecks.h"

using namespace qel_app;
using editor::PluginGate;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

namespace {

// Owns the name and bytes that `read_ex` hands out by pointer, so an instance must stay put and
// unchanged until the job has copied or decoded what it needs.
struct Resource {
    std::string name;
    const char* mime;  // may be null
    QByteArray bytes;
};

// What the fixture reader does: pages of page_ms each, polling the cancel test every 5 ms and
// reporting progress after each page, then `status` with the resources.
struct ReaderPlan {
    // The defaults give a read with no delay that succeeds; a test raises `page_ms` only when it
    // has to catch the read half way.
    int pages = 3;
    int page_ms = 0;
    int32_t status = EDITOR_OK;
    std::vector<Resource> resources;
    std::function<void()> on_cancel;  // runs on the job's thread before -10 is returned
};

// A plain global with no lock: tests fill it before `start()` and leave it alone while the job's
// thread may be reading it.
ReaderPlan g_reader;
// Counted on entry to `read_ex`, so zero proves the reader was never called, even if the job
// reported an error.
std::atomic<int> g_reads{0};
std::atomic<bool> g_reading{false};
// Holds the flags of the latest read. `SetUp` does not clear it, so check it only after a read in
// the same test.
std::atomic<uint32_t> g_flags{0};
std::atomic<int> g_pdf_extract_job_releases{0};

// One allocation behind one result. The body, the resource array and the warnings live here, while
// the resource entries still point into `g_reader`.
struct Held {
    std::string body = "<p>extracted</p>";
    std::vector<EditorRichResource> resources;
    std::vector<const char*> warnings{"images_only:1"};
};

// Blanks the record after the delete, so it keeps no pointer to freed memory and its `release` is
// null afterwards.
void release_result(EditorRichResult* result) {
    ++g_pdf_extract_job_releases;
    delete static_cast<Held*>(static_cast<void*>(result->package));
    *result = EditorRichResult{};
}

// Walks the pages first and looks at `status` last, so even a planned failure reports progress for
// every page. On failure or cancel `out` is untouched and there is nothing to release.
int32_t read_ex(const uint8_t*, uint64_t, const EditorRichReadOptions* options,
                EditorRichResult* out) {
    ++g_reads;
    g_reading = true;
    g_flags = options->flags;
    // A null callback counts as not cancelled, which lets the reader run with no cancel test at
    // all.
    const auto cancelled = [&] {
        return options->is_cancelled != nullptr && options->is_cancelled(options->user) != 0;
    };
    for (int page = 0; page < g_reader.pages; ++page) {
        // The bound is inclusive so that a page of 0 ms still polls once, without sleeping. With
        // `page_ms` 10 the passes are 0, 5 and 10: three polls and three sleeps, at least 15 ms a
        // page.
        for (int ms = 0; ms <= g_reader.page_ms; ms += 5) {
            if (cancelled()) {
                // Runs before the return, so a user cancel made here is already set when the job
                // receives the cancelled code and decides whether it was preempted.
                if (g_reader.on_cancel) g_reader.on_cancel();
                // Cleared on this exit as well as on the normal one; the deletion test reads it to
                // tell whether the thread is still inside the reader.
                g_reading = false;
                return EDITOR_ERR_CANCELLED;
            }
            if (g_reader.page_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (options->progress != nullptr)
            options->progress(options->user, page + 1, g_reader.pages);
    }
    g_reading = false;
    if (g_reader.status != EDITOR_OK) return g_reader.status;
    // On the heap because the result outlives this call; `release_result` frees it through
    // `package`.
    auto* held = new Held;
    for (const Resource& r : g_reader.resources)
        held->resources.push_back({r.name.c_str(), r.mime,
                                   reinterpret_cast<const uint8_t*>(r.bytes.constData()),
                                   uint64_t(r.bytes.size())});
    out->kind = EDITOR_RICH_HTML;
    out->body = reinterpret_cast<uint8_t*>(held->body.data());
    out->body_size = held->body.size();
    out->image_scheme = "pdf";
    // Taken only after the loop has added every entry, since a growing vector would move its
    // storage and leave this pointer behind.
    out->resources = held->resources.data();
    out->resource_count = held->resources.size();
    out->warnings = held->warnings.data();
    out->warning_count = held->warnings.size();
    // The record's spare blob field carries the allocation to free.
    out->package = static_cast<uint8_t*>(static_cast<void*>(held));
    out->release = release_result;
    return EDITOR_OK;
}

// Fails on purpose: a job that chose this entry over `read_ex` would report an invalid file in the
// tests that expect success.
int32_t read_plain(const uint8_t*, uint64_t, EditorRichResult*) {
    return EDITOR_ERR_INVALID;
}

// The value-initialised record leaves both read entries null unless `with_entries` is set. `id` is
// kept as a bare pointer, so pass a string literal.
EditorPluginInfo reader_info(const char* id, bool with_entries) {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = id;
    info.capabilities = EDITOR_CAP_RICH_READER;
    if (with_entries) {
        info.rich_read = read_plain;
        info.rich_read_ex = read_ex;
    }
    return info;
}

const EditorPluginInfo kReaderInfo = reader_info("test.rich.pages", true);
// The same object is given to the job and to `PluginGate`, which is how a test's ticket and the
// job's own request meet at one gate.
const LoadedPlugin kReader{nullptr, &kReaderInfo, {}};
const EditorPluginInfo kEmptyInfo = reader_info("test.rich.none", false);
const LoadedPlugin kNoEntries{nullptr, &kEmptyInfo, {}};

// Packs everything in one `deflate` call. That works because `deflateBound` sizes the output for
// the worst case, so `Z_FINISH` reaches the stream's end without a second buffer.
QByteArray gzip(const QByteArray& plain) {
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own, as an svgz file needs.
    EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    return bytes;
}

// One bit per pixel keeps the large pictures cheap to build: 8000 x 4000 takes 1,000 bytes a row,
// 4,000,000 in all, against 128,000,000 at four bytes a pixel.
QByteArray mono_png(int w, int h) {
    QImage image(w, h, QImage::Format_Mono);
    image.fill(1);
    return png_of(image);
}

// Used both plain and gzipped. The fill `#c03` is short for `#cc0033`, the colour the order test
// looks for inside the drawing.
const char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
    "<rect width=\"40\" height=\"20\" fill=\"#c03\"/></svg>";

// The resources in order, with whether each decodes.
struct Resources {
    std::vector<Resource> list;
    std::vector<bool> decodes;
};

// Built once and kept for the whole program, so tests may hold pointers to its names and bytes.
// The order matters: tests address entries 0, 1, 2 and 5 by index.
const Resources& resource_table() {
    static const Resources table = [] {
        Resources t;
        QImage small(3, 2, QImage::Format_RGBA8888);
        small.fill(QColor(1, 2, 3, 200));
        // The single way in, so that both vectors grow together and index i means the same
        // resource in each.
        const auto add = [&t](const char* name, const char* mime, QByteArray bytes, bool ok) {
            t.list.push_back({name, mime, std::move(bytes)});
            t.decodes.push_back(ok);
        };
        add("a.png", "image/png", png_of(small), true);
        add("drawing", "image/png", QByteArray(kSvg), true);  // SVG under a raster label
        // Neither a MIME type nor plain SVG text is there to help: the compressed drawing has to
        // be recognised without a label.
        add("drawing.svgz", nullptr, gzip(QByteArray(kSvg)), true);
        add("junk", "image/jpeg", QByteArray("not a picture at all"), false);
        // Expands to 64 << 20 = 67,108,864 spaces from a small gzip stream, and must come back as
        // a null image rather than fail the whole result.
        add("bomb.svgz", "image/svg+xml", gzip(QByteArray(64 << 20, ' ')), false);
        // This and the next entry sit on either side of the size limit: 32,000,000 pixels decode,
        // while one more column, 32,004,000 pixels, does not.
        add("8000x4000.png", "image/png", mono_png(8000, 4000), true);
        add("8001x4000.png", "image/png", mono_png(8001, 4000), false);
        add("empty", "image/png", QByteArray(), false);
        return t;
    }();
    return table;
}

class PdfExtractJobTest : public ::testing::Test {
  protected:
    // The fixture's state is global, so each test starts from the default plan and zeroed counters
    // whatever ran before it.
    void SetUp() override {
        g_reader = ReaderPlan{};
        g_reads = 0;
        g_pdf_extract_job_releases = 0;
        g_reading = false;
    }
    // Also drops `on_cancel`, which may hold a reference to a job local to the test that has just
    // ended.
    void TearDown() override { g_reader = ReaderPlan{}; }

    // Waits for the one finished signal of a job and returns its arguments.
    struct Finished {
        int rc = 1;
        OwnedRichResultPtr result;
        bool preempted = false;
        DecodedImagesPtr images;
        int count = 0;
    };
    // Stores by reference, so `out` must still be alive when the signal arrives. The old count is
    // read before the assignment replaces it, so a second signal shows as 2 instead of passing
    // unseen.
    static void watch(PdfExtractJob& job, Finished& out) {
        QObject::connect(
            &job, &PdfExtractJob::finished, &job,
            [&out](int rc, OwnedRichResultPtr result, bool preempted, DecodedImagesPtr images) {
                out = Finished{rc, std::move(result), preempted, std::move(images), out.count + 1};
            });
    }
};

TEST_F(PdfExtractJobTest, CancelWhileWaitingAtTheGate) {
    // The test holds the gate itself, so the job cannot get past waiting until `leave` below.
    PluginGate::Ticket viewer = PluginGate::enter(kReader, PluginGate::Kind::top);
    PdfExtractJob job(&kReader, QByteArray("%PDF-1.7"), false);
    Finished done;
    watch(job, done);
    job.start();
    QTRY_VERIFY(PluginGate::priority_waiting(kReader));
    // Cancelled while the ticket is still held, so the finish that follows can only come from the
    // cancel and not from the job getting its turn.
    job.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 5000);
    PluginGate::leave(viewer);
    EXPECT_EQ(EDITOR_ERR_CANCELLED, done.rc);
    EXPECT_FALSE(done.preempted);
    EXPECT_FALSE(done.result);
    EXPECT_FALSE(done.images);
    EXPECT_EQ(0, g_reads.load());
}

// An interactive request waiting at the gate stops the read: preempted, unless the user also
// cancelled, which always wins.
TEST_F(PdfExtractJobTest, TopPriorityRequestPreemptsAndCancelBeatsIt) {
    for (const bool user_cancels : {false, true}) {
        SCOPED_TRACE(user_cancels ? "user cancels too" : "preempted");
        g_reader = ReaderPlan{};
        // At 15 ms or more a page, 400 pages need at least 6 seconds. The 5 second wait below
        // therefore fails if the read is not stopped early.
        g_reader.pages = 400;
        g_reader.page_ms = 10;
        PdfExtractJob job(&kReader, QByteArray("%PDF-1.7"), true);
        // Cancels at the tightest moment: the interactive request has already stopped the reader,
        // but the job has not yet seen the return code.
        if (user_cancels) g_reader.on_cancel = [&job] { job.cancel(); };
        Finished done;
        watch(job, done);
        QSignalSpy progress(&job, &PdfExtractJob::progress);
        job.start();
        // The first progress report proves the job is through the gate and reading; a request made
        // sooner could simply get in ahead of it.
        ASSERT_TRUE(progress.wait(5000));
        std::atomic<bool> interactive_done{false};
        // Needs its own thread because `enter` blocks until the job leaves, while this thread must
        // keep running events to receive `finished`.
        std::thread interactive([&] {
            PluginGate::leave(PluginGate::enter(kReader, PluginGate::Kind::top));
            interactive_done = true;
        });
        QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 5000);
        interactive.join();
        EXPECT_TRUE(interactive_done.load());
        EXPECT_EQ(EDITOR_ERR_CANCELLED, done.rc);
        EXPECT_EQ(!user_cancels, done.preempted);
        EXPECT_FALSE(done.result);
        EXPECT_FALSE(done.images);
        // The job's last constructor argument asks for images and reaches the reader as this flag;
        // with false the flags are 0, as `StartTwiceRunsOneThread` checks.
        EXPECT_EQ(EDITOR_RICH_READ_IMAGES, g_flags.load());
        EXPECT_LT(progress.last().at(0).toUInt(), 400u);
    }
}

TEST_F(PdfExtractJobTest, DeleteMidReadJoinsAndNoSignalFollows) {
    g_reader.pages = 1000;
    g_reader.page_ms = 10;
    int finished = 0;
    int progress_after = 0;
    bool deleted = false;
    // The receiver outlives the job, so a call delivered after the delete would still be counted
    // instead of vanishing with its receiver.
    QObject context;
    auto* job = new PdfExtractJob(&kReader, QByteArray("%PDF-1.7"), false);
    QObject::connect(job, &PdfExtractJob::finished, &context, [&] { ++finished; });
    // Reports before the delete are expected, so only those arriving afterwards are counted.
    QObject::connect(job, &PdfExtractJob::progress, &context, [&] {
        if (deleted) ++progress_after;
    });
    QSignalSpy progress(job, &PdfExtractJob::progress);
    job->start();
    ASSERT_TRUE(progress.wait(5000));
    // Pages keep reporting while the GUI thread is busy here, so posted calls are in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    delete job;
    deleted = true;
    EXPECT_FALSE(g_reading.load());  // the thread ended inside the destructor
    // Runs the event loop, which gives any call still queued at the delete its chance to arrive
    // before the counters are checked.
    QTest::qWait(100);
    EXPECT_EQ(0, finished);
    EXPECT_EQ(0, progress_after);
    EXPECT_EQ(1, g_reads.load());
}

TEST_F(PdfExtractJobTest, StartTwiceRunsOneThread) {
    g_reader.pages = 5;
    g_reader.page_ms = 5;
    PdfExtractJob job(&kReader, QByteArray("%PDF-1.7"), false);
    Finished done;
    watch(job, done);
    QSignalSpy progress(&job, &PdfExtractJob::progress);
    job.start();
    // Comes while the first run is under way; the third call, further down, comes after it has
    // finished. Neither may start another read.
    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 5000);
    job.start();
    // Time for a wrongly started thread to show itself: `g_reads` goes up as soon as the reader is
    // entered, so the read need not finish.
    QTest::qWait(50);
    EXPECT_EQ(1, done.count);
    EXPECT_EQ(1, g_reads.load());
    EXPECT_EQ(EDITOR_OK, done.rc);
    ASSERT_EQ(5, progress.count());
    EXPECT_EQ(5u, progress.last().at(0).toUInt());
    EXPECT_EQ(5u, progress.last().at(1).toUInt());
    EXPECT_EQ(0u, g_flags.load());
}

TEST_F(PdfExtractJobTest, FailuresPassThroughWithNothingElse) {
    // `status` is what the fixture reader returns and `rc` what the job must report. They differ
    // in the last two rows, where the reader is never reached and the job supplies the code
    // itself.
    struct Case {
        const char* name;
        const LoadedPlugin* plugin;
        int32_t status;
        int rc;
    };
    const Case cases[] = {
        {"not a PDF", &kReader, EDITOR_ERR_INVALID, EDITOR_ERR_INVALID},
        {"encrypted", &kReader, EDITOR_ERR_ENCRYPTED, EDITOR_ERR_ENCRYPTED},
        {"out of memory", &kReader, EDITOR_ERR_NO_MEMORY, EDITOR_ERR_NO_MEMORY},
        {"no rich read entry", &kNoEntries, EDITOR_OK, EDITOR_ERR_NO_ENTRY},
        {"no plug-in: the thread throws", nullptr, EDITOR_OK, EDITOR_ERR_EXCEPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reader.status = c.status;
        PdfExtractJob job(c.plugin, QByteArray("%PDF-1.7"), false);
        Finished done;
        watch(job, done);
        job.start();
        QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 5000);
        EXPECT_EQ(c.rc, done.rc);
        EXPECT_FALSE(done.result);
        EXPECT_FALSE(done.images);
        EXPECT_FALSE(done.preempted);
    }
    // The gate was left on every path: an interactive request gets in at once.
    PluginGate::leave(PluginGate::enter(kReader, PluginGate::Kind::top));
}

// The result is a copy the plug-in's record no longer backs, and every resource has its entry.
TEST_F(PdfExtractJobTest, ResultAndImagesKeepTheResourceOrder) {
    // The plan gets its own copy of the list, while the table stays as the reference to compare
    // with.
    const Resources& table = resource_table();
    g_reader.resources = table.list;
    PdfExtractJob job(&kReader, QByteArray("%PDF-1.7"), true);
    Finished done;
    watch(job, done);
    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 20000);
    ASSERT_EQ(EDITOR_OK, done.rc);
    // Checked before the record is read: the plug-in's allocation is already gone, so the body,
    // warnings and names below must come from the job's copy.
    EXPECT_EQ(1, g_pdf_extract_job_releases.load());
    ASSERT_TRUE(done.result);
    ASSERT_TRUE(done.images);
    const EditorRichResult& record = done.result->record();
    EXPECT_EQ(std::string("<p>extracted</p>"),
              std::string(reinterpret_cast<const char*>(record.body), record.body_size));
    EXPECT_EQ(std::vector<std::string>{"images_only:1"}, done.result->warnings());
    ASSERT_EQ(table.list.size(), record.resource_count);
    ASSERT_EQ(table.list.size(), done.images->size());
    for (size_t i = 0; i < table.list.size(); ++i) {
        SCOPED_TRACE(table.list[i].name);
        EXPECT_EQ(table.list[i].name, record.resources[i].name);
        // A resource that fails to decode keeps its place as a null image, so an index into the
        // resources is also an index into the images.
        EXPECT_EQ(table.decodes[i], !done.images->at(i).isNull());
    }
    EXPECT_EQ(QSize(3, 2), done.images->at(0).size());
    // The alpha of 200 must survive along with the colours, so a decoder that flattened or
    // premultiplied the pixel would fail here.
    EXPECT_EQ(QColor(1, 2, 3, 200), done.images->at(0).pixelColor(0, 0));
    EXPECT_EQ(QColor(0xcc, 0x00, 0x33), done.images->at(1).pixelColor(5, 5));
    // The gzipped drawing must come out at the same size as the plain one.
    EXPECT_EQ(done.images->at(1).size(), done.images->at(2).size());
    EXPECT_EQ(QSize(8000, 4000), done.images->at(5).size());
}

TEST_F(PdfExtractJobTest, DecodingStopsOnCancel) {
    const Resources& table = resource_table();
    std::vector<EditorRichResource> resources;
    for (const Resource& r : table.list)
        resources.push_back({r.name.c_str(), r.mime,
                             reinterpret_cast<const uint8_t*>(r.bytes.constData()),
                             uint64_t(r.bytes.size())});
    EditorRichResult record{};
    record.resources = resources.data();
    record.resource_count = resources.size();
    // Set before the call, so decoding must give up with a null pointer. An empty record gives an
    // empty list instead, which lets callers tell cancelled from nothing to decode.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(decode_rich_images(record, &cancel));
    cancel = false;
    const DecodedImagesPtr images = decode_rich_images(record, &cancel);
    ASSERT_TRUE(images);
    EXPECT_EQ(resources.size(), images->size());
    EditorRichResult none{};
    ASSERT_TRUE(decode_rich_images(none, nullptr));
    EXPECT_TRUE(decode_rich_images(none, nullptr)->empty());

    // The cap on a result's pixels: the picture that would pass it is null, the rest and the
    // indexes stay.
    int64_t total = 0;
    // Ends as the index of the last picture that decodes, which is 5 in this table because 6 and 7
    // are null.
    size_t last = 0;
    for (size_t i = 0; i < images->size(); ++i) {
        if (images->at(i).isNull()) continue;
        total += int64_t(images->at(i).sizeInBytes());
        last = i;
    }
    ASSERT_GT(total, 0);
    // A cap equal to the total lets every picture in, so the limit is inclusive. One byte less is
    // first exceeded when the last picture is added, so that one alone turns null.
    const DecodedImagesPtr whole = decode_rich_images(record, nullptr, total);
    const DecodedImagesPtr short_by_one = decode_rich_images(record, nullptr, total - 1);
    ASSERT_TRUE(whole && short_by_one);
    ASSERT_EQ(images->size(), short_by_one->size());
    for (size_t i = 0; i < images->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images->at(i).isNull(), whole->at(i).isNull());
        EXPECT_EQ(images->at(i).isNull() || i == last, short_by_one->at(i).isNull());
    }
}

// The real PDF plug-in: every page reported, up to pdfinfo's count.
TEST_F(PdfExtractJobTest, RealPluginReadsTheRManuals) {
    QEL_REQUIRE_TEST_DATA("r-doc-pdf", manuals);
    // Declared outside the loop so that the loaded plug-in is there for both jobs.
    editor::PluginManager plugins;
    const LoadedPlugin* pdf =
        plugins.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_pdf.so");
    ASSERT_NE(nullptr, pdf);
    for (const char* name : {"R-FAQ.pdf", "R-intro.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = manuals + "/" + name;
        QProcess info;
        info.start("pdfinfo", {path});
        ASSERT_TRUE(info.waitForFinished(30000));
        uint pages = 0;
        // "Pages:" is six characters long, so `mid(6)` leaves the padded number and `trimmed`
        // strips the padding before the conversion.
        for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
            if (line.startsWith("Pages:")) pages = line.mid(6).trimmed().toUInt();
        // Catches output without a page line, which would leave 0 and make the comparisons below
        // meaningless.
        ASSERT_GT(pages, 0u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        PdfExtractJob job(pdf, file.readAll(), true);
        Finished done;
        watch(job, done);
        uint last_done = 0;
        uint last_total = 0;
        QObject::connect(&job, &PdfExtractJob::progress, &job, [&](uint d, uint t) {
            // The same page may be reported twice, but the count must not go back.
            EXPECT_GE(d, last_done);
            last_done = d;
            last_total = t;
        });
        job.start();
        QTRY_COMPARE_WITH_TIMEOUT(done.count, 1, 300000);
        EXPECT_EQ(EDITOR_OK, done.rc);
        EXPECT_EQ(pages, last_total);
        EXPECT_EQ(pages, last_done);
        ASSERT_TRUE(done.result);
        ASSERT_TRUE(done.images);
        EXPECT_GT(done.result->record().body_size, 10'000u);
        ASSERT_EQ(done.result->record().resource_count, done.images->size());
        // Unlike the fixture's table, every picture in these manuals is expected to decode.
        for (const QImage& image : *done.images) EXPECT_FALSE(image.isNull());
    }
}

}  // namespace
