// The rich codec over a plug-in: the traits it reports, reading, the recovery channel, and the
// window's cache of codecs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/rich/PluginRichCodec.h"
#include "app/window/TabKinds.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

// Tests the codec that turns a plug-in's C functions into reading and recovery of rich documents.
// In-memory records with fake functions show which calls reach the plug-in at all, counted here;
// tests that check the count set it back to 0 first. Real fixture libraries then show a file read,
// patched and restored. The last test opens files in a window and checks which codec each tab is
// given as readers are switched off and on.
int g_calls = 0;

int32_t conflicting_apply(const uint8_t*, uint64_t, const uint8_t*, uint64_t, EditorRichResult*,
                          uint64_t* conflicts) {
    ++g_calls;
    *conflicts = 4;
    return EDITOR_ERR_CONFLICTS;
}
// Reports success without touching the buffer, as only the fact of the call matters.
int32_t counting_diff(const uint8_t*, uint64_t, const EditorRichSource*, EditorBuffer*) {
    ++g_calls;
    return EDITOR_OK;
}
int32_t counting_read(const uint8_t*, uint64_t, EditorRichResult*) {
    ++g_calls;
    return EDITOR_ERR_INVALID;
}
// Would succeed if called, so a refused read can only be the codec's own decision.
int32_t counting_read_ex(const uint8_t*, uint64_t, const EditorRichReadOptions*, EditorRichResult*) {
    ++g_calls;
    return EDITOR_OK;
}

// A plug-in record made in memory; `edit` sets its fields.
struct FakeReader {
    // Takes a plain function pointer, so the lambdas passed in cannot capture. What `edit` leaves
    // alone stays zero, which means a null function for the plug-in. The record points at this
    // object's own `info`, so the object must stay in place while a codec uses it.
    explicit FakeReader(void (*edit)(EditorPluginInfo&)) {
        info.api_version = EDITOR_PLUGIN_API_VERSION;
        info.id = "com.test.fake";
        edit(info);
        record.info = &info;
    }
    EditorPluginInfo info{};
    LoadedPlugin record;
};

}  // namespace

TEST(PluginRichCodec, Traits) {
    struct Case {
        uint32_t features, styles;
        richtext::ReadTraits read;
        richtext::WriteTraits write;
    };
    // With no feature bits set, every read trait is taken as present. Once any bit is set, each
    // trait follows its own: 6 is 2 + 4 and gives the second and third, while 0x80000000 matches
    // none and gives all false. The style bits have no such default, so 0 means neither write
    // trait and 3 means both.
    const Case cases[] = {
        {0, 0, {true, true, true}, {false, false}},
        {0x80000000u, 3, {false, false, false}, {true, true}},
        {1, 1, {true, false, false}, {true, false}},
        {6, 2, {false, true, true}, {false, true}},
    };
    for (const Case& c : cases) {
        EditorPluginInfo info{};
        info.rich_features = c.features;
        info.rich_block_styles = c.styles;
        LoadedPlugin record;
        record.info = &info;
        const PluginRichCodec codec(&record, "xyz");
        EXPECT_EQ(c.read, codec.read_traits()) << c.features;
        EXPECT_EQ(c.write, codec.write_traits()) << c.styles;
        EXPECT_EQ(QString(), codec.image_scheme()) << "no scheme named";
        EXPECT_EQ(QStringList{"xyz"}, codec.extensions());
    }
    EditorPluginInfo info{};
    info.rich_image_scheme = "book";
    LoadedPlugin record;
    record.info = &info;
    EXPECT_EQ("book", PluginRichCodec(&record, "b").image_scheme().toStdString());
    // The record has no id here; the codec answers with an empty string.
    EXPECT_EQ("", PluginRichCodec(&record, "b").plugin_id());
}

