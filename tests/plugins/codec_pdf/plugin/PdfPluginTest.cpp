// The PDF plug-in's C face: the built module loaded by the host's plug-in manager and read through
// the host's gated call, its entries called directly, and the seams of the static library for the
// exceptions and allocation failures no real input reaches.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PdfBuilder.h"
#include "PdfRichRead.h"
#include "RichTestHost.h"
#include "extract/DecodeContext.h"
#include "extract/PDFParser.h"
#include "image/ImageDecoderFactory.h"

namespace {

using pdftest::PdfBuilder;

// An exception must not leave through the C entries. The noexcept operator looks at the
// declarations at compile time and evaluates nothing, so the null arguments are harmless.
static_assert(noexcept(richtext::rich_read(nullptr, 0, nullptr)));
static_assert(noexcept(richtext::rich_read_ex(nullptr, 0, nullptr, nullptr)));
static_assert(noexcept(richtext::free_rich_result(nullptr)));

const uint8_t* data_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Compares the raw bytes, padding included. The reference is therefore cleared with memset, since
// `{}` need not set the padding.
bool is_zero(const EditorRichResult& r) {
    EditorRichResult zero;
    std::memset(&zero, 0, sizeof zero);
    return std::memcmp(&r, &zero, sizeof r) == 0;
}

std::string three_pages() {
    return pdftest::text_pages({"Alpha one", "Beta two", "Gamma three"});
}

// What page 2 of image_pages holds instead of the image: its /Contents and /Resources values
// and the objects (numbered from 30) they name.
struct PageTwo {
    // Put into the page dictionary as it stands: a reference such as "30 0 R", or a value that is
    // wrong on purpose.
    std::string contents;
    std::string resources;
    // May be left null when the two values name no new objects.
    std::function<void(PdfBuilder&)> objects;
};

// A 2 x 2 grey image drawn large on each page given, with text on none; `page2`, when given,
// stands as page 2.
std::string image_pages(int pages, const std::optional<PageTwo>& page2 = std::nullopt) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Two by two pixels with one 8-bit grey sample each make the 4 bytes of data. All pages refer
    // to this one object, which is what lets the tests expect a single resource.
    b.stream(3, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                "/BitsPerComponent 8",
             std::string("\x10\x80\xC0\xF0", 4));
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // Page i takes objects 10 + 2i and 11 + 2i: three pages use 10 to 15. Ten pages end at 29,
        // so the replacement's numbers from 30 stay free up to there; an eleventh page would take
        // 30 itself.
        const int page = 10 + 2 * i, contents = page + 1;
        kids += std::to_string(page) + " 0 R ";
        // Index 1 is page 2, so a replacement has no effect in a one-page file. The `continue`
        // also passes over the inline image, which is then missing if the replaced page is the
        // last one.
        if (i == 1 && page2) {
            b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                               page2->resources + " /Contents " + page2->contents + " >>");
            if (page2->objects) page2->objects(b);
            continue;
        }
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                       "/XObject << /Im1 3 0 R >> >> /Contents " +
                           std::to_string(contents) + " 0 R >>");
        // The matrix scales the image's unit square to 300 by 300 points with its lower left
        // corner at (100, 300).
        std::string ops = "q 300 0 0 300 100 300 cm /Im1 Do Q";
        // An inline image on the last page: skipped by the extraction, counted.
        if (i == pages - 1) ops += "\nq 10 0 0 10 20 20 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI Q";
        b.stream(contents, "", ops);
    }
    // Written after the loop because the list of kids is complete only then.
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    return b.build();
}

// The host's callbacks for direct calls; exceptions thrown here cross the C face on purpose.
struct Callbacks {
    int cancel_after = -1;  // answer "stop" from this call on; -1 never
    int throw_kind = 0;     // 1 runtime_error, 2 bad_alloc, from is_cancelled
    // Counted before a throw, so a call that throws is included.
    int cancel_calls = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
};

// Calls are numbered from 0: with `cancel_after` 0 the first call says stop, with 2 the calls 0
// and 1 pass and the third stops. A throw comes before the answer and happens on the first call.
int32_t cancel_cb(void* user) {
    auto* c = static_cast<Callbacks*>(user);
    const int call = c->cancel_calls++;
    if (c->throw_kind == 1) throw std::runtime_error("host failed");
    if (c->throw_kind == 2) throw std::bad_alloc();
    return c->cancel_after >= 0 && call >= c->cancel_after ? 1 : 0;
}

void progress_cb(void* user, int32_t done, int32_t total) {
    static_cast<Callbacks*>(user)->progress.emplace_back(done, total);
}

// The callbacks are filled in whatever `size` says. A reader that went past the declared size
// would find working pointers, and the tests would see the calls.
EditorRichReadOptions options_for(uint32_t size, uint32_t flags, Callbacks& callbacks) {
    EditorRichReadOptions o{};
    o.struct_size = size;
    o.flags = flags;
    o.is_cancelled = cancel_cb;
    o.progress = progress_cb;
    o.user = &callbacks;
    return o;
}

class PdfPluginHost : public testing::Test {
  protected:
    qel_test::RichTestHost host_{"libcodec_pdf.so"};

