/*
 * Checks the way from a rich document to searchable text. A plug-in chosen by file extension reads
 * the bytes, its result is copied into memory of our own, and HTML is reduced to plain text, while
 * a blank result counts as none. The conversion and the copy are tested directly, the rest through
 * an extractor built on a plug-in manager that the fixture shares with it. Two tests run a read on
 * a second thread and use a log written by the plug-in to tell when a read has begun and how
 * often.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/search/OwnedRichResult.h"
#include "app/search/RichTextExtractor.h"
#include "editor/PluginGate.h"
#include "tests/app/search/SearchPluginSupport.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// Closing block tags and each form of br give a newline, and five empty paragraphs are held to
// two. A tag ends at the first '>', even inside quotes. Entities are decoded once, so "&amp;lt;"
// becomes "&lt;" and stays that way. Unknown names and the capital "&#X" are kept as written,
// while zero, surrogates and numbers above 0x10FFFF vanish, including one too big for an integer.
TEST(HtmlToSearchText, Table) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>a</p><p>b</p>", "a\nb\n"},
        {"x<br>y<BR>z<br />w<br/>v", "x\ny\nz\nw\nv"},
        {"<h2 class=t>T</h2 ><li>i</LI><div>d</div><tr>r</tr><blockquote>q</blockquote>",
         "T\ni\nd\nr\nq\n"},
        {"&#65;&#x42;&#X43;", "AB&#X43;"},
        {"[&#0;][&#x110000;][&#99999999999999999999;]", "[][][]"},
        {"&amp;lt;", "&lt;"},
        {"&#38;lt;", "&lt;"},
        {"&eacute;&nbsp;&apos;&lt;&gt;&quot;&amp;", "&eacute; '<>\"&"},
        {"<p></p><p></p><p></p><p></p><p></p>", "\n\n"},
        {"<span title='a>b'>x</span>", "b'>x"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xD800;x", "x"},  // a lone surrogate is no character
        {"&#x10FFFF;&#1;", "\xF4\x8F\xBF\xBF\x01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html_to_search_text(QString::fromUtf8(c.html)), QString::fromUtf8(c.text))
            << c.html;
}

TEST(HtmlToSearchText, EntitiesAgreeWithPython) {
    if (!editor::test::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    // Valid numeric entities and the named ones decoded here, each decoded once. Left out on
    // purpose: &nbsp; (a plain space here, U+00A0 in python) and noncharacters and controls such
    // as &#x10FFFF; and &#1; (kept here, dropped by python).
    const QStringList inputs = {"&#65;",      "&#x42;",    "&#xe9;",      "&#1103;",
                                "&#x10FFFD;", "&#x1F600;", "a&lt;b&gt;c", "&quot;q&quot;",
                                "&apos;",     "&amp;amp;", "&#38;lt;",    "x&#10;y"};
    QJsonArray array;
    for (const QString& input : inputs) array.append(input);
    // All inputs travel as one JSON array, so python starts once and the answers come back in the
    // same order. JSON also carries quotes and newlines intact, and json.dumps writes other
    // characters as ASCII escapes, so the locale doesn't matter.
    const auto run = editor::test::run_tool(
        "python3 -c 'import html,json,sys; "
        "print(json.dumps([html.unescape(s) for s in json.load(sys.stdin)]))'",
        QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QJsonArray theirs = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
    // Output that isn't valid JSON gives an empty array and stops here, before the loop compares
    // anything.
    ASSERT_EQ(theirs.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(html_to_search_text(inputs[i]), theirs[i].toString()) << inputs[i].toStdString();
}

TEST(OwnedRichResult, WarningsAreCappedAndViewsSurviveAMove) {
    std::vector<std::string> codes(300, "w");
    codes[0] = std::string(600, 'x');
    // These pointers borrow from `codes`, which must not change until the copy is made.
    std::vector<const char*> pointers;
    for (const auto& c : codes) pointers.push_back(c.c_str());
    pointers[1] = nullptr;
    // Short strings are commonly stored inside the std::string object itself, so a move gives them
    // a new address. A record still pointing at the old place would show up below.
    std::string body = "<p>hi</p>";
    uint8_t data[] = {1, 2, 3};
    EditorRichResource resource{"img1", nullptr, data, 3};
    // The position is 2^32 + 7; the copy is expected to give 7.
    EditorRichMark mark{0x100000007ull, "ch1"};
    EditorRichResult in{};
    in.kind = EDITOR_RICH_HTML;
    in.body = reinterpret_cast<uint8_t*>(body.data());
    in.body_size = body.size();
    in.image_scheme = "epub";
    in.resources = &resource;
    in.resource_count = 1;
    in.marks = &mark;
    in.mark_count = 1;
    in.warnings = pointers.data();
    in.warning_count = pointers.size();

    OwnedRichResult first = copy_rich_result(in);
    OwnedRichResult owned = std::move(first);
    // Changes the source after copying. If the copy still pointed at the caller's memory, the
    // checks below would see the new bytes.
    body.assign("overwritten");
    data[0] = 9;
    ASSERT_EQ(owned.warnings().size(), 255u);  // the first 256 entries, the null one skipped
    EXPECT_EQ(owned.warnings()[0], std::string(512, 'x'));
    const EditorRichResult& r = owned.record();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.body), r.body_size), "<p>hi</p>");
    EXPECT_STREQ(r.image_scheme, "epub");
    ASSERT_EQ(r.resource_count, 1u);
    EXPECT_STREQ(r.resources[0].name, "img1");
    EXPECT_EQ(r.resources[0].mime, nullptr);
    EXPECT_EQ(r.resources[0].data[0], 1);
    ASSERT_EQ(r.mark_count, 1u);
    EXPECT_EQ(r.marks[0].position, 7u);
    EXPECT_STREQ(r.marks[0].name, "ch1");
    EXPECT_EQ(r.metadata, nullptr);
    EXPECT_EQ(r.release, nullptr);
    // Warnings are read through warnings(), so the record's own list is empty.
    EXPECT_EQ(r.warnings, nullptr);
    EXPECT_EQ(r.warning_count, 0u);
}

// Loads two fixture plug-ins and builds the extractor on the same manager, so switching a plug-in
// off there reaches the extractor too.
class RichExtractorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frt_ = test::load_search_fixture(plugins_, "fixture_search_frt");
        frx_ = test::load_search_fixture(plugins_, "fixture_search_frx");
        ASSERT_NE(frt_, nullptr);
        ASSERT_NE(frx_, nullptr);
        extractor_ = make_rich_text_extractor(plugins_);
    }
    std::optional<std::string> extract(const char* name, std::string_view bytes,
                                       std::function<bool()> cancel = {}) {
        return extractor_.extract(name, bytes, cancel);
    }
    // The log gets one line per read, so its line count is the number of reads begun.
    static int lines_in(const std::filesystem::path& path) {
        const std::string text = editor::test::read_all(path);
        return int(std::count(text.begin(), text.end(), '\n'));
    }

    // Declared before the extractor made from it, so it is destroyed after it. frt_ and frx_ point
    // to plug-ins it has loaded.
    editor::PluginManager plugins_;
    const editor::PluginManager::LoadedPlugin* frt_ = nullptr;
    const editor::PluginManager::LoadedPlugin* frx_ = nullptr;
    editor::TextExtractor extractor_;
    editor::test::TempDir dir_;
};

TEST_F(RichExtractorTest, ExtractsHtmlAndPlainTextAndRefusesBlankOnes) {
    EXPECT_TRUE(extractor_.can_extract("/a/b.FRT"));
    EXPECT_TRUE(extractor_.can_extract("c.frx"));
    EXPECT_FALSE(extractor_.can_extract("c.txt"));
    // A name that is only a dot and letters has no extension.
    EXPECT_FALSE(extractor_.can_extract(".frt"));
    EXPECT_EQ(extract("d.frt", "<p>one &amp; two</p><p>three</p>"), "one & two\nthree\n");
    // The marker makes the fixture report plain text, so the tags are kept and not converted.
    EXPECT_EQ(extract("d.frt", "<!--plain--><p>kept</p>"), "<!--plain--><p>kept</p>");
    EXPECT_EQ(extract("d.frx", "<p>no options</p>"), "no options\n");  // rich_read only
    // Only white space is left after the conversion, which counts as no text.
    EXPECT_EQ(extract("d.frt", "<p> </p>\n<br>\t"), std::nullopt);
    EXPECT_EQ(extract("d.txt", "<p>x</p>"), std::nullopt);
    // The extractor was built earlier and still notices the change, since it looks at the
    // manager's state on each call.
    plugins_.set_enabled("com.test.frt", false);
    EXPECT_FALSE(extractor_.can_extract("b.frt"));
    EXPECT_EQ(extract("d.frt", "<p>x</p>"), std::nullopt);
}

TEST_F(RichExtractorTest, BackgroundReadYieldsToATopCallAndRestarts) {
    const auto log = dir_.path() / "reads.log";
    const std::string doc = "<!--log:" + log.string() + "--><p>after restart</p>";
    std::optional<std::string> result;
    // `result` is written by the reader thread, so it may be read only after join.
    std::thread reader([&] { result = extract("x.frt", doc); });
    // Waits until the first read is running; otherwise the top call could take the gate first,
    // with nothing to interrupt.
    QTRY_COMPARE_WITH_TIMEOUT(lines_in(log), 1, 10000);
    // The waiting interactive call makes the running read step aside, then holds the plug-in.
    editor::PluginGate::Ticket ticket =
        editor::PluginGate::enter(*frt_, editor::PluginGate::Kind::top);
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(lines_in(log), 1);  // no new read while the top call holds the gate
    editor::PluginGate::leave(ticket);
    reader.join();
    EXPECT_EQ(result, "after restart\n");
    // One line from the read that was broken off, one from the read that finished.
    EXPECT_EQ(lines_in(log), 2);
}

TEST_F(RichExtractorTest, CallersStopEndsAReadPromptly) {
    const auto log = dir_.path() / "reads.log";
    const std::string doc = "<!--log:" + log.string() + "--><p>never</p>";
    std::atomic<bool> stop{false};
    // Starts with a value so that the nullopt checked at the end can only come from extract.
    std::optional<std::string> result = "unset";
    // Lets the test wait with a time limit, which join does not offer.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        result = extract("x.frt", doc, [&] { return stop.load(); });
        done = true;
    });
    QTRY_COMPARE_WITH_TIMEOUT(lines_in(log), 1, 10000);
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    reader.join();
    // The 5 seconds above limit a read that doesn't stop; this tighter limit is the actual demand
    // for promptness.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(lines_in(log), 1);  // not started again
}

TEST_F(RichExtractorTest, DocumentPatternsListEachEnabledExtensionOnce) {
    ASSERT_NE(test::load_search_fixture(plugins_, "fixture_search_frt_twin"), nullptr);
    // With a third plug-in loaded the list still names *.frt once. The comparison depends on order
    // as well.
    EXPECT_EQ(rich_document_patterns(plugins_), QStringList({"*.frt", "*.frx"}));
    plugins_.set_enabled("com.test.frx", false);
    EXPECT_EQ(rich_document_patterns(plugins_), QStringList({"*.frt"}));
}

// Only the part after the last dot counts. A dot that begins the name starts no extension, and a
// dot at the end leaves it empty.
TEST(LowerExtension, Table) {
    EXPECT_EQ(lower_extension("a/b.TxT"), "txt");
    EXPECT_EQ(lower_extension("a/b.tar.GZ"), "gz");
    EXPECT_EQ(lower_extension("a/.bashrc"), "");
    EXPECT_EQ(lower_extension("a/noext"), "");
    EXPECT_EQ(lower_extension(".."), "");
    EXPECT_EQ(lower_extension("a/b."), "");
}

}  // namespace
}  // namespace qel_app
