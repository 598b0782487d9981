/*
 * Checks how build_host_document turns an editor::RichContent into a QTextDocument: its blocks,
 * chapter names, text and dynamic properties. The tests make a record with content_of, build it
 * into a new document and read the result back, with chapters for the named blocks and toPlainText
 * for the text. No state is shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "HostDocumentBuilder.h"
#include "common/RichDocumentBridge.h"

namespace qel_test {
namespace {

// Positions are byte offsets into body and are kept in the order given. A null name becomes
// std::nullopt rather than an empty string, so that a mark without a name can be told from one
// with an empty name.
editor::RichContent content_of(const std::string& body,
                               std::vector<std::pair<uint64_t, const char*>> marks,
                               const char* scheme = "epub") {
    editor::RichContent content;
    content.kind = EDITOR_RICH_HTML;
    content.body = body;
    content.image_scheme = scheme;
    for (const auto& [position, name] : marks)
        content.marks.push_back({position, name ? std::optional<std::string>(name) : std::nullopt});
    return content;
}

// Tests for the presence of the property, not for a non-empty name, so a chapter with an empty
// name is still listed, such as {3, ""} below.
std::vector<std::pair<int, std::string>> chapters(const QTextDocument& document) {
    std::vector<std::pair<int, std::string>> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().hasProperty(qel_app::kChapterNameProperty))
            out.emplace_back(
                block.blockNumber(),
                block.blockFormat().stringProperty(qel_app::kChapterNameProperty).toStdString());
    return out;
}

TEST(HostDocumentBuilder, ChunksCarryTheirNames) {
    const std::string one = "<h2>One</h2><p>a</p>";
    const std::string two = "<p>b</p><p>c</p>";
    // The string one is 20 bytes long and makes two blocks, "One" and "a", so a mark at byte 20 is
    // expected on block 2.
    const struct {
        const char* what;
        editor::RichContent content;
        std::vector<std::pair<int, std::string>> chapters;
        std::string text;
    } cases[] = {
        {"no marks: whole", content_of(one + two, {}), {}, "One\na\nb\nc"},
        {"one mark at 0",
         content_of(one + two, {{0, "x.xhtml"}}),
         {{0, "x.xhtml"}},
         "One\na\nb\nc"},
        {"two chapters",
         content_of(one + two, {{0, "1.xhtml"}, {one.size(), "2.xhtml"}}),
         {{0, "1.xhtml"}, {2, "2.xhtml"}},
         "One\na\nb\nc"},
        {"bytes before the first mark are left out",
         content_of("<p>lost</p>" + two, {{11, "2.xhtml"}}),
         {{0, "2.xhtml"}},
         "b\nc"},
        {"an empty chapter still starts a block",
         content_of(one + two, {{0, "1.xhtml"}, {one.size(), "e.xhtml"}, {one.size(), nullptr}}),
         {{0, "1.xhtml"}, {2, "e.xhtml"}, {3, ""}},
         "One\na\n\nb\nc"},
        {"marks past the body",
         content_of(one, {{0, "1.xhtml"}, {999, "p.xhtml"}}),
         {{0, "1.xhtml"}, {2, "p.xhtml"}},
         "One\na\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument document;
        build_host_document(c.content, document);
        EXPECT_EQ(chapters(document), c.chapters);
        EXPECT_EQ(document.toPlainText().toStdString(), c.text);
        EXPECT_FALSE(document.isModified());
        // The first block must keep its heading level when it gets a chapter name. rfind with
        // position 0 only matches at the start of the body, so it works as a starts-with test.
        if (!c.content.marks.empty()) {
            EXPECT_EQ(document.begin().blockFormat().headingLevel(),
                      c.content.body.rfind("<h2>", 0) == 0 ? 2 : 0);
        }
    }
}

TEST(HostDocumentBuilder, PropertiesBySchemeAndPlainText) {
    QTextDocument document;
    editor::RichContent fb2 = content_of("<p>x</p>", {}, "fb2");
    fb2.metadata = "<description/>";
    build_host_document(fb2, document);
    EXPECT_TRUE(document.property("fb2.binData").isValid());
    EXPECT_EQ(document.property("richtext.imageScheme").toString(), "fb2");
    EXPECT_EQ(document.property("richtext.metadata").toByteArray(), "<description/>");
    QTextDocument epub;
    build_host_document(content_of("<p>x</p>", {}, "epub"), epub);
    EXPECT_FALSE(epub.property("fb2.binData").isValid());
    editor::RichContent plain = content_of("<!--StartFragment-->a<b>", {});
    // For plain text the marker and the tag are ordinary characters and must come out unchanged.
    plain.kind = EDITOR_RICH_PLAIN;
    QTextDocument text;
    build_host_document(plain, text);
    EXPECT_EQ(text.toPlainText(), "<!--StartFragment-->a<b>");
}

}  // namespace
}  // namespace qel_test
