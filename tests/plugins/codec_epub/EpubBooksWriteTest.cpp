// Real books from Debian packages and pandoc read, saved (as they are and after an edit) and read
// again through the module, checked with unzip, zipinfo, xmllint, a link check and epubcheck.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/rich/RichDocumentBuilder.h"
#include "RichTestHost.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

QString cached_epub_books_write(const QString& package, const QString& file) {
    return QString(QEL_TEST_DATA_CACHE) + "/" + package + "/" + file;
}

struct Output {
    int code = -1;
    QByteArray out, err;
};

Output run_epub_books_write(const QString& program, const QStringList& args,
                            const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    Output o;
    if (!p.waitForStarted()) return o;
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(300'000)) << program.toStdString();
    o.code = p.exitCode();
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

// Every entry of a book, unpacked by one unzip run (a run per entry took most of the test's time).
QHash<QString, QByteArray> unzip_all(const QString& book, const QStringList& names) {
    QTemporaryDir dir;
    run_epub_books_write("unzip", {"-q", "-o", book, "-d", dir.path()});
    QHash<QString, QByteArray> out;
    for (const QString& name : names) {
        if (name.endsWith('/')) continue;
        QFile f(dir.filePath(name));
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

struct Chapter {
    QString name;
    QString text;
    QStringList images;
};

std::vector<Chapter> chapters_of(const QTextDocument& document) {
    std::vector<Chapter> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(kChapterNameProperty))
            out.push_back({block.blockFormat().stringProperty(kChapterNameProperty), {}, {}});
        if (out.empty()) continue;
        // Qt's export of nested lists and divs adds empty paragraphs; they carry no text.
        if (!block.text().trimmed().isEmpty()) out.back().text += block.text() + "\n";
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                out.back().images << it.fragment().charFormat().toImageFormat().name();
    }
    return out;
}

std::vector<Chapter> chapters_of(const editor::RichContent& content) {
    QTextDocument document;
    EXPECT_TRUE(qel_app::build_rich_document(content, &document));
    return chapters_of(document);
}

// epubcheck's errors of each book, counted by file, code and message (line and column left
// out); the runs go side by side (each takes seconds of JVM time).
using Errors = QHash<QString, int>;

std::vector<Errors> epubcheck_errors(const QStringList& books) {
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString& book : books) {
        runs.push_back(std::make_unique<QProcess>());
        // The package's launcher needs jar support in binfmt; java runs the jar everywhere. The
        // quick compiler alone and one collector thread cost a third of the processor time.
        runs.back()->start("java", {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar",
                                    "/usr/share/java/epubcheck.jar", book});
    }
    static const QRegularExpression error(
        "^(?:ERROR|FATAL)\\(([A-Z]+-\\d+)\\): (.*?)\\(-?\\d+,-?\\d+\\): (.*)$",
        QRegularExpression::MultilineOption);
    std::vector<Errors> out;
    for (auto& p : runs) {
        EXPECT_TRUE(p->waitForFinished(500'000)) << "epubcheck";
        Errors errors;
        auto it = error.globalMatch(
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The file inside the book; the book's own name differs between the runs.
            const QString where = m.captured(2);
            const qsizetype inside = where.indexOf(".epub/");
            const QString file = inside < 0 ? QString() : where.mid(inside + 6);
            ++errors[file + " " + m.captured(1) + " " + m.captured(3)];
        }
        out.push_back(errors);
    }
    return out;
}

int total(const Errors& errors) {
    int n = 0;
    for (const int count : errors) n += count;
    return n;
}

// The internal links of a book whose target is missing, as "<file> <href>".
QSet<QString> dangling_links(const QString& book) {
    const Output o = run_epub_books_write("python3", {QEL_EPUB_LINKS_SCRIPT, book});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    const QStringList lines = QString::fromUtf8(o.out).split('\n', Qt::SkipEmptyParts);
    return QSet<QString>(lines.begin(), lines.end());
}

bool xml_clean(const QByteArray& bytes) {
    const Output o = run_epub_books_write("xmllint", {"--noout", "--nonet", "-"}, bytes);
    return o.code == 0 && o.err.isEmpty();
}

// Writes `document` through the plug-in as the editor saves a book; the book's path, or empty.
QString save(const qel_test::RichTestHost& host, const QTextDocument& document,
             const QString& path) {
    RichExportPayload payload;
    qel_test::export_document(document, "epub", "epub", payload);
    std::string written;
    EXPECT_EQ(host.write(payload.source, written), EDITOR_OK);
    QFile out(path);
    if (written.empty() || !out.open(QIODevice::WriteOnly)) return {};
    out.write(written.data(), qint64(written.size()));
    return path;
}

// A saved book read again: its chapters against the document it was saved from, its entries
// against the original's (only chapters and the package document change), its layout.
void check_saved(const qel_test::RichTestHost& host, const QString& book,
                 const QTextDocument& document, const QString& saved, const QString& package) {
    SCOPED_TRACE(saved.toStdString());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    editor::RichContent after;
    ASSERT_EQ(host.read(file.readAll(), after), EDITOR_OK);
    const std::vector<Chapter> a = chapters_of(document), b = chapters_of(after);
    ASSERT_EQ(a.size(), b.size());
    QSet<QString> chapter_names;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        if (a[i].text != b[i].text) {
            qsizetype at = 0;
            while (at < a[i].text.size() && at < b[i].text.size() && a[i].text[at] == b[i].text[at])
                ++at;
            ADD_FAILURE() << a[i].name.toStdString() << " differs at " << at << ": ["
                          << a[i].text.mid(at - 20, 60).toStdString() << "] vs ["
                          << b[i].text.mid(at - 20, 60).toStdString() << "]";
        }
        EXPECT_EQ(a[i].images, b[i].images) << a[i].name.toStdString();
        chapter_names.insert(a[i].name);
    }

    const QStringList in_names = QString::fromUtf8(run_epub_books_write("unzip", {"-Z1", book}).out)
                                     .split('\n', Qt::SkipEmptyParts);
    const QStringList out_names =
        QString::fromUtf8(run_epub_books_write("unzip", {"-Z1", saved}).out)
            .split('\n', Qt::SkipEmptyParts);
    // Folders are no entries of their own in a written book.
    const auto files = [](QStringList names) {
        names.removeIf([](const QString& name) { return name.endsWith('/'); });
        names.sort();
        return names.join('\n').toStdString();
    };
    EXPECT_EQ(files(in_names), files(out_names));
    const QHash<QString, QByteArray> old_entries = unzip_all(book, in_names),
                                     new_entries = unzip_all(saved, in_names);
    for (const QString& name : in_names) {
        if (name.endsWith('/')) continue;
        const QByteArray old_bytes = old_entries.value(name), new_bytes = new_entries.value(name);
        if (!chapter_names.contains(name) && name != package) {
            EXPECT_EQ(old_bytes, new_bytes) << name.toStdString();
        } else if (xml_clean(old_bytes)) {
            EXPECT_TRUE(xml_clean(new_bytes)) << name.toStdString();
        }
    }

    // "mimetype" first and stored, every other entry deflated, all dated 1980-01-01 00:00.
    const QStringList listing =
        QString::fromUtf8(run_epub_books_write("zipinfo", {saved}).out).split('\n');
    static const QRegularExpression line(
        "^[-dl][-rwx]{9}\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.+)$");
    int entries = 0;
    for (const QString& row : listing) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch()) continue;
        const bool first = entries++ == 0;
        if (first) {
            EXPECT_EQ(m.captured(4), "mimetype");
        }
        EXPECT_EQ(m.captured(1), first ? "stor" : "defN") << row.toStdString();
        EXPECT_EQ(m.captured(2) + " " + m.captured(3), "80-Jan-01 00:00") << row.toStdString();
    }
    EXPECT_EQ(entries, out_names.size());
}

