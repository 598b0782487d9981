/*
 * Checks what save_document puts on disk for a SaveSource, from the choice of writer through the
 * encoded bytes to the replacement of the target. The fixture gives each test an empty temporary
 * directory and a plugin manager with the writer plugins loaded. Small builder functions fill a
 * SaveSource for a text or a rich document, and the tests save it and read the file back. Where a
 * save has to fail over an existing target, that file first holds "old", and both its content and
 * the directory listing are checked, so a leftover temporary counts as a failure too.
 */
#include <gtest/gtest.h>

#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextDocument>

#include <functional>
#include <typeinfo>

#include "SaveTestSupport.h"
#include "app/editing/PlainTextFromQDocWriter.h"
#include "app/editing/PlainTextWriter.h"
#include "app/editing/PlainToRichWriter.h"
#include "app/editing/PluginTextWriter.h"
#include "app/editing/RichPluginWriter.h"
#include "app/editing/SaveDocument.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"
#include "editor/platform/FileWriter.h"

namespace qel_app {
namespace {

using editor::EolKind;
using editor::encoding::TextEncoding;
using test::read_bytes;
using test::write_bytes;

// Kind 0 is a text source: the document pointer is set and the rich one stays null. The enums are
// stored as int32_t, hence the casts. The six values leave convert_to_rich at its default, which
// converted() below changes.
SaveSource text_source(editor::Document& document, TextEncoding encoding = TextEncoding::Utf8,
                       EolKind eol = EolKind::Lf, bool keep_bytes = false) {
    return SaveSource{0, &document, int32_t(eol), nullptr, int32_t(encoding), keep_bytes};
}

// A text the user chose to turn into a document of the target's rich format.
SaveSource converted(SaveSource source) {
    source.convert_to_rich = true;
    return source;
}

// Kind 1 reverses the pointers: the rich document is set and the text one is null. The line ending
// is a plain 0 because the tests never vary it for rich sources.
SaveSource rich_source(QTextDocument& document, TextEncoding encoding = TextEncoding::Utf8) {
    return SaveSource{1, nullptr, 0, &document, int32_t(encoding), false};
}

class SaveDocument : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so a plugin that was not built shows
    // up as a load error and not as a wrong writer later on.
    void SetUp() override {
        for (const char* name :
             {"fixture_text_writer", "fixture_rich_writer", "fixture_rich_noscheme"})
            ASSERT_NE(
                plugins.load(
                    QStringLiteral(QEL_WRITER_PLUGIN_DIR "/lib%1.so").arg(name).toStdString()),
                nullptr)
                << name;
    }
    std::string target(const QString& name) const { return dir.filePath(name).toStdString(); }
    QByteArray saved(const QString& name) const { return read_bytes(dir.filePath(name)); }

