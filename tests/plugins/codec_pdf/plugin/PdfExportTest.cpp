// The PDF export: the host's record printed on A4, then an outline, named destinations and jumps
// for internal links added. Every export is judged by outside tools: qpdf --check, qpdf's JSON
// outline, pdfinfo's destinations, pdftotext's text and word boxes. The printed file and the
// post-processed one are compared object by object with qpdf.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PdfExport.h"
#include "PdfOutline.h"
#include "RichTestHost.h"
#include "common/RichDocumentBridge.h"

namespace {

using Handle = QPDFObjectHandle;

// Needs the exact value "true"; a CI variable that is unset or holds "1" counts as a developer
// machine. REQUIRE_PDF_TOOLS uses the answer to choose between failing and skipping when a tool is
// missing.
bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Has to be a macro: FAIL and GTEST_SKIP work by returning from the function they are written in,
// so inside a helper they would end the helper and the test would run on. For the same reason it
// fits only functions that return void. The first missing tool ends the test.
#define REQUIRE_PDF_TOOLS()                                                            \
    do {                                                                               \
        for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"}) {                    \
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) { \
                if (on_ci()) FAIL() << tool << " is not installed";                    \
                GTEST_SKIP() << tool << " is not installed";                           \
            }                                                                          \
        }                                                                              \
    } while (false)

// A code of -1 means there is no usable exit code: the program did not start, ran out of time or
// crashed. Checks against 0 therefore catch those cases along with ordinary error exits.
struct ToolResult {
    int code = -1;
    QByteArray out;
};

// Blocks until the program ends, for at most 120 seconds. Only standard output is kept, so
// messages a tool writes to standard error do not show up in the result.
ToolResult run_tool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ToolResult result;
    // Also false when the program could not be started, so that case returns the defaults too:
    // code -1 and no output.
    if (!process.waitForFinished(120000)) return result;
    // The exit code means something only after a normal exit; a crash is mapped to -1 so that it
    // cannot pass for success.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

// A file of the bytes in a folder that lives as long as the object.
class PdfFile {
  public:
    explicit PdfFile(const QByteArray& bytes) : path_(dir_.filePath("export.pdf")) {
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The local QFile closes when the constructor ends, which flushes the bytes to disk. Tools
        // started later with path() therefore see the whole file.
        file.write(bytes);
    }
    const QString& path() const { return path_; }

  private:
    // Must stay declared before path_: members are initialised in declaration order and path_ is
    // built from this folder's name. Destroying the object deletes the folder and the file, so a
    // PdfFile has to outlive each tool run on its path.
    QTemporaryDir dir_;
    QString path_;
};

// The record the host hands over: the HTML, a title and, when given, one PNG named "img:dot".
struct Source {
    // Leaving out the PNG gives a record without resources, which is what the tests that need no
    // image do.
    Source(std::string html_text, std::string title_text, QByteArray png_bytes = {})
        : html(std::move(html_text)), title(std::move(title_text)), png(std::move(png_bytes)) {}
    std::string html;
    std::string title;
    QByteArray png;
    // Fills a plain struct of pointers into this object and copies no text. The Source must
    // outlive the record, and its strings must not be changed, moved or reassigned while the
    // record is in use. That is why the tests keep the Source in a named variable, a table entry
    // or a temporary that lasts for the whole call.
    EditorRichSource record() const {
        EditorRichSource source{};
        source.html = reinterpret_cast<const uint8_t*>(html.data());
        source.html_size = html.size();
        source.title = title.c_str();
        // Without a PNG the scheme, the resource pointer and the count stay zero from the value
        // initialisation above.
        if (!png.isEmpty()) {
            resource_ = EditorRichResource{};
            resource_.name = "dot";
            resource_.mime = "image/png";
            resource_.data = reinterpret_cast<const uint8_t*>(png.constData());
            resource_.size = uint64_t(png.size());
            source.image_scheme = "img";
            source.resources = &resource_;
            source.resource_count = 1;
        }
        return source;
    }
    // Mutable because record() is const and still has to fill it. It is a member, not a local of
    // record(), so that the pointer handed out stays valid after the call returns.
    mutable EditorRichResource resource_{};  // what record() points at
};

QByteArray red_png() {
    QImage image(40, 30, QImage::Format_RGB32);
    // A QImage of a given size starts with uninitialised pixels, so without the fill the picture
    // would differ from run to run.
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// One export done step by step as the entry does it, keeping the printed bytes beside the
// result, with a static ID.
struct Export {
    QByteArray printed;
    pdftext::ExportedPdf exported;
    std::optional<QByteArray> processed;
    // An empty optional means that write_outline had nothing to add or gave up; the export is then
    // the print as it came out.
    QByteArray final_bytes() const { return processed ? *processed : printed; }
};

// Encoding changes the link addresses inside the document, so it has to come before the print that
// turns them into annotations. The print also fills the heading and anchor marks in e.exported,
// and write_outline needs those together with the bytes. Tests may then alter e.exported and call
// write_outline again without disturbing e.printed.
Export export_source(const Source& source) {
    Export e;
    const EditorRichSource record = source.record();
    QTextDocument document;
    qel_app::rich_source_to_document(record, document);
    pdftext::encode_link_targets(document);
    EXPECT_TRUE(pdftext::print_to_pdf(document, e.exported));
    e.printed = e.exported.bytes;
    e.processed = pdftext::write_outline(e.exported, {true});
    return e;
}

// Title@page with the children in brackets, items joined by ";", from qpdf's JSON outline.
QString outline_items(const QJsonArray& items) {
    QStringList parts;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        // A destination that qpdf could not resolve to a page has no number in the JSON; toInt()
        // then gives 0, so it shows as "@0" and matches none of the expected strings.
        QString part =
            item["title"].toString() + "@" + QString::number(item["destpageposfrom1"].toInt());
        // An absent "kids" entry reads as an empty array, which ends the recursion. An item "A" on
        // page 1 with one child "B" on page 2 comes out as "A@1[B@2]".
        const QJsonArray kids = item["kids"].toArray();
        if (!kids.isEmpty()) part += "[" + outline_items(kids) + "]";
        parts << part;
    }
    return parts.join(";");
}

std::string outline_dump(const QJsonArray& items) {
    return outline_items(items).toStdString();
}

// If qpdf fails, the check on the code reports it and the caller still gets an array, an empty one
// when the output does not parse.
QJsonArray outline_json(const PdfFile& file) {
    const ToolResult r = run_tool("qpdf", {"--json", "--json-key=outlines", file.path()});
    EXPECT_EQ(0, r.code);
    return QJsonDocument::fromJson(r.out).object()["outlines"].toArray();
}

// "page name" per destination pdfinfo lists, sorted.
std::vector<std::string> destinations(const PdfFile& file) {
    const ToolResult r = run_tool("pdfinfo", {"-dests", file.path()});
    EXPECT_EQ(0, r.code);
    // Matches lines such as: 1 [ XYZ 57 785 null ] "intro", which becomes "1 intro". The column
    // header has no leading number and is passed over. The page number is 1-based, unlike the page
    // fields of the marks.
    static const QRegularExpression line(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"$)re");
    std::vector<std::string> out;
    for (const QString& text : QString::fromUtf8(r.out).split('\n')) {
        const auto m = line.match(text);
        if (m.hasMatch()) out.push_back((m.captured(1) + " " + m.captured(2)).toStdString());
    }
    // This is a sort of strings, not of numbers: "10 x" would come before "2 x". The expected
    // lists must be written in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray text_of(const PdfFile& file) {
    // The final "-" sends the text to standard output, where run_tool collects it.
    const ToolResult r = run_tool("pdftotext", {"-enc", "UTF-8", file.path(), "-"});
    EXPECT_EQ(0, r.code);
    return r.out;
}

struct Word {
    QString text;
    double left;
    double top;  // points from the page's top
};

// The words of each page in pdftotext's reading order.
std::vector<std::vector<Word>> word_boxes(const PdfFile& file) {
    const ToolResult r = run_tool("pdftotext", {"-bbox", "-enc", "UTF-8", file.path(), "-"});
    EXPECT_EQ(0, r.code);
    // Two alternatives in one pattern keep pages and words in document order. A page opening
    // leaves the captures empty; a word gives its left edge, its top edge and its text. The text
    // is taken as it stands in the markup, so an entity such as &amp; is not decoded, and a title
    // starting with such a word would not be found.
    static const QRegularExpression token(
        R"re(<page |<word xMin="([^"]*)" yMin="([^"]*)"[^>]*>([^<]*)</word>)re");
    std::vector<std::vector<Word>> pages;
    auto it = token.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        const auto m = it.next();
        // Each page opening starts a new list, even if no word follows, so the index in the result
        // stays equal to the 0-based page number.
        if (m.captured(0) == "<page ")
            pages.emplace_back();
        else if (!pages.empty())
            pages.back().push_back(
                {m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return pages;
}

// Each item's destination lies within 2 pt of the top left of its title's first word on its page.
void expect_destinations_at_words(const QJsonArray& items,
                                  const std::vector<std::vector<Word>>& pages, double page_height) {
    // Walks one level of the outline and calls itself for the kids. The fatal checks return from
    // the current call alone, so after a bad child the caller still goes on to its next item.
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString title = item["title"].toString();
        const int page = item["destpageposfrom1"].toInt() - 1;
        // The destination array is [page /XYZ x y zoom], so the coordinates sit at indexes 2 and
        // 3.
        const double x = item["dest"].toArray()[2].toDouble();
        const double y = item["dest"].toArray()[3].toDouble();
        const QString first = title.split(' ').first();
        ASSERT_TRUE(page >= 0 && size_t(page) < pages.size()) << title.toStdString();
        const Word* found = nullptr;
        // Takes the first equal word on the page. A test document must therefore not use a
        // heading's first word, in the same spelling, earlier on the same page, or the position
        // would be compared with the wrong place. In kBook the link text "usage" and the heading
        // "Usage notes" differ in case, which is enough.
        for (const Word& word : pages[size_t(page)])
            if (word.text == first) {
                found = &word;
                break;
            }
        ASSERT_NE(found, nullptr) << title.toStdString();
        // PDF measures y upwards from the bottom edge and pdftotext downwards from the top. On a
        // page 842 points high, a word with its top at 57 should have a destination near y = 785.
        EXPECT_NEAR(page_height - found->top, y, 2.0) << title.toStdString();
        EXPECT_NEAR(found->left, x, 2.0) << title.toStdString();
        expect_destinations_at_words(item["kids"].toArray(), pages, page_height);
    }
}

// The text a PDF text string holds (UTF-16BE with its mark, else bytes as Latin-1).
QString text_string(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        QString out;
        // Joins two bytes into one UTF-16 unit: 04 34 gives 0x0434, the letter "д". The casts to
        // uint8_t stop bytes of 0x80 and above from being sign-extended where char is signed. A
        // character outside the basic plane arrives as two units and forms its surrogate pair in
        // the string. An odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += QChar(char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])));
        return out;
    }
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// An opened PDF with its pages in order. Handles taken from it belong to its QPDF, so they must
// not be used after the Parsed object is gone.
struct Parsed {
    QPDF pdf;
    std::vector<Handle> pages;
    explicit Parsed(const QByteArray& bytes) : data_(bytes) {
        // Hides qpdf's warnings; a file it cannot open at all still throws from processMemoryFile.
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it and loads objects later, on demand. The
        // buffer must therefore be data_, the member, and not the caller's argument, which may be
        // a temporary.
        pdf.processMemoryFile("test", data_.constData(), size_t(data_.size()));
        pages = pdf.getAllPages();
    }
    // Compares object number and generation, since two handles to one page are separate C++
    // objects. Gives -1 for anything that is not a page of this file.
    int page_index(Handle page) const {
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].getObjGen() == page.getObjGen()) return int(i);
        return -1;
    }
    // Destination name to the 0-based page of its array.
    std::map<std::string, int> named_pages() {
        std::map<std::string, int> out;
        // Missing keys along the way give null, so a file without destinations ends in an empty
        // map. Names and destination arrays alternate: in [(a) [..] (b) [..]] the names are at 0
        // and 2. The map's keys are the raw bytes of the names, not decoded text. A name tree
        // split into /Kids is not followed.
        Handle array = pdf.getRoot().getKey("/Names").getKey("/Dests").getKey("/Names");
        for (int i = 0; array.isArray() && i + 1 < array.getArrayNItems(); i += 2)
            out[array.getArrayItem(i).getStringValue()] =
                page_index(array.getArrayItem(i + 1).getArrayItem(0));
        return out;
    }

  private:
    // Backs every object that pdf reads lazily; it must not be modified after the constructor.
    QByteArray data_;
};

struct LinkReport {
    std::vector<std::string> external;  // /URI of every link left as a URI action
    int internal = 0;                   // links turned into /Dest
};

// Pairs every annotation of the printed file with the processed one: an internal link whose name
// is a destination lost only /A and gained /Dest naming it (on the anchor's page); every other
// annotation is unchanged.
void compare_links(const QByteArray& printed, const QByteArray& processed,
                   const std::map<std::string, int>& anchor_pages, LinkReport& report) {
    // Both files stay open for the whole comparison, as the handles below come from them.
    Parsed before(printed), after(processed);
    const std::map<std::string, int> named = after.named_pages();
    EXPECT_EQ(before.pages.size(), after.pages.size());
    // Runs to the smaller page count, so a difference in pages is reported above and does not lead
    // to reading past the end of a list.
    for (size_t p = 0; p < before.pages.size() && p < after.pages.size(); ++p) {
        Handle old_list = before.pages[p].getKey("/Annots");
        Handle new_list = after.pages[p].getKey("/Annots");
        if (!old_list.isArray()) {
            EXPECT_FALSE(new_list.isArray());
            continue;
        }
        EXPECT_EQ(old_list.getArrayNItems(), new_list.getArrayNItems());
        for (int i = 0; i < old_list.getArrayNItems(); ++i) {
            Handle old_a = old_list.getArrayItem(i), new_a = new_list.getArrayItem(i);
            // An annotation without a string /URI gives no text here; if it is left alone it is
            // still added to the report, so it counts in the expected list.
            const std::string uri = old_a.getKey("/A").getKey("/URI").isString()
                                        ? old_a.getKey("/A").getKey("/URI").getStringValue()
                                        : std::string();
            // The missing /A is the sign of a converted link. An annotation that had no /A in the
            // print would also look converted and fail at the check for an address below, so the
            // test documents should produce none.
            const bool rewritten = !new_a.hasKey("/A");
            for (const std::string& key : old_a.getKeys()) {
                if (key == "/A" && rewritten) continue;
                ASSERT_TRUE(new_a.hasKey(key)) << key;
                // Writes out the value itself even where the key holds a reference, so an object
                // that merely got another number still compares equal, as long as its value
                // contains no references of its own.
                EXPECT_EQ(old_a.getKey(key).unparseResolved(), new_a.getKey(key).unparseResolved())
                    << key;
            }
            if (!rewritten) {
                EXPECT_FALSE(new_a.hasKey("/Dest")) << uri;
                report.external.push_back(uri);
                continue;
            }
            ++report.internal;
            // Fatal, because uri.substr(1) below throws on a string without characters.
            ASSERT_FALSE(uri.empty());
            EXPECT_EQ('#', uri[0]);
            // Undoes the encoding made before printing: "#sec-%D0%B4%D0%B2%D0%B0" gives "sec-два",
            // the form in which the anchor marks hold their names.
            const std::string anchor =
                QByteArray::fromPercentEncoding(QByteArray::fromStdString(uri.substr(1)))
                    .toStdString();
            ASSERT_TRUE(new_a.getKey("/Dest").isString()) << uri;
            const std::string dest = new_a.getKey("/Dest").getStringValue();
            EXPECT_EQ(anchor, text_string(dest).toStdString());
            // Looks up the raw bytes, not the decoded text: a viewer finds a named destination by
            // comparing strings, so the link and the name tree have to spell it in the same bytes.
            // The two fatal checks also guard the at() calls that follow.
            ASSERT_EQ(1u, named.count(dest)) << anchor;
            ASSERT_EQ(1u, anchor_pages.count(anchor)) << anchor;
            EXPECT_EQ(anchor_pages.at(anchor), named.at(dest)) << anchor;
        }
    }
}

// Takes the stream as stored, before any filter is undone. A stream that was decoded and
// compressed anew would differ here even if its content were the same.
std::string raw_bytes(Handle stream) {
    const auto data = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// What every export must show, whatever its document.
struct Expected {
    std::string outline;             // outline_dump form
    std::vector<std::string> dests;  // "page name", sorted
    // Addresses in page order, then in annotation order within the page, as compare_links meets
    // them.
    std::vector<std::string> external;
    int internal = 0;
};

// Compares the final bytes with the print they came from. e.printed must be the file that was
// given to write_outline; a test that changes the print has to replace both copies, as the one
// with an existing outline does.
void check_export(const Export& e, const Expected& want) {
    const QByteArray final_bytes = e.final_bytes();
    PdfFile printed(e.printed), processed(final_bytes);

    const ToolResult check = run_tool("qpdf", {"--check", processed.path()});
    EXPECT_EQ(0, check.code) << check.out.toStdString();
    const QJsonArray outline = outline_json(processed);
    EXPECT_EQ(want.outline, outline_dump(outline));
    EXPECT_EQ(want.dests, destinations(processed));
    EXPECT_EQ(text_of(printed), text_of(processed));
    // 842 is the height of A4 in points: 297 mm / 25.4 * 72 = 841.9. The difference is well inside
    // the 2 point tolerance.
    expect_destinations_at_words(outline, word_boxes(processed), 842.0);

    std::map<std::string, int> anchor_pages;
    // emplace keeps the first mark of a name, so if an anchor name occurs twice, links are
    // expected to lead to the first one.
    for (const pdftext::AnchorMark& a : e.exported.anchors)
        anchor_pages.emplace(a.name.toStdString(), a.page);
    LinkReport links;
    compare_links(e.printed, final_bytes, anchor_pages, links);
    EXPECT_EQ(want.external, links.external);
    EXPECT_EQ(want.internal, links.internal);

    // The printed pages and their content streams are carried over byte for byte.
    Parsed before(e.printed), after(final_bytes);
    // Fatal, because the loop uses the page count of the first file to index the pages of the
    // second.
    ASSERT_EQ(before.pages.size(), after.pages.size());
    for (size_t p = 0; p < before.pages.size(); ++p) {
        Handle a = before.pages[p].getKey("/Contents"), b = after.pages[p].getKey("/Contents");
        ASSERT_TRUE(a.isStream() && b.isStream());
        EXPECT_EQ(raw_bytes(a), raw_bytes(b));
    }
    // If neither file has a title, both sides are written as null and the comparison holds.
    EXPECT_EQ(before.pdf.getTrailer().getKey("/Info").getKey("/Title").unparseResolved(),
              after.pdf.getTrailer().getKey("/Info").getKey("/Title").unparseResolved());
}

// Four headings 1, 2, 2, 1 on three pages, anchors by id and by name (one Cyrillic), internal
// links, a Cyrillic web address, an ASCII one and a relative link whose name is also an anchor.
const char* const kBook =
    "<h1 id=\"intro\">Introduction</h1>"
    "<p>See <a href=\"#sec-два\">the second part</a>, <a href=\"#usage\">usage</a>, "
    "<a href=\"#nowhere\">a lost link</a>, "
    "<a href=\"https://ru.wikipedia.org/wiki/Москва\">Москва</a>, "
    "<a href=\"https://example.com/a?b=c\">plain</a> and <a href=\"chapter2\">chapter two</a>."
    "</p>"
    "<h2><a name=\"sec-два\"></a>Вторая часть</h2><p>Body text.</p>"
    "<h2 id=\"usage\" style=\"page-break-before: always\">Usage notes</h2><p>More.</p>"
    "<h1 id=\"chapter2\" style=\"page-break-before: always\">Appendix</h1><p>End. "
    "<a href=\"#intro\">Back</a></p>";

// Three links become jumps: to "sec-два", "usage" and "intro". "#nowhere" names no anchor, and
// "chapter2" has no "#" although an anchor of that name exists, so both stay as addresses. The
// forced page breaks before "Usage notes" and "Appendix" put them on pages 2 and 3.
const Expected kBookExpected{
    "Introduction@1[Вторая часть@1;Usage notes@2];Appendix@3",
    {"1 intro", "1 sec-два", "2 usage", "3 chapter2"},
    {"#nowhere", "https://ru.wikipedia.org/wiki/%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0",
     "https://example.com/a?b=c", "chapter2"},
    3};

// The length of this sentence matters: tests expect 90 of these paragraphs to end on the third
// page. Changing the wording can move that.
std::string many_paragraphs(int count) {
    std::string html;
    for (int i = 0; i < count; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                " holds enough words to take a full line of the page and a little more.</p>";
    return html;
}

// Sections of uneven length, so that headings fall at every height of the pages.
std::string headings_across_pages(int count) {
    std::string html;
    // The paragraphs per section run 1 to 7 and start again. For 24 sections that makes 3 * 28 + 1
    // + 2 + 3 = 90. The number is joined to the word, as in "Section12", so that the first word of
    // each title is unique and expect_destinations_at_words finds the right one.
    for (int i = 0; i < count; ++i)
        html += "<h2>Section" + std::to_string(i) + " title</h2>" + many_paragraphs(i % 7 + 1);
    return html;
}

std::string headings_across_pages_outline(int count) {
    // The pages follow from the print itself: known only through a first export.
    const Export e = export_source({headings_across_pages(count), ""});
    std::string out;
    // All headings here have the same level, so the expected outline is a flat list without
    // brackets. h.page counts from 0 and qpdf's JSON from 1, hence the + 1. The pages come from
    // the export itself; an independent check of the places is made with pdftotext's word boxes in
    // check_export.
    for (const pdftext::HeadingMark& h : e.exported.headings)
        out += (out.empty() ? "" : ";") + h.title.toStdString() + "@" + std::to_string(h.page + 1);
    return out;
}

TEST(PdfExport, DocumentsJudgedByOutsideTools) {
    REQUIRE_PDF_TOOLS();
    struct Case {
        const char* what;
        std::string html;
        Expected want;
    };
    // The nesting follows the nearest earlier heading of a smaller level. "Deep start" has none
    // before it and stands at the top beside "Top". "Far below", an h4, goes directly under the h2
    // before it, with no filler for the skipped level. Headings made only of an image give no
    // item, so "After image" becomes a child of "Before image".
    const Case cases[] = {
        {"levels 1 2 2 1 with links", kBook, kBookExpected},
        {"first heading of level 3",
         "<h3>Deep start</h3><p>x</p><h1>Top</h1><h2>Under top</h2><h4>Far below</h4>"
         "<h2>Second under</h2>",
         {"Deep start@1;Top@1[Under top@1[Far below@1];Second under@1]", {}, {}, 0}},
        {"heading made only of an image",
         "<h1>Before image</h1><h2><img src=\"img:dot\"/></h2><h2>After image</h2>"
         "<h3><img src=\"missing.png\" width=\"20\" height=\"20\"/></h3>",
         {"Before image@1[After image@1]", {}, {}, 0}},
        {"headings across pages",
         headings_across_pages(24),
         {headings_across_pages_outline(24), {}, {}, 0}},
        {"heading on the last page",
         many_paragraphs(90) + "<h1>Closing words</h1>",
         {"Closing words@3", {}, {}, 0}},
        {"anchors without headings",
         "<p><a name=\"only\"></a>Text <a href=\"#only\">here</a></p>",
         {"", {"1 only"}, {}, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Export e = export_source({c.html, "", red_png()});
        // Every row has a heading or an anchor, so there is something to add and write_outline
        // must return a file.
        ASSERT_TRUE(e.processed.has_value());
        check_export(e, c.want);
    }
}

TEST(PdfExport, HeadingOnTheLastPageGetsTheLastPage) {
    const Export e = export_source({many_paragraphs(90) + "<h1>Closing words</h1>", ""});
    ASSERT_EQ(1, e.exported.headings.size());
    EXPECT_EQ(3, e.exported.page_count);
    // The mark's page counts from 0: on three pages the last one is 2.
    EXPECT_EQ(e.exported.page_count - 1, e.exported.headings[0].page);
    // The sections of the table above spread over several pages.
    EXPECT_GE(export_source({headings_across_pages(24), ""}).exported.page_count, 3);
}

TEST(PdfExport, OutlineItemsLinkAndCount) {
    const Export e = export_source({kBook, ""});
    ASSERT_TRUE(e.processed.has_value());
    Parsed out(*e.processed);
    Handle root = out.pdf.getRoot().getKey("/Outlines");
    EXPECT_EQ("/Outlines", root.getKey("/Type").getName());
    // An open item counts all its visible descendants: two items at the top and two below
    // "Introduction" make 4 for the root and 2 for "Introduction". A leaf such as "Appendix" has
    // no /Count at all.
    EXPECT_EQ(4, root.getKey("/Count").getIntValue());
    Handle intro = root.getKey("/First"), appendix = root.getKey("/Last");
    EXPECT_EQ("Introduction", text_string(intro.getKey("/Title").getStringValue()).toStdString());
    EXPECT_EQ(2, intro.getKey("/Count").getIntValue());
    EXPECT_FALSE(intro.hasKey("/Prev"));
    // Items are compared by object number, which shows that the links point at the very same
    // objects and not at equal copies.
    EXPECT_EQ(appendix.getObjGen(), intro.getKey("/Next").getObjGen());
    EXPECT_EQ(intro.getObjGen(), appendix.getKey("/Prev").getObjGen());
    EXPECT_FALSE(appendix.hasKey("/Count"));
    EXPECT_FALSE(appendix.hasKey("/Next"));
    Handle second = intro.getKey("/First"), usage = intro.getKey("/Last");
    EXPECT_EQ(usage.getObjGen(), second.getKey("/Next").getObjGen());
    EXPECT_EQ(second.getObjGen(), usage.getKey("/Prev").getObjGen());
    // The links to the parent must be references; a dictionary written in place would make the
    // outline contain itself.
    for (Handle item : {second, usage, appendix, intro}) {
        const Handle parent = item.getKey("/Parent");
        EXPECT_TRUE(parent.isIndirect());
    }
    EXPECT_EQ(intro.getObjGen(), second.getKey("/Parent").getObjGen());
    EXPECT_EQ(root.getObjGen(), appendix.getKey("/Parent").getObjGen());
    // [page /XYZ x y null]: the viewer keeps its zoom.
    Handle dest = usage.getKey("/Dest");
    ASSERT_EQ(5, dest.getArrayNItems());
    EXPECT_EQ(1, out.page_index(dest.getArrayItem(0)));
    EXPECT_EQ("/XYZ", dest.getArrayItem(1).getName());
    EXPECT_TRUE(dest.getArrayItem(4).isNull());
}

TEST(PdfExport, PrintWithAnOutlineAlreadyKeepsItAndStillRewritesLinks) {
    REQUIRE_PDF_TOOLS();
    Export e = export_source({kBook, ""});
    {
        Parsed printed(e.printed);
        // An outline without items is enough: the test turns on the catalog already having the
        // key, and an empty one is easy to tell from the four items that would otherwise be added.
        Handle own = Handle::parse("<< /Type /Outlines /Count 0 >>");
        printed.pdf.getRoot().replaceKey("/Outlines", printed.pdf.makeIndirectObject(own));
        QPDFWriter writer(printed.pdf);
        writer.setOutputMemory();
        // Together with the decode level below, this makes the writer pass the page streams
        // through as they were printed.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setStaticID(true);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        e.printed = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                               qsizetype(buffer->getSize()));
    }
    // The heading and anchor marks still come from the first print. They remain valid because
    // rewriting the file changes neither the pages nor the places on them.
    e.exported.bytes = e.printed;
    e.processed = pdftext::write_outline(e.exported, {true});
    ASSERT_TRUE(e.processed.has_value());
    Expected want = kBookExpected;
    // The outline in the file has no items, so the dump is blank, while the destinations and the
    // converted links are expected exactly as in the plain export.
    want.outline = "";
    check_export(e, want);
}

TEST(PdfExport, LayoutPageCountThatDiffersAddsNothing) {
    // One document with links and anchors and one with headings alone, so that neither kind of
    // work goes ahead on a wrong count.
    for (const char* html : {kBook, "<h1>One</h1><h2>Two</h2>"}) {
        Export e = export_source({html, ""});
        ASSERT_TRUE(e.processed.has_value()) << html;
        // The marks hold page numbers from the layout. If the layout and the file disagree on the
        // number of pages, those numbers may point at wrong pages, so write_outline has to refuse.
        // The check just before shows that the same input is accepted with the right count.
        e.exported.page_count += 1;
        EXPECT_FALSE(pdftext::write_outline(e.exported, {true}).has_value()) << html;
    }
}

TEST(PdfExport, NothingToDoLeavesThePrintAsItIs) {
    const Export e =
        export_source({"<p>Plain <b>text</b> and <a href=\"https://x.org\">a web "
                       "link</a>.</p><p>Second paragraph.</p>",
                       "A title"});
    EXPECT_TRUE(e.exported.headings.isEmpty());
    EXPECT_TRUE(e.exported.anchors.isEmpty());
    EXPECT_FALSE(e.processed.has_value());
}

TEST(PdfExport, PostProcessingFailuresGiveNothing) {
    const Export book = export_source({kBook, ""});
    struct Case {
        const char* what;
        pdftext::ExportedPdf exported;
    };
    // Each case is a copy of a good export with one thing spoiled, so a refusal can only come from
    // that change. The call must return an empty result and let no exception from qpdf escape, as
    // that would fail the test too.
    std::vector<Case> cases;
    cases.push_back({"empty bytes", book.exported});
    cases.back().exported.bytes.clear();
    cases.push_back({"not a PDF", book.exported});
    cases.back().exported.bytes = "%PDF-1.4\nnothing else here";
    cases.push_back({"heading past the file's pages", book.exported});
    // The book has three pages, so index 7 is past the end; the other headings stay valid, and one
    // bad mark is enough to drop the whole result.
    cases.back().exported.headings[1].page = 7;
    cases.push_back({"no catalog", book.exported});
    // The replacement has the same length, so the offsets in the cross-reference table still hold
    // and just the key that leads to the catalog is lost.
    cases.back().exported.bytes.replace("/Root", "/Rout");
    for (const Case& c : cases)
        EXPECT_FALSE(pdftext::write_outline(c.exported, {true}).has_value()) << c.what;
}

TEST(PdfExport, StaticIdMakesTheOutputReproducible) {
    const Export e = export_source({kBook, ""});
    ASSERT_TRUE(e.processed.has_value());
    // Without the static ID qpdf would put a fresh file identifier into each output and the two
    // runs would differ.
    EXPECT_EQ(*e.processed, *pdftext::write_outline(e.exported, {true}));
}

TEST(PdfExport, HeadingMarks) {
    // Covers how a title is cleaned: soft hyphens go, outer spaces are trimmed and a line break
    // becomes a space. The unknown h7, the blank h2 and the h3 holding just an image must give no
    // mark.
    const Export e = export_source(
        {"<h1>  Soft\u00ADhy\u00ADphen  </h1><h2>Line<br/>break</h2><h7>Not a heading</h7>"
         "<h6>Six</h6><h2>   </h2><h3><img src=\"img:dot\"/></h3>",
         "", red_png()});
    // Shows that the image did reach the print, so the missing mark for its heading is not due to
    // a picture that failed to load.
    EXPECT_TRUE(e.printed.contains("/Subtype /Image"));
    QStringList got;
    for (const pdftext::HeadingMark& h : e.exported.headings)
        got << QString::number(h.level) + ":" + h.title + "@" + QString::number(h.page);
    EXPECT_EQ(QStringList({"1:Softhyphen@0", "2:Line break@0", "6:Six@0"}), got);
    ASSERT_EQ(3, e.exported.headings.size());
    // Top to bottom down the page, all at the left margin (2 cm at the screen resolution).
    EXPECT_GT(e.exported.headings[0].y, e.exported.headings[1].y);
    // y grows upwards, so a heading further down the page has the smaller value.
    EXPECT_GT(e.exported.headings[1].y, e.exported.headings[2].y);
    EXPECT_NEAR(e.exported.headings[0].x, e.exported.headings[2].x, 0.01);
    // 2 cm / 2.54 * 72 = 56.7 points. The tolerance accepts anything from 44.7 to 68.7.
    EXPECT_NEAR(56.7, e.exported.headings[0].x, 12.0);
}

TEST(PdfExport, PaginatedDocumentIsNotMeasured) {
    QTextDocument document;
    document.setHtml("<h1>Own pages</h1>");
    // A document with a page size of its own is printed with its own pages, so places measured for
    // the A4 layout would not apply. The print must still succeed, without marks and with a page
    // count of 0.
    document.setPageSize(QSizeF(400, 600));
    pdftext::ExportedPdf out;
    ASSERT_TRUE(pdftext::print_to_pdf(document, out));
    EXPECT_TRUE(out.headings.isEmpty());
    EXPECT_EQ(0, out.page_count);
}

TEST(PdfExport, LinkTargetsBeforePrinting) {
    struct Case {
        const char* href;
        const char* want;
    };
    // An address with any non-ASCII character is encoded whole, its spaces included: "с" becomes
    // %D1%81 and the space %20. A purely ASCII address is left as it is, even with a space in it.
    // The leading "#" of an internal link is kept.
    const Case cases[] = {
        {"https://ru.wikipedia.org/wiki/Москва",
         "https://ru.wikipedia.org/wiki/%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0"},
        {"http://example.com/путь с пробелом?q=я",
         "http://example.com/%D0%BF%D1%83%D1%82%D1%8C%20%D1%81%20%D0%BF%D1%80%D0%BE%D0%B1%D0%B5"
         "%D0%BB%D0%BE%D0%BC?q=%D1%8F"},
        {"https://example.com/a b?c=d", "https://example.com/a b?c=d"},
        {"chapter2", "chapter2"},
        {"#plain-name", "#plain-name"},
        {"#sec-два", "#sec-%D0%B4%D0%B2%D0%B0"},
        {"#café", "#caf%C3%A9"},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText("before ");
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(QString::fromUtf8(c.href));
        // An extra property on the link, to show that changing the address does not reset the rest
        // of the character format.
        link.setFontWeight(QFont::Bold);
        cursor.insertText("link text", link);
        // The explicit plain format keeps this text out of the link; otherwise it would be
        // inserted with the format at the cursor.
        cursor.insertText(" after", QTextCharFormat());
        pdftext::encode_link_targets(document);
        std::vector<std::string> seen;
        // A fragment is a run of text with one format. The single expected entry therefore also
        // proves that the link was not split into pieces and that the text around it got no
        // address.
        for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().anchorHref().isEmpty()) continue;
            seen.push_back(f.text().toStdString() + "|" +
                           f.charFormat().anchorHref().toStdString());
            EXPECT_EQ(QFont::Bold, f.charFormat().fontWeight()) << c.href;
        }
        EXPECT_EQ(std::vector<std::string>{std::string("link text|") + c.want}, seen) << c.href;
        EXPECT_EQ("before link text after", document.toPlainText().toStdString());
    }
}

TEST(PdfOutlineTree, ShapesByLevel) {
    // Per node: parent, prev, next, first, last, count; "R" is the root, "-" none.
    struct Case {
        std::vector<int> levels;
        const char* want;
    };
    // The root is the last node, at the index equal to the number of headings. In {1, 3, 2} the
    // level 2 heading cannot go under the level 3 one, so it becomes its next sibling below node
    // 0. Counts take in all descendants: in {1, 2, 3, 1} node 1 has 1, node 0 has 2 and the root
    // has 4.
    const Case cases[] = {
        {{1, 2, 2, 1}, "0:R,-,3,1,2,2 1:0,-,2,-,-,0 2:0,1,-,-,-,0 3:R,0,-,-,-,0 R:-,-,-,0,3,4"},
        {{3, 1}, "0:R,-,1,-,-,0 1:R,0,-,-,-,0 R:-,-,-,0,1,2"},
        {{1, 3, 2}, "0:R,-,-,1,2,2 1:0,-,2,-,-,0 2:0,1,-,-,-,0 R:-,-,-,0,0,3"},
        {{1, 2, 3, 1}, "0:R,-,3,1,1,2 1:0,-,-,2,2,1 2:1,-,-,-,-,0 3:R,0,-,-,-,0 R:-,-,-,0,3,4"},
        {{}, "R:-,-,-,-,-,0"},
    };
    for (const Case& c : cases) {
        QList<pdftext::HeadingMark> headings;
        // Only the level shapes the tree; the title, page and coordinates are fillers.
        for (const int level : c.levels) headings.append({level, "t", 0, 0, 0});
        const QList<pdftext::OutlineNode> nodes = pdftext::build_outline_tree(headings);
        const int root = int(headings.size());
        auto name = [&](int i) {
            return i < 0 ? std::string("-") : i == root ? std::string("R") : std::to_string(i);
        };
        std::string got;
        for (int i = 0; i < nodes.size(); ++i) {
            const pdftext::OutlineNode& n = nodes[i];
            if (!got.empty()) got += " ";
            got += name(i) + ":" + name(n.parent) + "," + name(n.prev) + "," + name(n.next) + "," +
                   name(n.first) + "," + name(n.last) + "," + std::to_string(n.count);
        }
        EXPECT_EQ(c.want, got);
    }
}

TEST(PdfOutlineLinks, TextStrings) {
    // The lengths are given because the expected bytes may contain zeros, where a plain C string
    // would end: "A" is 00 41.
    EXPECT_EQ(std::string("\xFE\xFF", 2), pdftext::utf16be_text_string(""));
    EXPECT_EQ(std::string("\xFE\xFF\x00\x41\x04\x34", 6),
              pdftext::utf16be_text_string(QString::fromUtf8("Aд")));
    // U+1F600 does not fit in one unit. 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give
    // D83D and its lower ten bits 0x200 give DE00.
    EXPECT_EQ(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6),
              pdftext::utf16be_text_string(QString::fromUtf8("\xF0\x9F\x98\x80")));
}

TEST(PdfOutlineLinks, NamedDestinationsFromTheTopLevelArrayOnly) {
    struct Case {
        const char* what;
        const char* catalog;
        std::set<std::string> want;
    };
    // In the first row <62> is the hex spelling of (b), so both kinds of string are read alike,
    // and the trailing (c) has no destination after it and is left out. Names below /Kids are not
    // collected.
    const Case cases[] = {
        {"names", "<< /Names << /Dests << /Names [(a) [] <62> [] (c)] >> >> >>", {"a", "b"}},
        {"a non-string key gives the empty name",
         "<< /Names << /Dests << /Names [5 []] >> >> >>",
         {""}},
        {"a tree split into kids",
         "<< /Names << /Dests << /Kids [<< /Names [(a) []] >>] >> >> >>",
         {}},
        {"no names", "<< /Type /Catalog >>", {}},
        {"dests not a dictionary", "<< /Names << /Dests [(a) []] >> >>", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, pdftext::collect_named_destinations(Handle::parse(c.catalog))) << c.what;
}

TEST(PdfOutlineLinks, ConvertLinkAnnotation) {
    const std::string sec = pdftext::utf16be_text_string("sec");
    const std::string cyr = pdftext::utf16be_text_string(QString::fromUtf8("sec-два"));
    const std::string chapter = pdftext::utf16be_text_string("chapter2");
    // The names are held in the encoded form with the byte order mark, as in the file.
    // convert_link_annotation has to bring the address into that form before looking it up, and it
    // returns the encoded name.
    const std::set<std::string> names{sec, cyr, chapter};
    struct Case {
        const char* what;
        std::string annotation;
        std::string want;
    };
    // <23736563> is "#sec" in hex. "chapter2" is in the set but has no "#", which shows that a
    // name match alone is not enough to make a link internal. "#sec:1" and "#other" name nothing
    // in the set.
    const Case cases[] = {
        {"internal", "<< /Subtype /Link /A << /S /URI /URI (#sec) >> >>", sec},
        {"hex string", "<< /Subtype /Link /A << /S /URI /URI <23736563> >> >>", sec},
        {"percent-encoded Cyrillic",
         "<< /Subtype /Link /A << /S /URI /URI (#sec-%D0%B4%D0%B2%D0%B0) >> >>", cyr},
        {"relative link named like an anchor",
         "<< /Subtype /Link /A << /S /URI /URI (chapter2) >> >>", ""},
        {"only the mark", "<< /Subtype /Link /A << /S /URI /URI (#) >> >>", ""},
        {"colon", "<< /Subtype /Link /A << /S /URI /URI (#sec:1) >> >>", ""},
        {"unknown name", "<< /Subtype /Link /A << /S /URI /URI (#other) >> >>", ""},
        {"not a link", "<< /Subtype /Widget /A << /S /URI /URI (#sec) >> >>", ""},
        {"not a URI action", "<< /Subtype /Link /A << /S /GoTo /D (sec) >> >>", ""},
        {"URI not a string", "<< /Subtype /Link /A << /S /URI /URI /sec >> >>", ""},
        {"no action", "<< /Subtype /Link /Dest (sec) >>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, pdftext::convert_link_annotation(Handle::parse(c.annotation), names))
            << c.what;
}

// The entry itself, in the built module through the host.
class PdfExportHost : public testing::Test {
  protected:
    qel_test::RichTestHost host_{"libcodec_pdf.so"};
    // A fatal failure in SetUp keeps the test body from running, so info() and the tests can use
    // the plug-in pointer without checking it.
    void SetUp() override { ASSERT_NE(host_.plugin(), nullptr) << "libcodec_pdf.so did not load"; }
    const EditorPluginInfo& info() const { return *host_.plugin()->info; }

    // The module's entry called directly: its code and a copy of the bytes, out released.
    int32_t direct(const EditorRichSource* source, QByteArray* bytes, bool* zeroed) const {
        EditorBuffer out;
        // Filled with a non-zero pattern so that a zeroed struct afterwards proves the entry
        // cleared it, and did not just leave it as it was.
        std::memset(&out, 0xAB, sizeof out);
        // A null source is passed with a null buffer as well, so there is nothing to inspect or
        // release after that call.
        const int32_t code = info().rich_write(source, source == nullptr ? nullptr : &out);
        if (source == nullptr) return code;
        const EditorBuffer zero{};
        if (zeroed != nullptr) *zeroed = std::memcmp(&out, &zero, sizeof out) == 0;
        if (code == EDITOR_OK) {
            // The bytes belong to the module and are copied out before the release below frees
            // them.
            if (bytes != nullptr)
                *bytes = QByteArray(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
            EXPECT_EQ(out.size, out.capacity);
            // The buffer carries its own release function. It must clear the data and the sizes
            // but leave itself callable, since it is called again a few lines down.
            out.release(&out);
            EXPECT_EQ(nullptr, out.data);
            EXPECT_EQ(0u, out.size);
            EXPECT_EQ(0u, out.capacity);
            out.release(&out);  // a second release is harmless
        }
        return code;
    }
};

// Going through Latin-1 maps each byte to one character and back, so binary streams survive the
// replacement. The pattern expects a date in UTC, such as D:20240131120000Z; another time zone
// form would stay in place and make the comparison fail.
QByteArray without_creation_date(QByteArray bytes) {
    static const QRegularExpression date(R"(/CreationDate \(D:\d+Z\))");
    return QString::fromLatin1(bytes).replace(date, "/CreationDate ()").toLatin1();
}

TEST_F(PdfExportHost, ExportThroughTheHost) {
    REQUIRE_PDF_TOOLS();
    const Source source{kBook, "Книга"};
    const EditorRichSource record = source.record();
    std::string bytes;
    ASSERT_EQ(EDITOR_OK, host_.write(record, bytes));
    PdfFile file(QByteArray::fromStdString(bytes));
    EXPECT_EQ(0, run_tool("qpdf", {"--check", file.path()}).code);
    EXPECT_EQ(kBookExpected.outline, outline_dump(outline_json(file)));
    EXPECT_EQ(kBookExpected.dests, destinations(file));
    const ToolResult info = run_tool("pdfinfo", {file.path()});
    // The run of spaces is pdfinfo's column padding and is part of the comparison.
    EXPECT_TRUE(QString::fromUtf8(info.out).contains(QString::fromUtf8("Title:           Книга")))
        << info.out.toStdString();
}

TEST_F(PdfExportHost, NothingToDoReturnsThePrintedBytes) {
    const Source source{"<p>Just a paragraph with <a href=\"https://x.org\">a link</a>.</p>", "T"};
    const EditorRichSource record = source.record();
    std::string bytes;
    ASSERT_EQ(EDITOR_OK, host_.write(record, bytes));
    // The same source is exported a second time inside the test program, to get the bare print
    // that the module's result should equal.
    const Export e = export_source(source);
    ASSERT_FALSE(e.processed.has_value());
    // The print stamps its creation time; everything else is the printed file.
    EXPECT_EQ(without_creation_date(e.printed),
              without_creation_date(QByteArray::fromStdString(bytes)));
}

TEST_F(PdfExportHost, TitleOfTheSource) {
    REQUIRE_PDF_TOOLS();
    struct Case {
        const char* what;
        Source source;
        const char* want;  // pdfinfo's Title line
    };
    // The line break in the last two rows matters: without it the text would match any title, as
    // it would end right after the padding.
    const Case cases[] = {
        {"title given", {"<h1>Heading</h1>", "Отчёт за год"}, "Title:           Отчёт за год"},
        {"empty title keeps the writer's default", {"<h1>Heading</h1>", ""}, "Title:           \n"},
        {"empty title without headings", {"<p>Text</p>", ""}, "Title:           \n"},
    };
    for (const Case& c : cases) {
        const EditorRichSource record = c.source.record();
        QByteArray bytes;
        ASSERT_EQ(EDITOR_OK, direct(&record, &bytes, nullptr)) << c.what;
        PdfFile file(bytes);
        EXPECT_EQ(0, run_tool("qpdf", {"--check", file.path()}).code) << c.what;
        const QString info = QString::fromUtf8(run_tool("pdfinfo", {file.path()}).out);
        EXPECT_TRUE(info.contains(QString::fromUtf8(c.want))) << c.what << "\n"
                                                              << info.toStdString();
    }
}

TEST_F(PdfExportHost, Codes) {
    EXPECT_EQ(EDITOR_ERR_INVALID, info().rich_write(nullptr, nullptr));
    EditorBuffer out{};
    EXPECT_EQ(EDITOR_ERR_INVALID, info().rich_write(nullptr, &out));
    const Source source{"<p>x</p>", ""};
    EditorRichSource record = source.record();
    EXPECT_EQ(EDITOR_ERR_INVALID, info().rich_write(&record, nullptr));

    // Lengths the bridge cannot read; the pointers are never followed.
    for (const int field : {0, 1, 2}) {
        EditorRichSource big = record;
        (field == 0   ? big.html_size
         : field == 1 ? big.metadata_size
                      : big.package_size) = uint64_t(1) << 31;
        bool zeroed = false;
        EXPECT_EQ(EDITOR_ERR_INVALID, direct(&big, nullptr, &zeroed)) << field;
        // On an error the caller must still get a cleared buffer, with no leftover pointer to
        // release.
        EXPECT_TRUE(zeroed) << field;
    }
    // An empty source still prints one page.
    EditorRichSource empty{};
    QByteArray bytes;
    EXPECT_EQ(EDITOR_OK, direct(&empty, &bytes, nullptr));
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Releasing a zeroed buffer is harmless.
    EditorBuffer zero{};
    richtext::free_export_buffer(&zero);
    richtext::free_export_buffer(nullptr);
}

TEST_F(PdfExportHost, WorksOffTheGuiThread) {
    REQUIRE_PDF_TOOLS();
    const Source source{kBook, "Worker"};
    // Built once before the threads start. Both threads then just read the shared record, and each
    // writes to its own slot of the two arrays, so no lock is needed.
    const EditorRichSource record = source.record();
    QByteArray results[2];
    int32_t codes[2] = {-1, -1};
    std::thread workers[2];
    // The index is captured by value because the loop variable changes while the first thread may
    // still be running.
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] { codes[i] = direct(&record, &results[i], nullptr); });
    // Both threads are joined before any fatal check: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    for (std::thread& t : workers) t.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(EDITOR_OK, codes[i]);
        PdfFile file(results[i]);
        EXPECT_EQ(0, run_tool("qpdf", {"--check", file.path()}).code);
        EXPECT_EQ(kBookExpected.outline, outline_dump(outline_json(file)));
        EXPECT_EQ(kBookExpected.dests, destinations(file));
    }
}

}  // namespace