// Reads the book and saves it as it is and, with `edit`, once more after one word was added to a
// paragraph in its middle. Each save keeps the text and every internal link of the original, and
// epubcheck reports no error of a file more often than for the original.
void check_round_trip(const QString& book, bool edit = false) {
    SCOPED_TRACE(book.toStdString());
    qel_test::RichTestHost host("libcodec_epub.so");
    ASSERT_NE(host.plugin(), nullptr);
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    editor::RichContent before;
    ASSERT_EQ(host.read(file.readAll(), before), EDITOR_OK);
    const QString package = QString::fromStdString(before.package_path);
    QTemporaryDir dir;
    QStringList books{book};

    QTextDocument document;
    EXPECT_TRUE(qel_app::build_rich_document(before, &document));
    books << save(host, document, dir.filePath("saved.epub"));
    ASSERT_FALSE(books.back().isEmpty());
    check_saved(host, book, document, books.back(), package);

    if (edit) {
        // A word goes before the second word of a paragraph in the middle of the book, where no
        // spaces meet that a reader would fold together.
        QTextBlock block = document.findBlockByNumber(document.blockCount() / 2);
        const auto second_word = [](const QTextBlock& b) {
            const QString text = b.text();
            const qsizetype space = text.indexOf(' ');
            return space > 0 && space + 1 < text.size() && !text[space + 1].isSpace() &&
                           !text[space - 1].isSpace()
                       ? space + 1
                       : -1;
        };
        while (block.isValid() && (block.textList() || block.blockFormat().headingLevel() > 0 ||
                                   second_word(block) < 0))
            block = block.next();
        ASSERT_TRUE(block.isValid());
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + int(second_word(block)));
        cursor.insertText("edited ");
        books << save(host, document, dir.filePath("edited.epub"));
        ASSERT_FALSE(books.back().isEmpty());
        check_saved(host, book, document, books.back(), package);
    }

    const QSet<QString> broken = dangling_links(book);
    for (qsizetype i = 1; i < books.size(); ++i)
        for (const QString& link : dangling_links(books[i]))
            EXPECT_TRUE(broken.contains(link))
                << books[i].toStdString() << ": " << link.toStdString();

    if (!QFile::exists("/usr/share/java/epubcheck.jar")) return;
    const std::vector<Errors> errors = epubcheck_errors(books);
    for (size_t i = 1; i < errors.size(); ++i)
        for (auto it = errors[i].constBegin(); it != errors[i].constEnd(); ++it)
            EXPECT_LE(it.value(), errors[0].value(it.key()))
                << books[qsizetype(i)].toStdString() << ": " << it.key().toStdString();
    ::testing::Test::RecordProperty("epubcheck_errors_original", total(errors[0]));
    ::testing::Test::RecordProperty("epubcheck_errors_saved", total(errors[1]));
    if (edit) ::testing::Test::RecordProperty("epubcheck_errors_edited", total(errors[2]));
}

