// Real books from Debian packages (scripts/fetch-test-data.sh), read through the plug-in manager
// and the call gate, against what unzip and python's zipfile show of the same archives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <map>
#include <string>

#include "app/rich/RichDocumentBuilder.h"
#include "RichTestHost.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

// Compares what the plug-in reads from real EPUB books with a second, independent reading of the
// same archive. A Python script supplies the package path, chapter names and picture names, and
// unzip supplies the raw bytes. check_book reads the book through the plug-in, cuts the body into
// chapters at its marks and compares each with the archive's markup once the ids are taken out of
// both. It then sends the content through a text document and an export payload to see that marks
// and package bytes survive. The tests at the end choose the books and skip when the cache lacks
// them.
QString cached(const QString& package, const QString& file) {
    return QString(QEL_TEST_DATA_CACHE) + "/" + package + "/" + file;
}

// Answers for the whole list: one missing file makes it false. The skipping itself is left to the
// test that asks.
bool have_or_skip(const QStringList& paths) {
    for (const QString& path : paths)
        if (!QFile::exists(path)) return false;
    return true;
}

// Returns standard output alone. A timeout or a non-zero exit code is recorded as a non-fatal
// failure, so the caller goes on with whatever was printed.
QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120'000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString();
    return p.readAllStandardOutput();
}

QByteArray unzip_entry(const QString& book, const QString& name) {
    // unzip takes names as patterns: escape the pattern characters.
    QString pattern = name;
    // The replacement is a literal backslash followed by the reference to group 1, so "a[1].png"
    // becomes "a\[1\].png" and unzip matches that one name.
    pattern.replace(QRegularExpression("([\\[\\]*?\\\\])"), "\\\\1");
    return run("unzip", {"-p", book, pattern});
}

// The inside of the body element as a plain search finds it.
std::string body_of(const std::string& text) {
    // The search accepts "<body" when a space, a slash or ">" follows, so an element whose name
    // merely begins with "body" is passed over.
    size_t tag = text.find("<body");
    while (tag != std::string::npos && tag + 5 < text.size() &&
           std::string(">/ \t\r\n").find(text[tag + 5]) == std::string::npos)
        tag = text.find("<body", tag + 5);
    // Text without a body element is compared whole.
    if (tag == std::string::npos) return text;
    const size_t open_end = text.find('>', tag);
    // The last closing tag counts, so an earlier "</body>" inside a comment or script does not cut
    // the chapter short.
    const size_t close = text.rfind("</body>");
    if (close == std::string::npos || close < open_end) return text.substr(open_end + 1);
    return text.substr(open_end + 1, close - open_end - 1);
}

// The script's view of a book. The order of chapters matters, since they are matched with the
// reader's marks by index; images are looked up by name.
struct Expected {
    std::string package_path;
    std::vector<std::string> chapters;
    std::vector<std::string> images;
};

// The first output line is the package path. Later lines are sorted by their prefix, and a line
// with neither prefix, such as the empty one after the last newline, is ignored.
Expected python_view(const QString& book) {
    Expected expected;
    const QList<QByteArray> lines = run("python3", {QEL_EPUB_SPINE_SCRIPT, book}).split('\n');
    expected.package_path = lines[0].toStdString();
    for (const QByteArray& line : lines.mid(1)) {
        if (line.startsWith("chapter ")) expected.chapters.push_back(line.mid(8).toStdString());
        if (line.startsWith("image ")) expected.images.push_back(line.mid(6).toStdString());
    }
    return expected;
}

std::string unescape_attribute(std::string value) {
    // "&amp;" comes last: decoded first, it would turn "&amp;lt;" into "&lt;" and then into "<",
    // where the text means "&lt;".
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                    {"&lt;", "<"},
                                    {"&gt;", ">"},
                                    {"&amp;", "&"}}) {
        for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at))
            value.replace(at, entity.size(), c);
    }
    return value;
}

// The reader moves every id onto an empty anchor before the text that follows it and marks an
// ordered list's first item with its start: ours without those anchors and marks, and theirs
// without ids (and names of <a>), with the ids each side holds.
struct WithoutIds {
    QString text;
    QSet<QString> ids;
};

WithoutIds ours_without_ids(QString text) {
    static const QRegularExpression anchor("<a id=\"([^\"]*)\"></a>");
    // A style attribute that holds nothing but the state goes whole, with the space before it. In
    // a longer one only the declaration and its semicolon go: "color:red;-qt-user-state:5" leaves
    // "color:red", as the archive has it.
    static const QRegularExpression state("( style=\"-qt-user-state:\\d+\"|;?-qt-user-state:\\d+)");
    WithoutIds out;
    for (auto it = anchor.globalMatch(text); it.hasNext();) out.ids.insert(it.next().captured(1));
    out.text = text.remove(anchor).remove(state);
    return out;
}