    QTemporaryDir dir;
    editor::PluginManager plugins;
};

TEST_F(SaveDocument, WriterChoice) {
    // A text goes through a rich writer only when it is being converted: a book's source opened
    // as text is saved as that source.
    const struct {
        // The references to type_info are needed because that class cannot be copied. The rows
        // with kind 7 show that a kind other than 1 is handled as text.
        const char* extension;
        int kind;
        bool convert;
        const std::type_info& writer;
    } cases[] = {
        {"txt", 0, false, typeid(PlainTextWriter)},
        {"wtx", 0, false, typeid(PluginTextWriter)},
        {"both", 0, false, typeid(PluginTextWriter)},
        {"epub", 0, false, typeid(PlainTextWriter)},
        {"epub", 0, true, typeid(PlainToRichWriter)},
        {"both", 0, true, typeid(PluginTextWriter)},
        {"txt", 0, true, typeid(PlainTextWriter)},
        {"wtx", 7, false, typeid(PluginTextWriter)},
        {"epub", 1, false, typeid(RichPluginWriter)},
        {"both", 1, false, typeid(RichPluginWriter)},
        {"txt", 1, false, typeid(PlainTextFromQDocWriter)},
        {"wtx", 1, false, typeid(PlainTextFromQDocWriter)},
        {"", 0, false, typeid(PlainTextWriter)},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<IDocumentWriter> writer =
            make_document_writer(plugins, c.extension, c.kind, c.convert);
        ASSERT_NE(writer, nullptr);
        // typeid on the dereferenced pointer gives the dynamic type, so this compares the concrete
        // writer class and not the interface.
        EXPECT_EQ(typeid(*writer), c.writer)
            << c.extension << " kind " << c.kind << " convert " << c.convert;
        EXPECT_EQ(writer->accepts(c.kind), true) << c.extension;
    }
    EXPECT_TRUE(text_converts_to_rich(plugins, "epub"));
    // Same rule as the "both" rows above: an extension with a text plugin never counts as a
    // conversion, even though a rich writer exists for it.
    EXPECT_FALSE(text_converts_to_rich(plugins, "both"));  // its text writer keeps it text
    EXPECT_FALSE(text_converts_to_rich(plugins, "txt"));
}

TEST_F(SaveDocument, ExtensionAsTheLookupTakesIt) {
    // Only the last dot of the file name counts, and the result is lower case. A leading dot, a
    // trailing dot or a dot in a directory name gives an empty extension, so ".bashrc" and
    // "/my.dir/Makefile" have none.
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {{"/a/book.EPUB", "epub"}, {"archive.tar.gz", "gz"}, {".bashrc", ""}, {"name.", ""},
                 {"/my.dir/Makefile", ""}, {"x.Txt", "txt"}};
    for (const auto& c : cases) EXPECT_EQ(path_extension_utf8(c.path), c.extension) << c.path;
}

// The expected bytes fix the order of the steps. In e.wtx the plugin's "W:" prefix is itself in
// UTF-16 and stands after the mark, so encoding comes after the plugin. In f.WTX keep_bytes leaves
// "\n" alone despite Crlf, yet the prefix is still added. The two rich rows come out as UTF-8
// without a mark whatever encoding was asked for.
TEST_F(SaveDocument, BytesOnDiskByWriterAndEncoding) {
    editor::Document text;
    text.set_text("h\xC3\xA9\n", TextEncoding::Utf8);
    QTextDocument rich;
    rich.setPlainText("rich\xC3\xA9");
    // The UTF-16 rows pass an explicit length because a QByteArray built from a bare literal would
    // stop at the first zero byte. For d.txt that is 2 mark bytes plus 3 characters of 2 bytes, 8
    // in all.
    const struct {
        const char* name;
        SaveSource source;
        QByteArray bytes;
    } cases[] = {
        {"a.txt", text_source(text), "h\xC3\xA9\n"},
        {"b.txt", text_source(text, TextEncoding::Utf8Bom, EolKind::Crlf),
         "\xEF\xBB\xBF"
         "h\xC3\xA9\r\n"},
        {"c.txt", text_source(text, TextEncoding::Windows1252, EolKind::Cr), "h\xE9\r"},
        {"d.txt", text_source(text, TextEncoding::Utf16Be), QByteArray("\xFE\xFF\0h\0\xE9\0\n", 8)},
        {"e.wtx", text_source(text, TextEncoding::Utf16Le, EolKind::Crlf),
         QByteArray("\xFF\xFEW\0:\0h\0\xE9\0\r\0\n\0", 14)},
        {"f.WTX", text_source(text, TextEncoding::Utf8, EolKind::Crlf, true), "W:h\xC3\xA9\n"},
        {"g.txt", rich_source(rich, TextEncoding::Utf8Bom), "rich\xC3\xA9"},
        {"h.wtx", rich_source(rich, TextEncoding::Utf16Le), "rich\xC3\xA9"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(save_document(target(c.name), c.source, plugins)) << c.name;
        EXPECT_EQ(saved(c.name), c.bytes) << c.name;
    }
}

TEST_F(SaveDocument, EmptyDocumentGetsOnlyItsMark) {
    editor::Document empty;
    const struct {
        TextEncoding encoding;
        QByteArray bytes;
    } cases[] = {{TextEncoding::Utf8, ""},
                 {TextEncoding::Utf8Bom, "\xEF\xBB\xBF"},
                 {TextEncoding::Utf16Le, "\xFF\xFE"},
                 {TextEncoding::Utf16Be, "\xFE\xFF"},
                 {TextEncoding::Windows1251, ""}};
    for (const auto& c : cases) {
        // The file is refilled before each save, so a save that skipped writing for an empty text
        // would leave "old" and be noticed.
        write_bytes(dir.filePath("e.txt"), "old");
        ASSERT_TRUE(save_document(target("e.txt"), text_source(empty, c.encoding), plugins));
        EXPECT_EQ(saved("e.txt"), c.bytes) << int(c.encoding);
    }
}

TEST_F(SaveDocument, KeptBytesAreWrittenVerbatim) {
    // The length of 34 keeps the zero byte and the "end" after it. The content mixes all three
    // line breaks with bytes that are not valid UTF-8, so any decoding or break conversion would
    // alter it.
    QByteArray bytes("mixed\r\nbreaks\rand\nraw \xFF\xFE bytes\0end", 34);
    write_bytes(dir.filePath("kept.txt"), bytes);
    editor::DocumentOpenLimits limits;
    limits.map_bytes = 1;  // kept as the file's own bytes
    editor::Document document;
    ASSERT_EQ(document.open(target("kept.txt"), TextEncoding::Utf8, limits), 0);
    ASSERT_TRUE(document.keep_bytes());
    // Both encodings would normally add a mark, and Crlf would rewrite the breaks; with keep_bytes
    // set, none of this may happen.
    for (TextEncoding encoding : {TextEncoding::Utf8Bom, TextEncoding::Utf16Le}) {
        ASSERT_TRUE(save_document(target("copy.txt"),
                                  text_source(document, encoding, EolKind::Crlf, true), plugins));
        EXPECT_EQ(saved("copy.txt"), bytes);
    }
}

// The inserted "\r" at offset 1 makes the text "a\r\nb". Each "\n" becomes "\r\n" without a look
// at the character before it, so the result has two carriage returns and no typed character is
// lost.
TEST_F(SaveDocument, CrlfConversionKeepsExistingCr) {
    editor::Document document;
    document.set_text("a\nb", TextEncoding::Utf8);
    document.insert(1, "\r");
    ASSERT_TRUE(save_document(target("cr.txt"),
                              text_source(document, TextEncoding::Utf8, EolKind::Crlf), plugins));
    EXPECT_EQ(saved("cr.txt"), "a\r\r\nb");
}

// The repeated unit is 7 bytes long, so the cuts fall at different places in it. 1 MiB is 4 bytes
// into a unit, right before the line break, and 2 MiB is 1 byte into one, in the middle of a
// letter.
TEST_F(SaveDocument, LargeTextIsConvertedAcrossPieceBoundaries) {
    // Multi-byte characters and line breaks straddle the 1 MiB pieces.
    std::string text;
    while (text.size() < 3 * 1'048'576) text += "\xD0\x96\xD0\xB8\n\xD0\xB2";
    editor::Document document;
    document.set_text(text, TextEncoding::Windows1251);
    ASSERT_TRUE(save_document(target("big.txt"),
                              text_source(document, TextEncoding::Windows1251, EolKind::Crlf),
                              plugins));
    // iconv serves as an independent decoder, so a mistake shared by the editor's own encoder and
    // decoder would still be seen.
    const std::optional<QByteArray> back =
        test::run_tool("iconv", {"-f", "CP1251", "-t", "UTF-8", dir.filePath("big.txt")});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, QByteArray::fromStdString(editor::apply_eol(text, EolKind::Crlf)));
}

// The rich fixture plugins write the record they receive as text, one field per line, and the
// checks search that dump. The line breaks around a searched field pin its whole value, so
// "scheme=" followed by a break means an empty scheme.
TEST_F(SaveDocument, RichWritersGetTheRecord) {
    editor::Document text;
    text.set_text("plain <text>", TextEncoding::Utf8);
    ASSERT_TRUE(save_document(target("s.epub"), text_source(text, TextEncoding::Utf8), plugins));
    EXPECT_EQ(saved("s.epub"), "plain <text>");
    // The text arrives as escaped HTML. The dump is still found as single-byte text although
    // Utf16Le was requested, so the encoding is not applied to what a rich plugin returns.
    ASSERT_TRUE(
        save_document(target("t.EPUB"), converted(text_source(text, TextEncoding::Utf16Le)), plugins));
    QByteArray dump = saved("t.EPUB");
    EXPECT_TRUE(dump.contains("plain &lt;text&gt;")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\nscheme=\nextension=epub\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\ntitle=\nmetadata=<null>\npackage=<null>\npackage_path=\n"));

    QTextDocument rich;
    rich.setPlainText("body");
    rich.setMetaInformation(QTextDocument::DocumentTitle, "T");
    rich.setProperty("richtext.metadata", QByteArray("<meta/>"));  // not for another scheme
    // The scheme comes from the plugin and not from the extension: rdoc is saved with scheme epub,
    // and rimg below with scheme img.
    ASSERT_TRUE(save_document(target("r.rdoc"), rich_source(rich), plugins));
    dump = saved("r.rdoc");
    EXPECT_TRUE(dump.contains("\ntitle=T\nmetadata=<null>\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\nscheme=epub\nextension=rdoc\n")) << dump.toStdString();
    ASSERT_TRUE(save_document(target("r.rimg"), rich_source(rich), plugins));
    EXPECT_TRUE(saved("r.rimg").contains("\nscheme=img\n"));
}

// Counts the release lines the fixture plugins print to stderr. Each search resumes one character
// after the last hit, and a log without any gives 0.
int count_releases(const std::string& log) {
    int n = 0;
    for (size_t at = log.find("] release"); at != std::string::npos;
         at = log.find("] release", at + 1))
        ++n;
    return n;
}

// The document's own content tells the fixture plugin how to fail. Whatever the outcome, one save
// must release the plugin's result exactly once: none would be a leak, two a double free.
TEST_F(SaveDocument, PluginFailuresLeaveTheTargetAndAreReleased) {
    editor::Document text;
    QTextDocument rich;
    const struct {
        const char* name;
        const char* content;
        bool rich;
    } cases[] = {{"a.wtx", "fail-code", false},
                 {"a.wtx", "no-data", false},
                 {"a.epub", "fail-code", false},
                 {"a.epub", "no-data", true},
                 {"a.rdoc", "fail-code", true}};
    for (const auto& c : cases) {
        write_bytes(dir.filePath(c.name), "old");
        text.set_text(c.content, TextEncoding::Utf8);
        rich.setPlainText(c.content);
        testing::internal::CaptureStderr();
        const bool ok = save_document(
            target(c.name), c.rich ? rich_source(rich) : converted(text_source(text)), plugins);
        // Ends the capture begun before the save. It has to happen before the next CaptureStderr,
        // as only one capture can be active.
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.name << " " << c.content;
        EXPECT_EQ(count_releases(log), 1) << c.name << " " << c.content << log;
        EXPECT_EQ(saved(c.name), "old");
        EXPECT_EQ(test::entries(dir.path()), QStringList{c.name});
        // Removed so that the next round's directory listing holds nothing but its own target.
        QFile::remove(dir.filePath(c.name));
    }
    testing::internal::CaptureStderr();
    text.set_text("fine", TextEncoding::Utf8);
    EXPECT_TRUE(save_document(target("ok.wtx"), text_source(text), plugins));
    EXPECT_EQ(count_releases(testing::internal::GetCapturedStderr()), 1);
}

TEST_F(SaveDocument, RefusedSourcesChangeNothing) {
    editor::Document document;
    // Windows-1252 has the euro sign but not the Cyrillic letter, so encoding fails only at the
    // last character, after earlier ones were converted.
    document.set_text("x\xE2\x82\xAC\xD0\x96", TextEncoding::Utf8);  // the Cyrillic letter
    // Besides the unencodable text: a missing document for either kind, an encoding number outside
    // the known ones, and a directory that does not exist.
    const struct {
        const char* name;
        SaveSource source;
    } cases[] = {
        {"a.txt", text_source(document, TextEncoding::Windows1252)},
        {"a.txt", SaveSource{0, nullptr, 0, nullptr, 0, false}},
        {"a.txt", SaveSource{1, nullptr, 0, nullptr, 0, false}},
        {"a.txt", text_source(document, TextEncoding(17))},
        {"missing/a.txt", text_source(document)},
    };
    write_bytes(dir.filePath("a.txt"), "old");
    for (const auto& c : cases) {
        EXPECT_FALSE(save_document(target(c.name), c.source, plugins)) << c.name;
        EXPECT_EQ(saved("a.txt"), "old");
        EXPECT_EQ(test::entries(dir.path()), QStringList{"a.txt"});
    }
}

unsigned g_failing_steps = 0;  // bits by WriteStep
// Returns the errno value a step should fail with, or 0 to let it run. The hook is a plain
// function pointer without context, which is why the mask is a global.
int fail_steps(editor::platform::WriteStep step) {
    return (g_failing_steps >> unsigned(step)) & 1u ? EIO : 0;
}

TEST_F(SaveDocument, EveryFailedWriteStepLeavesTheOldFile) {
    using editor::platform::WriteStep;
    auto bits = [](std::initializer_list<WriteStep> steps) {
        unsigned out = 0;
        for (WriteStep s : steps) out |= 1u << unsigned(s);
        return out;
    };
    editor::Document document;
    std::string text;
    while (text.size() < 3 * 1'048'576) text += "line of text\n";
    document.set_text(text, TextEncoding::Utf8);
    write_bytes(dir.filePath("a.txt"), "old");
    // Each step of the anonymous temporary, then of the named one it falls back to.
    const unsigned named = bits({WriteStep::OpenAnonymous});
    // Link occurs only in the anonymous group and Open only in the named one. The named rows also
    // fail OpenAnonymous, since otherwise the fallback would not be reached.
    const unsigned cases[] = {
        bits({WriteStep::Write}),         bits({WriteStep::Sync}),
        bits({WriteStep::Link}),          bits({WriteStep::Close}),
        bits({WriteStep::Replace}),       named | bits({WriteStep::Open}),
        named | bits({WriteStep::Write}), named | bits({WriteStep::Sync}),
        named | bits({WriteStep::Close}), named | bits({WriteStep::Replace}),
    };
    editor::platform::set_write_fault_hook(&fail_steps);
    for (unsigned failing : cases) {
        g_failing_steps = failing;
        // Lf writes the text as it is and Crlf goes through conversion, so each failure is tried
        // on both paths.
        for (EolKind eol : {EolKind::Lf, EolKind::Crlf}) {
            EXPECT_FALSE(save_document(target("a.txt"),
                                       text_source(document, TextEncoding::Utf8, eol), plugins))
                << failing;
            EXPECT_EQ(saved("a.txt"), "old");
            EXPECT_EQ(test::entries(dir.path()), QStringList{"a.txt"});
        }
    }
    // With only the anonymous open failing, the save must succeed through the named temporary.
    g_failing_steps = named;
    EXPECT_TRUE(save_document(target("a.txt"), text_source(document), plugins));
    // Until this line only EXPECT checks are used. An ASSERT would return early and leave the hook
    // installed for later tests.
    editor::platform::set_write_fault_hook(nullptr);
    EXPECT_EQ(saved("a.txt").toStdString(), text);
    EXPECT_EQ(test::entries(dir.path()), QStringList{"a.txt"});
}

// The lock sits beside the document as a hidden file named after it. The hand-written one holds
// pid, application name and host name; the host must be this machine, because QLockFile can judge
// a pid only locally.
TEST_F(SaveDocument, StaleLockIsRemovedLiveOneStays) {
    const QString file = dir.filePath("a.txt");
    const QString lock_path = dir.filePath(".a.txt.editor.lock");
    write_bytes(file, "a");
    // A lock whose process has ended: a pid that cannot be running.
    write_bytes(lock_path, "2147483646\nqel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    clear_stale_doc_lock(file);
    EXPECT_FALSE(QFile::exists(lock_path));

    QLockFile live(lock_path);
    // This process holds the lock, so its pid is running and the lock must survive.
    ASSERT_TRUE(live.tryLock(0));
    clear_stale_doc_lock(file);
    EXPECT_TRUE(QFile::exists(lock_path));
}

}  // namespace
}  // namespace qel_app