bool need_epub_books_write(const QStringList& books) {
    for (const QString& book : books)
        if (!QFile::exists(book)) {
            if (qEnvironmentVariable("CI") == "true")
                ADD_FAILURE() << "run scripts/fetch-test-data.sh: missing " << book.toStdString();
            return false;
        }
    return true;
}

TEST(EpubBooksWrite, UbuntuPackagingGuide) {
    const QString book =
        cached_epub_books_write("ubuntu-packaging-guide-epub", "ubuntu-packaging-guide.epub");
    if (!need_epub_books_write({book})) GTEST_SKIP() << "test data not fetched";
    check_round_trip(book, true);
}

// One test per language, so the books run side by side and each has its own time limit; the
// English and Japanese books are also saved after an edit.
class EpubBooksWriteLiveManual : public ::testing::TestWithParam<const char*> {};

TEST_P(EpubBooksWriteLiveManual, RoundTrip) {
    const QString book =
        cached_epub_books_write("live-manual-epub", QString("live-manual.%1.epub").arg(GetParam()));
    if (!need_epub_books_write({book})) GTEST_SKIP() << "test data not fetched";
    check_round_trip(book, QString(GetParam()) == "en" || QString(GetParam()) == "ja");
}

INSTANTIATE_TEST_SUITE_P(Languages, EpubBooksWriteLiveManual,
                         ::testing::Values("ca", "de", "en", "es", "fr", "it", "ja", "pl", "pt_BR",
                                           "ro"));

