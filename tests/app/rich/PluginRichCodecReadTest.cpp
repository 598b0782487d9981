// The rich codec over real plug-in modules loaded by the real plug-in manager: a scripted reader
// answers with the marks, resources, schemes, words and statuses each case writes into its input.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/rich/PluginRichCodec.h"
#include "common/RichDocumentBridge.h"
#include "editor/PluginGate.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

// The input of the scripted reader.
struct Script {
    // The marker line that tells the reader the input is its own; input without it, such as
    // "garbage", is refused. The methods append to these bytes and return *this, so a case can be
    // written as one chain that ends in .bytes.
    QByteArray bytes = "RSCRIPT\n";
    Script& line(const QByteArray& text) {
        bytes += text + "\n";
        return *this;
    }
    Script& body(const QByteArray& data) {
        // The length goes ahead of the data, so the data may contain line breaks of its own. It
        // counts bytes, not characters: body("x") adds the line "body 1" and then "x".
        bytes += "body " + QByteArray::number(data.size()) + "\n" + data + "\n";
        return *this;
    }
    Script& resource(const QByteArray& name, const QByteArray& mime, const QByteArray& data) {
        // Spaces separate the fields of this line, so a name or type that contained one would
        // shift those after it. The data follows by length, as for the body.
        bytes += "resource " + name + " " + mime + " " + QByteArray::number(data.size()) + "\n" +
                 data + "\n";
        return *this;
    }
};

// Gives a complete image file in memory. The buffer writes straight into bytes and has to be open
// before save; if Qt cannot write the format, the result stays empty.
QByteArray encoded(const char* format, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray gzip(const QByteArray& bytes) {
    QProcess python;
    // The program reads its whole input before it compresses. If python3 cannot be started the
    // result is empty, and the checks on the compressed SVG fail.
    python.start("python3", {"-c",
                             "import gzip,sys; sys.stdout.buffer.write(gzip.compress("
                             "sys.stdin.buffer.read()))"});
    python.write(bytes);
    // Ends the program's input. Without it the read in python would not return, and the wait below
    // would run to its limit of 60 seconds.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    return python.readAllStandardOutput();
}

// The natural size of 64 x 32 is what the check on the enlarged image, at the end of the read
// test, starts from.
const QByteArray kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\"><rect width=\"9\" "
    "height=\"9\"/></svg>";

// The reader's own counters, read through a read of its own.
struct Stats {
    int reads = 0, releases = 0;
    std::string log;
};

class RichCodecPlugins : public ::testing::Test {
  protected:
    // The modules are loaded once for all tests of the suite, and their counters run on from one
    // test to the next. That is why tests compare differences and not absolute counts. The plug-in
    // pointers are borrowed from manager_ and end with it.
    static void SetUpTestSuite() {
        manager_ = new editor::PluginManager;
        const fs::path dir = QEL_CORE_FIXTURE_DIR;
        script_ = manager_->load(dir / "libfixture_rich_script.so");
        fb2_ = manager_->load(dir / "libfixture_rich_script_fb2.so");
        one_ = manager_->load(dir / "libfixture_rich_script_one.so");
        ex_ = manager_->load(dir / "libfixture_rich_script_ex.so");
    }
    static void TearDownTestSuite() {
        delete manager_;
        manager_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test's body, so a module that did not load is
        // reported here and not dereferenced later.
        ASSERT_TRUE(script_ != nullptr && fb2_ != nullptr && one_ != nullptr && ex_ != nullptr);
    }

    // Each fixture library keeps its own counters.
    static Stats stats(const LoadedPlugin* plugin = script_) {
        // The counters come as the plain text of an ordinary read: three fields separated by
        // spaces, with the value after an equals sign. This read counts itself, and its release
        // comes after the answer was written, so two calls in a row differ by one in both
        // counters.
        PluginRichCodec codec(plugin, "rsc");
        QTextDocument document;
        EXPECT_TRUE(codec.read_into(Script().line("stats").line("kind plain").bytes, &document));
        Stats s;
        // value gives an empty string for a missing field, so a short answer yields zeros and an
        // empty log and cannot run past the list.
        const QStringList words = document.toPlainText().split(' ');
        s.reads = words.value(0).section('=', 1).toInt();
        s.releases = words.value(1).section('=', 1).toInt();
        s.log = words.value(2).section('=', 1).toStdString();
        return s;
    }

    static editor::PluginManager* manager_;
    static const LoadedPlugin* script_;
    static const LoadedPlugin* fb2_;
    static const LoadedPlugin* one_;
    static const LoadedPlugin* ex_;
};

// Static members need a definition outside the class. They are null until SetUpTestSuite has run,
// so they may be read in tests but not in the initialisers of globals.
editor::PluginManager* RichCodecPlugins::manager_ = nullptr;
const LoadedPlugin* RichCodecPlugins::script_ = nullptr;
const LoadedPlugin* RichCodecPlugins::fb2_ = nullptr;
const LoadedPlugin* RichCodecPlugins::one_ = nullptr;
const LoadedPlugin* RichCodecPlugins::ex_ = nullptr;

// Not a plug-in's codec.
class OtherCodec : public richtext::IRichFormatCodec {
  public:
    // Bare answers that make the class complete. The test only hands it to recovery_codec_of,
    // which has to return null for it.
    QStringList extensions() const override { return {"x"}; }
    richtext::ReadTraits read_traits() const override { return {}; }
    richtext::WriteTraits write_traits() const override { return {}; }
    QString image_scheme() const override { return {}; }
    bool read_into(const QByteArray&, QTextDocument*) override { return false; }
    std::unique_ptr<RichDocumentBuilder> read(const QByteArray&, QTextDocument*) override {
        return nullptr;
    }
};

}  // namespace

