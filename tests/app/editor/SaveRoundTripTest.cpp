// Byte-exact round trips of real texts against iconv and uconv.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "EditorTestSupport.h"
#include "SaveTestSupport.h"
#include "app/editing/SaveDocument.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"

namespace qel_app {
namespace {

using editor::EolKind;
using editor::encoding::TextEncoding;
using test::read_bytes;
using test::run_tool;
using test::write_bytes;

// One on-disk form of a text. The mark is kept apart from the iconv name because iconv writes none
// for names such as UTF-16LE, so the test puts it in front itself.
struct EncodingForm {
    TextEncoding encoding;
    const char* iconv_name;
    QByteArray bom;
};

// The two UTF-8 rows share an iconv name and differ only in the mark.
const EncodingForm kForms[] = {
    {TextEncoding::Utf8, "UTF-8", {}},
    {TextEncoding::Utf8Bom, "UTF-8", "\xEF\xBB\xBF"},
    {TextEncoding::Utf16Le, "UTF-16LE", "\xFF\xFE"},
    {TextEncoding::Utf16Be, "UTF-16BE", "\xFE\xFF"},
    {TextEncoding::Windows1251, "CP1251", {}},
    {TextEncoding::Cp866, "CP866", {}},
    {TextEncoding::Windows1252, "CP1252", {}},
};

// Expects text with plain "\n" breaks: "a\nb" becomes "a\r\nb" for Crlf and "a\rb" for Cr, while
// Lf returns it unchanged. A "\r" already present would be doubled up with the new one.
QByteArray with_eol(QByteArray text, EolKind eol) {
    if (eol == EolKind::Crlf) text.replace("\n", "\r\n");
    if (eol == EolKind::Cr) text.replace('\n', '\r');
    return text;
}

// Takes line ending, encoding and keep_bytes from the document itself, so a save without edits
// should reproduce the file that was opened.
SaveSource text_source_save_round_trip(editor::Document& document) {
    return SaveSource{0,
                      &document,
                      int32_t(document.eol()),
                      nullptr,
                      int32_t(document.encoding()),
                      document.keep_bytes()};
}

// Builds each input with iconv, opens it, saves it unedited and compares the two files byte by
// byte. Nothing in the expected bytes comes from the editor's own encoder.
TEST(SaveRoundTrip, RealTextsInEveryEncodingAndLineEnding) {
    QEL_REQUIRE_TEST_DATA("fortunes-ru", russian);
    QEL_REQUIRE_TEST_DATA("golang-golang-x-text-dev", candide);
    QTemporaryDir dir;
    editor::PluginManager plugins;
    int compared = 0;
    for (const QString& source :
         {russian + "/2001.05", russian + "/murphy", candide + "/candide-utf-8.txt"}) {
        const QByteArray utf8 = read_bytes(source);
        ASSERT_FALSE(utf8.isEmpty()) << source.toStdString();
        for (const EncodingForm& form : kForms) {
            for (EolKind eol : {EolKind::Lf, EolKind::Crlf, EolKind::Cr}) {
                // The breaks are changed while the text is still UTF-8; after conversion to UTF-16
                // a break takes two bytes and a byte-wise replace would corrupt it.
                const std::optional<QByteArray> body =
                    run_tool("iconv", {"-f", "UTF-8", "-t", form.iconv_name}, with_eol(utf8, eol));
                if (!body) continue;  // the text has characters this encoding lacks
                const QString input = dir.filePath("in.txt");
                const QString output = dir.filePath("out.txt");
                write_bytes(input, form.bom + *body);
                editor::Document document;
                ASSERT_EQ(document.open(input.toStdString(), form.encoding), 0);
                ASSERT_EQ(document.eol(), eol);
                // If the document had kept the file's bytes, the save could simply copy them and
                // the comparison would say nothing about encoding.
                ASSERT_FALSE(document.keep_bytes());
                ASSERT_TRUE(save_document(output.toStdString(),
                                          text_source_save_round_trip(document), plugins));
                EXPECT_TRUE(test::files_equal_by_cmp(input, output))
                    << source.toStdString() << " " << form.iconv_name << " eol " << int(eol);
                ++compared;
            }
        }
    }
    // Russian lacks windows-1252; Candide lacks the two Cyrillic code pages.
    EXPECT_EQ(compared, (2 * 6 + 5) * 3);
}

TEST(SaveRoundTrip, KnownPairsOpenAndSaveExactly) {
    QEL_REQUIRE_TEST_DATA("golang-golang-x-text-dev", candide);
    QTemporaryDir dir;
    editor::PluginManager plugins;
    const QString utf16 = dir.filePath("candide-utf16.txt");
    // The mark is added in front of the UTF-16 sample, and the table check below expects it to be
    // gone from the opened text.
    write_bytes(utf16, "\xFF\xFE" + read_bytes(candide + "/candide-utf-16le.txt"));
    const struct {
        QString path;
        TextEncoding encoding;
    } cases[] = {{candide + "/candide-windows-1252.txt", TextEncoding::Windows1252},
                 {utf16, TextEncoding::Utf16Le}};
    for (const auto& c : cases) {
        editor::Document document;
        ASSERT_EQ(document.open(c.path.toStdString(), c.encoding), 0);
        // The table holds UTF-8 whatever the file's encoding was, so both files must give the same
        // text as the UTF-8 sample.
        EXPECT_EQ(document.table().text(0, document.table().size()),
                  read_bytes(candide + "/candide-utf-8.txt").toStdString());
        const QString output = dir.filePath("out.txt");
        ASSERT_TRUE(
            save_document(output.toStdString(), text_source_save_round_trip(document), plugins));
        EXPECT_TRUE(test::files_equal_by_cmp(c.path, output)) << c.path.toStdString();
    }
}

// The reverse direction: text set in memory is saved and then decoded by outside tools. A tool
// that fails returns no value, which never equals the text, so it cannot pass unnoticed.
TEST(SaveRoundTrip, Utf8TextComesBackThroughIconvAndUconv) {
    QEL_REQUIRE_TEST_DATA("fortunes-ru", russian);
    QEL_REQUIRE_TEST_DATA("golang-golang-x-text-dev", candide);
    QTemporaryDir dir;
    editor::PluginManager plugins;
    const QByteArray ru = read_bytes(russian + "/2001.05");
    const QByteArray fr = read_bytes(candide + "/candide-utf-8.txt");
    const struct {
        QByteArray text;
        TextEncoding encoding;
        const char* iconv_name;  // "UTF-16" reads and drops the mark
        const char* uconv_name;
        // Decoding as "UTF-8" would keep the three mark bytes in the output, so they are cut off
        // first. "UTF-16" instead uses the mark to find the byte order, which also checks that the
        // right mark was written.
        int skip;  // leading mark bytes iconv does not take away
    } cases[] = {
        {ru, TextEncoding::Utf8Bom, "UTF-8", nullptr, 3},
        {ru, TextEncoding::Utf16Le, "UTF-16", nullptr, 0},
        {fr, TextEncoding::Utf16Be, "UTF-16", nullptr, 0},
        {ru, TextEncoding::Windows1251, "CP1251", "windows-1251", 0},
        {ru, TextEncoding::Cp866, "CP866", nullptr, 0},
        {fr, TextEncoding::Windows1252, "CP1252", "windows-1252", 0},
    };
    for (const auto& c : cases) {
        editor::Document document;
        document.set_text(c.text.toStdString(), c.encoding);
        const QString saved = dir.filePath("saved.txt");
        ASSERT_TRUE(
            save_document(saved.toStdString(), text_source_save_round_trip(document), plugins))
            << c.iconv_name;
        const QByteArray bytes = read_bytes(saved).mid(c.skip);
        EXPECT_EQ(run_tool("iconv", {"-f", c.iconv_name, "-t", "UTF-8"}, bytes), c.text)
            << c.iconv_name;
        // Only the rows with a uconv name get this second opinion.
        if (c.uconv_name != nullptr) {
            EXPECT_EQ(run_tool("uconv", {"-f", c.uconv_name, "-t", "utf-8"}, bytes), c.text)
                << c.uconv_name;
        }
    }
}

TEST(SaveRoundTrip, UnencodableTextFailsAndKeepsTheOldFile) {
    QEL_REQUIRE_TEST_DATA("fortunes-ru", russian);
    QTemporaryDir dir;
    editor::PluginManager plugins;
    const QByteArray text = read_bytes(russian + "/computer");
    // Confirms that the text really has characters outside CP1251, so the refused save below has
    // that cause.
    ASSERT_FALSE(run_tool("iconv", {"-f", "UTF-8", "-t", "CP1251"}, text).has_value());
    const QString target = dir.filePath("computer.txt");
    write_bytes(target, "old");
    editor::Document document;
    document.set_text(text.toStdString(), TextEncoding::Windows1251);
    EXPECT_FALSE(
        save_document(target.toStdString(), text_source_save_round_trip(document), plugins));
    EXPECT_EQ(read_bytes(target), "old");
    // The failed save must not leave a temporary file beside the target either.
    EXPECT_EQ(test::entries(dir.path()), QStringList{"computer.txt"});
}

// In memory the file is "a\nb\n", so offset 2 is the start of "b". The paste has to turn the
// clipboard's "\r\n" into "\n": a "\r" left in the text would be saved as "\r\r\n", since saving
// adds one before each "\n".
TEST(SaveRoundTrip, CrlfClipboardPastedIntoCrlfDocumentSavesCrLf) {
    QTemporaryDir dir;
    editor::PluginManager plugins;
    const QString path = dir.filePath("crlf.txt");
    write_bytes(path, "a\r\nb\r\n");
    test::TestEditor e;
    ASSERT_EQ(e.document.open(path.toStdString()), 0);
    ASSERT_EQ(e.document.eol(), EolKind::Crlf);
    e.controller.set_document(&e.document);
    e.selections.ranges = {{2, 2}};
    test::set_clipboard("x\r\ny\r\n");
    e.controller.paste();
    ASSERT_TRUE(
        save_document(path.toStdString(), text_source_save_round_trip(e.document), plugins));
    // od prints control characters as escapes, and simplified() reduces its column padding to
    // single spaces, so the line breaks can be compared as visible text.
    const std::optional<QByteArray> dump = run_tool("od", {"-An", "-c", path});
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->simplified(), R"(a \r \n x \r \n y \r \n b \r \n)");
}

}  // namespace
}  // namespace qel_app