WithoutIds theirs_without_ids(const QString& text) {
    static const QRegularExpression tag("<(/?)([A-Za-z][^\\s/>]*)([^>]*)>");
    // The white space required before the name keeps attributes such as "data-id" or "xml:id" out
    // of the match. Group 3 holds a double-quoted value, group 4 a single-quoted one.
    static const QRegularExpression id("\\s(id|name)\\s*=\\s*(\"([^\"]*)\"|'([^']*)')");
    WithoutIds out;
    // End of the input already dealt with. Tags that stay as they are get no copy of their own;
    // they go out with the next slice or with the tail.
    qsizetype copied = 0;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) continue;
        const bool anchor = m.captured(2).toLower() == "a";
        QString attributes = m.captured(3);
        qsizetype cut = 0;
        for (auto a = id.globalMatch(m.captured(3)); a.hasNext();) {
            const QRegularExpressionMatch found = a.next();
            // On elements other than <a>, a name attribute is no anchor and has to stay in the
            // compared text.
            if (found.captured(1) == "name" && !anchor) continue;
            // A group that took no part in the match starts at -1, so this test also picks group 3
            // for an empty double-quoted value.
            out.ids.insert(found.capturedStart(3) >= 0 ? found.captured(3) : found.captured(4));
            // Match positions refer to the uncut attributes, hence the shift by what is already
            // gone. In ' id="a" class="c" name="n"' the first cut takes 7 characters, so the name
            // found at 17 is removed at 10.
            attributes.remove(found.capturedStart(0) - cut, found.capturedLength(0));
            cut += found.capturedLength(0);
        }
        if (cut == 0) continue;
        out.text += QStringView(text).mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        // A self-closed <a> with nothing left was purely an anchor. On our side it has become an
        // anchor element that was stripped whole, so nothing may remain of it here either.
        if (anchor && attributes.trimmed() == "/") continue;
        out.text += "<" + m.captured(2) + attributes + ">";
    }
    out.text += QStringView(text).mid(copied);
    return out;
}

// Compares one chapter: equal outside src values (ids aside); inside them equal, or ours names a
// resource whose bytes are the archive's entry.
void compare_chapter(const std::string& ours, const std::string& theirs, const QString& book,
                     const std::map<std::string, std::string>& resources, int& rewritten) {
    // The back reference makes the value end at the same kind of quote that opened it.
    static const QRegularExpression src("src=([\"'])(.*?)\\1");
    const WithoutIds mine = ours_without_ids(QString::fromStdString(ours));
    const WithoutIds original = theirs_without_ids(QString::fromStdString(theirs));
    // Ids are compared as sets, so a lost or invented id shows here, but not where in the text it
    // was put.
    EXPECT_EQ(mine.ids, original.ids);
    const QString sa = mine.text, sb = original.text;
    auto ia = src.globalMatch(sa), ib = src.globalMatch(sb);
    qsizetype pa = 0, pb = 0;
    while (ia.hasNext() && ib.hasNext()) {
        const auto ma = ia.next(), mb = ib.next();
        // Compares the stretch from the end of the previous src value to the start of this one, so
        // a difference in markup is reported close to where it occurs.
        ASSERT_EQ(sa.mid(pa, ma.capturedStart(2) - pa), sb.mid(pb, mb.capturedStart(2) - pb));
        const QString va = ma.captured(2), vb = mb.captured(2);
        if (va != vb) {
            ASSERT_TRUE(va.startsWith("epub:")) << va.toStdString() << " for " << vb.toStdString();
            // Drops the five characters of "epub:" and decodes entities, because resources are
            // keyed by the plain entry name.
            const std::string name = unescape_attribute(va.mid(5).toStdString());
            const auto found = resources.find(name);
            ASSERT_NE(found, resources.end()) << name;
            EXPECT_EQ(found->second, unzip_entry(book, QString::fromStdString(name)).toStdString());
            // Counts over the whole book; check_book compares the sum with the "epub:" references
            // it finds in the body.
            ++rewritten;
        }
        pa = ma.capturedEnd(2);
        pb = mb.capturedEnd(2);
    }
    EXPECT_FALSE(ia.hasNext() || ib.hasNext());
    EXPECT_EQ(sa.mid(pa), sb.mid(pb));
}

// With chapters at -1 the images count is not looked at either.
struct BookFacts {
    int chapters;  // -1: not checked
    int images;
};

