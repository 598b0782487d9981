// Real FictionBooks: the help books of Debian's fbreader package (scripts/fetch-test-data.sh)
// against what python's XML parser finds in them, and books pandoc makes from Markdown against
// pandoc's own reading of them; each also saved and read again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextDocument>

#include "Fb2RichWrite.h"
#include "Fb2TestSupport.h"
#include "RichTestHost.h"
#include "common/HtmlSlicer.h"

namespace qel_app {
namespace {

QString help_dir() {
    return QString(QEL_TEST_DATA_CACHE) + "/fbreader/help";
}

// Each code fills the middle of a file name, as "cs" does in MiniHelp.cs.fb2, and becomes one
// instance of the help book test.
const char* const kLanguages[] = {"cs", "de", "en", "es", "fi", "fr", "hu", "id",
                                  "it", "lt", "nl", "ru", "sv", "uk", "vi", "zh"};

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. A file that can't be
// opened records a failure and the caller goes on with an empty array.
QByteArray read_file(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Our blocks with the entity text the reader kept taken out, as python saw them.
QStringList texts_without_entities(const QTextDocument& document) {
    // Matches named entities such as "&Ver;" but not "&#98;", since the name has to start with a
    // letter or an underscore.
    static const QRegularExpression entity(QStringLiteral("&[A-Za-z_][\\w.-]*;"));
    QStringList out;
    for (QString text : fb2_test::block_texts(document)) {
        // text is a copy, so remove() may change it in place. Collapsing comes second because a
        // removed entity can leave two spaces side by side; a block that held nothing else becomes
        // empty and is left out.
        text = fb2_test::collapse(text.remove(entity));
        if (!text.isEmpty()) out << text;
    }
    return out;
}

// A value that is no array gives an empty list, so a key the script did not print shows up as a
// failed comparison and not as a crash.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) out << item.toString();
    return out;
}

// The book's description as it stands in the file, with the root's "l" declared on it.
std::string expected_description(const QByteArray& file) {
    const qsizetype start = file.indexOf("<description");
    // 14 is the length of "</description>", so the cut takes in the end tag. The file has to hold
    // a description.
    const qsizetype end = file.indexOf("</description>", start) + 14;
    QByteArray description = file.mid(start, end - start);
    // "<description" is 12 characters long, so the declaration lands right after the element's
    // name, before any attributes. The reader's metadata has to match this byte for byte.
    description.insert(12, " xmlns:l=\"http://www.w3.org/1999/xlink\"");
    return description.toStdString();
}

// Reads, saves and reads again; the saved file passes xmllint, and both reads show the same text.
void check_round_trip(const QString& name, const editor::RichContent& first) {
    QTextDocument before;
    fb2_test::load(first, before);
    QByteArray saved;
    ASSERT_EQ(fb2_test::save(before, saved), 0) << name.toStdString();
    // The same file from the whole record and from it cut wherever a cut is allowed.
    qel_app::RichExportPayload payload;
    qel_test::export_document(before, "fb2", "fb2", payload);
    // More than one slice shows that this record really can be cut; with a single slice, the write
    // with the limit 1 below would only repeat the uncut one.
    EXPECT_GT(qel_app::HtmlSlicer(payload.html, 1).count(), 1u) << name.toStdString();
    EXPECT_EQ(fb2_test::whole_write(payload.source).toStdString(), saved.toStdString())
        << name.toStdString();
    EXPECT_EQ(qel_app::write_fb2(payload.source, 1).toStdString(), saved.toStdString())
        << name.toStdString();
    const QString path = fb2_test::made(name, saved);
    const fb2_test::Run lint = fb2_test::run("xmllint", {"--noout", "--nonet", path});
    // xmllint can print a warning and still exit with 0, so the exit code and the error output are
    // both checked.
    EXPECT_EQ(lint.exit_code, 0) << name.toStdString();
    EXPECT_EQ(lint.err.toStdString(), "") << name.toStdString();
    // pandoc reads the saved text too; it shows each picture as "[]".
    const fb2_test::Run plain =
        fb2_test::run("pandoc", {"--sandbox", "-f", "fb2", "-t", "plain", path});
    EXPECT_EQ(plain.exit_code, 0) << name.toStdString();
    // replace() changes its array in place and plain is const, hence the copy.
    EXPECT_EQ(fb2_test::pandoc_text(QByteArray(plain.out).replace("[]", "")),
              fb2_test::collapse(before.toPlainText()))
        << name.toStdString();
    editor::RichContent second;
    ASSERT_EQ(fb2_test::read(saved, second), 0) << name.toStdString();
    QTextDocument after;
    fb2_test::load(second, after);
    EXPECT_EQ(fb2_test::block_texts(after), fb2_test::block_texts(before)) << name.toStdString();
    EXPECT_EQ(second.resources.size(), first.resources.size()) << name.toStdString();
    // The first read has already put a missing "l" declaration on the description. Equal metadata
    // means that saving kept it and that the second read did not add another.
    EXPECT_EQ(second.metadata, first.metadata) << name.toStdString();
}

class Fb2HelpBook : public ::testing::TestWithParam<const char*> {};

TEST_P(Fb2HelpBook, AgainstPythonsParserAndSavedAgain) {
    const QString path = help_dir() + "/MiniHelp." + GetParam() + ".fb2";
    if (!fb2_test::need(path)) GTEST_SKIP() << "test data not fetched";
    const QByteArray bytes = read_file(path);
    const fb2_test::Run oracle = fb2_test::run("python3", {QEL_FB2_ORACLE_SCRIPT, path});
    ASSERT_EQ(oracle.exit_code, 0) << oracle.err.toStdString();
    // The script prints one JSON object: "paragraphs" is a list of texts and "binaries" maps an id
    // to its Base64 text.
    const QJsonObject found = QJsonDocument::fromJson(oracle.out).object();

    editor::RichContent content;
    ASSERT_EQ(fb2_test::read(bytes, content), 0);
    QTextDocument document;
    fb2_test::load(content, document);
    // Joined into one string with a paragraph per line, a mismatch is printed as a difference of
    // lines.
    EXPECT_EQ(texts_without_entities(document).join('\n').toStdString(),
              strings(found["paragraphs"]).join('\n').toStdString());

    const QJsonObject binaries = found["binaries"].toObject();
    EXPECT_EQ(binaries.size(), 3);
    ASSERT_EQ(content.resources.size(), 3u);
    for (const auto& resource : content.resources) {
        // A name the script does not know gives an empty string and so empty data, which then
        // fails against the resource's bytes.
        const QByteArray decoded = QByteArray::fromBase64(
            binaries[QString::fromStdString(resource.name)].toString().toLatin1());
        EXPECT_EQ(QByteArray::fromStdString(resource.data), decoded) << resource.name;
        EXPECT_EQ(resource.mime.value_or(""), "image/png") << resource.name;
    }
    EXPECT_EQ(content.metadata, expected_description(bytes));
    // The language in the name keeps the saved books of the instances apart.
    check_round_trip(QStringLiteral("MiniHelp.%1.saved.fb2").arg(GetParam()), content);
}

INSTANTIATE_TEST_SUITE_P(Languages, Fb2HelpBook, ::testing::ValuesIn(kLanguages));

TEST(Fb2Books, ACoverPageInXlinkSurvivesSaveAndReopen) {
    const QString path = help_dir() + "/MiniHelp.en.fb2";
    if (!fb2_test::need(path)) GTEST_SKIP() << "test data not fetched";
    QByteArray bytes = read_file(path);
    // Binds the prefix on the root while the cover page below uses it inside the description. Cut
    // out of the file, the description is only well-formed XML with namespaces if the declaration
    // is carried over to it.
    bytes.replace("<FictionBook ", "<FictionBook xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
    bytes.replace("<title-info>",
                  "<title-info><coverpage><image xlink:href=\"#books.png\"/></coverpage>");
    editor::RichContent first;
    ASSERT_EQ(fb2_test::read(bytes, first), 0);
    QTextDocument document;
    fb2_test::load(first, document);
    const QStringList texts = fb2_test::block_texts(document);
    // Guards the comparison below: the reader accepts a malformed book and returns what came
    // before the error, so had the edits broken the XML, two very short lists could still be
    // equal.
    ASSERT_GT(texts.size(), 10);

    QByteArray saved;
    ASSERT_EQ(fb2_test::save(document, saved), 0);
    editor::RichContent second;
    ASSERT_EQ(fb2_test::read(saved, second), 0);
    QTextDocument reopened;
    fb2_test::load(second, reopened);
    EXPECT_EQ(fb2_test::block_texts(reopened), texts);
    EXPECT_NE(second.metadata.find("xmlns:xlink=\"http://www.w3.org/1999/xlink\""),
              std::string::npos);
    const fb2_test::Run lint =
        fb2_test::run("xmllint", {"--noout", "--nonet", fb2_test::made("cover.fb2", saved)});
    EXPECT_EQ(lint.err.toStdString(), "");
}

TEST(Fb2Books, PandocBooksFromMarkdown) {
    const QString sources[] = {"README.md", "HACKING.md", "sdk/README.md",
                               "scripts/icon-font/README.md"};
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        // Slashes become underscores, so one flat directory takes all the books and the README
        // files stay apart: "sdk/README.md" gives "sdk_README.md.fb2".
        const QString path =
            QString(QEL_FB2_OUTPUT_DIR) + "/" + QString(source).replace('/', '_') + ".fb2";
        QDir().mkpath(QEL_FB2_OUTPUT_DIR);
        const fb2_test::Run made = fb2_test::run(
            "pandoc", {"--sandbox", "-f", "markdown", "-t", "fb2", "--metadata", "title=T", "-o",
                       path, QString(QEL_SOURCE_DIR) + "/" + source});
        ASSERT_EQ(made.exit_code, 0) << made.err.toStdString();
        // Table cells are no paragraphs of ours: pandoc reads the book without its tables.
        static const QRegularExpression table(QStringLiteral("<table\\b.*?</table>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        // The match is lazy, so each table goes on its own and the text between two tables stays.
        // Only pandoc gets this copy; our reader is given the full book below and has to drop the
        // cells itself.
        const QString untabled =
            fb2_test::made(QString(source).replace('/', '_') + ".untabled.fb2",
                           QString::fromUtf8(read_file(path)).remove(table).toUtf8());
        const fb2_test::Run plain =
            fb2_test::run("pandoc", {"--sandbox", "-f", "fb2", "-t", "plain", untabled});
        ASSERT_EQ(plain.exit_code, 0) << plain.err.toStdString();

        editor::RichContent content;
        ASSERT_EQ(fb2_test::read(read_file(path), content), 0);
        QTextDocument document;
        fb2_test::load(content, document);
        EXPECT_EQ(fb2_test::collapse(document.toPlainText()), fb2_test::pandoc_text(plain.out));
        check_round_trip(QString(source).replace('/', '_') + ".saved.fb2", content);
    }
}

}  // namespace
}  // namespace qel_app