TEST_F(RichCodecPlugins, WordsEntriesAndRecoveryOfEachRecord) {
    const struct {
        // The address of the fixture's static pointer, read when the row is used.
        const LoadedPlugin* const* plugin;
        const char* id;
        richtext::ReadTraits read;
        richtext::WriteTraits write;
        const char* scheme;
        bool recovery;
    } cases[] = {
        {&script_, "com.test.script", {true, true, true}, {true, true}, "", true},
        {&fb2_, "com.test.script.fb2", {false, false, false}, {false, false}, "fb2", true},
        {&one_, "com.test.script.one", {true, false, false}, {true, false}, "epub", true},
        {&ex_, "com.test.script.ex", {true, true, false}, {false, true}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        PluginRichCodec codec(*c.plugin, "ext");
        EXPECT_EQ(codec.read_traits(), c.read);
        EXPECT_EQ(codec.write_traits(), c.write);
        EXPECT_EQ(codec.image_scheme().toStdString(), c.scheme);
        EXPECT_EQ(codec.plugin_id(), c.id);
        EXPECT_EQ(codec.supports_recovery(), c.recovery);
        // Compares addresses: the result has to be the very codec passed in, seen through another
        // interface, or null when its plug-in offers no recovery.
        EXPECT_EQ(recovery_codec_of(&codec), c.recovery ? &codec : nullptr);
    }
    OtherCodec other;
    EXPECT_EQ(recovery_codec_of(&other), nullptr);
    EXPECT_EQ(recovery_codec_of(nullptr), nullptr);
    // A codec may be built without a plug-in. It then has an empty id and no recovery.
    PluginRichCodec missing(nullptr, "rsc");
    EXPECT_EQ(recovery_codec_of(&missing), nullptr);
    EXPECT_EQ(missing.plugin_id(), "");

    // Without rich_read the plug-in is never called, even though rich_read_ex is there.
    const Stats before = stats();
    PluginRichCodec ex(ex_, "rsx");
    QTextDocument document;
    // Text set beforehand shows whether a read that fails has cleared or replaced the document.
    document.setPlainText("kept");
    EXPECT_EQ(ex.read(Script().body("<p>x</p>").bytes, &document), nullptr);
    EXPECT_FALSE(ex.read_into(Script().body("<p>x</p>").bytes, &document));
    EXPECT_EQ(document.toPlainText(), "kept");
    EXPECT_EQ(stats().reads, before.reads + 1) << "only the stats read itself";
}

TEST_F(RichCodecPlugins, ReadsBuildTheDocumentAndReleaseOncePerSuccess) {
    const QByteArray one = "<h2>One</h2><p>a <img src=\"fb2:p.png\"></p>";
    const QByteArray two = "<p>b</p>";
    const QByteArray three = "<h1>Three</h1><p>c</p>";
    // Three mark lines in one argument; line() adds the last line break. The numbers are byte
    // offsets into the body: one has 42 bytes and two has 8, so the chapters start at 0, 42 and
    // 50. The third gives "-" in place of a name.
    const QByteArray marks = "mark 0 1.xhtml\nmark " + QByteArray::number(one.size()) +
                             " 2.xhtml\nmark " + QByteArray::number(one.size() + two.size()) + " -";
    const struct {
        const char* what;
        const LoadedPlugin* const* plugin;
        QByteArray input;
        int chapters;        // -1: the read fails
        QStringList images;  // resource URLs that must hold an image
        QStringList binary;  // names in fb2.binData
        QString text;
    } cases[] = {
        {"three chapters with every kind of resource",
         &fb2_,
         Script()
             .line("scheme fb2")
             .line(marks)
             .resource("p.png", "image/png", encoded("PNG", {4, 3}))
             .resource("j.jpg", "-", encoded("JPEG", {5, 2}))
             .resource("s.svg", "image/svg+xml", kSvg)
             .resource("z.svgz", "-", gzip(kSvg))
             .resource("junk", "image/png", "garbage")
             .body(one + two + three)
             .bytes,
         3,
         {"fb2:p.png", "fb2:j.jpg", "fb2:s.svg", "fb2:z.svgz"},
         {"j.jpg", "p.png", "s.svg", "z.svgz"},
         "One\na \xEF\xBF\xBC\nb\nThree\nc"},
        {"no scheme: images named \":\" + name",
         &script_,
         Script()
             .line("scheme -")
             .resource("p.png", "image/png", encoded("PNG", {4, 3}))
             .body("<p>x</p>")
             .bytes,
         0,
         {":p.png"},
         {},
         "x"},
        {"epub scheme, one mark",
         &one_,
         Script()
             .line("scheme epub")
             .line("mark 0 c.xhtml")
             .line("meta <m/>")
             .line("package PK")
             .line("path OEBPS/c.opf")
             .body("<h3>T</h3>")
             .bytes,
         1,
         {},
         {},
         "T"},
        {"plain text",
         &script_,
         Script().line("kind plain").body("<b>&amp;</b>").bytes,
         0,
         {},
         {},
         "<b>&amp;</b>"},
        {"not this format", &script_, "garbage", -1, {}, {}, ""},
        {"-3", &script_, Script().line("status -3").bytes, -1, {}, {}, ""},
        {"-5", &script_, Script().line("status -5").bytes, -1, {}, {}, ""},
        {"-6", &fb2_, Script().line("status -6").bytes, -1, {}, {}, ""},
        {"-10", &one_, Script().line("status -10").bytes, -1, {}, {}, ""},
        {"-11", &script_, Script().line("status -11").bytes, -1, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluginRichCodec codec(*c.plugin, "ext");
        const Stats before = stats(*c.plugin);
        QTextDocument chunked;
        chunked.setPlainText("kept");
        // read returns a builder, and the document is filled by the calls made on it further down.
        // read_into does the same work in one call, and both ways have to end in equal documents.
        std::unique_ptr<RichDocumentBuilder> builder = codec.read(c.input, &chunked);
        QTextDocument whole;
        whole.setPlainText("kept");
        const bool read = codec.read_into(c.input, &whole);
        const Stats after = stats(*c.plugin);
        // A case that can be read succeeds twice, in read and in read_into, and the release of the
        // earlier stats read comes on top: 3. After a failed read there is nothing to release, so
        // only that 1 remains.
        const int successes = c.chapters < 0 ? 0 : 2;
        EXPECT_EQ(after.releases - before.releases, successes + 1) << "one per success and stats";
        if (c.chapters < 0) {
            EXPECT_EQ(builder, nullptr);
            EXPECT_FALSE(read);
            EXPECT_EQ(chunked.toPlainText(), "kept");
            EXPECT_EQ(whole.toPlainText(), "kept");
            continue;
        }
        ASSERT_NE(builder, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(chunked.toPlainText(), "kept") << "read does not touch the document";
        // The order is prepare, append_chunks until it returns false, then finish. The number of
        // chunks is asked for after prepare.
        builder->prepare();
        EXPECT_EQ(builder->chunk_count(), c.chapters);
        // The call returns true while chapters remain. With three, the first call takes two and
        // returns true, and the second takes the last and returns false, so one step is counted.
        // With one chapter or none the first call already returns false.
        int steps = 0;
        while (builder->append_chunks(2)) ++steps;
        EXPECT_EQ(steps, c.chapters > 2 ? 1 : 0);
        builder->finish();
        EXPECT_EQ(chunked.toHtml(), whole.toHtml());
        EXPECT_FALSE(whole.isModified());
        EXPECT_EQ(whole.toPlainText(), c.text);
        for (const QString& url : c.images)
            EXPECT_FALSE(
                whole.resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>().isNull())
                << url.toStdString();
        // The type given for it is PNG, but its bytes cannot be decoded. It is left out by itself,
        // here and in the list of names below, while the rest of the read succeeds.
        EXPECT_TRUE(whole.resource(QTextDocument::ImageResource, QUrl("fb2:junk")).isNull());
        QStringList binary = whole.property("fb2.binData").toHash().keys();
        // A hash gives its keys in no fixed order, so they are sorted to match the expected lists,
        // which are alphabetical.
        binary.sort();
        EXPECT_EQ(binary, c.binary);
        // Counts blocks that have the property, whatever its text, so the chapter marked with "-"
        // has to carry it too.
        int named = 0;
        for (QTextBlock b = whole.begin(); b.isValid(); b = b.next())
            named += b.blockFormat().hasProperty(kChapterNameProperty) ? 1 : 0;
        EXPECT_EQ(named, c.chapters);
    }
    // The SVG follows the rule (64 × 32 grows to 1280 × 640), also gzip-compressed.
    PluginRichCodec codec(fb2_, "rsf");
    QTextDocument document;
    // Here the name has no suffix and the type is "-", so the bytes themselves have to show that
    // this is a compressed SVG. Both sides grow 20 times, which keeps the shape.
    ASSERT_TRUE(codec.read_into(
        Script().line("scheme fb2").resource("z", "-", gzip(kSvg)).body("<p>x</p>").bytes,
        &document));
    EXPECT_EQ(document.resource(QTextDocument::ImageResource, QUrl("fb2:z")).value<QImage>().size(),
              QSize(1280, 640));
}

TEST_F(RichCodecPlugins, RecoveryDiffAndApply) {
    PluginRichCodec codec(script_, "rsc");
    QTextDocument document;
    document.setHtml("<p>edited</p>");

    // An empty original reaches the plug-in as a null pointer with size 0, whereas "RSCRIPT" with
    // its line break arrives as 8 bytes. The fixture writes what it was given at the start of its
    // answer.
    const std::optional<QByteArray> from_empty = codec.recovery_diff(QByteArray(), &document);
    ASSERT_TRUE(from_empty.has_value());
    EXPECT_TRUE(from_empty->startsWith("null-original=1 size=0\n")) << from_empty->left(40).data();
    EXPECT_TRUE(from_empty->contains("edited"));
    const std::optional<QByteArray> from_file = codec.recovery_diff("RSCRIPT\n", &document);
    ASSERT_TRUE(from_file.has_value());
    EXPECT_TRUE(from_file->startsWith("null-original=0 size=8\n"));
    EXPECT_FALSE(codec.recovery_diff("diff-empty", &document).has_value()) << "no empty blob";

    // The result is 0 when the blob was applied, 1 on conflicts and 2 on failure; both error
    // statuses of the plug-in end up as 2. The text of the blob tells the fixture how to answer.
    const struct {
        const char* what;
        QByteArray original, blob;
        int result;
        size_t conflicts;
    } cases[] = {
        {"an empty blob: the plug-in is not called", "RSCRIPT\n", "", 2, 0},
        {"conflicts with a count", "RSCRIPT\n", "conflicts 3", 1, 3},
        {"a failing plug-in", "RSCRIPT\n", "fail -5", 2, 0},
        {"a refusing plug-in", "RSCRIPT\n", "fail -3", 2, 0},
        {"applied", "RSCRIPT\n", Script().body("<p>restored</p>").bytes, 0, 0},
        {"applied onto an empty original", "", Script().body("<p>restored</p>").bytes, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument target;
        target.setPlainText("kept");
        // Set so that a successful apply can be seen to clear it.
        target.setModified(true);
        // No case expects 99, so this shows that the count is written in all of them, also where
        // it is 0.
        size_t conflicts = 99;
        const Stats before = stats();
        EXPECT_EQ(codec.recovery_apply(c.original, c.blob, &target, &conflicts), c.result);
        EXPECT_EQ(conflicts, c.conflicts);
        const Stats after = stats();
        // An applied blob costs one read and one release of the reader, and the other results cost
        // none. The + 1 is the stats call's own share.
        EXPECT_EQ(after.reads - before.reads, (c.result == 0 ? 1 : 0) + 1);
        EXPECT_EQ(after.releases - before.releases, (c.result == 0 ? 1 : 0) + 1);
        if (c.result != 0) {
            EXPECT_EQ(target.toPlainText(), "kept");
            continue;
        }
        EXPECT_EQ(target.toPlainText(), "restored");
        EXPECT_FALSE(target.isModified());
        // The plug-in can tell a null original from a real one here too, and its answer reaches
        // the document as metadata.
        EXPECT_EQ(target.property("richtext.metadata").toByteArray(),
                  c.original.isEmpty() ? QByteArray("null-original") : QByteArray());
    }
    // The count is optional: with a null pointer the conflicts are still reported by the result 1.
    EXPECT_EQ(codec.recovery_apply("RSCRIPT\n", "conflicts 3", &document, nullptr), 1);
}

TEST_F(RichCodecPlugins, ATopReadPassesAWaitingBackgroundRead) {
    using namespace std::chrono_literals;
    // Taken before the gate is held, because a codec's read on this plug-in would have to wait for
    // it.
    const Stats before = stats();
    // The main thread occupies the gate, so both reads below have to queue and run after leave.
    editor::PluginGate::Ticket held =
        editor::PluginGate::enter(*script_, editor::PluginGate::Kind::background);
    // The codec's own read enters as a top read, so the background one goes through
    // gated_rich_read with its kind stated. script_ is static and needs no capture.
    std::thread background([] {
        editor::RichContent content;
        // Owns the bytes that the view passed below points to, so it has to live until the call
        // returns.
        const QByteArray input = Script().line("tag background").body("x").bytes;
        editor::gated_rich_read(
            *script_, editor::PluginGate::Kind::background,
            {reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())}, {},
            content);
    });
    // Gives the background read time to queue first, so that the top read has something to pass.
    std::this_thread::sleep_for(50ms);
    // The codec and the document are made in the thread that uses them, so no Qt object is shared
    // between threads.
    std::thread top([] {
        PluginRichCodec codec(script_, "rsc");
        QTextDocument document;
        EXPECT_TRUE(codec.read_into(Script().line("tag top").body("x").bytes, &document));
    });
    while (!editor::PluginGate::top_waiting(*script_)) std::this_thread::sleep_for(1ms);
    // Opened once the top read is known to be waiting. Any earlier, the background read could run
    // before the other had arrived.
    editor::PluginGate::leave(held);
    // Both threads must have ended before the log is read, and a std::thread destroyed while still
    // joinable would end the program.
    top.join();
    background.join();
    const std::string log = stats().log;
    // The log only grows, so cutting off its former length leaves what this test added. Entries
    // are joined by commas, which puts one in front if the log was not empty. Reads without a tag,
    // such as those of stats, leave no entry.
    const std::string tail = log.substr(before.log.size());
    EXPECT_EQ(tail, before.log.empty() ? "top,background" : ",top,background");
}

}  // namespace qel_app::test
