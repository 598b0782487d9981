// The texts and checks the window uses around rich documents: extraction errors and warnings,
// the images-only count, the dropped-formatting text and whether a save under another format
// loses formatting, with the writer words of the real plug-ins.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTranslator>

#include <filesystem>

#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichSaveLoss.h"
#include "app/rich/RichWarnings.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// A variable that is unset or set to an empty string falls back to the directory fixed at build
// time, so an empty value cannot turn the book's path below into one that starts at the root of
// the file system.
QString data_cache_rich_warnings() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env);
}

}  // namespace

TEST(RichWarnings, ExtractionErrorsByStatus) {
    // Statuses -5, 0 and -10 have no sentence of their own. They share the internal-error text,
    // which has to carry the number with its sign, so -10 reads "(code -10)".
    const std::pair<int, const char*> cases[] = {
        {-11,
         "The PDF is protected by a password. Password-protected PDFs cannot be extracted "
         "yet."},
        {-6, "There is not enough memory to extract this PDF."},
        {-3, "The PDF has no text layer (possibly a scan)."},
        {-2, "PDF extraction is unavailable: the PDF Text plugin is not loaded."},
        {-5, "The PDF could not be extracted because of an internal error (code -5)."},
        {0, "The PDF could not be extracted because of an internal error (code 0)."},
        {-10, "The PDF could not be extracted because of an internal error (code -10)."},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(pdf_extract_error_text(code), text) << code;
}

TEST(RichWarnings, WarningTextsByCode) {
    // English plural forms come from the English catalogue, as the program installs it.
    QTranslator english;
    // The load is asserted before the translator is installed, so a failure returns with nothing
    // installed. The plural rows depend on it: 1 must give "image was" and 7 "images were".
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/qel_en.qm")));
    QCoreApplication::installTranslator(&english);
    // A code is a name with an optional argument after the colon, and one that does not fit its
    // pattern comes back whole behind "Extraction warning: ". That covers an empty or non-numeric
    // page, an argument where none belongs (image_too_large:3), a trailing space and a count too
    // big for a 32-bit int (99999999999). Accepted arguments are copied as written: 007 keeps its
    // zeros and <b>x</b> stays unescaped. images_only:3 has no sentence here because
    // images_only_count reads it.
    const std::pair<const char*, const char*> cases[] = {
        {"page_failed:12", "Page 12 could not be read and was skipped."},
        {"page_failed:007", "Page 007 could not be read and was skipped."},
        {"page_failed:", "Extraction warning: page_failed:"},
        {"page_failed:x1", "Extraction warning: page_failed:x1"},
        {"page_timeout:3", "Page 3 took too long; the rest of the page was not read."},
        {"stream_too_large:9", "Page 9 holds too much data; the rest of the page was not read."},
        {"image_unsupported_filter:JBIG2Decode",
         "An image in an unsupported format (JBIG2Decode) was replaced by a placeholder."},
        {"image_unsupported_filter:<b>x</b>",
         "An image in an unsupported format (<b>x</b>) was replaced by a placeholder."},
        {"image_unsupported_filter:", "Extraction warning: image_unsupported_filter:"},
        {"image_too_large", "An image was too large and was replaced by a placeholder."},
        {"image_too_large:3", "Extraction warning: image_too_large:3"},
        {"image_unreadable", "An image could not be read and was replaced by a placeholder."},
        {"inline_images_skipped:1", "1 inline image was skipped."},
        {"inline_images_skipped:7", "7 inline images were skipped."},
        {"inline_images_skipped:99999999999",
         "Extraction warning: inline_images_skipped:99999999999"},
        {"text_not_extractable:4",
         "Text on page 4 uses a font without a character map and could not be extracted."},
        {"struct_tree_rejected",
         "The document's tags were unreliable; structure was recovered from the layout."},
        {"page_partial:2", "Part of page 2 could not be read; the rest of the page was kept."},
        {"image_timeout",
         "The document took too long; the remaining images were replaced by placeholders."},
        {"inline_budget_exhausted",
         "The document is too complex for full formatting; some underlines, strikethroughs and "
         "links were not kept."},
        {"limit_pages", "The document has more pages than the limit; the rest was skipped."},
        {"limit_pages ", "Extraction warning: limit_pages "},
        {"images_only:3", "Extraction warning: images_only:3"},
        {"", "Extraction warning: "},
        {"страница:1", "Extraction warning: страница:1"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(rich_warning_text(code), text) << code;
    // Installation is process-wide, so the translator is taken out again before later tests
    // compare their own texts and before this local object goes away.
    QCoreApplication::removeTranslator(&english);
}

TEST(RichWarnings, ImagesOnlyCount) {
    using W = std::vector<std::string>;
    // Entries that are not plain digits within int range are passed over, so "abc", an empty
    // count, -4, +4 and 2147483648 do not stop the search. A zero does stop it: {0, 3} gives no
    // count rather than 3.
    const std::pair<W, std::optional<int>> cases[] = {
        {{"page_failed:2", "images_only:7"}, 7},
        {{"images_only:0"}, std::nullopt},
        {{"images_only:abc", "images_only:3"}, 3},
        {{"images_only:", "images_only:5"}, 5},
        {{"images_only:0", "images_only:3"}, std::nullopt},  // the first valid one decides
        {{"images_only:2147483647"}, 2147483647},
        {{"images_only:2147483648"}, std::nullopt},
        {{"images_only:-4", "images_only:+4"}, std::nullopt},
        {{}, std::nullopt},
    };
    // The last row has no warnings, so the failure label must test for an empty list before it
    // reads the first element.
    for (const auto& [warnings, count] : cases)
        EXPECT_EQ(images_only_count(warnings), count) << (warnings.empty() ? "" : warnings[0]);
}

// The suffix is matched without regard to case, and the name is printed as FB2 however it was
// typed. A suffix without a name of its own, or an empty one, reads "this format".
TEST(RichWarnings, DroppedFormattingTextBySuffix) {
    EXPECT_EQ(dropped_formatting_text("FB2"),
              "Some formatting is not supported by FB2 and was dropped");
    EXPECT_EQ(dropped_formatting_text("fb2"),
              "Some formatting is not supported by FB2 and was dropped");
    EXPECT_EQ(dropped_formatting_text("rtf"),
              "Some formatting is not supported by this format and was dropped");
    EXPECT_EQ(dropped_formatting_text(""),
              "Some formatting is not supported by this format and was dropped");
}

TEST(RichSaveLoss, WhatEachTargetLoses) {
    // A default value has found false, which stands for a format without a writer; even bold or a
    // heading is then lost.
    const RichWriterTraits none{};
    // The initialisers run found, features, block_styles, image_scheme. These features, with just
    // the top bit set, go with losing underline, lists, alignment and margins in the table, while
    // features of 0 in the next two values go with losing nothing.
    const RichWriterTraits fb2{true, 0x80000000u, 0, "fb2"};
    const RichWriterTraits all{true, 0, 3, "epub"};
    const RichWriterTraits no_code{true, 0, 1, "rtf"};
    // The four flags follow the order of the traits above. Left alignment counts as plain, so the
    // first row loses nothing even without a writer. The underlined link differs from plain
    // underline under fb2: the underline belongs to the link's usual look and is not counted as a
    // loss. No row holds a code block, so the last two columns agree throughout.
    const struct {
        const char* what;
        const char* html;
        bool none, fb2, all, no_code;
    } cases[] = {
        {"plain left-aligned paragraphs", "<p>a</p><p align=left>b</p>", false, false, false,
         false},
        {"a heading", "<h2>T</h2>", true, false, false, false},
        {"bold", "<p><b>x</b></p>", true, false, false, false},
        {"italic", "<p><i>x</i></p>", true, false, false, false},
        {"struck out", "<p><s>x</s></p>", true, false, false, false},
        {"a link", "<p><a href=\"http://x\">x</a></p>", true, false, false, false},
        {"an underlined link", "<p><a href=\"http://x\"><u>x</u></a></p>", true, false, false,
         false},
        {"underline", "<p><u>x</u></p>", true, true, false, false},
        {"a numbered list", "<ol><li>x</li></ol>", true, true, false, false},
        {"centred", "<p align=center>x</p>", true, true, false, false},
        {"justified", "<p align=justify>x</p>", true, true, false, false},
        {"right-aligned", "<p align=right>x</p>", true, true, false, false},
        {"a quotation", "<p style=\"margin-left:32px\">x</p>", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each row keeps the formats and properties of one case out of the
        // next.
        QTextDocument document;
        document.setHtml(c.html);
        EXPECT_EQ(rich_save_loses_formatting(&document, none), c.none) << "no writer";
        EXPECT_EQ(rich_save_loses_formatting(&document, fb2), c.fb2) << "fb2";
        EXPECT_EQ(rich_save_loses_formatting(&document, all), c.all) << "all";
        EXPECT_EQ(rich_save_loses_formatting(&document, no_code), c.no_code) << "no code style";
    }
    // An image: lost without a writer; under another scheme only when it cannot be carried.
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QTextDocument pictured;
    // The picture is registered under the same URL that the markup names, so its pixels can be
    // found. That makes it portable: a writer with scheme "fb2" takes it as it is, and one with
    // scheme "epub" can still get it converted.
    pictured.addResource(QTextDocument::ImageResource, QUrl("fb2:p"), pixel);
    pictured.setHtml("<p><img src=\"fb2:p\"></p>");
    pictured.setProperty("richtext.imageScheme", "fb2");
    EXPECT_TRUE(rich_save_loses_formatting(&pictured, none));
    EXPECT_FALSE(rich_save_loses_formatting(&pictured, fb2)) << "the target's own scheme";
    EXPECT_FALSE(rich_save_loses_formatting(&pictured, all)) << "carried over as PNG";
    QTextDocument lost;
    // No resource is registered for this name, so there are no pixels to convert for a target with
    // another scheme.
    lost.setHtml("<p><img src=\"fb2:missing\"></p>");
    lost.setProperty("richtext.imageScheme", "fb2");
    EXPECT_TRUE(rich_save_loses_formatting(&lost, all)) << "an image that cannot be carried";
}

TEST(RichSaveLoss, WriterTraitsOfTheRealPluginsAreTheirRecords) {
    editor::PluginManager plugins;
    const fs::path dir = QEL_BUILT_PLUGIN_DIR;
    // Every plug-in has to be loaded before the lookups below; the assertion names the library
    // that did not load.
    for (const char* name :
         {"libcodec_epub.so", "libcodec_fb2.so", "libcodec_rtf.so", "libcodec_pdf.so"})
        ASSERT_NE(plugins.load(dir / name), nullptr) << name;
    // "FB2" is passed to rich_writer_traits in capitals, while the direct lookup gets it in lower
    // case. Equal results show that rich_writer_traits folds the case itself.
    for (const char* suffix : {"epub", "FB2", "rtf", "pdf"}) {
        SCOPED_TRACE(suffix);
        const RichWriterTraits traits = rich_writer_traits(plugins, suffix);
        const auto* writer = plugins.rich_writer_for(QString(suffix).toLower().toStdString());
        ASSERT_NE(writer, nullptr);
        EXPECT_TRUE(traits.found);
        EXPECT_EQ(traits.features, writer->info->rich_features);
        EXPECT_EQ(traits.block_styles, writer->info->rich_block_styles);
        const char* scheme = writer->info->rich_image_scheme;
        // A null or empty scheme in the record is reported as "img". The null test has to come
        // first because the second test reads the first character.
        EXPECT_EQ(traits.image_scheme, scheme != nullptr && *scheme != '\0' ? scheme : "img");
    }
    // No loaded plug-in writes docx, so the scheme stays empty here and does not become the "img"
    // used for a writer that names none.
    const RichWriterTraits docx = rich_writer_traits(plugins, "docx");
    EXPECT_FALSE(docx.found);
    EXPECT_EQ(docx.features, 0u);
    EXPECT_EQ(docx.image_scheme, "");
}

TEST(RichSaveLoss, ThePackagingGuideLosesItsListsAsFb2NotAsEpub) {
    QFile book(data_cache_rich_warnings() +
               "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub");
    if (!book.exists()) {
        // On CI a missing book is a failure, elsewhere a skip. Both macros return from the test,
        // so the open below is not reached without the file.
        if (qgetenv("CI") == "true") FAIL() << "missing " << book.fileName().toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    editor::PluginManager plugins;
    const fs::path dir = QEL_BUILT_PLUGIN_DIR;
    ASSERT_NE(plugins.load(dir / "libcodec_epub.so"), nullptr);
    ASSERT_NE(plugins.load(dir / "libcodec_fb2.so"), nullptr);
    PluginRichCodec codec(plugins.rich_reader_for("epub"), "epub");
    QTextDocument document;
    ASSERT_TRUE(codec.read_into(book.readAll(), &document));
    bool lists = false;
    // textList() is null for a block outside a list, so one list item anywhere sets the flag.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        lists |= b.textList() != nullptr;
    // Without a list in the book the loss checks below would say nothing about lists.
    ASSERT_TRUE(lists);

    // Written back to its own format the book must lose nothing, which also shows that reading it
    // adds no formatting the epub writer cannot keep.
    EXPECT_FALSE(rich_save_loses_formatting(&document, rich_writer_traits(plugins, "epub")));
    const RichWriterTraits fb2 = rich_writer_traits(plugins, "fb2");
    EXPECT_TRUE(rich_save_loses_formatting(&document, fb2));
    // The fb2 result alone could come from underline or alignment. This copy keeps the other
    // fields and sets features to 0x80000003, which leaves lists as the loss under test.
    RichWriterTraits lists_only = fb2;
    lists_only.features = 0x80000000u | 1u | 2u;  // keeps underline and alignment, not lists
    EXPECT_TRUE(rich_save_loses_formatting(&document, lists_only)) << "the lists alone lose";
}

}  // namespace qel_app::test