    // A fatal failure in SetUp keeps the test body from running, so info() can follow the plug-in
    // pointer without a check.
    void SetUp() override { ASSERT_NE(host_.plugin(), nullptr) << "libcodec_pdf.so did not load"; }
    const EditorPluginInfo& info() const { return *host_.plugin()->info; }

    // The way the host reads: the content arrives as a RichContent, and the caller has no C record
    // to release.
    int32_t read(const std::string& pdf, const editor::RichReadRequest& request,
                 editor::RichContent& out) const {
        return editor::gated_rich_read(*host_.plugin(), editor::PluginGate::Kind::top,
                                       editor::Bytes(data_of(pdf), pdf.size()), request, out);
    }
    // Straight into the module's rich_read_ex; the record is copied and released.
    int32_t direct(const std::string& pdf, const EditorRichReadOptions* options,
                   editor::RichContent* copy = nullptr, bool* zeroed = nullptr) const {
        EditorRichResult out;
        // Filled with a pattern first, so that a record found zeroed afterwards was cleared by the
        // entry and did not merely start out empty.
        std::memset(&out, 0xAB, sizeof out);
        const int32_t code = info().rich_read_ex(data_of(pdf), pdf.size(), options, &out);
        // Has to be taken before the release, which clears the record as well.
        if (zeroed != nullptr) *zeroed = is_zero(out);
        if (code == EDITOR_OK) {
            // The deep copy comes before the release, because the record's pointers are no longer
            // valid after it.
            if (copy != nullptr) *copy = editor::copy_rich_result(out);
            out.release(&out);
        }
        return code;
    }
};

}  // namespace

TEST_F(PdfPluginHost, RegistrationRecord) {
    const EditorPluginInfo& i = info();
    EXPECT_EQ(i.api_version, 20u);
    EXPECT_STREQ(i.id, "com.editor.codec.pdf");
    EXPECT_STREQ(i.name, "PDF Text");
    EXPECT_STREQ(i.version, "1.0.0");
    EXPECT_EQ(i.author, nullptr);
    EXPECT_STREQ(i.description, "PDF text-extract reader / PDF export writer");
    // Reader and writer: the host picks writers by the bit.
    EXPECT_EQ(i.capabilities, 0x180u);
    // The literal above pins the number itself, and this line ties it to the two named bits.
    EXPECT_EQ(i.capabilities, uint32_t(EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER));
    EXPECT_NE(i.rich_write, nullptr);
    // Fatal, because the next two lines index the list. The null in entry 1 is the terminator that
    // ends it.
    ASSERT_NE(i.rich_extensions, nullptr);
    EXPECT_STREQ(i.rich_extensions[0], "pdf");
    EXPECT_EQ(i.rich_extensions[1], nullptr);
    EXPECT_EQ(i.rich_features, 0u);
    EXPECT_EQ(i.rich_block_styles, 3u);
    EXPECT_NE(i.rich_read, nullptr);
    EXPECT_NE(i.rich_read_ex, nullptr);
    EXPECT_EQ(i.rich_image_scheme, nullptr);
    // Entries the plug-in does not provide stay null.
    EXPECT_EQ(i.read, nullptr);
    EXPECT_EQ(i.initialize, nullptr);
}

TEST_F(PdfPluginHost, StatusesThroughTheHost) {
    struct Case {
        const char* what;
        std::string pdf;
        uint32_t flags;
        int32_t want;
    };
    // The same file can give different codes by mode: a document locked with a password is
    // ENCRYPTED in rich mode and INVALID in plain mode, and one with images only is INVALID until
    // images are asked for.
    const Case cases[] = {
        {"text", three_pages(), 0, EDITOR_OK},
        {"text, plain mode", three_pages(), EDITOR_RICH_READ_PLAIN_TEXT, EDITOR_OK},
        {"not a PDF", "no PDF here", 0, EDITOR_ERR_INVALID},
        {"not a PDF, plain mode", "no PDF here", EDITOR_RICH_READ_PLAIN_TEXT, EDITOR_ERR_INVALID},
        {"empty input", "", 0, EDITOR_ERR_INVALID},
        // Images only, read without them: no content.
        {"images only", image_pages(1), 0, EDITOR_ERR_INVALID},
        {"images only, images on", image_pages(1), EDITOR_RICH_READ_IMAGES, EDITOR_OK},
        {"white space only, plain mode", pdftest::text_pages({"   "}),
         EDITOR_RICH_READ_PLAIN_TEXT, EDITOR_ERR_INVALID},
        {"encrypted", pdftest::encrypted(three_pages(), "secret"), 0, EDITOR_ERR_ENCRYPTED},
        // The empty password does not open it: its tree is unchecked, Qt PDF never sees it.
        {"encrypted, plain mode", pdftest::encrypted(three_pages(), "secret"),
         EDITOR_RICH_READ_PLAIN_TEXT, EDITOR_ERR_INVALID},
        {"empty user password", pdftest::encrypted(three_pages(), ""), 0, EDITOR_OK},
        {"3,000-level page tree, plain mode",
         [] {
             // The builder needs statements of its own, so a lambda called on the spot makes the
             // bytes inside the initializer.
             PdfBuilder b;
             b.page_chain(3000);
             return b.build();
         }(),
         EDITOR_RICH_READ_PLAIN_TEXT, EDITOR_ERR_INVALID},
    };
    for (const Case& c : cases) {
        editor::RichReadRequest request;
        request.flags = c.flags;
        editor::RichContent out;
        EXPECT_EQ(read(c.pdf, request, out), c.want) << c.what;
    }
}