TEST(PluginRichCodec, RecoveryChannelRefusalsAndConflicts) {
    FakeReader full([](EditorPluginInfo& i) {
        i.rich_read = counting_read;
        i.recovery_diff = counting_diff;
        i.recovery_apply = conflicting_apply;
    });
    PluginRichCodec codec(&full.record, "fk");
    QTextDocument doc;
    // A value that no call below produces, so the 0 expected next must have been written by the
    // codec.
    size_t conflicts = 99;
    g_calls = 0;
    EXPECT_EQ(2, codec.recovery_apply("file", QByteArray(), &doc, &conflicts)) << "empty patch";
    EXPECT_EQ(0u, conflicts);
    EXPECT_EQ(0, g_calls) << "the plug-in is not called for an empty patch";
    // The plug-in's conflict error becomes 1 and its count is passed on. The other results seen in
    // these tests are 0 for a patch that applied and 2 for one that was not tried.
    EXPECT_EQ(1, codec.recovery_apply("file", "patch", &doc, &conflicts));
    EXPECT_EQ(4u, conflicts);
    EXPECT_EQ(1, g_calls);
    // The fake writes its count through the pointer unchecked, so the codec must hand it a valid
    // one even when the caller wants no count.
    EXPECT_EQ(1, codec.recovery_apply("file", "patch", &doc, nullptr));
    EXPECT_TRUE(codec.supports_recovery());
    EXPECT_EQ("com.test.fake", codec.plugin_id());

    // Half a recovery channel counts as none: without an apply function the diff is refused too,
    // although the plug-in offers one.
    FakeReader no_apply([](EditorPluginInfo& i) {
        i.rich_read = counting_read;
        i.recovery_diff = counting_diff;
    });
    PluginRichCodec partial(&no_apply.record, "fk");
    g_calls = 0;
    EXPECT_FALSE(partial.supports_recovery());
    EXPECT_FALSE(partial.recovery_diff("file", &doc).has_value());
    EXPECT_EQ(2, partial.recovery_apply("file", "patch", &doc, &conflicts));
    EXPECT_EQ(0, g_calls);

    // The extended read does not stand in for a missing rich_read. Both ways of reading refuse
    // before any call is made.
    FakeReader ex_only([](EditorPluginInfo& i) { i.rich_read_ex = counting_read_ex; });
    PluginRichCodec unusable(&ex_only.record, "fk");
    EXPECT_EQ(nullptr, unusable.read("anything", &doc));
    EXPECT_FALSE(unusable.read_into("anything", &doc));
    EXPECT_EQ(0, g_calls) << "neither read reaches the plug-in";
}

TEST(PluginRichCodec, ReadsAndRecoversThroughARealPlugin) {
    editor::PluginManager host;
    // The host owns the record. It is declared before the codec that points to it, so it is
    // destroyed later.
    const LoadedPlugin* plugin =
        host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_rich.so");
    ASSERT_NE(nullptr, plugin);
    PluginRichCodec codec(plugin, "rtf");
    EXPECT_EQ((richtext::WriteTraits{true, false}), codec.write_traits());

    const QByteArray file = "{\\rtf1 <p>Hello <b>world</b></p>}";
    QTextDocument doc;
    ASSERT_TRUE(codec.read_into(file, &doc));
    EXPECT_EQ("Hello world", doc.toPlainText().toStdString());
    // A document that has just been read must not look edited.
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(codec.read_into("not rtf", &doc));
    QTextDocument chunked;
    // Unlike read_into(), this only returns a builder. The document stays empty until the caller
    // runs prepare(), append_chunks() and finish(), in that order.
    std::unique_ptr<RichDocumentBuilder> builder = codec.read(file, &chunked);
    ASSERT_NE(nullptr, builder);
    EXPECT_TRUE(chunked.isEmpty()) << "the caller builds";
    builder->prepare();
    EXPECT_FALSE(builder->append_chunks(2)) << "no chapters: the body came whole";
    builder->finish();
    EXPECT_EQ("Hello world", chunked.toPlainText().toStdString());

    doc.setHtml("<p>Hello there</p>");
    // The patch is taken between the file's original bytes and the edited document, so restoring
    // needs that same file again.
    const std::optional<QByteArray> patch = codec.recovery_diff(file, &doc);
    ASSERT_TRUE(patch.has_value());
    QTextDocument restored;
    size_t conflicts = 7;
    EXPECT_EQ(0, codec.recovery_apply(file, *patch, &restored, &conflicts));
    EXPECT_EQ(0u, conflicts);
    EXPECT_EQ("Hello there", restored.toPlainText().toStdString());
    // The same patch over a file with other text: the result changes from 0 to 1 and the conflicts
    // are counted.
    EXPECT_EQ(1, codec.recovery_apply("{\\rtf1 <p>Something else entirely</p>}", *patch, &restored,
                                      &conflicts));
    EXPECT_GT(conflicts, 0u);
}