struct DebianBook {
    const char* package;
    const char* file;
};

void PrintTo(const DebianBook& book, std::ostream* out) {
    *out << book.file;
}

class EpubBooksWriteDebian : public ::testing::TestWithParam<DebianBook> {};

TEST_P(EpubBooksWriteDebian, RoundTripAndEdit) {
    const QString book = cached_epub_books_write(GetParam().package, GetParam().file);
    if (!need_epub_books_write({book})) GTEST_SKIP() << "test data not fetched";
    check_round_trip(book, true);
}

INSTANTIATE_TEST_SUITE_P(Books, EpubBooksWriteDebian,
                         ::testing::Values(DebianBook{"debian-policy", "policy.epub"},
                                           DebianBook{"developers-reference",
                                                      "developers-reference.epub"},
                                           DebianBook{"debmake-doc", "debmake-doc.en.epub"}),
                         [](const ::testing::TestParamInfo<DebianBook>& info) {
                             QString name = QString(info.param.package).remove('-');
                             return name.toStdString();
                         });

// pandoc's books of a document with internal links, footnotes and lists that start at 3 or count
// in letters: EPUB 2 (XHTML 1.1) and EPUB 3.
class EpubBooksWritePandoc : public ::testing::TestWithParam<const char*> {};

TEST_P(EpubBooksWritePandoc, RoundTripAndEdit) {
    QTemporaryDir dir;
    QFile markdown(dir.filePath("links.md"));
    ASSERT_TRUE(markdown.open(QIODevice::WriteOnly));
    markdown.write(
        "---\ntitle: Links and lists\nlang: en\n---\n\n"
        "# First chapter {#first}\n\n"
        "See [the second chapter](#second) and [its section](#sec-two)[^1].\n\n"
        "3. three\n4. four\n5. five\n\n"
        "Then letters:\n\na. alpha\nb. beta\n\n"
        "Text with a footnote[^2].\n\n"
        "# Second chapter {#second}\n\n"
        "## A section {#sec-two}\n\n"
        "Back to [the first](#first).\n\n"
        "1. one\n   1. nested\n2. two\n\n"
        "[^1]: The first note, linking [back](#first).\n"
        "[^2]: The second note.\n");
    markdown.close();
    const QString book = dir.filePath(QString("links.%1.epub").arg(GetParam()));
    const Output made =
        run_epub_books_write("pandoc", {markdown.fileName(), "-t", GetParam(), "-o", book});
    if (made.code != 0) {
        if (qEnvironmentVariable("CI") == "true") ADD_FAILURE() << "pandoc failed";
        GTEST_SKIP() << "needs pandoc";
    }
    check_round_trip(book, true);

    // The list that starts at 3 still does, in the form its version allows.
    qel_test::RichTestHost host("libcodec_epub.so");
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    editor::RichContent content;
    ASSERT_EQ(host.read(file.readAll(), content), EDITOR_OK);
    QTextDocument document;
    EXPECT_TRUE(qel_app::build_rich_document(content, &document));
    const QString saved = save(host, document, dir.filePath("saved.epub"));
    const QString chapter = QString::fromUtf8(
        run_epub_books_write("unzip", {"-p", saved, "EPUB/text/ch001.xhtml"}).out);
    if (QString(GetParam()) == "epub2") {
        EXPECT_TRUE(chapter.contains("counter-reset:list-item 2;")) << chapter.toStdString();
        EXPECT_FALSE(chapter.contains(QRegularExpression("<ol[^>]* (type|start)=")));
    } else {
        EXPECT_TRUE(chapter.contains(QRegularExpression("<ol[^>]* start=\"3\"")))
            << chapter.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, EpubBooksWritePandoc, ::testing::Values("epub2", "epub3"));

}  // namespace
}  // namespace qel_app