TEST_F(PdfPluginHost, CancelAndProgressThroughTheHost) {
    // Both modes have to report and stop in the same way, so the whole sequence runs once with
    // flags 0 and once in plain mode.
    for (const uint32_t flags : {0u, static_cast<unsigned>(EDITOR_RICH_READ_PLAIN_TEXT)}) {
        std::vector<std::pair<int32_t, int32_t>> seen;
        editor::RichReadRequest request;
        request.flags = flags;
        request.progress = [&](int32_t done, int32_t total) { seen.emplace_back(done, total); };
        editor::RichContent out;
        ASSERT_EQ(read(three_pages(), request, out), EDITOR_OK) << flags;
        EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}, {3, 3}}))
            << flags;

        int calls = 0;
        // The first question passes and the second stops, so the run is cancelled after it has
        // begun and not at its start.
        request.cancel = [&] { return ++calls > 1; };
        EXPECT_EQ(read(three_pages(), request, out), EDITOR_ERR_CANCELLED) << flags;
        // A test that throws counts as stop.
        request.cancel = []() -> bool { throw std::runtime_error("gone"); };
        // Through the host a throwing test ends as CANCELLED. A C callback that throws straight
        // into the module gives EXCEPTION or NO_MEMORY instead, as ThrowingCallbacksGiveTheirCodes
        // shows.
        EXPECT_EQ(read(three_pages(), request, out), EDITOR_ERR_CANCELLED) << flags;
    }
}

TEST_F(PdfPluginHost, RichResultWithoutImages) {
    // Asking for images must change nothing in a document that has none: no scheme, no resources
    // and no warnings.
    for (const uint32_t flags : {0u, static_cast<unsigned>(EDITOR_RICH_READ_IMAGES)}) {
        editor::RichReadRequest request;
        request.flags = flags;
        editor::RichContent out;
        ASSERT_EQ(read(three_pages(), request, out), EDITOR_OK);
        EXPECT_EQ(out.kind, EDITOR_RICH_HTML);
        EXPECT_NE(out.body.find("Alpha one"), std::string::npos) << out.body;
        EXPECT_NE(out.body.find("Gamma three"), std::string::npos) << out.body;
        EXPECT_EQ(out.body.find("<img"), std::string::npos);
        EXPECT_TRUE(out.image_scheme.empty());
        EXPECT_TRUE(out.resources.empty());
        EXPECT_TRUE(out.warnings.empty());
        EXPECT_TRUE(out.marks.empty() && out.metadata.empty() && out.package.empty() &&
                    out.package_path.empty());
    }
    // The record itself: null scheme, null array, count 0.
    EditorRichResult r{};
    const std::string pdf = three_pages();
    ASSERT_EQ(info().rich_read(data_of(pdf), pdf.size(), &r), EDITOR_OK);
    EXPECT_EQ(r.image_scheme, nullptr);
    EXPECT_EQ(r.resources, nullptr);
    EXPECT_EQ(r.resource_count, 0u);
    EXPECT_EQ(r.warnings, nullptr);
    EXPECT_EQ(r.marks, nullptr);
    // This record came straight from the module, so the test has to release it; the reads above
    // went through the host.
    r.release(&r);
}

TEST_F(PdfPluginHost, ImagesOnlyThroughTheHost) {
    // One image object on both pages in the same colour: one resource, named after page 1.
    editor::RichReadRequest request;
    request.flags = EDITOR_RICH_READ_IMAGES;
    editor::RichContent out;
    ASSERT_EQ(read(image_pages(2), request, out), EDITOR_OK);
    EXPECT_EQ(out.kind, EDITOR_RICH_HTML);
    EXPECT_EQ(out.image_scheme, "pdf");
    // Fatal, because the lines below index the first resource.
    ASSERT_EQ(out.resources.size(), 1u);
    EXPECT_EQ(out.resources[0].name, "p1-i1");
    EXPECT_TRUE(out.resources[0].mime.has_value() && !out.resources[0].mime->empty());
    EXPECT_FALSE(out.resources[0].data.empty());
    // The body refers to a resource by scheme, colon and name: "pdf" and "p1-i1" make "pdf:p1-i1".
    EXPECT_NE(out.body.find("pdf:p1-i1"), std::string::npos) << out.body;
    ASSERT_FALSE(out.warnings.empty());
    // The number is the count of pages, and this warning stands ahead of the others.
    EXPECT_EQ(out.warnings.front(), "images_only:2");
    // The inline image of the last page is counted, after the page codes.
    EXPECT_NE(std::find(out.warnings.begin(), out.warnings.end(), "inline_images_skipped:1"),
              out.warnings.end());
}