TEST(RichDocumentBuilder, ResourcesGoUnderTheResultsScheme) {
    // Width and height differ, so the size check below would also notice another image or a
    // swapped one.
    QImage pixel(2, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    editor::RichContent content;
    content.kind = EDITOR_RICH_HTML;
    content.body = "<p>pic <img src=\"book:p1\"></p>";
    content.image_scheme = "book";
    // The resource is listed under its bare id; the document has to file it as "book:p1", the
    // address used by the image in the body.
    content.resources.push_back({"p1", "image/png", png.toStdString()});
    QTextDocument doc;
    ASSERT_TRUE(build_rich_document(content, &doc));
    EXPECT_EQ(QSize(2, 1),
              doc.resource(QTextDocument::ImageResource, QUrl("book:p1")).value<QImage>().size());
    EXPECT_EQ("book", doc.property(editor::kRichPropImageScheme).toString().toStdString());
    EXPECT_FALSE(doc.isModified());
}

class RichOpen : public WindowTest {};

// A rich tab over the codec: loaded when the codec reads the file.
class FakeRichTab : public FakeViewerTab {
  public:
    // Keeps a pointer to the codec and does not own it, so the codec has to live as long as the
    // tab.
    FakeRichTab(PluginRichCodec& c, const QString& path)
        : FakeViewerTab(ViewerFacts::Kind::Rich, path, false), codec(&c) {}
    PluginRichCodec* codec;
    QTextDocument document;
};

TEST_F(RichOpen, FilesShareOneCodecPerReaderAndTheNextReaderServesNewTabs) {
    editor::PluginManager host;
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &host});
    // Both plug-ins read .frt. This one is loaded first and serves the extension for as long as it
    // is enabled.
    const LoadedPlugin* frt =
        host.load(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt.so");
    const LoadedPlugin* twin =
        host.load(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt_twin.so");
    ASSERT_TRUE(frt != nullptr && twin != nullptr);
    std::vector<PluginRichCodec*> codecs;
    // Stands in for the real rich tab. A codec is recorded only after its read succeeded, so
    // `codecs` has one entry per opened tab, in order of opening.
    tab_kinds().rich = [&](PluginRichCodec& codec, editor::PluginManager&, const QString& path,
                           QWidget*) -> std::unique_ptr<DocumentTab> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        auto tab = std::make_unique<FakeRichTab>(codec, path);
        if (!codec.read_into(f.readAll(), &tab->document)) return nullptr;
        codecs.push_back(&codec);
        return tab;
    };
    auto window = make_window();
    QTemporaryDir dir;
    // The file closes when the lambda returns, so its text is on disk before open_file() sees the
    // path.
    auto write = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>x</p></body></html>");
        return dir.filePath(name);
    };
    EXPECT_TRUE(window->open_file(write("one.frt"), false, std::nullopt));
    EXPECT_TRUE(window->open_file(write("two.frt"), false, std::nullopt));
    ASSERT_EQ(2u, codecs.size());
    EXPECT_EQ(codecs[0], codecs[1]);
    EXPECT_EQ(frt, codecs[0]->plugin());
    EXPECT_EQ(codecs[0], window->rich_codec_for_suffix("frt"));

    // Only new tabs are affected: the next file goes to the twin through a codec of its own, while
    // the first two tabs keep the pointer they were given.
    host.set_enabled("com.test.frt", false);
    EXPECT_TRUE(window->open_file(write("three.frt"), false, std::nullopt));
    ASSERT_EQ(3u, codecs.size());
    EXPECT_EQ(twin, codecs[2]->plugin());
    EXPECT_EQ(frt, codecs[0]->plugin()) << "the open tabs keep theirs";
    // Keyed by extension alone, the switched-off reader's codec would still answer here.
    EXPECT_EQ(codecs[2], window->rich_codec_for_suffix("frt"));
    // Switching the reader on again must bring back the codec the first tabs still use, not a
    // second one for the same plug-in.
    host.set_enabled("com.test.frt", true);
    EXPECT_EQ(codecs[0], window->rich_codec_for_suffix("frt")) << "one codec per reader";
    EXPECT_EQ(nullptr, window->rich_codec_for_suffix("nothing"));
    // The tabs go first, while the host and its plug-ins still exist. The factory is then cleared
    // because it refers to `codecs`, a local of this test.
    window.reset();
    tab_kinds() = {};
}

}  // namespace qel_app::test