void check_book(const QString& book, const BookFacts& facts, bool metadata_expected) {
    SCOPED_TRACE(book.toStdString());
    qel_test::RichTestHost host("libcodec_epub.so");
    ASSERT_NE(host.plugin(), nullptr);
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    editor::RichContent content;
    ASSERT_EQ(host.read(bytes, content), EDITOR_OK);

    const Expected expected = python_view(book);
    if (facts.chapters >= 0) {
        EXPECT_EQ(int(expected.chapters.size()), facts.chapters);
        EXPECT_EQ(int(expected.images.size()), facts.images);
    }
    EXPECT_EQ(content.package_path, expected.package_path);
    EXPECT_EQ(content.package, bytes.toStdString());
    // Has to be fatal, because the loop below uses a mark's index to look up expected.chapters.
    ASSERT_EQ(content.marks.size(), expected.chapters.size());
    std::map<std::string, std::string> resources;
    for (const auto& resource : content.resources) resources[resource.name] = resource.data;
    EXPECT_EQ(resources.size(), expected.images.size());
    for (const std::string& image : expected.images) EXPECT_TRUE(resources.count(image)) << image;
    if (metadata_expected) {
        EXPECT_TRUE(content.metadata.rfind("<metadata", 0) == 0);
    } else {
        EXPECT_EQ(content.metadata, "");
    }

    int rewritten = 0;
    for (size_t i = 0; i < content.marks.size(); ++i) {
        EXPECT_EQ(content.marks[i].name.value_or(""), expected.chapters[i]);
        // A mark's position is an offset into the body, and a chapter runs up to the next mark.
        // Marks at 0 and 500 in a body of 800 give 0 to 500 and 500 to 800.
        const size_t start = content.marks[i].position;
        const size_t end =
            i + 1 < content.marks.size() ? content.marks[i + 1].position : content.body.size();
        ASSERT_LE(start, end);
        const std::string theirs =
            body_of(unzip_entry(book, QString::fromStdString(expected.chapters[i])).toStdString());
        compare_chapter(content.body.substr(start, end - start), theirs, book, resources,
                        rewritten);
        // A fatal assertion in compare_chapter leaves only that function, so the loop has to ask
        // and stop by itself.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Every "epub:" reference names a resource.
    static const QRegularExpression epub_ref("src=([\"'])epub:(.*?)\\1");
    auto it = epub_ref.globalMatch(QString::fromStdString(content.body));
    int references = 0;
    while (it.hasNext()) {
        const std::string name = unescape_attribute(it.next().captured(2).toStdString());
        EXPECT_TRUE(resources.count(name)) << name;
        ++references;
    }
    EXPECT_EQ(references, rewritten);
    ::testing::Test::RecordProperty("rewritten", rewritten);

    // Both host hops: chunk by chunk into a document, then back into a writer's record.
    QTextDocument document;
    EXPECT_TRUE(qel_app::build_rich_document(content, &document));
    std::vector<std::string> marked;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().hasProperty(kChapterNameProperty))
            marked.push_back(
                block.blockFormat().stringProperty(kChapterNameProperty).toStdString());
    EXPECT_EQ(marked, expected.chapters);
    qel_app::RichExportPayload payload;
    qel_test::export_document(document, "epub", "epub", payload);
    ASSERT_EQ(payload.source.mark_count, expected.chapters.size());
    EXPECT_EQ(std::string(payload.source.package_path), content.package_path);
    EXPECT_EQ(payload.source.package_size, bytes.size());
    QTextDocument rebuilt;
    rich_source_to_document(payload.source, rebuilt);
    for (size_t i = 0; i < payload.source.mark_count; ++i) {
        // Here a mark's position is a block number, unlike the offset into the body that
        // content.marks holds.
        const QTextBlock block = rebuilt.findBlockByNumber(int(payload.source.marks[i].position));
        EXPECT_EQ(block.blockFormat().stringProperty(kChapterNameProperty).toStdString(),
                  expected.chapters[i]);
    }
    EXPECT_EQ(rebuilt.property("epub.original").toByteArray(), bytes);
}

// On CI a missing book is a failure, so the tests cannot drop out unnoticed there; elsewhere the
// caller just skips.
bool need(const QStringList& books) {
    if (have_or_skip(books)) return true;
    if (qEnvironmentVariable("CI") == "true")
        ADD_FAILURE() << "run scripts/fetch-test-data.sh: missing " << books[0].toStdString();
    return false;
}

// The fixed counts guard against the script and the reader overlooking the same entries, which a
// comparison between the two would not reveal.
TEST(EpubBooks, UbuntuPackagingGuide) {
    const QString book = cached("ubuntu-packaging-guide-epub", "ubuntu-packaging-guide.epub");
    if (!need({book})) GTEST_SKIP() << "test data not fetched";
    check_book(book, {125, 49}, true);
}

TEST(EpubBooks, LiveManualInTenLanguages) {
    QStringList books;
    for (const char* language : {"ca", "de", "en", "es", "fr", "it", "ja", "pl", "pt_BR", "ro"})
        books << cached("live-manual-epub", QString("live-manual.%1.epub").arg(language));
    if (!need(books)) GTEST_SKIP() << "test data not fetched";
    for (const QString& book : books) {
        // EPUB 2 with "mimetype" stored last and a prefixed <opf:metadata>.
        const QByteArray listing = run("unzip", {"-Z1", book});
        // Confirms the premise of this test: "mimetype" really is the last entry, so the reader
        // has to cope with that order.
        EXPECT_TRUE(listing.endsWith("mimetype\n"));
        check_book(book, {-1, -1}, false);
    }
}

}  // namespace
}  // namespace qel_app
