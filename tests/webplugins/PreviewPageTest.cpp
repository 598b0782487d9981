// The Markdown preview's page as text and its messages, without a web view: the pieces of each
// page variant in order, the data block's escaping, the message table and the dropped-message log.
#include <gtest/gtest.h>

#include <QProcess>
#include <QtGlobal>

#include <vector>

#include "PreviewPage.h"

namespace {

using mermaid_preview::build_preview_page;
using mermaid_preview::json_escape;
using mermaid_preview::page_script;
using mermaid_preview::parse_preview_message;

// The page with each of its own scripts written as its letter in brackets.
QByteArray skeleton(QByteArray page) {
    // Walks a QByteArray, not the bare literal, whose closing NUL would come round as an eighth
    // letter. A script the page lacks leaves no mark and one it holds twice leaves two, so the
    // comparison with the expected text catches both.
    for (const char letter : QByteArray("ABCDEFG")) {
        const QByteArray script = page_script(letter);
        EXPECT_FALSE(script.isEmpty()) << letter;
        page.replace(script, "[" + QByteArray(1, letter) + "]");
    }
    return page;
}

// Each expected page is put together from the shared pieces below, with the page's own scripts
// reduced to marks. The rows pin down which script goes where: A stands in pages with a mermaid
// fence and B in those without, C, F and G appear only in live pages, D and E in both kinds.
TEST(PreviewPage, EachVariantHasItsPiecesInOrder) {
    const QByteArray head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<link rel=\"stylesheet\" href=\"preview.css\">\n";
    const QByteArray script = "<script src=\"markdown-it.min.js\"></script>\n";
    // Expected only in the two rows whose Markdown has a mermaid fence. The row with the bare word
    // "Mermaid" goes without it.
    const QByteArray preload =
        "<link rel=\"modulepreload\" href=\"mermaid/mermaid.esm.min.mjs\">\n";
    const QByteArray setup =
        "var raw = JSON.parse(document.getElementById('md').textContent);\n"
        "var md = window.markdownit({ html: false, linkify: true });\n";
    // Stops inside the quoted theme name, so that each row adds its own ending, such as "dark'
    // });".
    const QByteArray init =
        "mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: '";
    // A live page swallows a failed diagram run and reports nothing, since no print job waits for
    // it.
    const QByteArray live_end =
        "[E]mermaid.run().catch(function () {});\n[F][G]</script>\n"
        "</body>\n</html>\n";
    // The export page posts its message whether the diagrams succeed or fail, so a broken diagram
    // doesn't leave the print waiting for a word that never comes.
    const QByteArray export_end =
        "[E]function qelDone() { qelPost('qel:render-done'); }\n"
        "mermaid.run().then(qelDone).catch(qelDone);\n</script>\n</body>\n</html>\n";
    // The real line breaks here must show up as backslash and n in the page's data block, which
    // holds the text as one JSON string.
    const QByteArray diagram = "```mermaid\ngraph TD\n```\n";
    const struct {
        const char* name;
        QByteArray markdown;
        bool export_page;
        // Counts only for live pages: the export row that sets it still expects the default theme.
        // A live page without it gets the color-scheme rule and the theme-light class.
        bool dark;
        // Sizes above zero give a body font-size rule, as 12 gives "font-size:12pt". With 0 or -1
        // the page has no such rule.
        int font_pt;
        QByteArray expected;
    } cases[] = {
        {"live dark", "# Hi\n", false, true, 12,
         head + "<style>body{font-size:12pt}</style>\n" + script +
             "</head>\n<body>\n<div id=\"content\"></div>\n"
             "<script id=\"md\" type=\"application/json\">\"# Hi\\n\"</script>\n<script>\n[B]" +
             setup + "[C][D]" + init + "dark' });\n" + live_end},
        {"live light with a diagram, font 0", diagram, false, false, 0,
         head + script + preload +
             "<style>:root{color-scheme:light}</style>\n</head>\n<body class=\"theme-light\">\n"
             "<div id=\"content\"></div>\n<script id=\"md\" type=\"application/json\">"
             "\"```mermaid\\ngraph TD\\n```\\n\"</script>\n<script>\n[A]" +
             setup + "[C][D]" + init + "default' });\n" + live_end},
        {"export with a diagram, dark palette", diagram, true, true, 10,
         head + "<style>body{font-size:10pt}</style>\n" + script + preload +
             "</head>\n<body class=\"export\">\n<div id=\"content\"></div>\n"
             "<script id=\"md\" type=\"application/json\">\"```mermaid\\ngraph TD\\n```\\n\""
             "</script>\n<script>\n[A]" +
             setup + "[D]" + init + "default' });\n" + export_end},
        {"export that only says Mermaid, negative font", "Mermaid", true, false, -1,
         head + script +
             "</head>\n<body class=\"export\">\n<div id=\"content\"></div>\n"
             "<script id=\"md\" type=\"application/json\">\"Mermaid\"</script>\n<script>\n[B]" +
             setup + "[D]" + init + "default' });\n" + export_end},
    };
    for (const auto& c : cases) {
        // Compared as std::string, which gtest prints as readable text when the pages differ.
        EXPECT_EQ(c.expected.toStdString(),
                  skeleton(build_preview_page(c.markdown, c.export_page, c.dark, c.font_pt))
                      .toStdString())
            << c.name;
    }
}

TEST(PreviewPage, JsonEscapeKeepsTheDataBlockClosed) {
    const struct {
        // The row of control bytes passes its length, 4, because its first byte is NUL and a plain
        // C string would end there.
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"", "\"\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {"q\"s\\", "\"q\\\"s\\\\\""},
        {"</script>", "\"\\u003c\\/script\\u003e\""},
        {"<!--<script>", "\"\\u003c!--\\u003cscript\\u003e\""},
        {QByteArray("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, json_escape(c.in)) << c.in.toStdString();
}

// Accepted are the two edit words as quoted JSON strings, and an object whose t is "edit" with
// whole, non-negative ls and le and a string text. Key order and extra keys don't matter. The
// render-done word is refused here although it is valid JSON.
TEST(PreviewPage, MessagesParseOnlyAsTheTableSays) {
    const struct {
        const char* message;
        bool parses;
        // Rejected rows leave this and the fields after it as filler, since the loop skips them.
        PreviewEditKind kind;
        int ls;
        // The row with 4294967296 is 2 to the power 32: cut down to 32 bits it would turn into a
        // believable 0, so the parser must refuse it instead.
        int le;
        const char* text;
    } cases[] = {
        {"\"qel:edit-begin\"", true, PreviewEditKind::EditBegin, 0, 0, ""},
        {"\"qel:edit-end\"", true, PreviewEditKind::EditEnd, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":2,\"le\":5,\"text\":\"x\"}", true, PreviewEditKind::Edit, 2, 5,
         "x"},
        {"{\"text\":\"a\\nb\",\"le\":0,\"ls\":0,\"t\":\"edit\",\"more\":1}", true,
         PreviewEditKind::Edit, 0, 0, "a\nb"},
        {"qel:edit-begin", false, {}, 0, 0, ""},
        {"qel:edit-end", false, {}, 0, 0, ""},
        {"\"qel:render-done\"", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":-1,\"le\":5,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":1.5,\"le\":5,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":\"2\",\"le\":5,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":2,\"le\":5,\"text\":\"a\\u0000b\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":2,\"le\":4294967296,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":2,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"{\"t\":\"edit\",\"ls\":2,\"le\":5,\"text\":7}", false, {}, 0, 0, ""},
        {"{\"t\":\"other\",\"ls\":2,\"le\":5,\"text\":\"x\"}", false, {}, 0, 0, ""},
        {"[1,2]", false, {}, 0, 0, ""},
        {"{\"t\":", false, {}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const std::optional<PreviewEditEvent> event = parse_preview_message(c.message);
        // An assertion that ends the test, so the lines below never read an event that isn't
        // there. The skip after it is reached only by rows that are meant to fail.
        ASSERT_EQ(c.parses, event.has_value()) << c.message;
        if (!event) continue;
        EXPECT_EQ(c.kind, event->kind) << c.message;
        EXPECT_EQ(c.ls, event->ls) << c.message;
        EXPECT_EQ(c.le, event->le) << c.message;
        EXPECT_EQ(QString::fromUtf8(c.text), event->text) << c.message;
    }
}

// Global because Qt takes a plain function pointer as its message handler, which can't capture a
// local list.
std::vector<QByteArray> g_warnings;
void record_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings.push_back(text.toUtf8());
}

TEST(PreviewPage, AMalformedMessageIsLoggedWithItsFirst200Characters) {
    std::vector<PreviewEditEvent> events;
    const auto handler = [&](const PreviewEditEvent& e) { events.push_back(e); };
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record_warning);
    // 995 + 5 makes 1000 characters, well over the limit. Each é takes two bytes in UTF-8, so a
    // cut at 200 bytes would keep only 100 of them and fail the comparison below.
    const QString bad = QString(995, QChar(u'\u00e9')) + QStringLiteral("tail!");
    mermaid_preview::forward_preview_message(handler, bad);
    mermaid_preview::forward_preview_message(handler, QStringLiteral("\"qel:edit-end\""));
    // With no handler the message is neither delivered nor logged, which is why a single warning
    // is expected for two malformed messages.
    mermaid_preview::forward_preview_message(nullptr, QStringLiteral("not json"));
    // Put back before the first assertion, which could otherwise leave the test early with the
    // recorder still installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(1u, g_warnings.size());
    EXPECT_EQ("MermaidPreviewPlugin: dropped malformed preview message: " +
                  QString(200, QChar(u'\u00e9')).toUtf8(),
              g_warnings[0]);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(PreviewEditKind::EditEnd, events[0].kind);
}

// The page's libraries come from npm at build time; no minified copy lives in the sources.
TEST(PreviewPage, NoMinifiedLibraryIsTracked) {
    QProcess git;
    git.setWorkingDirectory(QStringLiteral(QEL_SOURCE_DIR));
    // No shell is involved, so git itself gets the patterns, and its asterisk also matches
    // slashes: files in subfolders are found too.
    git.start(QStringLiteral("git"), {"ls-files", "--", "*.min.js", "*.min.mjs"});
    // Fails when git can't be started at all, whereas a git that runs and returns an error only
    // skips the test.
    ASSERT_TRUE(git.waitForFinished(30000));
    if (git.exitCode() != 0) GTEST_SKIP() << "not a git checkout";
    EXPECT_EQ("", git.readAllStandardOutput().toStdString());
}

}  // namespace
