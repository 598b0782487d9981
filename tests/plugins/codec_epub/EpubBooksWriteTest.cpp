// Real books from Debian packages read, saved and read again through the module, checked with
// unzip, zipinfo, xmllint and epubcheck.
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
#include <QTextDocument>

#include "HostDocumentBuilder.h"
#include "RichTestHost.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

QString cached(const QString& package, const QString& file) {
    return QString(QEL_TEST_DATA_CACHE) + "/" + package + "/" + file;
}

struct Output {
    int code = -1;
    QByteArray out, err;
};

Output run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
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
    run("unzip", {"-q", "-o", book, "-d", dir.path()});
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

std::vector<Chapter> chapters_of(const editor::RichContent& content) {
    QTextDocument document;
    qel_test::build_host_document(content, document);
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

// epubcheck's error codes for each book; the runs go side by side (each takes seconds of JVM time).
std::vector<QSet<QString>> epubcheck_errors(const QStringList& books) {
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString& book : books) {
        runs.push_back(std::make_unique<QProcess>());
        // The package's launcher needs jar support in binfmt; java runs the jar everywhere.
        runs.back()->start("java", {"-jar", "/usr/share/java/epubcheck.jar", book});
    }
    static const QRegularExpression code("(?:ERROR|FATAL)\\(([A-Z]+-\\d+)\\)");
    std::vector<QSet<QString>> out;
    for (auto& p : runs) {
        EXPECT_TRUE(p->waitForFinished(300'000)) << "epubcheck";
        QSet<QString> codes;
        auto it = code.globalMatch(
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError()));
        while (it.hasNext()) codes.insert(it.next().captured(1));
        out.push_back(codes);
    }
    return out;
}

bool xml_clean(const QByteArray& bytes) {
    const Output o = run("xmllint", {"--noout", "--nonet", "-"}, bytes);
    return o.code == 0 && o.err.isEmpty();
}

void check_round_trip(const QString& book) {
    SCOPED_TRACE(book.toStdString());
    qel_test::RichTestHost host("libcodec_epub.so");
    ASSERT_NE(host.plugin(), nullptr);
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    editor::RichContent before;
    ASSERT_EQ(host.read(bytes, before), EDITOR_OK);
    QTextDocument document;
    qel_test::build_host_document(before, document);
    RichExportPayload payload;
    qel_test::export_document(document, "epub", "epub", payload);
    std::string written;
    ASSERT_EQ(host.write(payload.source, written), EDITOR_OK);
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.epub");
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(written.data(), qint64(written.size()));
    out.close();

    editor::RichContent after;
    ASSERT_EQ(host.read(QByteArray::fromStdString(written), after), EDITOR_OK);
    const std::vector<Chapter> a = chapters_of(before), b = chapters_of(after);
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

    const QString package = QString::fromStdString(before.package_path);
    const QStringList in_names =
        QString::fromUtf8(run("unzip", {"-Z1", book}).out).split('\n', Qt::SkipEmptyParts);
    const QStringList out_names =
        QString::fromUtf8(run("unzip", {"-Z1", saved}).out).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(QSet<QString>(in_names.begin(), in_names.end()),
              QSet<QString>(out_names.begin(), out_names.end()));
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
    const QStringList listing = QString::fromUtf8(run("zipinfo", {saved}).out).split('\n');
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

    if (!QFile::exists("/usr/share/java/epubcheck.jar")) return;
    const std::vector<QSet<QString>> errors = epubcheck_errors({book, saved});
    for (const QString& code : errors[1])
        EXPECT_TRUE(errors[0].contains(code)) << code.toStdString();
}

bool need(const QStringList& books) {
    for (const QString& book : books)
        if (!QFile::exists(book)) {
            if (qEnvironmentVariable("CI") == "true")
                ADD_FAILURE() << "run scripts/fetch-test-data.sh: missing " << book.toStdString();
            return false;
        }
    return true;
}

TEST(EpubBooksWrite, UbuntuPackagingGuide) {
    const QString book = cached("ubuntu-packaging-guide-epub", "ubuntu-packaging-guide.epub");
    if (!need({book})) GTEST_SKIP() << "test data not fetched";
    check_round_trip(book);
}

// One test per language, so the books run side by side and each has its own time limit.
class EpubBooksWriteLiveManual : public ::testing::TestWithParam<const char*> {};

TEST_P(EpubBooksWriteLiveManual, RoundTrip) {
    const QString book = cached("live-manual-epub", QString("live-manual.%1.epub").arg(GetParam()));
    if (!need({book})) GTEST_SKIP() << "test data not fetched";
    check_round_trip(book);
}

INSTANTIATE_TEST_SUITE_P(Languages, EpubBooksWriteLiveManual,
                         ::testing::Values("ca", "de", "en", "es", "fr", "it", "ja", "pl", "pt_BR",
                                           "ro"));

}  // namespace
}  // namespace qel_app
