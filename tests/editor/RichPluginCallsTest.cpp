/*
 * Checks the host's calls into plug-ins that read, write and recover rich documents. The gated
 * calls take a plug-in's gate first, so that calls into it wait for each other, and turn the
 * plug-in's raw result record into a RichContent the host owns. The fixture plug-ins echo the
 * options they receive as warnings, which lets the tests see what crossed the boundary. The
 * recovery tests turn an edit into a blob, keep it in a record file and apply it to the original
 * file or to a changed one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "editor/recovery/RecoveryRecord.h"
#include "editor/RichPluginCalls.h"
#include "tests/editor/PluginTestSupport.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using Kind = PluginGate::Kind;
using namespace std::chrono_literals;

Bytes bytes_of(std::string_view text) {
    // The length travels with the pointer, so the text needs no terminator and may contain zero
    // bytes.
    return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The fixture plug-ins, loaded once for the whole test program (gates live as long as it).
class RichPlugins : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manager_ = new PluginManager;
        test::StderrCapture quiet;
        rich_ = manager_->load(test::fixture_plugin("fixture_rich"));
        plain_ = manager_->load(test::fixture_plugin("fixture_rich_plain"));
        none_ = manager_->load(test::fixture_plugin("fixture_zero"));
    }
    static void TearDownTestSuite() {
        test::StderrCapture quiet;
        delete manager_;
        manager_ = nullptr;
    }
    // A plug-in that failed to load ends each test here, before its body could use the null
    // pointer.
    void SetUp() override {
        ASSERT_NE(nullptr, rich_);
        ASSERT_NE(nullptr, plain_);
        ASSERT_NE(nullptr, none_);
    }

    // The record points into `html`, which must outlive it.
    static EditorRichSource source_of(const std::string& html) {
        // Fields that are not set below stay zero. The strings assigned are literals, so html is
        // the only one with a lifetime to watch.
        EditorRichSource source{};
        source.html = reinterpret_cast<const uint8_t*>(html.data());
        source.html_size = html.size();
        source.title = "Doc";
        source.image_scheme = "img";
        source.target_extension = "rtf";
        return source;
    }

    // Static, because each test runs in a fixture object of its own while the plug-ins are shared
    // by all of them.
    static PluginManager* manager_;
    static const PluginManager::LoadedPlugin* rich_;
    static const PluginManager::LoadedPlugin* plain_;
    static const PluginManager::LoadedPlugin* none_;
};

PluginManager* RichPlugins::manager_ = nullptr;
const PluginManager::LoadedPlugin* RichPlugins::rich_ = nullptr;
const PluginManager::LoadedPlugin* RichPlugins::plain_ = nullptr;
const PluginManager::LoadedPlugin* RichPlugins::none_ = nullptr;

// The fixture format is a body wrapped in "{\rtf1 " and "}"; reading strips the wrapper and
// writing adds it.
const std::string kFile = "{\\rtf1 <p>Hello <img src=\"rtf:pic1\"></p>}";

TEST_F(RichPlugins, ReadThroughTheGateWithOptions) {
    EXPECT_EQ(rich_, manager_->rich_reader_for("RTF"));
    RichReadRequest request;
    request.flags = EDITOR_RICH_READ_IMAGES;
    std::vector<std::pair<int32_t, int32_t>> steps;
    request.progress = [&](int32_t done, int32_t total) { steps.emplace_back(done, total); };
    RichContent content;
    ASSERT_EQ(EDITOR_OK, gated_rich_read(*rich_, Kind::top, bytes_of(kFile), request, content));
    EXPECT_EQ(EDITOR_RICH_HTML, content.kind);
    EXPECT_EQ("<p>Hello <img src=\"rtf:pic1\"></p>", content.body);
    // The pixel limit was left unset in the request and arrives as 0. The fixture's own default of
    // 1000 applies only when no limit is handed over.
    EXPECT_EQ((std::vector<std::string>{"flags:1", "pixels:0", "callbacks:1"}), content.warnings);
    ASSERT_EQ(1u, content.resources.size());
    // The body refers to the resource by image_scheme ":" name.
    EXPECT_NE(std::string::npos,
              content.body.find(content.image_scheme + ":" + content.resources[0].name));
    EXPECT_EQ("image/png", content.resources[0].mime.value_or(""));
    EXPECT_EQ("PNG!", content.resources[0].data);
    // The body has 33 bytes, so the reader reports 16 of 33 and then 33 of 33.
    const int32_t total = static_cast<int32_t>(content.body.size());
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{total / 2, total}, {total, total}}),
              steps);

    RichReadRequest plain;
    plain.flags = EDITOR_RICH_READ_PLAIN_TEXT;
    // The same content object is used again, so the checks below also show that a read replaces
    // the earlier resources and warnings.
    ASSERT_EQ(EDITOR_OK,
              gated_rich_read(*rich_, Kind::background, bytes_of(kFile), plain, content));
    EXPECT_EQ(EDITOR_RICH_PLAIN, content.kind);
    EXPECT_TRUE(content.resources.empty());
    EXPECT_EQ("callbacks:0", content.warnings[2]);

    EXPECT_EQ(EDITOR_ERR_INVALID,
              gated_rich_read(*rich_, Kind::top, bytes_of("not rtf"), RichReadRequest{}, content));
}

// The reader reads a field only when struct_size covers it: flags from 8 bytes, the pixel
// limit from 16, the callbacks at 40 (the fixture's own default limit is 1000).
TEST_F(RichPlugins, OptionsRecordIsVersionedBySize) {
    struct Case {
        uint32_t struct_size;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {0, {"flags:0", "pixels:1000", "callbacks:0"}},
        {8, {"flags:3", "pixels:1000", "callbacks:0"}},
        {16, {"flags:3", "pixels:77", "callbacks:0"}},
        {40, {"flags:3", "pixels:77", "callbacks:1"}},
    };
    for (const Case& c : cases) {
        // All fields are filled in every case, so struct_size alone decides which of them the
        // reader may look at.
        EditorRichReadOptions options{};
        options.struct_size = c.struct_size;
        options.flags = 3;
        options.max_image_pixels = 77;
        options.progress = [](void*, int32_t, int32_t) {};
        // This test calls the plug-in's function directly and so does the gated call's work
        // itself: enter, call, copy, release, leave.
        PluginGate::Ticket ticket = PluginGate::enter(*rich_, Kind::top);
        EditorRichResult result{};
        const int32_t status = rich_->info->rich_read_ex(
            reinterpret_cast<const uint8_t*>(kFile.data()), kFile.size(), &options, &result);
        // The copy has to come before the release, which gives the record's memory back to the
        // plug-in. The warnings are checked after that, so they must be the host's own.
        const RichContent content = copy_rich_result(result);
        result.release(&result);
        PluginGate::leave(ticket);
        EXPECT_EQ(EDITOR_OK, status);
        EXPECT_EQ(c.warnings, content.warnings) << c.struct_size;
    }
}

TEST_F(RichPlugins, CancelStopsTheRead) {
    RichReadRequest request;
    int polls = 0;
    // False for the first three calls and true from the fourth on.
    request.cancel = [&] { return ++polls > 3; };
    RichContent content;
    EXPECT_EQ(EDITOR_ERR_CANCELLED,
              gated_rich_read(*rich_, Kind::background, bytes_of(kFile), request, content));
    EXPECT_EQ(4, polls);  // the gate was free, so only the reader asked, until it heard true
    // A cancel test that throws counts as a request to stop.
    RichReadRequest throwing;
    throwing.cancel = []() -> bool { throw std::runtime_error("boom"); };
    EXPECT_EQ(EDITOR_ERR_CANCELLED,
              gated_rich_read(*rich_, Kind::background, bytes_of(kFile), throwing, content));
}

TEST_F(RichPlugins, PlainRichReadIgnoresOptionsAndCancel) {
    RichReadRequest request;
    request.flags = EDITOR_RICH_READ_IMAGES;
    std::atomic<int> polls{0};
    // Would stop the read at once, but a free gate does not ask and the plug-in cannot.
    request.cancel = [&] {
        ++polls;
        return true;
    };
    RichContent content;
    ASSERT_EQ(EDITOR_OK, gated_rich_read(*plain_, Kind::top, bytes_of(kFile), request, content));
    EXPECT_EQ(0, polls.load());
    // The requested image flag does not get through on this path; the fixture reports no flags and
    // its own default limit.
    EXPECT_EQ((std::vector<std::string>{"flags:0", "pixels:1000", "callbacks:0"}),
              content.warnings);
}

TEST_F(RichPlugins, HostSideOfTheReadingCall) {
    EditorRichResult result;
    // Filled with a pattern first, so that the comparison below can tell whether the call cleared
    // the record even though it failed.
    std::memset(&result, 0xab, sizeof result);
    EXPECT_EQ(EDITOR_ERR_NO_ENTRY, call_rich_read(*none_, bytes_of(kFile), {}, &result));
    const EditorRichResult zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &result, sizeof result));
    EXPECT_EQ(EDITOR_ERR_INVALID, call_rich_read(*rich_, bytes_of(kFile), {}, nullptr));
    EXPECT_FALSE(supports_recovery(*none_));
    EXPECT_TRUE(supports_recovery(*rich_));
    RichContent content;
    EXPECT_EQ(EDITOR_ERR_NO_ENTRY,
              gated_rich_read(*none_, Kind::top, bytes_of(kFile), {}, content));
}

// A package that is the input itself is marked instead of copied, and only then may resources
// be left in it; anything else is copied as before.
TEST(RichResultCopy, APackageEqualToTheInputIsSharedNotCopied) {
    const std::string input = "PK-the-whole-book";
    std::string package = input, other = input;
    // Only the last byte differs, so comparing sizes alone would wrongly mark this package as the
    // input.
    other.back() = '!';
    const std::string picture = "picture bytes";
    EditorRichResource resource{"OEBPS/p.png", "image/png",
                                reinterpret_cast<const uint8_t*>(picture.data()), picture.size()};
    // Claims that each resource can be found in the package. In the two unmarked cases the data
    // must be copied in spite of this answer.
    const auto in_package = [](const EditorRichResource&) { return true; };
    struct Case {
        const char* name;
        std::string* package;
        std::string_view given;  // the input handed to the copy
        bool marked;
    } cases[] = {
        {"equal to the input", &package, input, true},
        {"same size, other bytes", &other, input, false},
        {"no input given", &package, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRichResult result{};
        result.package = reinterpret_cast<uint8_t*>(c.package->data());
        result.package_size = c.package->size();
        result.resources = &resource;
        result.resource_count = 1;
        const RichContent content = copy_rich_result(result, bytes_of(c.given), in_package);
        EXPECT_EQ(c.marked, content.package_is_input);
        EXPECT_EQ(c.marked ? std::string() : *c.package, content.package);
        ASSERT_EQ(1u, content.resources.size());
        // A marked resource carries its name but no data; whoever needs the bytes has to take them
        // from the input.
        EXPECT_EQ(c.marked, content.resources[0].in_input);
        EXPECT_EQ(c.marked ? std::string() : picture, content.resources[0].data);
        EXPECT_EQ("OEBPS/p.png", content.resources[0].name);
    }
}

TEST_F(RichPlugins, WriteWaitsForTheGate) {
    const std::string html = "<p>Saved</p>";
    const EditorRichSource source = source_of(html);
    // The test holds the gate itself, as a background call, so even a write of kind top has to
    // wait.
    PluginGate::Ticket holder = PluginGate::enter(*rich_, Kind::background);
    std::string out;
    auto done = std::async(std::launch::async,
                           [&] { return gated_rich_write(*rich_, Kind::top, source, out); });
    EXPECT_EQ(std::future_status::timeout, done.wait_for(50ms));
    // Must come before done.get(), which would otherwise wait for a write that cannot start.
    PluginGate::leave(holder);
    EXPECT_EQ(EDITOR_OK, done.get());
    // The other thread fills out, so it is read only after get() has confirmed that the thread is
    // done.
    EXPECT_EQ("{\\rtf1 <p>Saved</p>}", out);
}

TEST_F(RichPlugins, RecoveryChannelRoundTripThroughARecord) {
    // The title is longer than the patch's 64 bytes of context, so text put before it later
    // leaves the context intact.
    const std::string title = "<h1>" + std::string(80, 'T') + "</h1>";
    const std::string original = "{\\rtf1 " + title + "<p>First paragraph.</p><p>Second.</p>}";
    const std::string edited = title + "<p>First paragraph, edited.</p><p>Second.</p>";
    const EditorRichSource current = source_of(edited);
    std::string blob;
    ASSERT_EQ(EDITOR_OK, gated_recovery_diff(*rich_, Kind::top, bytes_of(original), current, blob));
    ASSERT_FALSE(blob.empty());
    // The blob opens with the fixture's own marker byte and the patch begins after it. Apply
    // checks the marker, as the changed byte further down shows.
    EXPECT_EQ(1, blob[0]);
    EXPECT_EQ("QPT1", blob.substr(1, 4));

    // Kept in a recovery record under the plug-in's kind, then read back after a "restart".
    test::TempDir dir;
    recovery::Record record;
    // The plug-in's id goes into the kind, so the record itself tells which plug-in can read its
    // payload.
    record.kind = std::string("plugin:") + rich_->info->id;
    record.path = "/docs/book.rtf";
    record.encoding = "UTF-8";
    record.payload = blob;
    ASSERT_TRUE(recovery::write_record(dir.path() / "book.qelrec", record));
    const auto read = recovery::read_record(dir.path() / "book.qelrec");
    ASSERT_EQ(recovery::RecordStatus::ok, read.status);
    EXPECT_EQ("plugin:com.test.rich", read.record.kind);

    RichContent content;
    // An unlikely starting value, to show further down that a successful apply leaves the count
    // alone.
    uint64_t conflicts = 99;
    ASSERT_EQ(EDITOR_OK, gated_recovery_apply(*rich_, Kind::top, bytes_of(original),
                                              bytes_of(read.record.payload), content, conflicts));
    EXPECT_EQ(edited, content.body);
    EXPECT_EQ(99u, conflicts);

    // The file gained text before the edit: the patch is found by its context.
    const std::string moved =
        "{\\rtf1 <p>Preface.</p>" + title + "<p>First paragraph.</p><p>Second.</p>}";
    ASSERT_EQ(EDITOR_OK, gated_recovery_apply(*rich_, Kind::top, bytes_of(moved), bytes_of(blob),
                                              content, conflicts));
    EXPECT_EQ("<p>Preface.</p>" + edited, content.body);

    // The edited place itself changed on disk: conflicts, no document.
    const std::string clash = "{\\rtf1 <h1>Other</h1><p>Rewritten paragraph!</p><p>Gone.</p>}";
    // Cleared because it still holds the document from the previous apply, which would hide
    // whether the failing call left a body behind.
    content = RichContent{};
    EXPECT_EQ(EDITOR_ERR_CONFLICTS, gated_recovery_apply(*rich_, Kind::top, bytes_of(clash),
                                                         bytes_of(blob), content, conflicts));
    EXPECT_GE(conflicts, 1u);
    EXPECT_TRUE(content.body.empty());

    // Not its own blob, or no blob at all.
    std::string foreign = blob;
    foreign[0] = 2;
    EXPECT_EQ(EDITOR_ERR_INVALID, gated_recovery_apply(*rich_, Kind::top, bytes_of(original),
                                                       bytes_of(foreign), content, conflicts));
    EXPECT_EQ(EDITOR_ERR_INVALID, gated_recovery_apply(*rich_, Kind::top, bytes_of(original),
                                                       Bytes(), content, conflicts));
}

TEST_F(RichPlugins, RecoveryFromAnEmptyFile) {
    const std::string html = "<p>New</p>";  // the source points into it
    const EditorRichSource current = source_of(html);
    std::string blob;
    // An empty file has no wrapper to strip, and both the diff and the apply must accept it as the
    // original.
    ASSERT_EQ(EDITOR_OK, gated_recovery_diff(*rich_, Kind::top, Bytes(), current, blob));
    RichContent content;
    uint64_t conflicts = 0;
    ASSERT_EQ(EDITOR_OK,
              gated_recovery_apply(*rich_, Kind::top, Bytes(), bytes_of(blob), content, conflicts));
    EXPECT_EQ("<p>New</p>", content.body);
}

}  // namespace
}  // namespace editor