TEST_F(PdfPluginHost, OptionsAreReadAsFarAsTheirSize) {
    struct Case {
        // The size the record claims; the record behind it is complete in each case.
        uint32_t size;
        uint32_t flags;
        // In the rows below size 40 this is 0, which would stop the run at its first question.
        // Their EDITOR_OK therefore proves that the callback was not called.
        int cancel_after;
        int32_t want;
        int32_t kind;
        size_t progress_calls;
    };
    // With both flags set plain mode wins: the rows below expect plain text and no resources.
    const uint32_t plain = EDITOR_RICH_READ_PLAIN_TEXT, both = plain | EDITOR_RICH_READ_IMAGES;
    // Size 39 ends one byte short of the callbacks and is treated like 16. At 40 with
    // `cancel_after` 2, the questions 0 and 1 pass, two pages are reported, and the third question
    // stops the run. Size 48, beyond what is read, behaves like 40.
    const Case cases[] = {
        // Below 8 nothing is read: rich mode, no callbacks.
        {0, plain, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        {4, plain, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        {7, plain, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        // From 8 the flags, still no callbacks.
        {8, plain, 0, EDITOR_OK, EDITOR_RICH_PLAIN, 0},
        {8, both, 0, EDITOR_OK, EDITOR_RICH_PLAIN, 0},
        {8, 0, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        {16, plain, 0, EDITOR_OK, EDITOR_RICH_PLAIN, 0},
        {16, EDITOR_RICH_READ_IMAGES, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        {39, plain, 0, EDITOR_OK, EDITOR_RICH_PLAIN, 0},
        {39, 0, 0, EDITOR_OK, EDITOR_RICH_HTML, 0},
        // From 40 the callbacks too.
        {40, 0, -1, EDITOR_OK, EDITOR_RICH_HTML, 3},
        {40, plain, -1, EDITOR_OK, EDITOR_RICH_PLAIN, 3},
        {40, both, -1, EDITOR_OK, EDITOR_RICH_PLAIN, 3},
        {40, 0, 0, EDITOR_ERR_CANCELLED, EDITOR_RICH_HTML, 0},
        {40, plain, 0, EDITOR_ERR_CANCELLED, EDITOR_RICH_PLAIN, 0},
        {40, plain, 2, EDITOR_ERR_CANCELLED, EDITOR_RICH_PLAIN, 2},
        {48, 0, 0, EDITOR_ERR_CANCELLED, EDITOR_RICH_HTML, 0},
    };
    const std::string pdf = three_pages();
    for (const Case& c : cases) {
        Callbacks callbacks;
        callbacks.cancel_after = c.cancel_after;
        const EditorRichReadOptions options = options_for(c.size, c.flags, callbacks);
        editor::RichContent copy;
        bool zeroed = false;
        const std::string what = "size " + std::to_string(c.size) + " flags " +
                                 std::to_string(c.flags) + " cancel " +
                                 std::to_string(c.cancel_after);
        ASSERT_EQ(direct(pdf, &options, &copy, &zeroed), c.want) << what;
        EXPECT_EQ(callbacks.progress.size(), c.progress_calls) << what;
        // A cancelled read has to leave the record empty even though pages had already been read.
        // There is no copy to look at then, so the rest is passed over.
        if (c.want != EDITOR_OK) {
            EXPECT_TRUE(zeroed) << what;
            continue;
        }
        EXPECT_EQ(copy.kind, c.kind) << what;
        EXPECT_TRUE(copy.resources.empty() && copy.image_scheme.empty()) << what;
        if (c.kind == EDITOR_RICH_PLAIN) {
            EXPECT_TRUE(copy.warnings.empty()) << what;
            EXPECT_NE(copy.body.find("Beta two"), std::string::npos) << what;
            // No angle bracket at all: the body is bare text and not HTML labelled as plain.
            EXPECT_EQ(copy.body.find('<'), std::string::npos) << what;
        }
    }
}

TEST_F(PdfPluginHost, NullOptionsEqualRichRead) {
    const std::string pdf = three_pages();
    EditorRichResult a{}, b{};
    ASSERT_EQ(info().rich_read(data_of(pdf), pdf.size(), &a), EDITOR_OK);
    ASSERT_EQ(info().rich_read_ex(data_of(pdf), pdf.size(), nullptr, &b), EDITOR_OK);
    // The contents are compared through deep copies, since the two raw records hold different
    // pointers.
    EXPECT_EQ(editor::copy_rich_result(a), editor::copy_rich_result(b));
    // And the host's own call with a full record and no flags.
    editor::RichContent hosted;
    ASSERT_EQ(read(pdf, {}, hosted), EDITOR_OK);
    EXPECT_EQ(hosted, editor::copy_rich_result(a));
    // Both are released before the loop reuses them for the failing reads, which would otherwise
    // overwrite pointers that are still owned.
    a.release(&a);
    b.release(&b);
    for (const std::string& bad : {std::string("not a PDF"), std::string()}) {
        EXPECT_EQ(info().rich_read(data_of(bad), bad.size(), &a), EDITOR_ERR_INVALID);
        EXPECT_EQ(info().rich_read_ex(data_of(bad), bad.size(), nullptr, &b), EDITOR_ERR_INVALID);
        EXPECT_TRUE(is_zero(a) && is_zero(b));
    }
}

TEST_F(PdfPluginHost, ArgumentChecks) {
    const std::string pdf = three_pages();
    // Without a record to fill there is nowhere to put a result, so even a sound document is
    // INVALID.
    EXPECT_EQ(info().rich_read_ex(data_of(pdf), pdf.size(), nullptr, nullptr), EDITOR_ERR_INVALID);
    EXPECT_EQ(info().rich_read(data_of(pdf), pdf.size(), nullptr), EDITOR_ERR_INVALID);
    Callbacks callbacks;
    const EditorRichReadOptions plain = options_for(40, EDITOR_RICH_READ_PLAIN_TEXT, callbacks);
    // The cast gives the list one element type; a bare nullptr beside `&plain` would not let it be
    // deduced.
    for (const EditorRichReadOptions* options : {static_cast<const EditorRichReadOptions*>(nullptr),
                                                 &plain}) {
        // Null data is refused both with size 0 and with a size that claims 12 bytes, and the
        // record is cleared in either case.
        for (const uint64_t size : {uint64_t{0}, uint64_t{12}}) {
            EditorRichResult out;
            std::memset(&out, 0xAB, sizeof out);
            EXPECT_EQ(info().rich_read_ex(nullptr, size, options, &out), EDITOR_ERR_INVALID)
                << size;
            EXPECT_TRUE(is_zero(out)) << size;
        }
    }
}

TEST_F(PdfPluginHost, ReleaseTwice) {
    const std::string pdf = three_pages();
    Callbacks callbacks;
    for (const uint32_t flags : {0u, static_cast<unsigned>(EDITOR_RICH_READ_PLAIN_TEXT)}) {
        const EditorRichReadOptions options = options_for(40, flags, callbacks);
        EditorRichResult out{};
        ASSERT_EQ(info().rich_read_ex(data_of(pdf), pdf.size(), &options, &out), EDITOR_OK);
        ASSERT_NE(out.body, nullptr);
        // Kept aside because the release zeroes the whole record, its own pointer included. A
        // second `out.release(&out)` would call through null.
        auto* release = out.release;
        ASSERT_NE(release, nullptr);
        release(&out);
        EXPECT_TRUE(is_zero(out));
        // Releasing an empty record does nothing, so a caller may do it twice; the null below is
        // accepted as well.
        release(&out);
        EXPECT_TRUE(is_zero(out));
        release(nullptr);
    }
}

TEST_F(PdfPluginHost, ThrowingCallbacksGiveTheirCodes) {
    // -5 and -6 from the host's own callback, on every path, with the record left empty.
    struct Case {
        uint32_t flags;
        // Numbered as in Callbacks: 1 throws runtime_error and 2 throws bad_alloc, on the first
        // cancel question.
        int throw_kind;
        int32_t want;
    };
    const uint32_t plain = EDITOR_RICH_READ_PLAIN_TEXT;
    const Case cases[] = {
        {0, 1, EDITOR_ERR_EXCEPTION},
        {0, 2, EDITOR_ERR_NO_MEMORY},
        {EDITOR_RICH_READ_IMAGES, 2, EDITOR_ERR_NO_MEMORY},
        {plain, 1, EDITOR_ERR_EXCEPTION},
        {plain, 2, EDITOR_ERR_NO_MEMORY},
    };
    const std::string pdf = three_pages();
    for (const Case& c : cases) {
        Callbacks callbacks;
        callbacks.throw_kind = c.throw_kind;
        const EditorRichReadOptions options = options_for(40, c.flags, callbacks);
        bool zeroed = false;
        // The exception passes from the callback into the module, which has to catch it and turn
        // it into a code; bad_alloc keeps a code of its own, separate from other exceptions.
        EXPECT_EQ(direct(pdf, &options, nullptr, &zeroed), c.want)
            << c.flags << " " << c.throw_kind;
        EXPECT_TRUE(zeroed);
    }
}

// ---- The seams of the static library: the run and the allocator.

namespace {

int g_fail_at = 0;  // the allocation that fails, counted from 1; 0 none
// Counts from the last reset, so a test sets it to 0 before each run in which the position of the
// failure matters.
int g_allocations = 0;

// Just the one chosen call fails and later ones succeed again. With `g_fail_at` 3, calls 1 and 2
// return memory, the third returns null and a fourth would return memory.
void* failing_malloc(size_t size) {
    ++g_allocations;
    if (g_allocations == g_fail_at) return nullptr;
    return std::malloc(size);
}

richtext::PdfReadResult full_result() {
    richtext::PdfReadResult r;
    r.status = 0;
    r.html = "<p>text</p>";
    // The second resource has empty data on purpose: its copy still costs an allocation, which the
    // count of 11 relies on.
    r.resources = {{"p1-i1", "image/png", "PNG1"}, {"p2-i1", "image/jpeg", ""}};
    r.warnings = {"images_only:2", "image_unreadable"};
    return r;
}

int g_status = 0;
// 1 throws runtime_error, 2 bad_alloc, 3 an int; 0 throws nothing.
int g_throw = 0;

// Stands in for the extraction. It ignores the input and the options, and its outcome is set
// through the two globals above.
richtext::PdfReadResult fake_run(std::span<const uint8_t>, const richtext::PdfRunOptions&) {
    if (g_throw == 1) throw std::runtime_error("run failed");
    if (g_throw == 2) throw std::bad_alloc();
    // An int does not derive from std::exception, so a handler for that type would miss it and
    // only a catch-all takes it.
    if (g_throw == 3) throw 7;
    richtext::PdfReadResult r = full_result();
    r.status = g_status;
    return r;
}

// Goes through the real entry logic with the fake run and the counting allocator. The size leaves
// out the literal's closing null, which gives 8 bytes.
int32_t seam_read(const EditorRichReadOptions* options, EditorRichResult& out) {
    static const uint8_t kBytes[] = "%PDF-1.7";
    std::memset(&out, 0xAB, sizeof out);
    return richtext::rich_read_with(kBytes, sizeof kBytes - 1, options, &out, fake_run,
                                    failing_malloc);
}

}  // namespace

TEST(PdfPluginSeams, EveryCopyThatFailsGivesNoMemoryAndAnEmptyRecord) {
    g_status = 0;
    g_throw = 0;
    // The first run fails no allocation and only counts them, so the loop below knows how many
    // there are to fail.
    g_fail_at = 0;
    g_allocations = 0;
    EditorRichResult out;
    ASSERT_EQ(seam_read(nullptr, out), EDITOR_OK);
    // Body, resource array, three copies per resource, warning array, one per warning.
    const int copies = g_allocations;
    // One body, one resource array, 2 x 3 strings, one warning array and 2 warnings: 1 + 1 + 6 + 1
    // + 2 = 11. A new field that is copied changes this number and the positions used in the next
    // test.
    EXPECT_EQ(copies, 11);
    const editor::RichContent whole = editor::copy_rich_result(out);
    EXPECT_EQ(whole.image_scheme, "pdf");
    ASSERT_EQ(whole.resources.size(), 2u);
    EXPECT_EQ(whole.resources[1].data, "");
    EXPECT_EQ(whole.warnings, (std::vector<std::string>{"images_only:2", "image_unreadable"}));
    EXPECT_EQ(whole.body, "<p>text</p>");
    out.release(&out);
    // Fails each copy in turn, from the body at 1 to the last warning at 11. Whatever was copied
    // before must not show in the record.
    for (int k = 1; k <= copies; ++k) {
        g_fail_at = k;
        g_allocations = 0;
        EXPECT_EQ(seam_read(nullptr, out), EDITOR_ERR_NO_MEMORY) << "copy " << k;
        EXPECT_TRUE(is_zero(out)) << "copy " << k;
    }
    // The counters are globals shared by the tests below, so the failure is switched off again.
    g_fail_at = 0;
}

TEST(PdfPluginSeams, FillStopsAtTheFailedCopyAndLeavesTheRestForRelease) {
    for (int k = 1; k <= 11; ++k) {
        g_fail_at = k;
        g_allocations = 0;
        EditorRichResult out{};
        // Called without the entry around it, which would empty the record on failure; here the
        // partly filled state can be seen.
        EXPECT_EQ(richtext::fill_rich_result(full_result(), &out, failing_malloc),
                  EDITOR_ERR_NO_MEMORY)
            << k;
        // The three copies of one resource are all tried before the check.
        const int tried = k >= 3 && k <= 5 ? 5 : k >= 6 && k <= 8 ? 8 : k;
        // With k = 4 the second string of the first resource fails, the third is still tried, and
        // the count is 5. With k = 2 the resource array fails and nothing follows it, so the count
        // is 2.
        EXPECT_EQ(g_allocations, tried) << k;
        // Set even when a copy fails, so that the caller can give back the copies made before it.
        EXPECT_EQ(out.release, richtext::free_rich_result);
        out.release(&out);
        EXPECT_TRUE(is_zero(out));
    }
    g_fail_at = 0;
}

TEST(PdfPluginSeams, PlainCopyThatFails) {
    g_fail_at = 1;
    g_allocations = 0;
    // A real document, unlike the 8 bytes of seam_read, so that plain mode gets as far as copying
    // its text.
    const std::string pdf = three_pages();
    // Size 16 takes in the flags and stops short of the callbacks.
    const EditorRichReadOptions options{16, EDITOR_RICH_READ_PLAIN_TEXT, 0, nullptr, nullptr,
                                        nullptr};
    EditorRichResult out;
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(richtext::rich_read_with(data_of(pdf), pdf.size(), &options, &out, fake_run,
                                       failing_malloc),
              EDITOR_ERR_NO_MEMORY);
    EXPECT_TRUE(is_zero(out));
    g_fail_at = 0;
}

TEST(PdfPluginSeams, RunStatusesAndExceptions) {
    struct Case {
        // The status the run reports. Values without a meaning of their own, such as -1 and 9,
        // have to come out as INVALID and not as success.
        int status;
        int throws;
        int32_t want;
    };
    const Case cases[] = {
        {0, 0, EDITOR_OK},
        {1, 0, EDITOR_ERR_INVALID},
        {2, 0, EDITOR_ERR_INVALID},
        {3, 0, EDITOR_ERR_ENCRYPTED},
        {4, 0, EDITOR_ERR_CANCELLED},
        {-1, 0, EDITOR_ERR_INVALID},
        {9, 0, EDITOR_ERR_INVALID},
        {0, 1, EDITOR_ERR_EXCEPTION},
        {0, 2, EDITOR_ERR_NO_MEMORY},
        {0, 3, EDITOR_ERR_EXCEPTION},
    };
    // The allocator must not fail here, or the first row would give NO_MEMORY in place of its own
    // code.
    g_fail_at = 0;
    for (const Case& c : cases) {
        g_status = c.status;
        g_throw = c.throws;
        EditorRichResult out;
        const int32_t code = seam_read(nullptr, out);
        EXPECT_EQ(code, c.want) << c.status << " " << c.throws;
        if (code == EDITOR_OK) {
            out.release(&out);
        } else {
            EXPECT_TRUE(is_zero(out)) << c.status << " " << c.throws;
        }
    }
    // Put back so that a later use of fake_run starts from a run that succeeds.
    g_status = 0;
    g_throw = 0;
}

// ---- The run's warnings, with an image decoder that stands in for the real one.

namespace {

class FakeDecoder : public richtext::IImageDecoder {
  public:
    richtext::DecodedImage decode(const pdfimport::ImagePlacement& placement,
                                  std::vector<std::string>& warnings) override {
        // Given on each decode, so the tests can see whether repeats are merged in the result.
        warnings.emplace_back("image_unreadable");
        richtext::DecodedImage image;
        image.mime = "image/png";
        // The bytes depend on the object number alone: image object 3 gives "image 3" each time it
        // is decoded.
        image.bytes = "image " + std::to_string(placement.object_number);
        return image;
    }
};

// Ignores the file's bytes and the options and makes a fresh decoder for each request.
richtext::ImageDecoderFactory fake_decoders() {
    return [](std::span<const uint8_t>, const richtext::ImageDecoderOptions&) {
        return std::make_unique<FakeDecoder>();
    };
}

// Calls the run itself, below the C face, so the tests see its own status numbers and warnings
// before they are turned into codes.
richtext::PdfReadResult run_with_images(const std::string& pdf, bool images) {
    richtext::PdfRunOptions options;
    options.extract_images = images;
    return richtext::run_pdf_extraction(std::span<const uint8_t>(data_of(pdf), pdf.size()),
                                        options, fake_decoders());
}

}  // namespace

TEST(PdfRunWarnings, InThePartsOrderWithPageNumbers) {
    // Page 2's contents are neither a stream nor an array: that page fails. Page 3 has an inline
    // image. The one image object is shown on pages 1 and 3 in the same colour: one resource.
    const std::string pdf =
        image_pages(3, PageTwo{"(not a stream)", "<< /XObject << /Im1 3 0 R >> >>", nullptr});
    const richtext::PdfReadResult r = run_with_images(pdf, true);
    ASSERT_EQ(r.status, 0);
    // The exact list also fixes the order: the page count, then the failed page, then the skipped
    // inline images, and last what the decoder said. The failed page is still included in the 3.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"images_only:3", "page_failed:2",
                                                    "inline_images_skipped:1",
                                                    "image_unreadable"}));
    ASSERT_EQ(r.resources.size(), 1u);
    EXPECT_EQ(r.resources[0].name, "p1-i1");
    EXPECT_EQ(r.resources[0].mime, "image/png");
    EXPECT_NE(r.html.find("pdf:p1-i1"), std::string::npos) << r.html;
}

TEST(PdfRunWarnings, TheStreamCapOnEveryRoadOfAPage) {
    // Page 2 holds a stream 1 MiB past the run's 256 MiB cap, on one road per case; page 3 has
    // an inline image, pages 1 and 3 show one image. The cap is named whichever road met it;
    // an image's own data is read by the image pass, which names it too large.
    const std::string bomb = pdftest::zero_bomb(257 * 1048576ull);
    // The bomb is captured by reference and has to outlive the cases. `entries` is captured by
    // value, because the parameter is gone once this outer call returns.
    const auto stream_30 = [&bomb](const std::string& entries) {
        return [&bomb, entries](PdfBuilder& b) {
            b.stream(30, entries + " /Filter /FlateDecode", bomb);
            // Objects 30 to 32 are written for each case; the page's own values decide which are
            // reached. This stream draws /X1 and sets no font, so in the font case the cap is met
            // by reading the map of a font that the page merely lists.
            b.stream(31, "", "q 300 0 0 300 100 300 cm /X1 Do Q");
            b.object(32,
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 30 0 R >>");
        };
    };
    // Shared by the three roads on which the page itself reads the stream: the warning names page
    // 2, and the inline image of page 3 shows that the run went on after it.
    const std::vector<std::string> cut{"images_only:3", "stream_too_large:2",
                                       "inline_images_skipped:1"};
    struct Case {
        const char* what;
        PageTwo page2;
        std::vector<std::string> warnings;
        size_t resources;
    };
    // The image road differs in two ways: the oversized data is named by image_too_large without a
    // page number, and page 2's image counts as a second resource beside the shared one.
    const Case cases[] = {
        {"a content stream", {"30 0 R", "<< >>", stream_30("")}, cut, 1},
        {"a form XObject",
         {"31 0 R", "<< /XObject << /X1 30 0 R >> >>",
          stream_30("/Type /XObject /Subtype /Form /BBox [0 0 1 1]")},
         cut,
         1},
        {"a font's ToUnicode map",
         {"31 0 R", "<< /Font << /F1 32 0 R >> >>", stream_30("")},
         cut,
         1},
        {"an image XObject",
         {"31 0 R", "<< /XObject << /X1 30 0 R >> >>",
          stream_30("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8")},
         {"images_only:3", "inline_images_skipped:1", "image_too_large"},
         2},
    };
    for (const Case& c : cases) {
        const std::string pdf = image_pages(3, c.page2);
        richtext::PdfRunOptions options;
        options.extract_images = true;
        // The real decoders are used here and not the fake, since the image case depends on what
        // they do with oversized data.
        const richtext::PdfReadResult r = richtext::run_pdf_extraction(
            std::span<const uint8_t>(data_of(pdf), pdf.size()), options,
            richtext::image_decoder_factory());
        ASSERT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
        ASSERT_EQ(r.resources.size(), c.resources) << c.what;
        EXPECT_EQ(r.resources[0].name, "p1-i1") << c.what;
        EXPECT_EQ(r.resources[0].mime, "image/png") << c.what;
        EXPECT_NE(r.html.find("pdf:p1-i1"), std::string::npos) << c.what;
    }
}

TEST_F(PdfPluginHost, TheHostAndThePluginShareOnePdfCore) {
    // The host links the PDF core too (the PDF tab reads links with it). qpdf keeps one filter
    // registry per process and the filters find their parser's caps through the core's
    // per-thread state: the plug-in must reach the very code the host does, not a copy.
    Dl_info where{};
    // The plug-in's record lies inside the loaded module, so its address leads to the module's
    // file name. Unlike most C calls, dladdr returns 0 on failure.
    ASSERT_NE(dladdr(&info(), &where), 0);
    // RTLD_NOLOAD gives a handle to the module already in memory and does not load another. It
    // still adds a reference, which the dlclose below gives back.
    void* module = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    using Current = const pdfimport::DecodeContext& (*)();
    const Current host_side = &pdfimport::DecodeContext::current;
    // The symbol is the mangled form of pdfimport::DecodeContext::current(). If that function is
    // renamed or its parameters change, the string has to follow, or dlsym returns null and the
    // comparison fails.
    void* plugin_side = dlsym(module, "_ZN9pdfimport13DecodeContext7currentEv");
    // One address means one definition, and with it one per-thread state shared by both sides.
    EXPECT_EQ(plugin_side, reinterpret_cast<void*>(host_side));
    dlclose(module);

    // Whichever side parses first or last, the plug-in's reads keep their stream cap.
    const std::string bomb = pdftest::zero_bomb(257 * 1048576ull);
    const std::string pdf = image_pages(
        3, PageTwo{"30 0 R", "<< >>", [&bomb](PdfBuilder& b) {
                       b.stream(30, "/Filter /FlateDecode", bomb);
                   }});
    editor::RichReadRequest request;
    request.flags = EDITOR_RICH_READ_IMAGES;
    editor::RichContent before;
    // The order matters: the plug-in reads first, then the host parses, then the plug-in reads the
    // bomb. State left behind by either earlier parse would show as a missing cap warning in the
    // last read.
    ASSERT_EQ(read(three_pages(), request, before), EDITOR_OK);
    {
        // The inner block ends the host's parser before the plug-in reads again.
        pdfimport::PDFParser host_parser;
        const std::string small = three_pages();
        ASSERT_EQ(host_parser.StartPDFParsing(data_of(small), small.size(), {}), 0);
    }
    editor::RichContent out;
    ASSERT_EQ(read(pdf, request, out), EDITOR_OK);
    EXPECT_NE(std::find(out.warnings.begin(), out.warnings.end(), "stream_too_large:2"),
              out.warnings.end());
}

TEST(PdfRunWarnings, ImagesOnlyCountsThePages) {
    const std::string pdf = image_pages(2);
    const richtext::PdfReadResult on = run_with_images(pdf, true);
    ASSERT_EQ(on.status, 0);
    ASSERT_FALSE(on.warnings.empty());
    EXPECT_EQ(on.warnings.front(), "images_only:2");
    // The decoder's warning, given once per decode, is listed once.
    EXPECT_EQ(std::count(on.warnings.begin(), on.warnings.end(), "image_unreadable"), 1);
    const richtext::PdfReadResult off = run_with_images(pdf, false);
    // The same file with images off has no content: the run gives status 1, which the C face
    // reports as INVALID.
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(off.warnings.empty() && off.html.empty());
}

TEST(PdfRunWarnings, TextWithImagesOffHasNoImage) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    b.stream(3, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                "/BitsPerComponent 8",
             std::string("\x10\x80\xC0\xF0", 4));
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
                "<< /Im1 3 0 R >> /Font << /F1 6 0 R >> >> /Contents 5 0 R >>");
    // One page with both text and the image, so the results with images off and on can be compared
    // on the same bytes.
    b.stream(5, "", "BT /F1 12 Tf 72 720 Td (Words beside a picture) Tj ET "
                    "q 300 0 0 300 100 300 cm /Im1 Do Q");
    b.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string pdf = b.build();
    const richtext::PdfReadResult off = run_with_images(pdf, false);
    ASSERT_EQ(off.status, 0);
    EXPECT_TRUE(off.resources.empty());
    EXPECT_EQ(off.html.find("<img"), std::string::npos) << off.html;
    EXPECT_NE(off.html.find("Words beside a picture"), std::string::npos) << off.html;
    // The fake decoder warns on each decode, so an empty list also shows that no image was
    // decoded.
    EXPECT_TRUE(off.warnings.empty());
    const richtext::PdfReadResult on = run_with_images(pdf, true);
    ASSERT_EQ(on.status, 0);
    ASSERT_EQ(on.resources.size(), 1u);
    EXPECT_NE(on.html.find("pdf:p1-i1"), std::string::npos) << on.html;
    // The page has text, so images_only is missing and the decoder's warning stands alone.
    EXPECT_EQ(on.warnings, (std::vector<std::string>{"image_unreadable"}));
}
